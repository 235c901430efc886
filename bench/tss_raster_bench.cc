// The software rasterizer behind the TSS unit beside outside anchors in the same run: 1000
// alpha-blended 64x64 sprites with linear filtering on a 640x480 frame (pixman OVER of the same
// scene with premultiplied pixels, SDL2's software renderer), a rotated full-screen sprite
// (pixman's bilinear rotated OVER), and 200 of the sprites with a colour of its own at each corner,
// which the general per-fragment path draws (beside pixman OVER of the 200 sprites untinted).
// BM_RasterRatios times ours and pixman in each iteration and reports their ratios. One thread each.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/raster_level.h"
#include "bench/same_run.h"
#include "platform/ddraw/raster.h"

using namespace orvane::raster;

namespace {

constexpr int kW = 640, kH = 480, kS = 64, kSprites = 1000, kGouraudSprites = 200;

struct Scene {
  std::vector<uint32_t> texture;        // A8R8G8B8, straight alpha
  std::vector<uint32_t> premultiplied;  // the same, premultiplied, for the anchors
  std::vector<std::pair<int, int>> positions;
  Scene() {
    std::mt19937 rng(42);
    texture.resize(kS * kS);
    premultiplied.resize(kS * kS);
    for (int i = 0; i < kS * kS; ++i) {
      uint32_t a = rng() & 255, r = rng() & 255, g = rng() & 255, b = rng() & 255;
      texture[i] = a << 24 | r << 16 | g << 8 | b;
      premultiplied[i] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
    for (int i = 0; i < kSprites; ++i) positions.emplace_back(rng() % (kW - kS), rng() % (kH - kS));
  }
};

const Scene& TheScene() {
  static Scene s;
  return s;
}

// One scene's frames on their own.
template <class Scene>
void BM_Frames(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.Frame();
}

// One A8R8G8B8 texture of w x h on stage 0, LINEAR, alpha-blended.
RasterState AlphaBlendedLinear(const uint32_t* pixels, int w, int h) {
  RasterState s{};
  s.tex[0] =
      TextureView{reinterpret_cast<const uint8_t*>(pixels), int64_t{w} * 4, w, h, PixelKind::kA8R8G8B8};
  s.linear[0] = true;
  s.stage_enabled[0] = s.stage_enabled[1] = true;
  s.blend = true;
  s.src_blend = kBlendSrcAlpha;
  s.dst_blend = kBlendInvSrcAlpha;
  return s;
}

// The 640x480 X8R8G8B8 frame our rasterizer draws into.
struct RasterFrame {
  std::vector<uint32_t> frame = std::vector<uint32_t>(kW * kH, 0x204060);
  RasterTarget t{reinterpret_cast<uint8_t*>(frame.data()), kW * 4, kW, kH, PixelKind::kX8R8G8B8};
};

// Our rasterizer drawing the first N sprites, in batches of 256 quads: white, or (kGouraud) with
// a colour of its own at each corner, so that the diffuse colour varies across every sprite.
template <int N, bool kGouraud>
struct RasterSprites : RasterFrame {
  const Scene& sc = TheScene();
  RasterState s = AlphaBlendedLinear(sc.texture.data(), kS, kS);
  std::vector<RasterVertex> v;
  std::vector<uint16_t> idx;
  RasterSprites() {
    for (int i = 0; i < 256; ++i)
      for (uint16_t k : {0, 1, 2, 2, 1, 3}) idx.push_back(static_cast<uint16_t>(i * 4 + k));
  }
  static uint32_t Corner(int sprite, int k) {
    static constexpr uint32_t kColours[] = {0xFFFF8040, 0xC080FF80, 0xFF40C0FF, 0xE0FFFFFF, 0xA0FFFF20};
    return kGouraud ? kColours[(sprite + k) % 5] : 0xFFFFFFFF;
  }
  void Frame() {
    for (int first = 0; first < N; first += 256) {
      int n = std::min(256, N - first);
      v.clear();
      for (int i = first; i < first + n; ++i) {
        float x = sc.positions[i].first - 0.5f, y = sc.positions[i].second - 0.5f;
        v.push_back({x, y, 0, 1, Corner(i, 0), 0, 0, 0, 0});
        v.push_back({x + kS, y, 0, 1, Corner(i, 1), 1, 0, 0, 0});
        v.push_back({x, y + kS, 0, 1, Corner(i, 2), 0, 1, 0, 0});
        v.push_back({x + kS, y + kS, 0, 1, Corner(i, 3), 1, 1, 0, 0});
      }
      DrawTriangles(t, s, v.data(), static_cast<uint32_t>(v.size()), idx.data(),
                    static_cast<uint32_t>(n * 6));
    }
    benchmark::DoNotOptimize(frame.data());
  }
};

// pixman OVER of the first N premultiplied sprites.
template <int N>
struct PixmanSprites {
  const Scene& sc = TheScene();
  std::vector<uint32_t> frame = std::vector<uint32_t>(kW * kH, 0x204060);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, frame.data(), kW * 4);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kS, kS,
                                                 const_cast<uint32_t*>(sc.premultiplied.data()), kS * 4);
  ~PixmanSprites() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  void Frame() {
    for (int i = 0; i < N; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, sc.positions[i].first,
                               sc.positions[i].second, kS, kS);
    benchmark::DoNotOptimize(frame.data());
  }
};

BENCHMARK(BM_Frames<RasterSprites<kSprites, false>>)
    ->Name("BM_Raster1000Sprites")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Frames<PixmanSprites<kSprites>>)->Name("BM_Pixman1000Sprites")->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Frames<RasterSprites<kGouraudSprites, true>>)
    ->Name("BM_Raster200GouraudSprites")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Frames<PixmanSprites<kGouraudSprites>>)
    ->Name("BM_Pixman200Sprites")
    ->Unit(benchmark::kMillisecond);

void BM_Sdl1000Sprites(benchmark::State& state) {
  const Scene& sc = TheScene();
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Renderer* r = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
  SDL_Texture* tex =
      r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kS, kS) : nullptr;
  if (!tex) {
    state.SkipWithError("no SDL software renderer");
    return;
  }
  SDL_UpdateTexture(tex, nullptr, sc.texture.data(), kS * 4);
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  for (auto _ : state) {
    for (auto& p : sc.positions) {
      SDL_Rect d{p.first, p.second, kS, kS};
      SDL_RenderCopy(r, tex, nullptr, &d);
    }
    SDL_RenderFlush(r);
    benchmark::DoNotOptimize(target->pixels);
  }
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(target);
}
BENCHMARK(BM_Sdl1000Sprites)->Unit(benchmark::kMillisecond);

// A full-screen picture rotated by 30 degrees about the frame's centre.
struct Rotated {
  std::vector<uint32_t> picture, premultiplied;
  float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
  Rotated() {
    std::mt19937 rng(7);
    picture.resize(kW * kH);
    premultiplied.resize(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
      uint32_t a = rng() & 255, v = rng() & 0xFFFFFF;
      picture[i] = a << 24 | v;
      uint32_t r = (v >> 16) * a / 255, g = ((v >> 8) & 255) * a / 255, b = (v & 255) * a / 255;
      premultiplied[i] = a << 24 | r << 16 | g << 8 | b;
    }
  }
};

const Rotated& TheRotated() {
  static Rotated r;
  return r;
}

// Our rasterizer drawing the rotated picture as two triangles.
struct RasterRotated : RasterFrame {
  const Rotated& rot = TheRotated();
  RasterState s = AlphaBlendedLinear(rot.picture.data(), kW, kH);
  RasterVertex v[4];
  static constexpr uint16_t kIdx[6] = {0, 1, 2, 2, 1, 3};
  RasterRotated() {
    const float cx = kW / 2.0f, cy = kH / 2.0f;
    for (int i = 0; i < 4; ++i) {
      float x = (i & 1) ? kW : 0, y = (i >> 1) ? kH : 0;
      float dx = x - cx, dy = y - cy;
      v[i] = {cx + dx * rot.c - dy * rot.s - 0.5f,
              cy + dx * rot.s + dy * rot.c - 0.5f,
              0,
              1,
              0xFFFFFFFF,
              float(i & 1),
              float(i >> 1),
              0,
              0};
    }
  }
  void Frame() {
    DrawTriangles(t, s, v, 4, kIdx, 6);
    benchmark::DoNotOptimize(frame.data());
  }
};

// pixman's bilinear OVER of the premultiplied picture through the same rotation.
struct PixmanRotated {
  const Rotated& rot = TheRotated();
  std::vector<uint32_t> frame = std::vector<uint32_t>(kW * kH, 0x204060);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, frame.data(), kW * 4);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                                 const_cast<uint32_t*>(rot.premultiplied.data()), kW * 4);
  PixmanRotated() {
    // Destination to source: rotate by -30 degrees about the centre.
    pixman_transform_t tr;
    pixman_transform_init_identity(&tr);
    pixman_transform_translate(&tr, nullptr, pixman_double_to_fixed(-kW / 2.0),
                               pixman_double_to_fixed(-kH / 2.0));
    pixman_transform_rotate(&tr, nullptr, pixman_double_to_fixed(rot.c), pixman_double_to_fixed(-rot.s));
    pixman_transform_translate(&tr, nullptr, pixman_double_to_fixed(kW / 2.0),
                               pixman_double_to_fixed(kH / 2.0));
    pixman_image_set_transform(src, &tr);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  ~PixmanRotated() {
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  void Frame() {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(frame.data());
  }
};

BENCHMARK(BM_Frames<RasterRotated>)->Name("BM_RasterRotatedFullScreen")->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Frames<PixmanRotated>)->Name("BM_PixmanRotatedFullScreen")->Unit(benchmark::kMillisecond);

// The goals' ratios, each side timed in the same iteration: 1000 sprites over pixman OVER, the
// rotated full-screen sprite over pixman bilinear, and the 200 Gouraud-tinted sprites (the general
// path) over pixman OVER of the 200 untinted; at each vector level of the span code.
void BM_RasterRatios(benchmark::State& state) {
  orvane_bench::RasterLevel level(state);
  if (!level.ok()) return;
  RasterSprites<kSprites, false> sprites;
  PixmanSprites<kSprites> pixman_sprites;
  RasterRotated rotated;
  PixmanRotated pixman_rotated;
  RasterSprites<kGouraudSprites, true> gouraud;
  PixmanSprites<kGouraudSprites> pixman_gouraud;
  orvane_bench::Split ours_s, anchor_s, ours_r, anchor_r, ours_g, anchor_g;
  for (auto _ : state) {
    ours_s.Time([&] { sprites.Frame(); });
    anchor_s.Time([&] { pixman_sprites.Frame(); });
    ours_r.Time([&] { rotated.Frame(); });
    anchor_r.Time([&] { pixman_rotated.Frame(); });
    ours_g.Time([&] { gouraud.Frame(); });
    anchor_g.Time([&] { pixman_gouraud.Frame(); });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sprites_vs_pixman"] = orvane_bench::CpuRatio(ours_s, anchor_s);
  state.counters["rotated_vs_pixman"] = orvane_bench::CpuRatio(ours_r, anchor_r);
  state.counters["sprites_ms"] = ours_s.cpu / n;
  state.counters["rotated_ms"] = ours_r.cpu / n;
  state.counters["gouraud_vs_pixman"] = orvane_bench::CpuRatio(ours_g, anchor_g);
  state.counters["gouraud_ms"] = ours_g.cpu / n;
}
BENCHMARK(BM_RasterRatios)->Apply(orvane_bench::BothLevels)->Unit(benchmark::kMillisecond);

}  // namespace
