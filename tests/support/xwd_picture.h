// Reads an X window's picture back from the X server with xwd, for tests under Xvfb.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Reads an X window with xwd, chosen by xwd's arguments ("-name TITLE", "-id WINDOW"); false when
// xwd failed or wrote no 32-bit-per-pixel true-colour picture.
inline bool ReadWithXwd(const std::string& which, XwdPicture* picture) {
  const std::string file = "/tmp/orvane_xwd_" + std::to_string(getpid()) + ".xwd";
  if (std::system(("xwd -silent " + which + " -out " + file).c_str()) != 0) return false;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  std::remove(file.c_str());
  // The header: 25 big-endian 32-bit fields, then the window's name, then the colour map.
  auto field = [&](size_t i) -> std::uint32_t {
    if (bytes.size() < 4 * (i + 1)) return 0;
    const unsigned char* p = bytes.data() + 4 * i;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  const std::uint32_t header = field(0), format = field(2), width = field(4), height = field(5);
  const std::uint32_t lsb_first = field(7) == 0, bpp = field(11), stride = field(12), colours = field(19);
  const std::uint32_t red = field(14), green = field(15), blue = field(16);
  const size_t start = size_t{header} + size_t{colours} * 12;
  if (format != 2 || bpp != 32 || width == 0 || height == 0 || stride < width * 4 ||
      bytes.size() < start + size_t{stride} * height)
    return false;
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->x = static_cast<std::int32_t>(field(22));
  picture->y = static_cast<std::int32_t>(field(23));
  picture->pixels.resize(size_t{width} * height);
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    if (!mask) return 0u;
    while (!(mask & 1)) mask >>= 1, v >>= 1;
    return (v & mask) * 255 / mask;
  };
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = bytes.data() + start + size_t{y} * stride + size_t{x} * 4;
      const std::uint32_t v =
          lsb_first
              ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0])
              : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
      picture->pixels[size_t{y} * width + x] =
          channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
    }
  return true;
}

}  // namespace orvane_test
