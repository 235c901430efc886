// The software rasterizer's per-pixel reference: every pixel of the target tested against every
// triangle directly, written from the drawing rules alone. It uses the rasterizer's types (vertex,
// state, target, texture view) but none of its arithmetic: positions, edges, gradients, sampling,
// the combiner and the blend are worked out here again, in plain integers and doubles. Every rule
// fixes an exact integer result, so tests and the fuzz target compare with it bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/ddraw/raster.h"

namespace raster_reference {

using namespace orvane::raster;

namespace detail {

struct Colour {
  int r, g, b, a;
};

// A position in 1/16 pixel, rounded half up; false when not finite or beyond 2^20 pixels.
inline bool Sixteenths(float v, int64_t* out) {
  const double d = v;
  if (!(d >= -1048576.0 && d <= 1048576.0)) return false;  // also false for NaN
  *out = static_cast<int64_t>(std::floor(d * 16.0 + 0.5));
  return true;
}

// A normalised texture coordinate in 1/256 texel, rounded half up, kept within 65536 texels.
inline bool TexelFraction(float t, int size, int64_t* out) {
  const double d = t;
  if (!std::isfinite(d)) return false;
  double v = std::floor(d * size * 256.0 + 0.5);
  v = std::fmax(-16777216.0, std::fmin(16777216.0, v));
  *out = static_cast<int64_t>(v);
  return true;
}

// num / den rounded to the nearest integer, halves away from zero (den > 0).
inline __int128 Nearest(__int128 num, __int128 den) {
  __int128 q = num / den, r = num % den;  // truncating
  if (r < 0) r = -r;
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  return q;
}

// One attribute over a triangle: its value at vertex 0, and per 1/16 pixel along x and y in
// units of 2^-16, each slope rounded once and kept within 2^36.
struct Slope {
  int64_t at0, dx, dy;
  int64_t x0, y0;
  int64_t Value(int64_t X, int64_t Y) const {
    const int64_t raw = at0 * 65536 + dx * (X - x0) + dy * (Y - y0);
    // Rounded half up: floor(raw / 65536 + 1/2).
    int64_t n = raw + 32768;
    return n >= 0 ? n / 65536 : -((-n + 65535) / 65536);
  }
};

inline int64_t Bounded(__int128 v) {
  const __int128 limit = __int128{1} << 36;
  return static_cast<int64_t>(v > limit ? limit : v < -limit ? -limit : v);
}

inline Slope MakeSlope(const int64_t (&x)[3], const int64_t (&y)[3], int64_t twice_area, int64_t a0,
                       int64_t a1, int64_t a2) {
  // Solving a(X, Y) = a0 + dx (X - x0) + dy (Y - y0) through the three vertices (Cramer's rule).
  const __int128 e1x = x[1] - x[0], e1y = y[1] - y[0], e2x = x[2] - x[0], e2y = y[2] - y[0];
  const __int128 d1 = a1 - a0, d2 = a2 - a0;
  Slope s;
  s.at0 = a0;
  s.dx = Bounded(Nearest((d1 * e2y - d2 * e1y) * 65536, twice_area));
  s.dy = Bounded(Nearest((d2 * e1x - d1 * e2x) * 65536, twice_area));
  s.x0 = x[0];
  s.y0 = y[0];
  return s;
}

inline int Channel(int64_t v) {
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

// Texels: 4-bit channels scaled by 17; 5 and 6-bit channels by bit replication (x * 8.25 and
// x * 4.0625 rounded down); formats without alpha read 255.
inline Colour Texel(const TextureView& t, int x, int y) {
  const uint8_t* p = t.bits + t.pitch * y;
  uint32_t v = 0;
  switch (t.kind) {
    case PixelKind::kA8R8G8B8:
    case PixelKind::kX8R8G8B8:
      std::memcpy(&v, p + 4 * x, 4);
      return Colour{static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255),
                    static_cast<int>(v & 255),
                    t.kind == PixelKind::kA8R8G8B8 ? static_cast<int>(v >> 24) : 255};
    case PixelKind::kA4R4G4B4:
      std::memcpy(&v, p + 2 * x, 2);
      return Colour{static_cast<int>(v >> 8 & 15) * 17, static_cast<int>(v >> 4 & 15) * 17,
                    static_cast<int>(v & 15) * 17, static_cast<int>(v >> 12 & 15) * 17};
    case PixelKind::kR5G6B5:
      std::memcpy(&v, p + 2 * x, 2);
      return Colour{static_cast<int>(std::floor((v >> 11 & 31) * 8.25)),
                    static_cast<int>(std::floor((v >> 5 & 63) * 4.0625)),
                    static_cast<int>(std::floor((v & 31) * 8.25)), 255};
    default:
      return Colour{255, 255, 255, 255};
  }
}

inline int Inside(int64_t i, int size) {
  return i < 0 ? 0 : i >= size ? size - 1 : static_cast<int>(i);
}

// floor(v / 256) for any sign.
inline int64_t TexelIndex(int64_t v) {
  return static_cast<int64_t>(std::floor(static_cast<double>(v) / 256.0));
}

// POINT: the texel that holds the sample. LINEAR: the four texels around the sample moved back
// half a texel, weighted by the distances in 1/256 texel, rounded once (half up).
inline Colour Sample(const TextureView& t, bool linear, int64_t u, int64_t v) {
  if (!linear) return Texel(t, Inside(TexelIndex(u), t.width), Inside(TexelIndex(v), t.height));
  const int64_t su = u - 128, sv = v - 128;
  const int64_t ix = TexelIndex(su), iy = TexelIndex(sv);
  const double fx = static_cast<double>(su - ix * 256), fy = static_cast<double>(sv - iy * 256);
  const Colour c[4] = {Texel(t, Inside(ix, t.width), Inside(iy, t.height)),
                       Texel(t, Inside(ix + 1, t.width), Inside(iy, t.height)),
                       Texel(t, Inside(ix, t.width), Inside(iy + 1, t.height)),
                       Texel(t, Inside(ix + 1, t.width), Inside(iy + 1, t.height))};
  const double w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
  auto mix = [&](int Colour::*ch) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += w[k] * (c[k].*ch);
    return static_cast<int>(std::floor(sum / 65536.0 + 0.5));
  };
  return Colour{mix(&Colour::r), mix(&Colour::g), mix(&Colour::b), mix(&Colour::a)};
}

// MODULATE: x * y / 255 to the nearest integer.
inline int Times(int x, int y) {
  return static_cast<int>(std::floor(x * y / 255.0 + 0.5));
}

inline double Factor(uint32_t f, const Colour& src, int dst) {
  switch (f) {
    case 2:  // ONE
      return 255;
    case 5:  // SRCALPHA
      return src.a;
    case 6:  // INVSRCALPHA
      return 255 - src.a;
    case 9:  // DESTCOLOR
      return dst;
    case 10:  // INVDESTCOLOR
      return 255 - dst;
    default:  // ZERO and anything unknown
      return 0;
  }
}

inline Colour ReadPixel(const RasterTarget& t, int x, int y) {
  uint32_t v = 0;
  const uint8_t* p = t.bits + t.pitch * y;
  if (t.kind == PixelKind::kR5G6B5) {
    std::memcpy(&v, p + 2 * x, 2);
    return Colour{static_cast<int>(std::floor((v >> 11 & 31) * 8.25)),
                  static_cast<int>(std::floor((v >> 5 & 63) * 4.0625)),
                  static_cast<int>(std::floor((v & 31) * 8.25)), 255};
  }
  std::memcpy(&v, p + 4 * x, 4);
  return Colour{static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255),
                255};
}

// R5G6B5 keeps the top bits of each channel; 32-bit targets get 0 in the unused byte.
inline void WritePixel(const RasterTarget& t, int x, int y, const Colour& c) {
  uint8_t* p = t.bits + t.pitch * y;
  if (t.kind == PixelKind::kR5G6B5) {
    const uint16_t v = static_cast<uint16_t>((c.r / 8) << 11 | (c.g / 4) << 5 | (c.b / 8));
    std::memcpy(p + 2 * x, &v, 2);
  } else {
    const uint32_t v =
        static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
    std::memcpy(p + 4 * x, &v, 4);
  }
}

}  // namespace detail

// The reference: every pixel of the target tested against every triangle directly.
inline void Reference(const RasterTarget& t, const RasterState& state, const RasterVertex* v, uint32_t nv,
                      const uint16_t* idx, uint32_t ni) {
  using namespace detail;
  if (!t.bits || t.width <= 0 || t.height <= 0) return;
  if (t.kind != PixelKind::kX8R8G8B8 && t.kind != PixelKind::kA8R8G8B8 && t.kind != PixelKind::kR5G6B5)
    return;
  RasterState s = state;
  for (TextureView& tv : s.tex)  // a texture without pixels or of an unknown kind is no texture
    if (tv.bits && (tv.width <= 0 || tv.height <= 0 || tv.kind == PixelKind::kUnsupported)) tv.bits = nullptr;
  for (uint32_t i = 0; i + 3 <= ni; i += 3) {
    if (idx[i] >= nv || idx[i + 1] >= nv || idx[i + 2] >= nv) continue;
    const RasterVertex* p[3] = {&v[idx[i]], &v[idx[i + 1]], &v[idx[i + 2]]};
    int64_t x[3], y[3];
    bool ok = true;
    for (int k = 0; k < 3; ++k) ok = ok && Sixteenths(p[k]->x, &x[k]) && Sixteenths(p[k]->y, &y[k]);
    if (!ok) continue;
    int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) continue;
    if (area < 0) {  // make the corners run clockwise on the screen
      std::swap(p[1], p[2]);
      std::swap(x[1], x[2]);
      std::swap(y[1], y[2]);
      area = -area;
    }
    int64_t tc[3][4] = {};
    for (int k = 0; k < 3 && ok; ++k) {
      const float uv[4] = {p[k]->u0, p[k]->v0, p[k]->u1, p[k]->v1};
      for (int j = 0; j < 4 && ok; ++j) {
        const TextureView& tv = s.tex[j / 2];
        if (tv.bits) ok = TexelFraction(uv[j], (j & 1) ? tv.height : tv.width, &tc[k][j]);
      }
    }
    if (!ok) continue;
    Slope col[4], tex[4];
    for (int k = 0; k < 4; ++k) {
      const int shift = k == 0 ? 16 : k == 1 ? 8 : k == 2 ? 0 : 24;
      col[k] = MakeSlope(x, y, area, p[0]->diffuse >> shift & 255, p[1]->diffuse >> shift & 255,
                         p[2]->diffuse >> shift & 255);
      tex[k] = MakeSlope(x, y, area, tc[0][k], tc[1][k], tc[2][k]);
    }
    // A pixel centre on an edge belongs to the triangle when the edge is a top edge (horizontal,
    // running right) or a left edge (running up).
    auto covers = [&](int64_t X, int64_t Y) {
      for (int k = 0; k < 3; ++k) {
        const int a = k, b = (k + 1) % 3;
        const int64_t dx = x[b] - x[a], dy = y[b] - y[a];
        const int64_t side = dx * (Y - y[a]) - dy * (X - x[a]);
        if (side < 0) return false;
        if (side == 0 && !((dy == 0 && dx > 0) || dy < 0)) return false;
      }
      return true;
    };
    for (int py = 0; py < t.height; ++py)
      for (int px = 0; px < t.width; ++px) {
        const int64_t X = int64_t{px} * 16, Y = int64_t{py} * 16;
        if (!covers(X, Y)) continue;
        Colour f{Channel(col[0].Value(X, Y)), Channel(col[1].Value(X, Y)), Channel(col[2].Value(X, Y)),
                 Channel(col[3].Value(X, Y))};
        int64_t uv[4];
        for (int k = 0; k < 4; ++k) {
          const int64_t w = tex[k].Value(X, Y);
          uv[k] = w < -16777216 ? -16777216 : w > 16777216 ? 16777216 : w;
        }
        // Two MODULATE stages; a stage without a texture passes its input on, a disabled stage
        // ends the chain.
        for (int stage = 0; stage < 2 && s.stage_enabled[stage]; ++stage) {
          if (!s.tex[stage].bits) continue;
          const Colour c = Sample(s.tex[stage], s.linear[stage], uv[2 * stage], uv[2 * stage + 1]);
          f = Colour{Times(c.r, f.r), Times(c.g, f.g), Times(c.b, f.b), Times(c.a, f.a)};
        }
        if (s.alpha_test && !(f.a > s.alpha_ref)) continue;
        if (s.blend) {
          const Colour d = ReadPixel(t, px, py);
          auto mix = [&](int sc, int dc) {
            const double n = sc * Factor(s.src_blend, f, dc) + dc * Factor(s.dst_blend, f, dc);
            return std::min(255, static_cast<int>(std::floor(n / 255.0 + 0.5)));
          };
          f = Colour{mix(f.r, d.r), mix(f.g, d.g), mix(f.b, d.b), 255};
        }
        WritePixel(t, px, py, f);
      }
  }
}

}  // namespace raster_reference
