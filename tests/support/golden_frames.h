// Captured frames against golden pictures: the input script's PPM captures read as RGB, the
// goldens as PNG, a quarter-size reduction, the page cursor blacked out, and a difference picture
// for a frame that does not match.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/dfile.h"
#include "base/dstring.h"
#include "imaging/codec/dimg_png.h"
#include "imaging/dimage.h"

namespace orvane_test {

// An RGB picture, rows top-down.
struct RgbPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  bool operator==(const RgbPicture&) const = default;
};

// A binary PPM (P6, maximum 255) as the input script's captures write it.
inline bool ReadRgbPpm(const std::filesystem::path& path, RgbPicture* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> out->w >> out->h >> max) || magic != "P6" || max != 255 || out->w <= 0 || out->h <= 0)
    return false;
  in.get();  // the one blank after the header
  out->rgb.resize(static_cast<size_t>(out->w) * out->h * 3);
  in.read(reinterpret_cast<char*>(out->rgb.data()), static_cast<std::streamsize>(out->rgb.size()));
  return static_cast<size_t>(in.gcount()) == out->rgb.size();
}

inline bool ReadRgbPng(const std::filesystem::path& path, RgbPicture* out) {
  DFile file;
  if (!file.Open(DString(path.string().c_str()), DFile::kRead)) return false;
  DImage image;
  if (!DimgLoadPNG(image, file)) return false;
  const DimgFormat format = image.GetFormat();
  const bool bgr = format == DimgFormat::BGR888 || format == DimgFormat::BGRA8888;
  if (format != DimgFormat::RGB888 && format != DimgFormat::BGR888 && format != DimgFormat::RGBA8888 &&
      format != DimgFormat::BGRA8888)
    return false;
  out->w = static_cast<int>(image.GetWidth());
  out->h = static_cast<int>(image.GetHeight());
  out->rgb.assign(static_cast<size_t>(out->w) * out->h * 3, 0);
  for (int y = 0; y < out->h; ++y)
    for (int x = 0; x < out->w; ++x) {
      const uint8_t* p = image.GetPixelPointer(x, y);
      uint8_t* q = out->At(x, y);
      q[0] = p[bgr ? 2 : 0];
      q[1] = p[1];
      q[2] = p[bgr ? 0 : 2];
    }
  return true;
}

inline bool WriteRgbPng(const std::filesystem::path& path, const RgbPicture& picture) {
  DImage image;
  if (!image.CreateAligned(picture.w, picture.h, DimgFormat::RGB888)) return false;
  for (int y = 0; y < picture.h; ++y)
    for (int x = 0; x < picture.w; ++x)
      for (int c = 0; c < 3; ++c) image.GetPixelPointer(x, y)[c] = picture.At(x, y)[c];
  DFile file;
  if (!file.Open(DString(path.string().c_str()), DFile::kWrite | DFile::kOpenAlways | DFile::kCreateNew))
    return false;
  return DimgWritePNG(file, image, false);
}

// Blacks out the box around every pixel of the colour, and 4 pixels around it: the page cursor,
// whose blinking would otherwise decide the comparison.
inline void MaskColourBox(RgbPicture& p, const uint8_t colour[3]) {
  int left = p.w, top = p.h, right = -1, bottom = -1;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t* q = p.At(x, y);
      if (q[0] != colour[0] || q[1] != colour[1] || q[2] != colour[2]) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  if (right < 0) return;
  for (int y = std::max(0, top - 4); y <= std::min(p.h - 1, bottom + 4); ++y)
    for (int x = std::max(0, left - 4); x <= std::min(p.w - 1, right + 4); ++x)
      for (int c = 0; c < 3; ++c) p.At(x, y)[c] = 0;
}

// A quarter of the size: each pixel the rounded mean of a 4 x 4 block.
inline RgbPicture QuarterSize(const RgbPicture& p) {
  RgbPicture s;
  s.w = p.w / 4;
  s.h = p.h / 4;
  s.rgb.resize(static_cast<size_t>(s.w) * s.h * 3);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) sum += p.At(x * 4 + dx, y * 4 + dy)[c];
        s.At(x, y)[c] = static_cast<uint8_t>((sum + 8) / 16);
      }
  return s;
}

// Differences in white on black, 8 times as strong.
inline RgbPicture DiffPicture(const RgbPicture& a, const RgbPicture& b) {
  RgbPicture d = a;
  for (size_t i = 0; i < d.rgb.size() && i < b.rgb.size(); ++i)
    d.rgb[i] = static_cast<uint8_t>(std::min(255, 8 * std::abs(a.rgb[i] - b.rgb[i])));
  return d;
}

}  // namespace orvane_test
