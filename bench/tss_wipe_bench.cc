// A wipe transition frame of the TSS unit beside pixman in the same run: two full-screen 640x480
// sprites, the outgoing one on mask A and the incoming one on mask B of a full-screen pattern,
// alpha-blended; the level moves every frame, so both masks are rebuilt and uploaded each time.
// The anchor composites the same scene with pixman OVER through an a8 mask it thresholds from the
// same pattern each frame. BM_WipeRatios runs both in each iteration and reports ours / pixman.
// Headless host, one thread.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/dwindow.h"
#include "bench/headless_window.h"
#include "bench/raster_level.h"
#include "bench/same_run.h"
#include "display/tss/dtss_image.h"
#include "display/tss/dtss_manager.h"
#include "display/tss/dtss_sprite.h"
#include "display/tss/dtss_wipe.h"
#include "imaging/dimage.h"
#include "platform/user/user.h"

namespace {

constexpr int kW = 640, kH = 480;

uint8_t Pattern(int x, int y) {
  return static_cast<uint8_t>((x * 3 + y * 5 + ((x * y) >> 6)) & 255);
}
uint32_t Picture(int x, int y, bool second) {
  return second ? 0xFF000000u | static_cast<uint32_t>(x & 255) << 16 | static_cast<uint32_t>(y & 255)
                : 0xFF000000u | static_cast<uint32_t>(y & 255) << 8 | static_cast<uint32_t>((x + y) & 255);
}

// The TSS scene on a headless window; Frame() moves the level and renders.
struct TssWipe {
  HWND hwnd = nullptr;
  DWindow window;
  DtssManager manager;
  DRef<DtssImage> ia, ib;
  DRef<DtssWipe> wipe;
  DRef<DtssSprite> out, in;
  uint32_t level = 0;
  bool ok = false;
  TssWipe() {
    hwnd = orvane_bench::HeadlessWindow("tsswipebench", kW, kH);
    window = DWindow(hwnd);
    if (!manager.Create(window, 0x10)) return;
    DImage a, b, pattern;
    a.Create(kW, kH, 0, DimgFormat::BGRA8888);
    b.Create(kW, kH, 0, DimgFormat::BGRA8888);
    pattern.Create(kW, kH, 0, DimgFormat::BGRA8888);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t pa = Picture(x, y, false), pb = Picture(x, y, true),
                 g = uint32_t{Pattern(x, y)} << 8 | 0xFF000000u;
        std::memcpy(a.GetPixelPointer(x, y), &pa, 4);
        std::memcpy(b.GetPixelPointer(x, y), &pb, 4);
        std::memcpy(pattern.GetPixelPointer(x, y), &g, 4);
      }
    ia = manager.CreateImage(a, 0, 0);
    ib = manager.CreateImage(b, 0, 0);
    wipe = manager.LoadWipe(pattern);
    out = manager.CreateSprite(ia.Get(), 0);
    in = manager.CreateSprite(ib.Get(), 1);
    if (!out || !in || !wipe) return;
    for (DtssSprite* s : {out.Get(), in.Get()}) s->SetBlend(1);
    out->SetWipe(wipe.Get(), 0);
    in->SetWipe(wipe.Get(), 1);
    out->SetDraw(true);
    in->SetDraw(true);
    ok = manager.Render();
  }
  ~TssWipe() {
    out.Release();
    in.Release();
    wipe.Release();
    ia.Release();
    ib.Release();
    manager.Destroy();
    DestroyWindow(hwnd);
  }
  void Frame() {
    level = (level + 1) & 255;
    wipe->SetLevel(level);
    manager.Render();
  }
};

// The same scene with pixman; Frame() thresholds both masks at the next level and composites.
struct PixmanWipe {
  std::vector<uint32_t> a = std::vector<uint32_t>(kW * kH), b = std::vector<uint32_t>(kW * kH),
                        frame = std::vector<uint32_t>(kW * kH, 0);
  std::vector<uint8_t> pattern = std::vector<uint8_t>(kW * kH);
  static constexpr int kStride8 = (kW + 3) & ~3;
  std::vector<uint8_t> mask_a = std::vector<uint8_t>(kStride8 * kH),
                       mask_b = std::vector<uint8_t>(kStride8 * kH);
  pixman_image_t *src_a, *src_b, *ma, *mb, *dst;
  uint32_t level = 0;
  PixmanWipe() {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        a[y * kW + x] = Picture(x, y, false);
        b[y * kW + x] = Picture(x, y, true);
        pattern[y * kW + x] = Pattern(x, y);
      }
    src_a = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, a.data(), kW * 4);
    src_b = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, b.data(), kW * 4);
    ma = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(mask_a.data()), kStride8);
    mb = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(mask_b.data()), kStride8);
    dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, frame.data(), kW * 4);
  }
  ~PixmanWipe() {
    for (pixman_image_t* i : {src_a, src_b, ma, mb, dst}) pixman_image_unref(i);
  }
  void Frame() {
    level = (level + 1) & 255;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t v = pattern[y * kW + x];
        mask_a[y * kStride8 + x] = v >= level ? 255 : 0;
        mask_b[y * kStride8 + x] = v <= level ? 255 : 0;
      }
    pixman_image_composite32(PIXMAN_OP_OVER, src_a, ma, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_composite32(PIXMAN_OP_OVER, src_b, mb, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(frame.data());
  }
};

void BM_TssWipeTransitionFrame(benchmark::State& state) {
  TssWipe wipe;
  if (!wipe.ok) return state.SkipWithError("no TSS device");
  for (auto _ : state) wipe.Frame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TssWipeTransitionFrame)->Unit(benchmark::kMillisecond);

void BM_PixmanMaskedOverFrame(benchmark::State& state) {
  PixmanWipe wipe;
  for (auto _ : state) wipe.Frame();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmanMaskedOverFrame)->Unit(benchmark::kMillisecond);

// The goal's ratio: a wipe frame over pixman's masked OVER frame, both timed in each iteration;
// at each vector level of the span code.
void BM_WipeRatios(benchmark::State& state) {
  orvane_bench::RasterLevel level(state);
  if (!level.ok()) return;
  TssWipe ours;
  PixmanWipe anchor;
  if (!ours.ok) return state.SkipWithError("no TSS device");
  orvane_bench::Split tss, pixman;
  for (auto _ : state) {
    tss.Time([&] { ours.Frame(); });
    pixman.Time([&] { anchor.Frame(); });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["wipe_vs_pixman"] = orvane_bench::CpuRatio(tss, pixman);
  state.counters["wipe_ms"] = tss.cpu / n;
  state.counters["pixman_ms"] = pixman.cpu / n;
}
BENCHMARK(BM_WipeRatios)->Apply(orvane_bench::BothLevels)->Unit(benchmark::kMillisecond);

}  // namespace
