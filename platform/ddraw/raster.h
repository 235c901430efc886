// The software rasterizer behind the Direct3D stand-in: indexed triangle lists of pre-transformed
// vertices (x, y, z, rhw, diffuse, two coordinate pairs), Gouraud-shaded, with two MODULATE
// texture stages, CLAMP addressing, POINT or LINEAR filtering, the GREATER alpha test and the
// blend factors of platform/ddraw/raster_math.h, into X8R8G8B8 or R5G6B5 targets. No depth buffer, no
// culling. Triangles with a non-finite vertex, a vertex beyond +-2^20 pixels or an index past the
// vertices are skipped; only pixels inside the target are visited.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/ddraw/raster_math.h"

// The rasterizer's entry points are used by the Direct3D stand-in and by tests in other modules.
#pragma GCC visibility push(default)
namespace orvane::raster {

// The 36-byte vertex of the sprite renderer's vertex format.
struct RasterVertex {
  float x, y, z, rhw;
  uint32_t diffuse;  // ARGB
  float u0, v0, u1, v1;
};
static_assert(sizeof(RasterVertex) == 36);

struct RasterTarget {
  uint8_t* bits;
  int64_t pitch;
  int32_t width, height;
  PixelKind kind;  // kX8R8G8B8 or kR5G6B5 (kA8R8G8B8 is written like kX8R8G8B8)
};

// What the device's states select for one draw.
struct RasterState {
  TextureView tex[2];     // a stage with bits == null has no texture and passes its input through
  bool linear[2];         // LINEAR filtering on that stage, else POINT
  bool stage_enabled[2];  // the stage's colour operation is MODULATE (else it and later stages are off)
  bool blend;             // ALPHABLENDENABLE
  uint32_t src_blend, dst_blend;
  bool alpha_test;  // ALPHATESTENABLE with ALPHAFUNC GREATER
  int32_t alpha_ref;
};

// The span code's vector levels: 1 SSE2, 2 AVX2 (chosen at run time when the processor has it and
// ORVANE_HAL=plain is not set). Tests hold the rasterizer to a level (LimitVectorLevel(2) lifts
// the limit again) to compare every level with the reference; HasVectorLevel tells whether a level
// runs here.
void LimitVectorLevel(int level);
bool HasVectorLevel(int level);

// Copies n 32-bit pixels without their unused byte (0x00RRGGBB), as 32-bit targets are shown.
void CopyColourRow(const uint32_t* from, uint32_t* to, int32_t n);

// The bounds of an axis-aligned rectangle, in pixels.
struct RectangleBounds {
  float left, top, right, bottom;
};

// Whether triangles idx[0..2] and idx[3..5] over vertices [0, vertex_count) (V: any vertex with
// float x and y) make an axis-aligned rectangle: four distinct corners, the two triangles sharing
// a diagonal. Then *bounds holds the rectangle's. False for an index past the vertices, a
// triangle that repeats an index, a position off the corners or not a number.
template <class V>
bool FindRectangle(const V* v, uint32_t vertex_count, const uint16_t* idx, RectangleBounds* bounds) {
  for (int k = 0; k < 6; ++k)
    if (idx[k] >= vertex_count) return false;
  if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2] || idx[3] == idx[4] || idx[4] == idx[5] ||
      idx[3] == idx[5])
    return false;
  int shared = 0;
  uint16_t diagonal[2] = {0, 0};
  for (int a = 0; a < 3; ++a)
    for (int b = 3; b < 6; ++b)
      if (idx[a] == idx[b]) {
        if (shared == 2) return false;
        diagonal[shared++] = idx[a];
      }
  if (shared != 2) return false;
  const V &d0 = v[diagonal[0]], &d1 = v[diagonal[1]];
  if (!(d0.x != d1.x && d0.y != d1.y)) return false;  // also false for NaN
  // Each triangle's third corner: one of the two off the diagonal, and the two different ones.
  auto third = [&](const uint16_t* t) -> const V& {
    return v[t[0] != diagonal[0] && t[0] != diagonal[1]   ? t[0]
             : t[1] != diagonal[0] && t[1] != diagonal[1] ? t[1]
                                                          : t[2]];
  };
  const V &o0 = third(idx), &o1 = third(idx + 3);
  for (const V* c : {&o0, &o1}) {
    const bool x0 = c->x == d0.x, x1 = c->x == d1.x, y0 = c->y == d0.y, y1 = c->y == d1.y;
    if (!((x0 && y1) || (x1 && y0))) return false;
  }
  if (o0.x == o1.x) return false;
  bounds->left = d0.x < d1.x ? d0.x : d1.x;
  bounds->right = d0.x < d1.x ? d1.x : d0.x;
  bounds->top = d0.y < d1.y ? d0.y : d1.y;
  bounds->bottom = d0.y < d1.y ? d1.y : d0.y;
  return true;
}

// Draws triangle-list indices [0, index_count) over vertices [0, vertex_count).
void DrawTriangles(const RasterTarget& target, const RasterState& state, const RasterVertex* vertices,
                   uint32_t vertex_count, const uint16_t* indices, uint32_t index_count);

}  // namespace orvane::raster
#pragma GCC visibility pop
