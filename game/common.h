// Small helpers shared by the game's units: saturating narrowing, ASCII case-insensitive name
// comparisons and texts copied into fixed buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/dstring.h"
#include "game/tokenizer.h"

// v clamped to the 32-bit range.
inline int32_t Saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The two names are equal, ASCII case ignored.
inline bool IsName(const char* a, const char* b) {
  return DStrCompareNoCase(DString(a), DString(b)) == 0;
}

// The text starts with the prefix, ASCII case ignored.
inline bool StartsWithName(const char* text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (std::strlen(text) < n) return false;
  return DStrCompareNoCaseN(DString(text), DString(prefix), static_cast<uint32_t>(n)) == 0;
}

// The text copied into the buffer of capacity bytes, cut to fit.
inline void CopyCut(char* buffer, size_t capacity, const char* text) {
  DStrCopyTo(DString(text), buffer, capacity);
}
