// The software rasterizer: triangle setup, span walking and the per-fragment pipeline.
#include "platform/ddraw/raster.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "platform/cpu_vector.h"

namespace orvane::raster {
namespace {

inline int64_t FloorDiv(int64_t n, int64_t d) {  // d > 0
  int64_t q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
inline int64_t CeilDiv(int64_t n, int64_t d) {
  return -FloorDiv(-n, d);
}

struct Setup {
  Edge e[3];
  // Edges parallel to the y axis (ey == 0) bound every row alike: their bound is found once.
  int64_t row_lo, row_hi;  // the bounds of those edges and the bounding box
  bool empty_rows;         // a horizontal edge excludes every row: nothing to draw
  int edge_count;          // edges left to test per row (indices into e)
  int rows_edges[3];
  Plane col[4];                        // r, g, b, a
  Plane tc[4];                         // u0, v0, u1, v1
  int32_t min_x, max_x, min_y, max_y;  // pixel bounds, clipped to the target
};

// Builds the edges and planes of one triangle; false when it is skipped.
bool SetUp(const RasterTarget& t, const RasterState& s, const RasterVertex* a, const RasterVertex* b,
           const RasterVertex* c, Setup* out) {
  const RasterVertex* v[3] = {a, b, c};
  SnapVertex sv[3];
  for (int i = 0; i < 3; ++i)
    if (!SnapPosition(v[i]->x, &sv[i].x) || !SnapPosition(v[i]->y, &sv[i].y)) return false;
  int64_t area = Area2(sv[0], sv[1], sv[2]);
  if (area == 0) return false;
  if (area < 0) {
    std::swap(v[1], v[2]);
    std::swap(sv[1], sv[2]);
    area = -area;
  }
  int32_t tcv[3][4] = {};
  for (int i = 0; i < 3; ++i) {
    const float uv[4] = {v[i]->u0, v[i]->v0, v[i]->u1, v[i]->v1};
    for (int k = 0; k < 4; ++k) {
      const TextureView& tv = s.tex[k / 2];
      if (!tv.bits) continue;
      uint32_t size = static_cast<uint32_t>((k & 1) ? tv.height : tv.width);
      if (!TexCoordFixed(uv[k], size, &tcv[i][k])) return false;
    }
  }
  int32_t lo_x = std::min({sv[0].x, sv[1].x, sv[2].x}), hi_x = std::max({sv[0].x, sv[1].x, sv[2].x});
  int32_t lo_y = std::min({sv[0].y, sv[1].y, sv[2].y}), hi_y = std::max({sv[0].y, sv[1].y, sv[2].y});
  int64_t px0 = std::max<int64_t>(0, CeilDiv(lo_x, kSubScale)),
          px1 = std::min<int64_t>(t.width - 1, FloorDiv(hi_x, kSubScale));
  int64_t py0 = std::max<int64_t>(0, CeilDiv(lo_y, kSubScale)),
          py1 = std::min<int64_t>(t.height - 1, FloorDiv(hi_y, kSubScale));
  if (px0 > px1 || py0 > py1) return false;
  out->min_x = static_cast<int32_t>(px0);
  out->max_x = static_cast<int32_t>(px1);
  out->min_y = static_cast<int32_t>(py0);
  out->max_y = static_cast<int32_t>(py1);
  out->e[0] = MakeEdge(sv[0], sv[1]);
  out->e[1] = MakeEdge(sv[1], sv[2]);
  out->e[2] = MakeEdge(sv[2], sv[0]);
  out->row_lo = out->min_x;
  out->row_hi = out->max_x;
  out->empty_rows = false;
  out->edge_count = 0;
  for (int i = 0; i < 3; ++i) {
    const Edge& e = out->e[i];
    if (e.ey != 0) {
      out->rows_edges[out->edge_count++] = i;
      continue;
    }
    int64_t k = e.c + e.bias, step = e.ex * kSubScale;
    if (step > 0)
      out->row_lo = std::max(out->row_lo, CeilDiv(-k, step));
    else if (step < 0)
      out->row_hi = std::min(out->row_hi, FloorDiv(k, -step));
    else if (k < 0)
      out->empty_rows = true;
  }
  for (int k = 0; k < 4; ++k) {
    int shift = k == 0 ? 16 : k == 1 ? 8 : k == 2 ? 0 : 24;
    int32_t c0 = (v[0]->diffuse >> shift) & 255, c1 = (v[1]->diffuse >> shift) & 255,
            c2 = (v[2]->diffuse >> shift) & 255;
    out->col[k] = MakePlane(sv[0], sv[1], sv[2], area, c0, c1, c2);
    out->tc[k] = MakePlane(sv[0], sv[1], sv[2], area, tcv[0][k], tcv[1][k], tcv[2][k]);
  }
  return true;
}

// Walks the rows of a triangle: for each edge not parallel to the y axis the row's bound is
// floor(k / d) for k = ey * 16 * py + c + bias, kept as quotient and remainder and stepped from
// row to row without dividing (a lower bound is its negation: ceil(-k / d) = -floor(k / d)).
class RowWalker {
 public:
  RowWalker(const Setup& st, int32_t py) : st_(st) {
    for (int i = 0; i < st.edge_count; ++i) {
      const Edge& e = st.e[st.rows_edges[i]];
      Step& s = steps_[n_++];
      int64_t k = e.ey * (int64_t{py} * kSubScale) + e.c + e.bias, b = e.ey * kSubScale;
      int64_t step = e.ex * kSubScale;
      s.flat = step == 0;
      s.lower = step > 0;
      if (s.flat) {
        s.q = k;  // the row is inside while k >= 0
        s.dq = b;
        continue;
      }
      s.d = step > 0 ? step : -step;
      s.q = FloorDiv(k, s.d);
      s.r = k - s.q * s.d;
      s.dq = FloorDiv(b, s.d);
      s.dr = b - s.dq * s.d;
    }
  }
  // The pixel span [*x0, *x1] of the current row; false when empty.
  bool Span(int32_t* x0, int32_t* x1) const {
    if (st_.empty_rows) return false;
    int64_t lo = st_.row_lo, hi = st_.row_hi;
    for (int i = 0; i < n_; ++i) {
      const Step& s = steps_[i];
      if (s.flat) {
        if (s.q < 0) return false;
      } else if (s.lower) {
        lo = std::max(lo, -s.q);
      } else {
        hi = std::min(hi, s.q);
      }
    }
    if (lo > hi) return false;
    *x0 = static_cast<int32_t>(lo);
    *x1 = static_cast<int32_t>(hi);
    return true;
  }
  void Next() {
    for (int i = 0; i < n_; ++i) {
      Step& s = steps_[i];
      s.q += s.dq;
      if (s.flat) continue;
      s.r += s.dr;
      if (s.r >= s.d) {
        s.r -= s.d;
        ++s.q;
      }
    }
  }

 private:
  struct Step {
    int64_t q = 0, r = 0, d = 1, dq = 0, dr = 0;
    bool lower = false, flat = false;
  };
  const Setup& st_;
  Step steps_[3];
  int n_ = 0;
};

// ---- The 1:1 fast path: a span whose texture coordinates advance exactly one texel per pixel
// along the row, with the sample landing on texel centres (or POINT filtering), under a constant
// diffuse colour and stage 0 only. Then the fragment is the texel modulated by that colour
// (LINEAR weights 256 x 256 on one texel; MODULATE by white changes nothing), and the span is a
// row of texels blended into the target. Equal to the generic path bit for bit.
enum class BlendKind { kReplace, kAlpha, kAdd, kPremultiplied, kGeneric };

BlendKind KindOf(const RasterState& s) {
  if (!s.blend) return BlendKind::kReplace;
  if (s.src_blend == kBlendSrcAlpha && s.dst_blend == kBlendInvSrcAlpha) return BlendKind::kAlpha;
  if (s.src_blend == kBlendSrcAlpha && s.dst_blend == kBlendOne) return BlendKind::kAdd;
  if (s.src_blend == kBlendOne && s.dst_blend == kBlendInvSrcAlpha) return BlendKind::kPremultiplied;
  if (s.src_blend == kBlendOne && s.dst_blend == kBlendZero) return BlendKind::kReplace;
  return BlendKind::kGeneric;
}

inline uint32_t Div255(uint32_t n) {
  return (n + 127) / 255;
}

// Alpha blending of red and blue in two 16-bit lanes of one word: each lane's sum stays below
// 65153, where (y + (y >> 8) + 1) >> 8 is y / 255 exactly.
inline uint32_t BlendAlphaLanes(uint32_t src, uint32_t a, uint32_t dst) {
  if (a == 255) return src;
  if (a == 0) return dst & 0xFFFFFF;
  uint32_t ia = 255 - a;
  uint32_t rb = (src & 0xFF00FF) * a + (dst & 0xFF00FF) * ia + 0x7F007F;
  rb = ((rb + ((rb >> 8) & 0xFF00FF) + 0x10001) >> 8) & 0xFF00FF;
  uint32_t g = ((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * ia + 0x7F;
  g = ((g + (g >> 8) + 1) >> 8) & 0xFF;
  return rb | (g << 8);
}

template <BlendKind K>
inline uint32_t BlendX888(uint32_t src, uint32_t a, uint32_t dst, const RasterState& s) {
  if constexpr (K == BlendKind::kAlpha) return BlendAlphaLanes(src, a, dst);
  uint32_t out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint32_t sc = (src >> sh) & 255, dc = (dst >> sh) & 255, r;
    if constexpr (K == BlendKind::kReplace) {
      r = sc;
    } else if constexpr (K == BlendKind::kAlpha) {
      r = Div255(sc * a + dc * (255 - a));
    } else if constexpr (K == BlendKind::kAdd) {
      r = std::min<uint32_t>(255, Div255(sc * a + dc * 255));
    } else if constexpr (K == BlendKind::kPremultiplied) {
      r = std::min<uint32_t>(255, Div255(sc * 255 + dc * (255 - a)));
    } else {
      r = static_cast<uint32_t>(BlendChannel(static_cast<int32_t>(sc), static_cast<int32_t>(dc),
                                             static_cast<int32_t>(a), s.src_blend, s.dst_blend));
    }
    out |= r << sh;
  }
  return out;
}

#ifdef __SSE2__
// (x + 127) / 255 (Div255) for x <= 65152 in 16-bit lanes, given x + 128: ((x + 128) * 257) >> 16
// equals it over that whole range.
inline __m128i Div255Sse2(__m128i x_plus_128) {
  return _mm_mulhi_epu16(x_plus_128, _mm_set1_epi16(257));
}

// The alpha blend of two pixels in 16-bit lanes (blue, green, red, alpha each), as
// BlendAlphaLanes: (s * a + d * (255 - a) + 127) / 255, a being lane 3 of each pixel of s. dh is
// d << 8 | 128 (the target unpacked under 0x80 bytes), so that dh - d is d * 255 + 128, and the sum
// is worked as d * 255 + 128 + (s - d) * a: the lanes wrap modulo 2^16, and the true sum (at most
// 65153) is what remains.
inline __m128i BlendHalfSse2(__m128i s, __m128i d, __m128i dh) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  return Div255Sse2(_mm_add_epi16(_mm_sub_epi16(dh, d), _mm_mullo_epi16(_mm_sub_epi16(s, d), a)));
}

// Four pixels, unpacked to 16-bit lanes (slo the first two, shi the last two), blended over the
// four target pixels dv with their own alphas; the result's unused bytes are 0.
inline __m128i BlendAlphaSse2(__m128i slo, __m128i shi, __m128i dv) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i lo = BlendHalfSse2(slo, _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(c128, dv));
  const __m128i hi = BlendHalfSse2(shi, _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(c128, dv));
  return _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0x00FFFFFF));
}

// Whether the alpha bytes of four pixels are all 0xFF, or all 0 (the other bytes' compares are
// masked off).
inline bool AlphasAllSet(__m128i v) {
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi32(-1))) & 0x8888) == 0x8888;
}
inline bool AlphasAllClear(__m128i v) {
  return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & 0x8888) == 0x8888;
}

// kAlpha without the alpha test, four pixels at a time in 16-bit lanes: the same sums and the
// same exact division by 255 as BlendAlphaLanes. kAlpha: the texels carry alpha (else they read
// 255); kTinted: a diffuse colour other than white first modulates each texel (Mul255 per channel,
// x * y <= 65025, divided as Div255Sse2 does). Returns how many pixels it did (a multiple of 4).
template <bool kAlpha, bool kTinted>
int32_t AlphaSpanSse2(const uint32_t* texels, uint32_t diffuse, uint32_t* out, int32_t n) {
  const __m128i zero = _mm_setzero_si128(), rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i tint = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(diffuse)), zero);
  auto load = [&](int32_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + at));
    return kAlpha ? v : _mm_or_si128(v, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  };
  auto modulate = [&](__m128i t) {
    if constexpr (kTinted) return Div255Sse2(_mm_add_epi16(_mm_mullo_epi16(t, tint), _mm_set1_epi16(128)));
    return t;
  };
  auto blend = [&](__m128i sv, int32_t at) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + at));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + at),
        BlendAlphaSse2(modulate(_mm_unpacklo_epi8(sv, zero)), modulate(_mm_unpackhi_epi8(sv, zero)), dv));
  };
  int32_t k = 0;
  // Eight pixels at a time. Untinted, opaque texels are copied, and clear ones leave the target as
  // a blend would when its unused bytes are 0 already; the checks are taken over all eight, and
  // only where the first texel is opaque or clear (the blend gives the same at alpha 255 and 0, so
  // that a mixed group is simply blended).
  for (; k + 8 <= n; k += 8) {
    const __m128i s0 = load(k), s1 = load(k + 4);
    if constexpr (!kTinted) {
      const uint32_t first = kAlpha ? texels[k] >> 24 : 255;
      if (first == 255 && AlphasAllSet(_mm_and_si128(s0, s1))) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_and_si128(s0, rgb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 4), _mm_and_si128(s1, rgb));
        continue;
      }
      if (first == 0) {
        const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k)),
                      d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k + 4));
        if (AlphasAllClear(_mm_or_si128(_mm_or_si128(s0, d0), _mm_or_si128(s1, d1)))) continue;
      }
    }
    blend(s0, k);
    blend(s1, k + 4);
  }
  if (k + 4 <= n) {
    blend(load(k), k);
    k += 4;
  }
  return k;
}

int32_t AlphaSpanSse2(const uint32_t* texels, bool alpha, uint32_t diffuse, uint32_t* out, int32_t n) {
  const bool tinted = diffuse != 0xFFFFFFFFu;
  if (alpha)
    return tinted ? AlphaSpanSse2<true, true>(texels, diffuse, out, n)
                  : AlphaSpanSse2<true, false>(texels, diffuse, out, n);
  return tinted ? AlphaSpanSse2<false, true>(texels, diffuse, out, n)
                : AlphaSpanSse2<false, false>(texels, diffuse, out, n);
}

// The same as AlphaSpanSse2, eight pixels at a time (every AVX2 operation used here works within
// each 128-bit half, so the halves are two AlphaSpanSse2 groups).
// x / 255 rounded, for x <= 65152: (x + 128) * 257 >> 16, which equals (x + 127) / 255 over that
// whole range (as Div255Sse2, which takes x + 128 already added).
__attribute__((target("avx2"))) inline __m256i Div255Avx2(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i BlendHalfAvx2(__m256i sv, __m256i dv) {
  // Each pixel's alpha (16-bit lane 3 of its four) into all four lanes.
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7,
                                          6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
  __m256i a = _mm256_shuffle_epi8(sv, spread);
  __m256i d255 = _mm256_sub_epi16(_mm256_slli_epi16(dv, 8), dv);
  return Div255Avx2(_mm256_add_epi16(d255, _mm256_mullo_epi16(_mm256_sub_epi16(sv, dv), a)));
}

__attribute__((target("avx2"))) int32_t AlphaSpanAvx2(const uint32_t* texels, bool alpha, uint32_t diffuse,
                                                      uint32_t* out, int32_t n) {
  const __m256i zero = _mm256_setzero_si256();
  const bool tinted = diffuse != 0xFFFFFFFFu;
  const __m256i tint = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(diffuse)), zero);
  const __m256i opaque = _mm256_set1_epi32(alpha ? 0 : static_cast<int>(0xFF000000u));
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF), high = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256i sv = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + k)), opaque);
    __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + k));
    __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
    if (tinted) {
      slo = Div255Avx2(_mm256_mullo_epi16(slo, tint));
      shi = Div255Avx2(_mm256_mullo_epi16(shi, tint));
    } else {
      if (_mm256_testc_si256(sv, high)) {  // every alpha byte 255
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_and_si256(sv, rgb));
        continue;
      }
      if (_mm256_testz_si256(_mm256_or_si256(sv, dv), high)) continue;  // every alpha and unused byte 0
    }
    __m256i lo = BlendHalfAvx2(slo, _mm256_unpacklo_epi8(dv, zero));
    __m256i hi = BlendHalfAvx2(shi, _mm256_unpackhi_epi8(dv, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb));
  }
  return k;
}
#endif

// Whether the AVX2 spans run: the processor has AVX2, ORVANE_HAL=plain is not set and no test
// held the rasterizer to SSE2.
std::atomic<int> g_vector_cap{2};

#ifdef __SSE2__
// Read once, on the first draw.
bool DetectAvx2() {
  const char* hal = std::getenv("ORVANE_HAL");
  return orvane::DetectCpuVector() >= orvane::CpuVector::kAvx2 && !(hal && std::strcmp(hal, "plain") == 0);
}
#endif

// Asked for every row: inlined, the check of the function-local static's guard and the value.
inline bool Avx2Available() {
#ifdef __SSE2__
  static const bool avx2 = DetectAvx2();
  return avx2;
#else
  return false;
#endif
}

inline bool UseAvx2() {
  return g_vector_cap.load(std::memory_order_relaxed) >= 2 && Avx2Available();
}

// out[k] = the colour of texels[k] with 0 in the unused byte.
inline void CopyColours(const uint32_t* texels, uint32_t* out, int32_t n) {
  int32_t k = 0;
#ifdef __SSE2__
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  for (; k + 4 <= n; k += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + k)), rgb));
#endif
  for (; k < n; ++k) out[k] = texels[k] & 0xFFFFFF;
}

// MODULATE of two ARGB colours (a texel and the diffuse colour, or a texel and a stage-1 mask
// texel under a white diffuse colour), as the generic combiner does it: each channel Mul255.
inline uint32_t ModulateTexel(uint32_t t, uint32_t m) {
  if (m == 0xFFFFFFFFu) return t;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8)
    out |= static_cast<uint32_t>(
               Mul255(static_cast<int32_t>((t >> sh) & 255), static_cast<int32_t>((m >> sh) & 255)))
           << sh;
  return out;
}

template <BlendKind K>
void MaskedTexelSpanScalar(const RasterState& s, const uint32_t* texels, bool alpha, const uint32_t* mask,
                           bool mask_alpha, uint32_t* out, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    uint32_t p = ModulateTexel(alpha ? texels[k] : texels[k] | 0xFF000000u,
                               mask_alpha ? mask[k] : mask[k] | 0xFF000000u);
    uint32_t a = p >> 24;
    if (s.alpha_test && !AlphaPasses(static_cast<int32_t>(a), s.alpha_ref)) continue;
    out[k] = BlendX888<K>(p & 0xFFFFFF, a, out[k], s);
  }
}

#ifdef __SSE2__
// kAlpha through a mask without the alpha test, four pixels at a time. Each fragment's alpha is
// Mul255 of the texel's and the mask's: 0 where either is 0, and 255 only where both are. A group
// whose fragments are each clear, or opaque under a white mask texel (a hard-edged wipe), takes
// the target's or the texel's colour (what the blend gives at alpha 0 and 255). Where the four
// mask texels are white (the wipe masks always are), the fragment is the texel with that alpha
// (Mul255: x * y <= 65025, divided as Div255Sse2 does), blended as AlphaSpanSse2 does; groups
// whose mask is not white go through MaskedTexelSpanScalar. kAlpha, kMaskAlpha: the texels, the
// mask texels carry alpha (else they read 255).
template <bool kAlpha, bool kMaskAlpha>
void MaskedAlphaSpanSse2(const uint32_t* texels, const uint32_t* mask, uint32_t* out, int32_t n) {
  const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi32(-1);
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF), high = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  RasterState generic{};
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + k));
    if constexpr (!kMaskAlpha) mv = _mm_or_si128(mv, high);
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + k));
    if constexpr (!kAlpha) sv = _mm_or_si128(sv, high);
    // Opaque: the mask texel white and both alphas 255. Clear: the smaller alpha 0.
    const __m128i full = _mm_cmpeq_epi32(_mm_and_si128(mv, _mm_or_si128(sv, rgb)), all);
    const __m128i clear = _mm_srai_epi32(_mm_cmpeq_epi8(_mm_min_epu8(sv, mv), zero), 24);
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
    if (_mm_movemask_epi8(_mm_or_si128(full, clear)) == 0xFFFF) {
      const __m128i pick = _mm_or_si128(_mm_and_si128(full, sv), _mm_andnot_si128(full, dv));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_and_si128(pick, rgb));
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(mv, high), all)) != 0xFFFF) {
      MaskedTexelSpanScalar<BlendKind::kAlpha>(generic, texels + k, kAlpha, mask + k, kMaskAlpha, out + k, 4);
      continue;
    }
    const __m128i p =
        _mm_add_epi32(_mm_mullo_epi16(_mm_srli_epi32(sv, 24), _mm_srli_epi32(mv, 24)), _mm_set1_epi32(128));
    sv = _mm_or_si128(_mm_and_si128(sv, rgb), _mm_slli_epi32(Div255Sse2(p), 24));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     BlendAlphaSse2(_mm_unpacklo_epi8(sv, zero), _mm_unpackhi_epi8(sv, zero), dv));
  }
  MaskedTexelSpanScalar<BlendKind::kAlpha>(generic, texels + k, kAlpha, mask + k, kMaskAlpha, out + k, n - k);
}

void MaskedAlphaSpanSse2(const uint32_t* texels, bool alpha, const uint32_t* mask, bool mask_alpha,
                         uint32_t* out, int32_t n) {
  if (alpha)
    return mask_alpha ? MaskedAlphaSpanSse2<true, true>(texels, mask, out, n)
                      : MaskedAlphaSpanSse2<true, false>(texels, mask, out, n);
  return mask_alpha ? MaskedAlphaSpanSse2<false, true>(texels, mask, out, n)
                    : MaskedAlphaSpanSse2<false, false>(texels, mask, out, n);
}

// MaskedAlphaSpanSse2 eight pixels at a time; returns how many pixels it did (a multiple of 8).
__attribute__((target("avx2"))) int32_t MaskedAlphaSpanAvx2(const uint32_t* texels, bool alpha,
                                                            const uint32_t* mask, bool mask_alpha,
                                                            uint32_t* out, int32_t n) {
  const __m256i zero = _mm256_setzero_si256(), c127d = _mm256_set1_epi32(127), c1d = _mm256_set1_epi32(1);
  const __m256i opaque = _mm256_set1_epi32(alpha ? 0 : static_cast<int>(0xFF000000u));
  const __m256i mask_opaque = _mm256_set1_epi32(mask_alpha ? 0 : static_cast<int>(0xFF000000u));
  const __m256i rgb = _mm256_set1_epi32(0x00FFFFFF), high = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i all = _mm256_set1_epi32(-1);
  RasterState generic{};
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    __m256i mv = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask + k)), mask_opaque);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_or_si256(mv, high), all)) != -1) {
      MaskedTexelSpanScalar<BlendKind::kAlpha>(generic, texels + k, alpha, mask + k, mask_alpha, out + k, 8);
      continue;
    }
    __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + k));
    __m256i sv = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + k)), opaque);
    __m256i p =
        _mm256_add_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(sv, 24), _mm256_srli_epi32(mv, 24)), c127d);
    __m256i a = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(p, _mm256_srli_epi32(p, 8)), c1d), 8);
    const __m256i full = _mm256_cmpeq_epi32(a, _mm256_set1_epi32(255));
    if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi32(a, zero), full)) == -1) {
      // Every fragment fully opaque or clear: the texel's or the target's colour.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                          _mm256_and_si256(_mm256_blendv_epi8(dv, sv, full), rgb));
      continue;
    }
    sv = _mm256_or_si256(_mm256_and_si256(sv, rgb), _mm256_slli_epi32(a, 24));
    __m256i lo = BlendHalfAvx2(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    __m256i hi = BlendHalfAvx2(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_and_si256(_mm256_packus_epi16(lo, hi), rgb));
  }
  return k;
}
#endif

template <BlendKind K>
void MaskedTexelSpan(const RasterState& s, const uint32_t* texels, bool alpha, const uint32_t* mask,
                     bool mask_alpha, uint32_t* out, int32_t n) {
#ifdef __SSE2__
  if constexpr (K == BlendKind::kAlpha) {
    if (!s.alpha_test) {
      const int32_t k = UseAvx2() ? MaskedAlphaSpanAvx2(texels, alpha, mask, mask_alpha, out, n) : 0;
      MaskedAlphaSpanSse2(texels + k, alpha, mask + k, mask_alpha, out + k, n - k);
      return;
    }
  }
#endif
  MaskedTexelSpanScalar<K>(s, texels, alpha, mask, mask_alpha, out, n);
}

template <BlendKind K>
void TexelSpan(const RasterState& s, const uint32_t* texels, bool alpha, uint32_t diffuse, uint32_t* out,
               int32_t n) {
  int32_t k = 0;
#ifdef __SSE2__
  if constexpr (K == BlendKind::kAlpha) {
    if (!s.alpha_test) {
      if (UseAvx2()) k = AlphaSpanAvx2(texels, alpha, diffuse, out, n);
      if (n - k >= 4) k += AlphaSpanSse2(texels + k, alpha, diffuse, out + k, n - k);
    }
  }
#endif
  if constexpr (K == BlendKind::kReplace) {
    if (!s.alpha_test && diffuse == 0xFFFFFFFFu) {  // the texels' colours, unused byte 0
      CopyColours(texels, out, n);
      return;
    }
  }
  for (; k < n; ++k) {
    uint32_t t = ModulateTexel(alpha ? texels[k] : texels[k] | 0xFF000000u, diffuse);
    uint32_t a = t >> 24;
    if (s.alpha_test && !AlphaPasses(static_cast<int32_t>(a), s.alpha_ref)) continue;
    out[k] = BlendX888<K>(t & 0xFFFFFF, a, out[k], s);
  }
}

// The affine path: a constant diffuse colour, stage 0 only, a 32-bit texture and an X8R8G8B8 target, any
// texture-coordinate gradients (scaled or rotated sprites). The same sampling and blending
// arithmetic as the generic path, with the texel reads and the blend specialised.
inline uint32_t Texel32(const TextureView& t, int32_t x, int32_t y, bool alpha) {
  uint32_t p = reinterpret_cast<const uint32_t*>(t.bits + t.pitch * y)[x];
  return alpha ? p : (p | 0xFF000000u);
}

#ifdef __SSE2__
// SampleLinear's arithmetic on a 32-bit texture, the colour in four 32-bit lanes (blue, green,
// red, alpha): the same weights and the one rounding.
inline __m128i SampleLinear32Lanes(const TextureView& t, int32_t u, int32_t v, bool alpha) {
  int32_t su = u - 128, sv = v - 128;
  int32_t fu = su & 255, fv = sv & 255;
  int32_t x0 = su >> 8, y0 = sv >> 8;
  int32_t xa = ClampIndex(x0, t.width), xb = ClampIndex(int64_t{x0} + 1, t.width);
  int32_t ya = ClampIndex(y0, t.height), yb = ClampIndex(int64_t{y0} + 1, t.height);
  // Channels in 16-bit lanes, each row's two texels side by side: madd gives each row's
  // c0 * (256 - fu) + c1 * fu per channel (at most 65280). The column step and the rounding,
  // (h0 * (256 - fv) + h1 * fv + 32768) >> 16, run in float: every product and sum is an integer
  // below 2^24, so each is exact.
  const uint32_t* ra = reinterpret_cast<const uint32_t*>(t.bits + t.pitch * ya);
  const uint32_t* rb = reinterpret_cast<const uint32_t*>(t.bits + t.pitch * yb);
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(ra[xa])),
                                                          _mm_cvtsi32_si128(static_cast<int>(ra[xb]))),
                                        zero);
  const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(rb[xa])),
                                                             _mm_cvtsi32_si128(static_cast<int>(rb[xb]))),
                                           zero);
  const __m128i wu = _mm_set1_epi32(fu << 16 | (256 - fu));
  const __m128 h0 = _mm_cvtepi32_ps(_mm_madd_epi16(top, wu)),
               h1 = _mm_cvtepi32_ps(_mm_madd_epi16(bottom, wu));
  const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(h0, _mm_set1_ps(static_cast<float>(256 - fv))),
                                           _mm_mul_ps(h1, _mm_set1_ps(static_cast<float>(fv)))),
                                _mm_set1_ps(32768.0f));
  const __m128i c = _mm_srli_epi32(_mm_cvttps_epi32(sum), 16);
  // Without alpha every texel reads 255, and the weights sum to 65536: the mix is 255.
  return alpha ? c : _mm_or_si128(c, _mm_setr_epi32(0, 0, 0, 255));
}
#endif

// SampleLinear's arithmetic on a 32-bit texture: the same weights and the one rounding.
inline uint32_t SampleLinear32(const TextureView& t, int32_t u, int32_t v, bool alpha) {
#ifdef __SSE2__
  __m128i c = SampleLinear32Lanes(t, u, v, alpha);
  c = _mm_packs_epi32(c, c);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(c, c)));
#else
  int32_t su = u - 128, sv = v - 128;
  int32_t fu = su & 255, fv = sv & 255;
  int32_t x0 = su >> 8, y0 = sv >> 8;
  int32_t xa = ClampIndex(x0, t.width), xb = ClampIndex(int64_t{x0} + 1, t.width);
  int32_t ya = ClampIndex(y0, t.height), yb = ClampIndex(int64_t{y0} + 1, t.height);
  uint32_t c00 = Texel32(t, xa, ya, alpha), c10 = Texel32(t, xb, ya, alpha);
  uint32_t c01 = Texel32(t, xa, yb, alpha), c11 = Texel32(t, xb, yb, alpha);
  uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv, w11 = fu * fv;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t m = ((c00 >> sh) & 255) * w00 + ((c10 >> sh) & 255) * w10 + ((c01 >> sh) & 255) * w01 +
                 ((c11 >> sh) & 255) * w11 + 32768;
    out |= (m >> 16) << sh;
  }
  return out;
#endif
}

// The pixels the sampled paths work on at a time: the affine path and the general path.
constexpr int32_t kRun = 64;

// The fragments are sampled a run at a time, then modulated, tested and blended by TexelSpan (the
// texels it gets carry their alpha: 255 already for a texture without one).
template <BlendKind K>
void AffineSpan(const RasterState& s, uint32_t diffuse, int64_t ru, int64_t rv, int64_t du, int64_t dv,
                uint32_t* out, int32_t n) {
  const TextureView& t = s.tex[0];
  const bool alpha = t.kind == PixelKind::kA8R8G8B8;
  uint32_t texels[kRun];
  for (int32_t k = 0; k < n; k += kRun) {
    const int32_t m = std::min(kRun, n - k);
    for (int32_t j = 0; j < m; ++j, ru += du, rv += dv) {
      int32_t u = ClampTex(PlaneValue(ru)), v = ClampTex(PlaneValue(rv));
      texels[j] = s.linear[0] ? SampleLinear32(t, u, v, alpha)
                              : Texel32(t, ClampIndex(u >> 8, t.width), ClampIndex(v >> 8, t.height), alpha);
    }
    TexelSpan<K>(s, texels, true, diffuse, out + k, m);
  }
}

// ---- The general path: any diffuse colour, both stages, every texel kind and filter, either
// target kind, any blend. A span is worked in runs of up to kRun pixels, one step of the pipeline
// at a time over the run: the diffuse colours, stage 0, stage 1, then the alpha test, the blend
// and the write. Each step is a loop specialised on what it depends on (whether the diffuse colour
// is constant along the row; a stage's texel kind and filter; the target's kind and the blend
// pair), picked once per triangle, so no switch runs per texel or per channel. A pixel's steps are
// the arithmetic of raster_math.h in the pipeline's order, so a run gives the bits a
// pixel-at-a-time loop would.

// The diffuse colours of a run from the colour planes' raw values col, stepped by dcol per pixel
// (kFlat: dcol is 0, one colour for the run).
template <bool kFlat>
void DiffuseRun(int64_t* col, const int64_t* dcol, Rgba* c, int32_t m) {
  auto at = [&] {
    return Rgba{Clamp255(PlaneValue(col[0])), Clamp255(PlaneValue(col[1])), Clamp255(PlaneValue(col[2])),
                Clamp255(PlaneValue(col[3]))};
  };
  if constexpr (kFlat) {
    std::fill(c, c + m, at());
    return;
  }
#ifdef __SSE2__
  // When every raw value of the run (the first and the last bound them) and every step fits 32
  // bits, with room for the rounding half, the four channels step in 32-bit lanes: the shift
  // leaves each within 16 bits, where the 16-bit max and min clamp it.
  bool fits = true;
  for (int k = 0; k < 4; ++k) {
    const int64_t last = col[k] + dcol[k] * (m - 1);
    fits = fits && std::min(col[k], last) >= INT32_MIN && std::max(col[k], last) <= INT32_MAX - 32768 &&
           dcol[k] >= INT32_MIN && dcol[k] <= INT32_MAX;
  }
  if (fits) {
    auto lanes = [](const int64_t* v) {
      return _mm_setr_epi32(static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                            static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]));
    };
    __m128i raw = lanes(col);
    const __m128i step = lanes(dcol), half = _mm_set1_epi32(1 << (kAttrFrac - 1)), zero = _mm_setzero_si128();
    for (int32_t j = 0; j < m; ++j, raw = _mm_add_epi32(raw, step)) {
      __m128i v = _mm_srai_epi32(_mm_add_epi32(raw, half), kAttrFrac);
      v = _mm_packs_epi32(v, v);
      v = _mm_min_epi16(_mm_max_epi16(v, zero), _mm_set1_epi16(255));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&c[j]), _mm_unpacklo_epi16(v, zero));
    }
    for (int k = 0; k < 4; ++k) col[k] += dcol[k] * m;
    return;
  }
#endif
  for (int32_t j = 0; j < m; ++j) {
    c[j] = at();
    for (int k = 0; k < 4; ++k) col[k] += dcol[k];
  }
}

// One texel of kind K at (u, v) in texels x 256; LINEAR on a 32-bit kind takes the SSE2 sampler.
template <PixelKind K, bool kLinear>
inline Rgba SampleAs(const TextureView& t, int32_t u, int32_t v) {
  if constexpr (!kLinear)
    return SamplePointAs<K>(t, u, v);
  else if constexpr (K == PixelKind::kA8R8G8B8 || K == PixelKind::kX8R8G8B8)
    return FromArgb(SampleLinear32(t, u, v, K == PixelKind::kA8R8G8B8));
  else
    return SampleLinearAs<K>(t, u, v);
}

#ifdef __SSE2__
// Modulate of a texel and a colour, each in four 32-bit lanes (red first): Mul255 per lane, with
// x * y + 127 <= 65152, where (p + (p >> 8) + 1) >> 8 is p / 255 exactly.
inline Rgba ModulateLanes(__m128i texel, const Rgba& c) {
  __m128i p = _mm_mullo_epi16(texel, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&c)));
  p = _mm_add_epi32(p, _mm_set1_epi32(127));
  p = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(p, _mm_srli_epi32(p, 8)), _mm_set1_epi32(1)), 8);
  Rgba out;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&out), p);
  return out;
}
#endif

// One MODULATE stage over a run: c[j] = Modulate(texel, c[j]) with the stage's coordinates from
// the raw plane values *ru, *rv, stepped by du, dv per pixel.
template <PixelKind K, bool kLinear>
void StageRun(const TextureView& t, int64_t* ru, int64_t* rv, int64_t du, int64_t dv, Rgba* c, int32_t m) {
  int64_t u_raw = *ru, v_raw = *rv;
  for (int32_t j = 0; j < m; ++j, u_raw += du, v_raw += dv) {
    const int32_t u = ClampTex(PlaneValue(u_raw)), v = ClampTex(PlaneValue(v_raw));
#ifdef __SSE2__
    if constexpr (kLinear && (K == PixelKind::kA8R8G8B8 || K == PixelKind::kX8R8G8B8)) {
      const __m128i bgra = SampleLinear32Lanes(t, u, v, K == PixelKind::kA8R8G8B8);
      c[j] = ModulateLanes(_mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2)), c[j]);
      continue;
    }
#endif
    c[j] = Modulate(SampleAs<K, kLinear>(t, u, v), c[j]);
  }
  *ru = u_raw;
  *rv = v_raw;
}

using StageFn = void (*)(const TextureView&, int64_t*, int64_t*, int64_t, int64_t, Rgba*, int32_t);

template <bool kLinear>
StageFn StageFor(PixelKind kind) {
  switch (kind) {
    case PixelKind::kA8R8G8B8:
      return StageRun<PixelKind::kA8R8G8B8, kLinear>;
    case PixelKind::kX8R8G8B8:
      return StageRun<PixelKind::kX8R8G8B8, kLinear>;
    case PixelKind::kA4R4G4B4:
      return StageRun<PixelKind::kA4R4G4B4, kLinear>;
    case PixelKind::kR5G6B5:
      return StageRun<PixelKind::kR5G6B5, kLinear>;
    default:
      return StageRun<PixelKind::kUnsupported, kLinear>;
  }
}

// The alpha test, the blend and the write of a run into pixels [x, x + m) of a target row of kind
// T (kX8R8G8B8 stands for both 32-bit kinds). The blend pairs of BlendKind have their factors
// fixed here; kGeneric takes the span's resolved factors fs and fd.
template <PixelKind T, BlendKind K>
void WriteRun(const RasterState& s, const FactorForm& fs, const FactorForm& fd, const Rgba* c, uint8_t* row,
              int32_t x, int32_t m) {
  for (int32_t j = 0; j < m; ++j) {
    const Rgba& f = c[j];
    if (s.alpha_test && !AlphaPasses(f.a, s.alpha_ref)) continue;
    if constexpr (T == PixelKind::kR5G6B5) {
      uint16_t* p = reinterpret_cast<uint16_t*>(row) + x + j;
      if constexpr (K == BlendKind::kReplace) {
        *p = Encode565(f);
      } else {
        constexpr bool kGeneric = K == BlendKind::kGeneric;
        constexpr FactorForm kSrc = FormOf(K == BlendKind::kPremultiplied ? kBlendOne : kBlendSrcAlpha);
        constexpr FactorForm kDst = FormOf(K == BlendKind::kAdd ? kBlendOne : kBlendInvSrcAlpha);
        *p = Encode565(Blend(f, Decode565(*p), kGeneric ? fs : kSrc, kGeneric ? fd : kDst));
      }
    } else {
      uint32_t* p = reinterpret_cast<uint32_t*>(row) + x + j;
      if constexpr (K == BlendKind::kGeneric)
        *p = EncodeX888(Blend(f, Decode32(*p, false), fs, fd));
      else
        *p = BlendX888<K>(EncodeX888(f), static_cast<uint32_t>(f.a), *p, s);
    }
  }
}

using WriteFn = void (*)(const RasterState&, const FactorForm&, const FactorForm&, const Rgba*, uint8_t*,
                         int32_t, int32_t);

// The span functions of one blend kind: the 1:1 path's (TexelSpan), the masked 1:1 path's, the
// affine path's, and the general path's write for each target kind. A draw picks its set once
// (SpansFor), so that no row switches on the blend kind.
struct BlendSpans {
  void (*texel)(const RasterState&, const uint32_t*, bool, uint32_t, uint32_t*, int32_t);
  void (*masked)(const RasterState&, const uint32_t*, bool, const uint32_t*, bool, uint32_t*, int32_t);
  void (*affine)(const RasterState&, uint32_t, int64_t, int64_t, int64_t, int64_t, uint32_t*, int32_t);
  WriteFn write_x888, write_565;
};

template <BlendKind K>
constexpr BlendSpans kBlendSpans{TexelSpan<K>, MaskedTexelSpan<K>, AffineSpan<K>,
                                 WriteRun<PixelKind::kX8R8G8B8, K>, WriteRun<PixelKind::kR5G6B5, K>};

const BlendSpans& SpansFor(BlendKind kind) {
  switch (kind) {
    case BlendKind::kReplace:
      return kBlendSpans<BlendKind::kReplace>;
    case BlendKind::kAlpha:
      return kBlendSpans<BlendKind::kAlpha>;
    case BlendKind::kAdd:
      return kBlendSpans<BlendKind::kAdd>;
    case BlendKind::kPremultiplied:
      return kBlendSpans<BlendKind::kPremultiplied>;
    default:
      return kBlendSpans<BlendKind::kGeneric>;
  }
}

// The general path's steps for one triangle.
struct GeneralPath {
  StageFn stage[2];
  WriteFn write;
  FactorForm fs, fd;
  GeneralPath(const RasterTarget& target, const RasterState& s, const BlendSpans& spans) {
    for (int t = 0; t < 2; ++t)
      stage[t] = s.linear[t] ? StageFor<true>(s.tex[t].kind) : StageFor<false>(s.tex[t].kind);
    write = target.kind == PixelKind::kR5G6B5 ? spans.write_565 : spans.write_x888;
    fs = FormOf(s.src_blend);
    fd = FormOf(s.dst_blend);
  }
};

}  // namespace

void CopyColourRow(const uint32_t* from, uint32_t* to, int32_t n) {
  CopyColours(from, to, n);
}

void LimitVectorLevel(int level) {
  g_vector_cap.store(level, std::memory_order_relaxed);
}

bool HasVectorLevel(int level) {
  return level <= 1 || (level == 2 && Avx2Available());
}

// Draws the pixels of one set-up triangle (or rectangle) row by row: spans(py, &x0, &x1) gives
// each row's span from min_y to max_y, false for an empty row.
template <class Spans>
void DrawRows(const RasterTarget& target, const RasterState& s, bool tex0, bool tex1, const Setup& st,
              Spans&& spans) {
  // The 1:1 fast path's per-triangle conditions (see TexelSpan).
  // A constant diffuse colour (the same at every pixel); white changes no texel.
  bool flat = true;
  uint32_t diffuse = 0;
  for (int k = 0; k < 4; ++k) {
    flat = flat && st.col[k].gx == 0 && st.col[k].gy == 0;
    diffuse |= static_cast<uint32_t>(Clamp255(PlaneValue(st.col[k].base))) << (k == 3 ? 24 : 16 - 8 * k);
  }
  bool white = flat && diffuse == 0xFFFFFFFFu;
  auto is32 = [](PixelKind k) { return k == PixelKind::kA8R8G8B8 || k == PixelKind::kX8R8G8B8; };
  const int64_t one_texel = (int64_t{256} << kAttrFrac) / kSubScale;
  bool affine = flat && tex0 && !tex1 && target.kind != PixelKind::kR5G6B5 && is32(s.tex[0].kind);
  bool fast = affine && st.tc[0].gx == one_texel && st.tc[1].gx == 0;
  // A 1:1 sprite through a 1:1 mask on stage 1 (a wipe).
  bool masked = white && tex0 && tex1 && target.kind != PixelKind::kR5G6B5 && is32(s.tex[0].kind) &&
                is32(s.tex[1].kind) && st.tc[0].gx == one_texel && st.tc[1].gx == 0 &&
                st.tc[2].gx == one_texel && st.tc[3].gx == 0;
  const bool alpha = s.tex[0].kind == PixelKind::kA8R8G8B8,
             mask_alpha = s.tex[1].kind == PixelKind::kA8R8G8B8;
  // The texels under a 1:1 span of n pixels from (X, Y) on stage t; null unless every sample lands
  // on a texel centre (or POINT filtering reads the texel it falls in) inside the texture.
  auto texel_row = [&](int t, int64_t X, int64_t Y, int32_t n) -> const uint32_t* {
    const int64_t u = PlaneValue(PlaneAt(st.tc[2 * t], X, Y)),
                  v = PlaneValue(PlaneAt(st.tc[2 * t + 1], X, Y));
    const TextureView& tv = s.tex[t];
    const bool linear = s.linear[t];
    const bool centred = !linear || (((u - 128) & 255) == 0 && ((v - 128) & 255) == 0);
    const int64_t tx = linear ? (u - 128) >> 8 : u >> 8, ty = linear ? (v - 128) >> 8 : v >> 8;
    if (!centred || u < -kMaxTexCoord || u + int64_t{256} * n > kMaxTexCoord || tx < 0 || tx + n > tv.width ||
        ty < 0 || ty >= tv.height)
      return nullptr;
    return reinterpret_cast<const uint32_t*>(tv.bits + tv.pitch * ty) + tx;
  };
  const BlendSpans& blend = SpansFor(KindOf(s));
  const GeneralPath general(target, s, blend);
  for (int32_t py = st.min_y; py <= st.max_y; ++py) {
    int32_t x0, x1;
    if (!spans(py, &x0, &x1)) continue;
    const int64_t X = int64_t{x0} * kSubScale, Y = int64_t{py} * kSubScale;
    const int32_t n = x1 - x0 + 1;
    // The fast paths draw into 32-bit targets only.
    uint32_t* const out =
        affine || masked ? reinterpret_cast<uint32_t*>(target.bits + target.pitch * py) + x0 : nullptr;
    if (fast) {
      if (const uint32_t* texels = texel_row(0, X, Y, n)) {
        blend.texel(s, texels, alpha, diffuse, out, n);
        continue;
      }
    }
    if (masked) {
      const uint32_t* texels = texel_row(0, X, Y, n);
      const uint32_t* mask = texels ? texel_row(1, X, Y, n) : nullptr;
      if (mask) {
        blend.masked(s, texels, alpha, mask, mask_alpha, out, n);
        continue;
      }
    }
    if (affine) {
      blend.affine(s, diffuse, PlaneAt(st.tc[0], X, Y), PlaneAt(st.tc[1], X, Y), st.tc[0].gx * kSubScale,
                   st.tc[1].gx * kSubScale, out, n);
      continue;
    }
    int64_t col[4], tc[4];
    int64_t dcol[4], dtc[4];
    for (int k = 0; k < 4; ++k) {
      col[k] = PlaneAt(st.col[k], X, Y);
      dcol[k] = st.col[k].gx * kSubScale;
      tc[k] = PlaneAt(st.tc[k], X, Y);
      dtc[k] = st.tc[k].gx * kSubScale;
    }
    // Along a row the diffuse colour is constant when its planes do not change with x.
    const bool row_flat = dcol[0] == 0 && dcol[1] == 0 && dcol[2] == 0 && dcol[3] == 0;
    uint8_t* row = target.bits + target.pitch * py;
    Rgba c[kRun];
    for (int32_t x = x0; x <= x1; x += kRun) {
      const int32_t m = static_cast<int32_t>(std::min<int64_t>(kRun, int64_t{x1} - x + 1));
      if (row_flat)
        DiffuseRun<true>(col, dcol, c, m);
      else
        DiffuseRun<false>(col, dcol, c, m);
      if (tex0) general.stage[0](s.tex[0], &tc[0], &tc[1], dtc[0], dtc[1], c, m);
      if (tex1) general.stage[1](s.tex[1], &tc[2], &tc[3], dtc[2], dtc[3], c, m);
      general.write(s, general.fs, general.fd, c, row, x, m);
    }
  }
}

// Two triangles idx[0..2] and idx[3..5] that make an axis-aligned rectangle (FindRectangle) with
// the same attribute planes are drawn as the rectangle: one span per
// row. Its pixels are those of the two triangles (the top-left rule gives a pixel on the diagonal
// to one of them, and both give it the same values). False when the pair is not such a rectangle.
bool DrawRectangle(const RasterTarget& target, const RasterState& s, bool tex0, bool tex1,
                   const RasterVertex* v, uint32_t vertex_count, const uint16_t* idx) {
  RectangleBounds r;
  if (!FindRectangle(v, vertex_count, idx, &r)) return false;
  Setup a, b;
  if (!SetUp(target, s, &v[idx[0]], &v[idx[1]], &v[idx[2]], &a) ||
      !SetUp(target, s, &v[idx[3]], &v[idx[4]], &v[idx[5]], &b))
    return false;
  for (int k = 0; k < 8; ++k) {
    const Plane &p = k < 4 ? a.col[k] : a.tc[k - 4], &q = k < 4 ? b.col[k] : b.tc[k - 4];
    if (p.gx != q.gx || p.gy != q.gy || PlaneAt(q, p.x0, p.y0) != p.base) return false;
  }
  int32_t xl, xr, yt, yb;
  if (!SnapPosition(r.left, &xl) || !SnapPosition(r.right, &xr) || !SnapPosition(r.top, &yt) ||
      !SnapPosition(r.bottom, &yb))
    return false;
  // Left and top edges hold their pixels, right and bottom ones do not: X in [xl, xr).
  const int64_t px0 = std::max<int64_t>(0, CeilDiv(xl, kSubScale)),
                px1 = std::min<int64_t>(target.width - 1, CeilDiv(xr, kSubScale) - 1);
  const int64_t py0 = std::max<int64_t>(0, CeilDiv(yt, kSubScale)),
                py1 = std::min<int64_t>(target.height - 1, CeilDiv(yb, kSubScale) - 1);
  if (px0 > px1 || py0 > py1) return true;  // nothing of it inside the target
  a.min_y = static_cast<int32_t>(py0);
  a.max_y = static_cast<int32_t>(py1);
  DrawRows(target, s, tex0, tex1, a, [&](int32_t, int32_t* x0, int32_t* x1) {
    *x0 = static_cast<int32_t>(px0);
    *x1 = static_cast<int32_t>(px1);
    return true;
  });
  return true;
}

void DrawTriangles(const RasterTarget& target, const RasterState& state, const RasterVertex* vertices,
                   uint32_t vertex_count, const uint16_t* indices, uint32_t index_count) {
  if (!target.bits || target.width <= 0 || target.height <= 0) return;
  if (target.kind != PixelKind::kX8R8G8B8 && target.kind != PixelKind::kA8R8G8B8 &&
      target.kind != PixelKind::kR5G6B5)
    return;
  RasterState s = state;
  for (auto& t : s.tex)
    if (t.bits && (t.width <= 0 || t.height <= 0 || t.kind == PixelKind::kUnsupported)) t.bits = nullptr;
  bool tex0 = s.tex[0].bits && s.stage_enabled[0];
  bool tex1 = s.tex[1].bits && s.stage_enabled[0] && s.stage_enabled[1];
  for (uint32_t i = 0; i + 3 <= index_count; i += 3) {
    if (i + 6 <= index_count && DrawRectangle(target, s, tex0, tex1, vertices, vertex_count, indices + i)) {
      i += 3;
      continue;
    }
    uint16_t ia = indices[i], ib = indices[i + 1], ic = indices[i + 2];
    if (ia >= vertex_count || ib >= vertex_count || ic >= vertex_count) continue;
    Setup st;
    if (!SetUp(target, s, &vertices[ia], &vertices[ib], &vertices[ic], &st)) continue;
    RowWalker rows(st, st.min_y);
    DrawRows(target, s, tex0, tex1, st, [&](int32_t, int32_t* x0, int32_t* x1) {
      bool any = rows.Span(x0, x1);
      rows.Next();
      return any;
    });
  }
}

}  // namespace orvane::raster
