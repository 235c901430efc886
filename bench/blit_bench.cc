// The blitter's copy-convert cells beside pixman's SRC composite of the same operation and a memcpy
// of the destination's bytes, timed in turn inside each iteration of one run. Counters: Mpx/s of
// ours, and ours/pixman and ours/memcpy as speed ratios (above 1: ours is faster).
// ORVANE_BLIT_VECTOR=none|sse2|avx2|avx512 caps the blitter's vector rows, so that the narrower rows
// can be timed on a processor that has wider ones.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/blit/dimg_blit.h"
#include "imaging/dimage.h"

namespace {

// Each blit benchmark builds a source and a kW by kH destination for our blitter, plus an equal
// pair of pixman images. In every iteration it times DimgBlt, pixman's SRC composite and a memcpy
// of the destination's byte count, one after another. Compare sums the three times over the run
// and turns them into counters. kCases holds the format pairs, sizes and row order, and each BM_
// function runs one entry; a smaller source is stretched to the destination.
constexpr int kW = 640, kH = 480;

// Seconds on the monotonic clock, so steps in wall-clock time do not enter the per-step sums in
// Compare.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Applies ORVANE_BLIT_VECTOR once, before the first benchmark runs.
const bool kVectorCapApplied [[maybe_unused]] = [] {
  // Runs during static initialisation; an unset or empty variable leaves the blitter's own choice
  // and yields false.
  const char* name = std::getenv("ORVANE_BLIT_VECTOR");
  if (name == nullptr || *name == '\0') return false;
  static constexpr struct {
    const char* name;
    DimgBlitVector cap;
  } kCaps[] = {{"none", DimgBlitVector::kNone},
               {"sse2", DimgBlitVector::kSse2},
               {"avx2", DimgBlitVector::kAvx2},
               {"avx512", DimgBlitVector::kAvx512}};
  // Names must match exactly. On a match the cap is set, and the processor's supported level and
  // the lower of cap and support (the level in use) go to stderr.
  for (const auto& c : kCaps) {
    if (std::strcmp(name, c.name) == 0) {
      DimgBlitSetVectorCap(c.cap);
      const int used = std::min(static_cast<int>(c.cap), static_cast<int>(DimgBlitVectorSupported()));
      std::fprintf(stderr, "blit rows capped at %s (this processor: %d of 3, in use: %d)\n", c.name,
                   static_cast<int>(DimgBlitVectorSupported()), used);
      return true;
    }
  }
  // Any other name ends the process with status 2 before any benchmark runs, so a misspelt cap
  // cannot quietly time the default rows.
  std::fprintf(stderr, "ORVANE_BLIT_VECTOR=%s: expected none, sse2, avx2 or avx512\n", name);
  std::exit(2);
}();

// Writes a repeating byte pattern over all GetHeight() rows of GetPitch() bytes, row padding
// included.
void Fill(DImage& img) {
  std::uint8_t* p = img.GetBits();
  for (std::uint32_t i = 0; i < img.GetHeight() * img.GetPitch(); ++i)
    p[i] = static_cast<std::uint8_t>(i * 31 + 7);
}

// Pixman's side of one case: two pixel buffers it owns and the two images wrapped around them; w
// and h pin the composite to the kW by kH destination.
struct PixmanPair {
  std::vector<std::uint32_t> src, dst;
  pixman_image_t* s = nullptr;
  pixman_image_t* d = nullptr;
  int w, h;

  // bottom_up: both images get a negative stride (rows bottom-up in memory).
  PixmanPair(pixman_format_code_t dst_format, int dst_bpp, pixman_format_code_t src_format, int src_bpp,
             int sw, int sh, bool bottom_up)
      : src(static_cast<std::size_t>(sw) * sh * src_bpp / 4 + 1),
        dst(kW * kH * dst_bpp / 4 + 1),
        w(kW),
        h(kH) {
    // Buffer sizes are the byte counts divided by four, plus one spare word; each word gets a
    // scrambled value.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint32_t>(i * 2654435761u);
    const int sstride = sw * src_bpp, dstride = kW * dst_bpp;
    auto* sbase = reinterpret_cast<std::uint8_t*>(src.data());
    auto* dbase = reinterpret_cast<std::uint8_t*>(dst.data());
    // Bottom-up: the image pointer is the start of the last row, (sh - 1) * sstride bytes in, and
    // the stride is negated, so row 0 lies last in memory; for 640 BGRA pixels that is 479 * 2560
    // bytes in.
    if (bottom_up) {
      s = pixman_image_create_bits(src_format, sw, sh,
                                   reinterpret_cast<std::uint32_t*>(sbase + (sh - 1) * sstride), -sstride);
      d = pixman_image_create_bits(dst_format, kW, kH,
                                   reinterpret_cast<std::uint32_t*>(dbase + (kH - 1) * dstride), -dstride);
    } else {
      s = pixman_image_create_bits(src_format, sw, sh, src.data(), sstride);
      d = pixman_image_create_bits(dst_format, kW, kH, dst.data(), dstride);
    }
    // Pixman's transform maps destination coordinates into the source, here a scale of sw/kW in
    // 16.16 fixed point. For kW/2 that is (320 << 16) / 640 = 0x8000, or 0.5, so each source pixel
    // covers two destination pixels; 4:3 gives 0xC000. Nearest filtering keeps it a point-sampled
    // stretch.
    if (sw != kW || sh != kH) {
      pixman_transform_t t;
      pixman_transform_init_scale(&t, pixman_int_to_fixed(sw) / kW, pixman_int_to_fixed(sh) / kH);
      pixman_image_set_transform(s, &t);
      pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
  }
  // Runs before the member vectors are destroyed, so both images are released while their pixel
  // buffers still exist.
  ~PixmanPair() {
    pixman_image_unref(s);
    pixman_image_unref(d);
  }
  void Run() { pixman_image_composite(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h); }
};

// One benchmark cell: each format appears once for our blitter and once as its pixman code, sw and
// sh are the source size, and bottom_up selects bottom-up rows on both sides.
struct Case {
  DimgFormat dst_format, src_format;
  pixman_format_code_t pdst, psrc;
  int sw, sh;
  bool bottom_up;
};

void Compare(benchmark::State& state, const Case& c) {
  DImage top_src, top_dst;
  DImageDib dib_src, dib_dst;
  // Bottom-up cases use DImageDib for both images, matching PixmanPair's negative strides.
  DImage& src = c.bottom_up ? dib_src : top_src;
  DImage& dst = c.bottom_up ? dib_dst : top_dst;
  src.CreateAligned(c.sw, c.sh, c.src_format);
  dst.CreateAligned(kW, kH, c.dst_format);
  Fill(src);
  const int dbpp = static_cast<int>(DimgBytesPerPixel(c.dst_format));
  const int sbpp = static_cast<int>(DimgBytesPerPixel(c.src_format));
  PixmanPair px(c.pdst, dbpp, c.psrc, sbpp, c.sw, c.sh, c.bottom_up);
  // The memcpy anchor moves only the destination's pixel bytes, with no row padding: 640 * 480 * 2
  // = 614400 for RGB565.
  const std::size_t bytes = std::size_t{kW} * kH * static_cast<std::size_t>(dbpp);
  std::vector<std::uint8_t> msrc(bytes, 0x5A), mdst(bytes);
  double ours = 0, pixman = 0, memcpy_time = 0;
  // All three steps run back to back in each iteration, so each sees the same cache and clock
  // state; the framework's own time covers all three.
  for (auto _ : state) {
    double t0 = Now();
    DimgBlt(dst, src, 0, 0, kW, kH, 0, 0, c.sw, c.sh);
    double t1 = Now();
    px.Run();
    double t2 = Now();
    std::memcpy(mdst.data(), msrc.data(), bytes);
    benchmark::DoNotOptimize(mdst.data());
    benchmark::ClobberMemory();
    double t3 = Now();
    ours += t1 - t0;
    pixman += t2 - t1;
    memcpy_time += t3 - t2;
  }
  // With 1000 iterations and 0.1 s in DimgBlt, Mpx/s = 1000 * 307200 / 1e6 / 0.1 = 3072. The
  // ratios divide the other step's time by ours, so 2.0 means ours took half as long.
  const double n = static_cast<double>(state.iterations());
  state.counters["Mpx/s"] = n * kW * kH / 1e6 / ours;
  state.counters["ours/pixman"] = pixman / ours;
  state.counters["ours/memcpy"] = memcpy_time / ours;
}

using F = DimgFormat;
// BM_ functions below pick entries by position, so inserting or reordering entries changes which
// cell a benchmark name measures.
const Case kCases[] = {
    {F::RGB565, F::BGRA8888, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8, kW, kH, false},
    {F::ARGB1555, F::BGRA8888, PIXMAN_a1r5g5b5, PIXMAN_a8r8g8b8, kW, kH, false},
    {F::ARGB4444, F::BGRA8888, PIXMAN_a4r4g4b4, PIXMAN_a8r8g8b8, kW, kH, false},
    {F::RGB565, F::RGBA8888, PIXMAN_r5g6b5, PIXMAN_a8b8g8r8, kW, kH, false},
    {F::RGB565, F::BGR888, PIXMAN_r5g6b5, PIXMAN_r8g8b8, kW, kH, false},
    {F::RGB565, F::BGRA8888, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8, kW, kH, true},
    {F::RGB565, F::BGRA8888, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8, kW / 2, kH / 2, false},
    {F::ARGB1555, F::BGRA8888, PIXMAN_a1r5g5b5, PIXMAN_a8r8g8b8, kW * 3 / 4, kH * 3 / 4, false},
    {F::BGRA8888, F::RGB565, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5, kW, kH, false},
    {F::BGRA8888, F::ARGB1555, PIXMAN_a8r8g8b8, PIXMAN_a1r5g5b5, kW, kH, false},
};

void BM_Blit_RGB565_from_BGRA8888(benchmark::State& s) {
  Compare(s, kCases[0]);
}
void BM_Blit_ARGB1555_from_BGRA8888(benchmark::State& s) {
  Compare(s, kCases[1]);
}
void BM_Blit_ARGB4444_from_BGRA8888(benchmark::State& s) {
  Compare(s, kCases[2]);
}
void BM_Blit_RGB565_from_RGBA8888(benchmark::State& s) {
  Compare(s, kCases[3]);
}
void BM_Blit_RGB565_from_BGR888(benchmark::State& s) {
  Compare(s, kCases[4]);
}
void BM_Blit_RGB565_from_BGRA8888_BottomUp(benchmark::State& s) {
  Compare(s, kCases[5]);
}
void BM_Blit_RGB565_from_BGRA8888_Stretch2x(benchmark::State& s) {
  Compare(s, kCases[6]);
}
void BM_Blit_ARGB1555_from_BGRA8888_Stretch4to3(benchmark::State& s) {
  Compare(s, kCases[7]);
}
void BM_Blit_BGRA8888_from_RGB565(benchmark::State& s) {
  Compare(s, kCases[8]);
}
void BM_Blit_BGRA8888_from_ARGB1555(benchmark::State& s) {
  Compare(s, kCases[9]);
}
BENCHMARK(BM_Blit_RGB565_from_BGRA8888);
BENCHMARK(BM_Blit_ARGB1555_from_BGRA8888);
BENCHMARK(BM_Blit_ARGB4444_from_BGRA8888);
BENCHMARK(BM_Blit_RGB565_from_RGBA8888);
BENCHMARK(BM_Blit_RGB565_from_BGR888);
BENCHMARK(BM_Blit_RGB565_from_BGRA8888_BottomUp);
BENCHMARK(BM_Blit_RGB565_from_BGRA8888_Stretch2x);
BENCHMARK(BM_Blit_ARGB1555_from_BGRA8888_Stretch4to3);
BENCHMARK(BM_Blit_BGRA8888_from_RGB565);
BENCHMARK(BM_Blit_BGRA8888_from_ARGB1555);

// Colour and alpha: BGRA8888 <- RGB565 with alpha 255 (the cell the display layer uses most).
void BM_BlitColorAlpha_BGRA8888_from_RGB565(benchmark::State& state) {
  // Times only our colour-and-alpha path, unscaled; there is no pixman or memcpy anchor.
  DImage src, dst;
  src.CreateAligned(kW, kH, DimgFormat::RGB565);
  dst.CreateAligned(kW, kH, DimgFormat::BGRA8888);
  Fill(src);
  for (auto _ : state) {
    DimgBltColorAlphaUnscaled(dst, src, 0, 0, kW, kH, 0, 0, 255);
    benchmark::DoNotOptimize(dst.GetBits());
    benchmark::ClobberMemory();
  }
  // kIsRate has the framework divide the megapixel total by elapsed seconds.
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlitColorAlpha_BGRA8888_from_RGB565);

}  // namespace
