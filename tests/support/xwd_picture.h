// X window dumps (xwd): read back from the X server for tests under Xvfb, and parsed for the
// comparison tool.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvane_test {

// A window's picture as the X server holds it, read with xwd: its pixels as 0xRRGGBB and where
// the window lies in its parent (the screen, without a window manager).
struct XwdPicture {
  int width = 0, height = 0, x = 0, y = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int px, int py) const {
    return pixels[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)];
  }
};

// Parses an X window dump (xwd's 24- or 32-bit TrueColor ZPixmap); false with a reason on
// anything it does not understand or a short file.
inline bool ParseXwd(const std::string& b, XwdPicture* out, std::string* reason) {
  auto field = [&](size_t i) -> std::uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + 4 * i;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  // The header: 25 big-endian 32-bit fields, then the window's name, then the colour map.
  if (b.size() < 100) return *reason = "short header", false;
  const std::uint32_t header = field(0), version = field(1), format = field(2);
  const std::uint32_t width = field(4), height = field(5), lsb_first = field(7) == 0;
  const std::uint32_t bpp = field(11), line = field(12);
  const std::uint32_t red = field(14), green = field(15), blue = field(16), colours = field(19);
  if (version != 7 || format != 2 || (bpp != 32 && bpp != 24))
    return *reason = "not a 24/32-bit ZPixmap dump", false;
  if (width == 0 || height == 0 || width > 16384 || height > 16384 || line < width * (bpp / 8))
    return *reason = "bad size", false;
  const std::uint64_t start = std::uint64_t{header} + std::uint64_t{colours} * 12;
  if (header < 100 || start + std::uint64_t{line} * height > b.size())
    return *reason = "short pixel data", false;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->x = static_cast<std::int32_t>(field(22));
  out->y = static_cast<std::int32_t>(field(23));
  out->pixels.resize(size_t{width} * height);
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    if (!mask) return 0u;
    while (!(mask & 1)) mask >>= 1, v >>= 1;
    return (v & mask) * 255 / mask;
  };
  const std::uint32_t bytes = bpp / 8;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p =
          reinterpret_cast<const unsigned char*>(b.data()) + start + std::uint64_t{line} * y + x * bytes;
      std::uint32_t v = 0;
      for (std::uint32_t k = 0; k < bytes; ++k)
        v |= std::uint32_t{p[lsb_first ? k : bytes - 1 - k]} << (8 * k);
      out->pixels[size_t{y} * width + x] = channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
    }
  return true;
}

// Reads an X window with xwd, chosen by xwd's arguments ("-name TITLE", "-id WINDOW"); false when
// xwd failed or wrote no picture ParseXwd takes.
inline bool ReadWithXwd(const std::string& which, XwdPicture* picture) {
  const std::string file = "/tmp/orvane_xwd_" + std::to_string(getpid()) + ".xwd";
  if (std::system(("xwd -silent " + which + " -out " + file).c_str()) != 0) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::remove(file.c_str());
  std::string reason;
  return ParseXwd(bytes, picture, &reason);
}

}  // namespace orvane_test
