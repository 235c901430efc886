// A court frame of the TSS unit beside pixman in the same run: a 640x480 background (blend 0),
// three 320x480 characters, a 640x160 message window and a 200x40 name plate (blend 1), then the
// present into the window. The anchor composes the same scene with pixman (SRC, then OVER of
// premultiplied pixels) and copies the frame into a window-sized picture. A composed frame moves
// one character by a pixel; a still frame changes nothing. BM_CourtRatios interleaves the three
// and reports composed / pixman and still / composed. Headless host, one thread.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "base/dwindow.h"
#include "bench/headless_window.h"
#include "bench/raster_level.h"
#include "bench/same_run.h"
#include "display/tss/dtss_image.h"
#include "display/tss/dtss_manager.h"
#include "display/tss/dtss_sprite.h"
#include "imaging/dimage.h"
#include "platform/user/user.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Layer {
  int w, h, x, y;
  uint32_t blend;
};
// Background, three characters, the message window, the name plate.
constexpr Layer kLayers[] = {{640, 480, 0, 0, 0},   {320, 480, -40, 0, 1}, {320, 480, 160, 0, 1},
                             {320, 480, 360, 0, 1}, {640, 160, 0, 320, 1}, {200, 40, 20, 290, 1}};

// Straight-alpha ARGB of layer i at (x, y): an opaque background; characters opaque inside an
// ellipse with a soft rim, clear outside; a translucent window and plate.
uint32_t Pixel(int i, int x, int y) {
  uint32_t rgb = static_cast<uint32_t>((x * 5 + i * 40) & 255) << 16 |
                 static_cast<uint32_t>((y * 3) & 255) << 8 | static_cast<uint32_t>((x + y + i * 90) & 255);
  uint32_t a = 255;
  if (i >= 1 && i <= 3) {
    const double dx = (x - 160) / 130.0, dy = (y - 300) / 260.0, d = dx * dx + dy * dy;
    a = d < 0.9 ? 255 : d < 1.0 ? static_cast<uint32_t>((1.0 - d) * 2550) : 0;
  } else if (i == 4) {
    a = 180;
  } else if (i == 5) {
    a = 220;
  }
  return a << 24 | rgb;
}

uint32_t Premultiplied(uint32_t p) {
  const uint32_t a = p >> 24;
  auto m = [&](int sh) { return ((p >> sh & 255) * a + 127) / 255 << sh; };
  return a << 24 | m(16) | m(8) | m(0);
}

// The TSS scene on a headless window.
struct Court {
  HWND hwnd = nullptr;
  DWindow window;
  DtssManager manager;
  std::vector<DRef<DtssImage>> images;
  std::vector<DRef<DtssSprite>> sprites;
  bool ok = false;
  int step = 0;
  Court() {
    hwnd = orvane_bench::HeadlessWindow("tsscourtbench", kW, kH);
    window = DWindow(hwnd);
    if (!manager.Create(window, 0x10)) return;
    for (int i = 0; i < 6; ++i) {
      const Layer& l = kLayers[i];
      DImage src;
      src.Create(l.w, l.h, 0, DimgFormat::BGRA8888);
      for (int y = 0; y < l.h; ++y)
        for (int x = 0; x < l.w; ++x) {
          uint32_t p = Pixel(i, x, y);
          std::memcpy(src.GetPixelPointer(x, y), &p, 4);
        }
      images.push_back(manager.CreateImage(src, 0, 0));
      sprites.push_back(manager.CreateSprite(images.back().Get(), i));
      if (!sprites.back()) return;
      sprites.back()->SetPos(l.x, l.y);
      sprites.back()->SetBlend(l.blend);
      sprites.back()->SetDraw(true);
    }
    ok = manager.Render();
    manager.Present();
  }
  ~Court() {
    sprites.clear();
    images.clear();
    manager.Destroy();
    DestroyWindow(hwnd);
  }
  void Composed() {
    ++step;
    sprites[2]->SetPos(kLayers[2].x + (step & 1), kLayers[2].y);
    manager.Render();
    manager.Present();
  }
  void Still() {
    manager.Render();
    manager.Present();
  }
};

// The same scene with pixman.
struct PixmanCourt {
  std::vector<std::vector<uint32_t>> pixels;
  std::vector<pixman_image_t*> layers;
  std::vector<uint32_t> frame = std::vector<uint32_t>(kW * kH), shown = std::vector<uint32_t>(kW * kH);
  pixman_image_t *dst, *out;
  int step = 0;
  PixmanCourt() {
    for (int i = 0; i < 6; ++i) {
      const Layer& l = kLayers[i];
      pixels.emplace_back(static_cast<size_t>(l.w) * l.h);
      for (int y = 0; y < l.h; ++y)
        for (int x = 0; x < l.w; ++x) pixels.back()[y * l.w + x] = Premultiplied(Pixel(i, x, y));
      layers.push_back(pixman_image_create_bits(i == 0 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, l.w, l.h,
                                                pixels.back().data(), l.w * 4));
    }
    dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, frame.data(), kW * 4);
    out = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, shown.data(), kW * 4);
  }
  ~PixmanCourt() {
    for (pixman_image_t* i : layers) pixman_image_unref(i);
    pixman_image_unref(dst);
    pixman_image_unref(out);
  }
  void Composed() {
    ++step;
    for (int i = 0; i < 6; ++i) {
      const Layer& l = kLayers[i];
      const int x = l.x + (i == 2 ? (step & 1) : 0);
      pixman_image_composite32(i == 0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, layers[i], nullptr, dst, 0, 0, 0, 0,
                               x, l.y, l.w, l.h);
    }
    pixman_image_composite32(PIXMAN_OP_SRC, dst, nullptr, out, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(shown.data());
  }
};

void BM_TssCourtFrame(benchmark::State& state) {
  Court court;
  if (!court.ok) return state.SkipWithError("no TSS device");
  for (auto _ : state) court.Composed();
}
BENCHMARK(BM_TssCourtFrame)->Unit(benchmark::kMicrosecond);

void BM_TssCourtStillFrame(benchmark::State& state) {
  Court court;
  if (!court.ok) return state.SkipWithError("no TSS device");
  for (auto _ : state) court.Still();
}
BENCHMARK(BM_TssCourtStillFrame)->Unit(benchmark::kMicrosecond);

void BM_PixmanCourtFrame(benchmark::State& state) {
  PixmanCourt court;
  for (auto _ : state) court.Composed();
}
BENCHMARK(BM_PixmanCourtFrame)->Unit(benchmark::kMicrosecond);

// The goals' ratios, from the three interleaved in each iteration (process CPU time, so that other
// work on the machine does not count); at each vector level of the span code.
void BM_CourtRatios(benchmark::State& state) {
  orvane_bench::RasterLevel level(state);
  if (!level.ok()) return;
  Court court;
  PixmanCourt anchor;
  if (!court.ok) return state.SkipWithError("no TSS device");
  orvane_bench::Split composed, still, pixman;
  for (auto _ : state) {
    composed.Time([&] { court.Composed(); });
    still.Time([&] { court.Still(); });
    pixman.Time([&] { anchor.Composed(); });
  }
  state.counters["composed_vs_pixman"] = orvane_bench::CpuRatio(composed, pixman);
  state.counters["still_vs_composed"] = orvane_bench::CpuRatio(still, composed);
}
BENCHMARK(BM_CourtRatios)->Apply(orvane_bench::BothLevels)->Unit(benchmark::kMicrosecond);

}  // namespace
