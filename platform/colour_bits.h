// Widening a colour field to 8 bits, one rule for every reader of packed pixels (GDI's 16-bit
// layouts, bit-field DIBs, 16-bit images written to files).
#pragma once

#include <cstdint>

namespace orvane {

// A field of `bits` bits (its value in the low bits of v) as an 8-bit channel. A field narrower
// than 8 bits repeats its bits from the top down, so 0 stays 0 and its maximum gives 255 (a 5-bit
// 31, a 6-bit 63, a 2-bit 3); a wider one keeps its top 8 bits; 0 bits give 0.
constexpr std::uint8_t WidenBits(std::uint32_t v, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
  std::uint32_t out = 0;
  int have = 0;
  for (; have < 8; have += bits) out = out << bits | v;
  return static_cast<std::uint8_t>(out >> (have - 8));
}

static_assert(WidenBits(31, 5) == 255 && WidenBits(16, 5) == 132 && WidenBits(63, 6) == 255 &&
              WidenBits(3, 2) == 255 && WidenBits(1, 1) == 255 && WidenBits(0x3FF, 10) == 255);

}  // namespace orvane
