// Compares an X window dump (xwd, 24- or 32-bit TrueColor ZPixmap) with a PNG golden read through
// imaging/, or with --scaled with the golden as a full-screen picture shows it: scaled to the
// dump's width or height, whichever fits, its aspect kept, centred, black bands on the other sides.
// Exit code 0 when every pixel's R, G, B are equal, 1 when they differ (or the sizes do), 2 when a
// file cannot be read. With DIFF_DIR the dump is written there as actual.png and the differing
// pixels in red over a dimmed golden as diff.png.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/dfile.h"
#include "imaging/codec/dimg_png.h"
#include "imaging/dimage.h"
#include "platform/hostpath.h"
#include "tests/support/xwd_picture.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, rows top-down
};

// Reads the dump; false with a reason on anything it does not understand or a short file.
bool ReadXwd(const std::string& path, Picture* out, std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  orvane_test::XwdPicture dump;
  if (!orvane_test::ParseXwd(std::string((std::istreambuf_iterator<char>(in)), {}), &dump, reason))
    return false;
  out->width = dump.width;
  out->height = dump.height;
  out->rgb.resize(dump.pixels.size() * 3);
  for (std::size_t i = 0; i < dump.pixels.size(); ++i) {
    out->rgb[i * 3] = static_cast<std::uint8_t>(dump.pixels[i] >> 16);
    out->rgb[i * 3 + 1] = static_cast<std::uint8_t>(dump.pixels[i] >> 8);
    out->rgb[i * 3 + 2] = static_cast<std::uint8_t>(dump.pixels[i]);
  }
  return true;
}

std::string EnginePath(const std::string& host) {
  std::string engine;
  orvane::EngineTextFromHost(host, &engine);
  return engine;
}

bool ReadPng(const std::string& path, Picture* out) {
  const std::string engine = EnginePath(path);
  DFile file;
  DImage image;
  if (!file.Open(DString(engine.c_str()), DFile::kRead) || !DimgLoadPNG(image, file)) return false;
  const int bpp = static_cast<int>(image.GetBytesPerPixel());
  out->width = static_cast<int>(image.GetWidth());
  out->height = static_cast<int>(image.GetHeight());
  out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x)
      for (int k = 0; k < 3; ++k)
        out->rgb[(static_cast<std::size_t>(y) * out->width + x) * 3 + k] = image.GetPixelPointer(x, y)[k];
  return bpp >= 3;
}

bool WritePng(const std::string& path, const Picture& p) {
  DImage image;
  if (!image.CreateAligned(p.width, p.height, DimgFormat::RGB888)) return false;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width * 3; ++x)
      image.GetPixelPointer(0, y)[x] = p.rgb[static_cast<std::size_t>(y) * p.width * 3 + x];
  const std::string engine = EnginePath(path);
  DFile file;
  return file.Open(DString(engine.c_str()), DFile::kWrite | DFile::kOpenAlways | DFile::kCreateNew) &&
         DimgWritePNG(file, image, false);
}

// Where a full-screen picture of the golden lies in a screen of the dump's size: the golden scaled
// by the smaller of the width and height ratios (the other side rounded down), centred, the band
// halves rounded down. Each screen pixel of it shows the golden pixel under its centre (nearest
// neighbour, no blending): for a scale of 1.6 that is exact, steps of 0.625 golden pixels.
struct Fit {
  int x = 0, y = 0, width = 0, height = 0;
};

Fit FitCentred(const Picture& screen, const Picture& golden) {
  Fit f;
  if (std::int64_t{screen.width} * golden.height <= std::int64_t{screen.height} * golden.width) {
    f.width = screen.width;
    f.height = static_cast<int>(std::int64_t{golden.height} * screen.width / golden.width);
  } else {
    f.height = screen.height;
    f.width = static_cast<int>(std::int64_t{golden.width} * screen.height / golden.height);
  }
  f.x = (screen.width - f.width) / 2;
  f.y = (screen.height - f.height) / 2;
  return f;
}

// The golden pixel under the centre of screen pixel `at` of a picture of `shown` pixels showing
// `size` golden pixels.
int Source(int at, int shown, int size) {
  return static_cast<int>((std::int64_t{2} * at + 1) * size / (std::int64_t{2} * shown));
}

}  // namespace

int main(int argc, char** argv) {
  const bool scaled = argc > 1 && std::string(argv[1]) == "--scaled";
  if (scaled) --argc, ++argv;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: xwd_compare [--scaled] SHOT.xwd GOLDEN.png [DIFF_DIR]\n");
    return 2;
  }
  Picture shot, golden;
  std::string reason;
  if (!ReadXwd(argv[1], &shot, &reason)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
    return 2;
  }
  if (!ReadPng(argv[2], &golden) || golden.width <= 0 || golden.height <= 0) {
    std::fprintf(stderr, "%s: cannot read the PNG\n", argv[2]);
    return 2;
  }
  long differing = 0;
  int first_x = -1, first_y = -1;
  std::vector<std::uint8_t> wrong(golden.rgb.size() / 3);  // golden pixels shown wrong somewhere
  Fit fit{0, 0, golden.width, golden.height};
  if (scaled) fit = FitCentred(shot, golden);
  if (!scaled && (shot.width != golden.width || shot.height != golden.height)) {
    std::printf("size %dx%d, golden %dx%d\n", shot.width, shot.height, golden.width, golden.height);
    differing = -1;
  } else {
    long band = 0;  // differing pixels outside the picture, which are all black
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const std::uint8_t* s = &shot.rgb[(static_cast<std::size_t>(y) * shot.width + x) * 3];
        const int px = x - fit.x, py = y - fit.y;
        const bool inside = px >= 0 && px < fit.width && py >= 0 && py < fit.height;
        bool same;
        if (inside) {
          const int gx = Source(px, fit.width, golden.width), gy = Source(py, fit.height, golden.height);
          const std::size_t g = (static_cast<std::size_t>(gy) * golden.width + gx) * 3;
          same = s[0] == golden.rgb[g] && s[1] == golden.rgb[g + 1] && s[2] == golden.rgb[g + 2];
          if (!same) wrong[g / 3] = 1;
        } else {
          same = s[0] == 0 && s[1] == 0 && s[2] == 0;
          if (!same) ++band;
        }
        if (!same && differing++ == 0) first_x = x, first_y = y;
      }
    if (differing)
      std::printf(
          "%ld pixels differ (%ld of them in the black bands), the first at %d,%d; the picture is at "
          "%d,%d %dx%d\n",
          differing, band, first_x, first_y, fit.x, fit.y, fit.width, fit.height);
  }
  if (differing == 0) return 0;
  if (argc == 4) {
    const std::string dir = argv[3];
    Picture diff = golden;
    for (std::size_t i = 0; i < wrong.size(); ++i)
      for (int k = 0; k < 3; ++k)
        diff.rgb[i * 3 + k] = wrong[i] ? (k == 0 ? 255 : 0) : golden.rgb[i * 3 + k] / 4;
    if (!WritePng(dir + "/actual.png", shot) || (differing > 0 && !WritePng(dir + "/diff.png", diff)))
      std::fprintf(stderr, "cannot write the pictures into %s\n", dir.c_str());
  }
  return 1;
}
