// DtssWipe: the pattern mask, the two level masks and their stage-1 textures.
#include "display/tss/dtss_wipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "display/tss/dtss_manager.h"
#include "display/tss/dtss_sprite.h"
#include "imaging/blit/dimg_blit.h"
#include "imaging/dimage.h"

namespace {

// Largest pattern side accepted (the texture images' limit).
constexpr uint32_t kMaxPatternSide = 32768;

// The smallest power of two not below v, capped at 1 << 30. For example, 70 gives 128, 64 stays
// 64, and 1 stays 1. Pattern sides are at most kMaxPatternSide, so the cap is never reached from a
// mask size.
uint32_t NextPow2(int32_t v) {
  uint32_t p = 1;
  while (p < static_cast<uint32_t>(v) && p < (1u << 30)) p <<= 1;
  return p;
}

// The pointer is nulled after the release, so calling it again on the same field (Release after
// _ReleaseTextures, say) does nothing.
void ReleaseSurface(IDirectDrawSurface7*& s) {
  if (s) s->Release();
  s = nullptr;
}

}  // namespace

uint32_t DtssWipeLevelFromFraction(float v) {
  // Written as !(v > 0) so that NaN, which fails every comparison, takes this branch too. For
  // example, 0.5 gives 127.5, which lround rounds away from zero to 128; 0.001 gives 0.255 and
  // becomes 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint32_t>(std::lround(v * 255.0f));
}

DtssWipe::~DtssWipe() {
  // Release returns at once for a wipe that was never loaded, so destroying an unloaded wipe
  // touches no manager.
  Release();
}

// Makes a system-memory offscreen surface in the manager's texture pixel format. On failure *out
// is nulled, so ReleaseSurface later skips it.
bool DtssWipe::_CreateMaskSurface(uint32_t width, uint32_t height, IDirectDrawSurface7** out) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
  d.dwWidth = width;
  d.dwHeight = height;
  d.ddpfPixelFormat = manager_->GetTexturePixelFormat();
  if (FAILED(manager_->GetDirectDraw()->CreateSurface(&d, out, nullptr))) {
    *out = nullptr;
    return false;
  }
  return true;
}

bool DtssWipe::Load(DtssManager* manager, const DImage& source) {
  // A second Load on a loaded wipe, or a null manager, changes nothing.
  if (manager_ || !manager) return false;
  // An empty pattern would leave nothing to tile by (and divide by zero there): refused on
  // every device, as is one beyond the texture images' limit.
  const uint32_t sw = source.GetWidth(), sh = source.GetHeight();
  if (sw == 0 || sh == 0 || sw > kMaxPatternSide || sh > kMaxPatternSide) return false;
  // From here on the wipe reads as loaded even if a later step returns false. Release then frees
  // whichever surfaces were made.
  manager_ = manager;
  dirty_ = 0;
  // Without multitexture no surface is made; only level_ is set below.
  if (manager_->IsMultitexture()) {
    if (!manager_->GetDirectDraw()) return false;
    mask_size_ = DPoint(static_cast<int32_t>(sw), static_cast<int32_t>(sh));
    // The mask width is rounded up to a multiple of four, e.g. 5 becomes 8 and 8 stays 8.
    // mask_size_ keeps the pattern's own width.
    const uint32_t width = (sw + 3) & ~3u;
    if (!_CreateMaskSurface(width, sh, &mask_) || !_CreateMaskSurface(width, sh, &mask_a_) ||
        !_CreateMaskSurface(width, sh, &mask_b_))
      return false;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    // Cleared to 0 first, so the padding columns and every colour bit hold zero before the green
    // is copied in as alpha.
    DtssWaitBlt(mask_, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    DDSURFACEDESC2 l{};
    l.dwSize = sizeof l;
    if (FAILED(mask_->Lock(nullptr, &l, DDLOCK_WAIT, nullptr))) return false;
    DRef<uint8_t> memory;
    memory.Attach(static_cast<uint8_t*>(l.lpSurface));
    DImage view;
    if (view.Attach(memory, l.dwWidth, l.dwHeight, static_cast<uint32_t>(l.lPitch),
                    static_cast<DimgFormat>(manager_->GetTextureFormat())))
      DimgBltGreenToAlpha(view, source, 0, 0, sw, sh, 0, 0, sw, sh);
    // Unlocked whether or not the view could be attached; in that case the mask stays all zero.
    mask_->Unlock(nullptr);
  }
  // level_ is set to 255 so that SetLevel(0) is not skipped as the current level. It then writes
  // both masks for level 0 and marks the textures dirty.
  level_ = 255;
  SetLevel(0);
  return true;
}

void DtssWipe::SetLevel(uint32_t level) {
  if (!manager_) return;
  if (level > 255) level = 255;
  if (level == level_) return;
  level_ = level;
  // Without masks only level_ changes.
  if (!manager_->IsMultitexture() || !mask_) return;
  dirty_ = 1;
  manager_->SetWipesDirty();
  _WriteMasks();
}

// Each surface is locked only after the previous lock succeeded, and only the locked ones are
// unlocked, in reverse order. If any lock fails nothing is written, and the masks keep the
// previous level.
void DtssWipe::_WriteMasks() {
  DDSURFACEDESC2 m{}, a{}, b{};
  m.dwSize = a.dwSize = b.dwSize = sizeof m;
  bool lm = SUCCEEDED(mask_->Lock(nullptr, &m, DDLOCK_WAIT, nullptr));
  bool la = lm && mask_a_ && SUCCEEDED(mask_a_->Lock(nullptr, &a, DDLOCK_WAIT, nullptr));
  bool lb = la && mask_b_ && SUCCEEDED(mask_b_->Lock(nullptr, &b, DDLOCK_WAIT, nullptr));
  if (lb) {
    const uint32_t format = manager_->GetTextureFormat();
    // The three surfaces were made alike; stay inside the smallest in case they were not.
    const DWORD w = std::min({m.dwWidth, a.dwWidth, b.dwWidth});
    const DWORD h = std::min({m.dwHeight, a.dwHeight, b.dwHeight});
    for (DWORD y = 0; y < h; ++y) {
      const uint8_t* src = static_cast<const uint8_t*>(m.lpSurface) + int64_t{m.lPitch} * y;
      uint8_t* da = static_cast<uint8_t*>(a.lpSurface) + int64_t{a.lPitch} * y;
      uint8_t* db = static_cast<uint8_t*>(b.lpSurface) + int64_t{b.lPitch} * y;
      // Format 2 has 32-bit pixels with alpha in the top byte and zero colour bits, so v is the
      // pattern alpha shifted left by 24. Take level 128 and alpha 200: 0xC8000000 > 0x80000000,
      // so A keeps 0xFFFFFFFF and B gets 0x00FFFFFF. A pixel equal to the level stays opaque in
      // both masks.
      if (format == 2) {
        const uint32_t t = level_ << 24;
        DWORD x = 0;
#ifdef __SSE2__
        // Four pixels at a time: the unsigned comparisons as signed ones of the values with
        // their top bit flipped; a pixel's alpha byte is cleared where it compares so.
        const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const __m128i tv = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(t)), flip);
        const __m128i high = _mm_set1_epi32(static_cast<int>(0xFF000000u)), ones = _mm_set1_epi32(-1);
        for (; x + 4 <= w; x += 4) {
          const __m128i v =
              _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4)), flip);
          // Lanes that compare true hold 0xFF000000. XOR with all ones turns them into 0x00FFFFFF
          // and the others into 0xFFFFFFFF, the same values as the scalar loop.
          const __m128i below = _mm_and_si128(_mm_cmplt_epi32(v, tv), high);
          const __m128i above = _mm_and_si128(_mm_cmpgt_epi32(v, tv), high);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(da + x * 4), _mm_xor_si128(below, ones));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(db + x * 4), _mm_xor_si128(above, ones));
        }
#endif
        // Handles the last w % 4 pixels, and every pixel when SSE2 is absent.
        for (; x < w; ++x) {
          uint32_t v, va, vb;
          std::memcpy(&v, src + x * 4, 4);
          va = v < t ? 0x00FFFFFFu : 0xFFFFFFFFu;
          vb = v > t ? 0x00FFFFFFu : 0xFFFFFFFFu;
          std::memcpy(da + x * 4, &va, 4);
          std::memcpy(db + x * 4, &vb, 4);
        }
      } else if (format == 5) {
        const uint32_t t = (level_ & 0xF0) << 8;
        for (DWORD x = 0; x < w; ++x) {
          uint16_t v, va, vb;
          std::memcpy(&v, src + x * 2, 2);
          va = v < t ? 0x0FFF : 0xFFFF;
          vb = v > t ? 0x0FFF : 0xFFFF;
          std::memcpy(da + x * 2, &va, 2);
          std::memcpy(db + x * 2, &vb, 2);
        }
      }
    }
  }
  if (lb) mask_b_->Unlock(nullptr);
  if (la) mask_a_->Unlock(nullptr);
  if (lm) mask_->Unlock(nullptr);
}

// A first user after a time with none marks the wipes dirty. Removing the sprite before pushing
// means adding the same sprite twice leaves one entry, moved to the end.
void DtssWipe::AddSprite(DtssSprite* sprite) {
  if (!manager_ || !sprite) return;
  // Textures may have been freed while nobody used the wipe.
  if (users_.IsEmpty()) manager_->SetWipesDirty();
  RemoveSprite(sprite);
  DRef<DtssSprite> handle;
  handle.Attach(sprite);
  users_.PushBack(handle);
}

void DtssWipe::RemoveSprite(DtssSprite* sprite) {
  // Linear search that erases only the first match; an unknown sprite changes nothing.
  for (auto it = users_.Begin(); !(it == users_.End()); it = it.Next()) {
    if (it.Value().Get() == sprite) {
      users_.Erase(it);
      return;
    }
  }
}

void DtssWipe::_ReleaseTextures() {
  // Frees only the stage-1 textures; the masks remain. dirty_ makes the next _UpdateTextures
  // remake and refill them.
  if (!manager_ || !mask_) return;
  ReleaseSurface(texture_a_);
  ReleaseSurface(texture_b_);
  dirty_ = 1;
}

bool DtssWipe::_UpdateTextures() {
  // Having nothing to do counts as success. False comes only from a missing device or a failed
  // creation.
  if (!manager_ || !manager_->IsMultitexture() || !mask_ || !mask_a_ || !mask_b_) return true;
  if (!texture_a_ || !texture_b_) {
    _ReleaseTextures();
    if (!manager_->GetDirectDraw()) return false;
    const uint32_t caps = manager_->GetDeviceDesc().dpcTriCaps.dwTextureCaps;
    // For a 70 x 20 pattern: 70 x 20 without caps, 128 x 32 with POW2, and 128 x 128 when
    // SQUAREONLY is also set.
    uint32_t tw = static_cast<uint32_t>(mask_size_.x), th = static_cast<uint32_t>(mask_size_.y);
    if (caps & D3DPTEXTURECAPS_POW2) {
      tw = NextPow2(mask_size_.x);
      th = NextPow2(mask_size_.y);
    }
    if (caps & D3DPTEXTURECAPS_SQUAREONLY) tw = th = std::max(tw, th);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
    d.dwWidth = tw;
    d.dwHeight = th;
    d.dwTextureStage = 1;
    d.ddsCaps.dwCaps =
        DDSCAPS_TEXTURE | (manager_->IsHardware() ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    d.ddpfPixelFormat = manager_->GetTexturePixelFormat();
    // If B fails, A is kept. The next call then sees texture_b_ missing and frees A at the
    // _ReleaseTextures call above before making both again.
    if (FAILED(manager_->GetDirectDraw()->CreateSurface(&d, &texture_a_, nullptr))) {
      texture_a_ = nullptr;
      return false;
    }
    if (FAILED(manager_->GetDirectDraw()->CreateSurface(&d, &texture_b_, nullptr))) {
      texture_b_ = nullptr;
      return false;
    }
    // Recorded only once both textures exist, so the edge copies below use the new size.
    texture_size_ = DPoint(static_cast<int32_t>(tw), static_cast<int32_t>(th));
    dirty_ = 1;
  }
  if (dirty_) {
    const LONG mw = mask_size_.x, mh = mask_size_.y;
    // With a 70 x 20 pattern in a 128 x 32 texture, column 69 is copied to 70, row 19 to 20, and
    // pixel (69,19) to (70,20). Equal sizes copy no edge.
    const bool right = mw < texture_size_.x, below = mh < texture_size_.y;
    IDirectDrawSurface7* pairs[2][2] = {{texture_a_, mask_a_}, {texture_b_, mask_b_}};
    for (auto& p : pairs) {
      RECT r{0, 0, mw, mh};
      DtssWaitBlt(p[0], &r, p[1], &r, DDBLT_WAIT);
      // Repeat the last column and row once past the pattern, so that filtering at its edge
      // reads the pattern and not the texture's unwritten rest.
      if (right) {
        RECT s{mw - 1, 0, mw, mh}, t{mw, 0, mw + 1, mh};
        DtssWaitBlt(p[0], &t, p[1], &s, DDBLT_WAIT);
      }
      if (below) {
        RECT s{0, mh - 1, mw, mh}, t{0, mh, mw, mh + 1};
        DtssWaitBlt(p[0], &t, p[1], &s, DDBLT_WAIT);
      }
      if (right || below) {
        RECT s{mw - 1, mh - 1, mw, mh}, t{mw, mh, mw + 1, mh + 1};
        DtssWaitBlt(p[0], &t, p[1], &s, DDBLT_WAIT);
      }
    }
    dirty_ = 0;
  }
  return true;
}

void DtssWipe::_Restore() {
  // dirty_ is set before the restore. A restored surface keeps its memory but not its contents, so
  // the masks must be copied again. If either restore fails, both textures are freed and remade
  // later.
  if (!manager_ || !manager_->IsMultitexture() || !mask_) return;
  dirty_ = 1;
  bool ok = texture_a_ && SUCCEEDED(texture_a_->Restore());
  ok = ok && texture_b_ && SUCCEEDED(texture_b_->Restore());
  if (!ok) _ReleaseTextures();
}

void DtssWipe::Release() {
  if (!manager_) return;
  // Takes the front each time because RemoveSprite erases it. Each sprite is told only after it
  // has left the list.
  while (!users_.IsEmpty()) {
    DtssSprite* sprite = users_.Front().Get();
    RemoveSprite(sprite);
    sprite->_LoseWipe();
  }
  ReleaseSurface(texture_a_);
  ReleaseSurface(texture_b_);
  ReleaseSurface(mask_a_);
  ReleaseSurface(mask_b_);
  ReleaseSurface(mask_);
  // manager_ is nulled before the removal call, so the wipe already reads as unloaded; the local
  // keeps the pointer for that call.
  DtssManager* manager = manager_;
  manager_ = nullptr;
  // Last: leaving the list may drop the last owning handle of this wipe.
  manager->_RemoveWipe(this);
}
