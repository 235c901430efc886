// DtssManager, rendering half: images, level lists, the batcher and its render-state cache,
// render, present and frame capture.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/dlogstream.h"
#include "display/tss/dtss_image.h"
#include "display/tss/dtss_manager.h"
#include "display/tss/dtss_sprite.h"
#include "display/tss/dtss_wipe.h"
#include "platform/ddraw/raster.h"

namespace {

// One blend mode as _SetBlendMode sends it: the ALPHABLENDENABLE value, then the SRCBLEND and
// DESTBLEND factors.
struct BlendRow {
  DWORD enable, src, dst;
};
// src = the incoming fragment, dst = the back buffer. Mode 7 blends as mode 2.
const BlendRow kBlendModes[8] = {
    {FALSE, D3DBLEND_ONE, D3DBLEND_ZERO},      {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE},   {TRUE, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
    {TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO}, {TRUE, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
    {TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_ONE},  {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
};

struct StateValue {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// Sent in full by _InitRenderStates. Blending, the alpha test and the alpha reference are left
// exactly as kBlendModes[0] and _SetAlphaTest(0) leave them, so that the cache can be reset to 0
// and still match the device.
const StateValue kFixedStates[] = {
    {D3DRENDERSTATE_ANTIALIAS, D3DANTIALIAS_NONE},
    {D3DRENDERSTATE_TEXTUREPERSPECTIVE, FALSE},
    {D3DRENDERSTATE_ZENABLE, FALSE},
    {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
    {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRENDERSTATE_LINEPATTERN, 0},
    {D3DRENDERSTATE_ZWRITEENABLE, FALSE},
    {D3DRENDERSTATE_ALPHATESTENABLE, FALSE},
    {D3DRENDERSTATE_LASTPIXEL, TRUE},
    {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
    {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},
    {D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},
    {D3DRENDERSTATE_ZFUNC, D3DCMP_ALWAYS},
    {D3DRENDERSTATE_ALPHAREF, 0},
    {D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRENDERSTATE_DITHERENABLE, FALSE},
    {D3DRENDERSTATE_ALPHABLENDENABLE, FALSE},
    {D3DRENDERSTATE_FOGENABLE, FALSE},
    {D3DRENDERSTATE_SPECULARENABLE, FALSE},
    {D3DRENDERSTATE_STIPPLEDALPHA, FALSE},
    {D3DRENDERSTATE_FOGCOLOR, 0},
    {D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRENDERSTATE_EDGEANTIALIAS, FALSE},
    {D3DRENDERSTATE_COLORKEYENABLE, FALSE},
    {D3DRENDERSTATE_ZBIAS, 0},
    {D3DRENDERSTATE_RANGEFOGENABLE, FALSE},
    {D3DRENDERSTATE_STENCILENABLE, FALSE},
    {D3DRENDERSTATE_WRAP0, 0},
    {D3DRENDERSTATE_WRAP1, 0},
    {D3DRENDERSTATE_CLIPPING, TRUE},
    {D3DRENDERSTATE_LIGHTING, FALSE},
    {D3DRENDERSTATE_EXTENTS, FALSE},
    {D3DRENDERSTATE_AMBIENT, 0},
    {D3DRENDERSTATE_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRENDERSTATE_COLORVERTEX, TRUE},
    {D3DRENDERSTATE_LOCALVIEWER, TRUE},
    {D3DRENDERSTATE_NORMALIZENORMALS, FALSE},
    {D3DRENDERSTATE_COLORKEYBLENDENABLE, FALSE},
    {D3DRENDERSTATE_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRENDERSTATE_SPECULARMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRENDERSTATE_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRENDERSTATE_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRENDERSTATE_VERTEXBLEND, D3DVBLEND_DISABLE},
    {D3DRENDERSTATE_CLIPPLANEENABLE, 0},
};

// Waits until the surface may blit (or the tries run out).
void WaitBlt(IDirectDrawSurface7* s) {
  // Polls in two steps: until any blit on the surface has finished, then until it can accept a new
  // one. Each loop ends after kDtssMaxWaits tries or on any status other than
  // DDERR_WASSTILLDRAWING, errors included.
  if (!s) return;
  for (int i = 0; i < kDtssMaxWaits && s->GetBltStatus(DDGBS_ISBLTDONE) == DDERR_WASSTILLDRAWING; ++i) {
  }
  for (int i = 0; i < kDtssMaxWaits && s->GetBltStatus(DDGBS_CANBLT) == DDERR_WASSTILLDRAWING; ++i) {
  }
}

// The same two-step, bounded wait for flips: first until the last flip is done, then until another
// may start.
void WaitFlip(IDirectDrawSurface7* s) {
  if (!s) return;
  for (int i = 0; i < kDtssMaxWaits && s->GetFlipStatus(DDGFS_ISFLIPDONE) == DDERR_WASSTILLDRAWING; ++i) {
  }
  for (int i = 0; i < kDtssMaxWaits && s->GetFlipStatus(DDGFS_CANFLIP) == DDERR_WASSTILLDRAWING; ++i) {
  }
}

}  // namespace

// dst must not be null, since Blt is called on it. The blit is tried however the waits ended, and
// its HRESULT is returned.
HRESULT DtssWaitBlt(IDirectDrawSurface7* dst, RECT* dst_rect, IDirectDrawSurface7* src, RECT* src_rect,
                    DWORD flags, DDBLTFX* fx) {
  WaitBlt(dst);
  WaitBlt(src);
  return dst->Blt(dst_rect, src, src_rect, flags, fx);
}

// ---- Objects.

DRef<DtssImage> DtssManager::CreateImage(const DImage& source, int32_t width, int32_t height) {
  // Empty before Create. When Init fails, the new image is dropped without being listed. On
  // success images_ keeps one handle and the caller gets a second, so the image stays reachable
  // until the caller lets go (see _DropUnreachable).
  DRef<DtssImage> image;
  if (!hwnd_) return image;
  image.Alloc(1);
  if (!image->Init(this, width, height, source)) return DRef<DtssImage>();
  images_.PushBack(image);
  return image;
}

// The same as CreateImage, with a dynamic image that has no source surface.
DRef<DtssImage> DtssManager::CreateDynamicImage(int32_t width, int32_t height) {
  DRef<DtssImage> image;
  if (!hwnd_) return image;
  image.Alloc(1);
  if (!image->InitDynamic(this, width, height)) return DRef<DtssImage>();
  images_.PushBack(image);
  return image;
}

// Only images listed here qualify; the sprite is given the list's handle, so it keeps the image
// alive. The returned handle is the only one made for the sprite here; no manager list owns it.
DRef<DtssSprite> DtssManager::CreateSprite(DtssImage* image, int32_t level) {
  DRef<DtssImage> found = _FindImage(image);
  if (!found) return DRef<DtssSprite>();
  DRef<DtssSprite> sprite;
  sprite.Alloc(1);
  if (!sprite->Init(this, found, level)) return DRef<DtssSprite>();
  return sprite;
}

// A linear search by address. Null, or an image not in this manager's list, gives an empty handle.
DRef<DtssImage> DtssManager::_FindImage(DtssImage* image) {
  if (!image) return DRef<DtssImage>();
  for (auto it = images_.Begin(); !(it == images_.End()); it = it.Next())
    if (it.Value().Get() == image) return it.Value();
  return DRef<DtssImage>();
}

// Each image is pushed once, so erasing the first match drops the list's only handle; an unlisted
// image leaves the list as it was.
void DtssManager::_RemoveImage(DtssImage* image) {
  for (auto it = images_.Begin(); !(it == images_.End()); it = it.Next()) {
    if (it.Value().Get() == image) {
      images_.Erase(it);
      return;
    }
  }
}

// The same pattern as CreateImage: empty before Create or on a failed Load, listed only on
// success.
DRef<DtssWipe> DtssManager::LoadWipe(const DImage& source) {
  DRef<DtssWipe> wipe;
  if (!hwnd_) return wipe;
  wipe.Alloc(1);
  if (!wipe->Load(this, source)) return DRef<DtssWipe>();
  wipes_.PushBack(wipe);
  return wipe;
}

DRef<DtssWipe> DtssManager::_FindWipe(DtssWipe* wipe) {
  if (!wipe) return DRef<DtssWipe>();
  for (auto it = wipes_.Begin(); !(it == wipes_.End()); it = it.Next())
    if (it.Value().Get() == wipe) return it.Value();
  return DRef<DtssWipe>();
}

void DtssManager::_RemoveWipe(DtssWipe* wipe) {
  for (auto it = wipes_.Begin(); !(it == wipes_.End()); it = it.Next()) {
    if (it.Value().Get() == wipe) {
      wipes_.Erase(it);
      return;
    }
  }
}

// ---- Levels.

bool DtssManager::SetSpriteLevel(DtssSprite* sprite, int32_t level) {
  // Removing first means a sprite is never in two lists, and a refused level leaves it in none.
  _RemoveFromLevel(sprite);
  if (level < 0 || level > kDtssMaxLevel) return false;
  // A hidden sprite is accepted but joins no list; Render walks only the lists, so it is not
  // drawn.
  if (!(sprite->flags_ & DtssSprite::kShown)) return true;
  uint32_t lv = static_cast<uint32_t>(level);
  // Grows the table to the next multiple of 128 above lv: lv 0 gives 128, lv 127 gives 128, lv 128
  // gives 256. An old entry whose jump reached the old end now reaches the new one (entry 100 with
  // skip 28, old count 128, new 256: skip 156).
  if (lv >= level_count_) {
    uint32_t count = (lv + 128) & ~uint32_t{127};
    DRef<Level> table;
    table.Alloc(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (i < level_count_) {
        table[i] = levels_[i];
        if (i + levels_[i].skip >= level_count_) table[i].skip = count - i;
      } else {
        table[i].skip = count - i;
      }
    }
    levels_ = table;
    level_count_ = count;
  }
  // skip is how far Render jumps from a level to the next non-empty level, or to the end. When lv
  // turns non-empty, earlier levels whose jump passed over lv are pointed at it. Example: all 128
  // empty, a sprite at 5: levels 4..0 get skips 1..5. The walk stops at the first level that lands
  // before lv.
  Level& entry = levels_[lv];
  if (!entry.first) {
    for (int64_t j = int64_t{lv} - 1; j >= 0; --j) {
      if (j + levels_[j].skip < lv) break;
      levels_[j].skip = lv - static_cast<uint32_t>(j);
    }
  }
  // Appended at the tail, so within a level sprites are drawn in the order they were placed there;
  // list_level_ records which list to unlink from.
  sprite->prev_ = entry.last;
  sprite->next_ = nullptr;
  if (entry.last)
    entry.last->next_ = sprite;
  else
    entry.first = sprite;
  entry.last = sprite;
  sprite->list_level_ = level;
  return true;
}

void DtssManager::_RemoveFromLevel(DtssSprite* sprite) {
  // list_level_ -1 means the sprite is in no list, so there is nothing to unlink.
  if (sprite->list_level_ < 0) return;
  uint32_t lv = static_cast<uint32_t>(sprite->list_level_);
  if (lv < level_count_) {
    Level& entry = levels_[lv];
    if (sprite->prev_)
      sprite->prev_->next_ = sprite->next_;
    else
      entry.first = sprite->next_;
    if (sprite->next_)
      sprite->next_->prev_ = sprite->prev_;
    else
      entry.last = sprite->prev_;
    // When lv empties, the levels that landed exactly on it add lv's own skip and so land where lv
    // did. Continuing the example: level 5 (skip 123) empties, and levels 4..0 go from 1..5 to
    // 124..128. Level 0 has no predecessors.
    if (!entry.first && lv > 0) {
      for (int64_t j = int64_t{lv} - 1; j >= 0; --j) {
        if (j + levels_[j].skip != lv) break;
        levels_[j].skip += entry.skip;
      }
    }
  }
  sprite->list_level_ = -1;
  sprite->prev_ = sprite->next_ = nullptr;
}

// ---- Render states and the batcher.

void DtssManager::_InitRenderStates() {
  // A new set of device states makes any kept frame unusable.
  _ForgetFrame();
  for (const StateValue& s : kFixedStates) device_->SetRenderState(s.state, s.value);
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
  device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
  device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &identity);
  device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &identity);
  // Filtering follows kDtssPoint, which SetLinearMode keeps current even while there is no device.
  DWORD filter_mag = (flags_ & kDtssPoint) ? D3DTFG_POINT : D3DTFG_LINEAR;
  DWORD filter_min = (flags_ & kDtssPoint) ? D3DTFN_POINT : D3DTFN_LINEAR;
  // Stage 0 multiplies texture 0 by the vertex colour, and stage 1 multiplies texture 1 by that
  // result. TEXCOORDINDEX s gives stage 0 tu0/tv0 and stage 1 tu1/tv1, both clamped.
  for (DWORD s = 0; s < 2; ++s) {
    device_->SetTexture(s, nullptr);
    device_->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(s, D3DTSS_COLORARG2, s == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
    device_->SetTextureStageState(s, D3DTSS_ALPHAARG2, s == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
    for (DWORD m = D3DTSS_BUMPENVMAT00; m <= D3DTSS_BUMPENVMAT11; ++m) device_->SetTextureStageState(s, m, 0);
    device_->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    device_->SetTextureStageState(s, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    device_->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device_->SetTextureStageState(s, D3DTSS_BORDERCOLOR, 0);
    device_->SetTextureStageState(s, D3DTSS_MAGFILTER, filter_mag);
    device_->SetTextureStageState(s, D3DTSS_MINFILTER, filter_min);
    device_->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTFP_NONE);
    device_->SetTextureStageState(s, D3DTSS_MIPMAPLODBIAS, 0);
    device_->SetTextureStageState(s, D3DTSS_MAXMIPLEVEL, 0);
    device_->SetTextureStageState(s, D3DTSS_MAXANISOTROPY, 1);
    device_->SetTextureStageState(s, D3DTSS_BUMPENVLSCALE, 0);
    device_->SetTextureStageState(s, D3DTSS_BUMPENVLOFFSET, 0);
    device_->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }
  // The fixed states put the device in blend mode 0 with no alpha test, so the cache is set to 0
  // to match; the saved mode and reference are then sent again, and only the ones that differ from
  // 0 cost calls.
  uint32_t blend = blend_, ref = alpha_ref_;
  blend_ = 0;
  alpha_ref_ = 0;
  _SetBlendMode(blend);
  _SetAlphaTest(ref);
  // Drops any batch without drawing it. The texture cache matches the SetTexture(s, nullptr) calls
  // above, so the next _Submit binds its textures.
  vertex_count_ = index_count_ = 0;
  texture0_ = texture1_ = nullptr;
}

void DtssManager::_SetBlendMode(uint32_t mode) {
  // A mode above 7 is ignored and the cache is unchanged; repeating the current mode sends
  // nothing.
  if (mode == blend_ || mode > 7) return;
  blend_ = mode;
  device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, kBlendModes[mode].enable);
  device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, kBlendModes[mode].src);
  device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, kBlendModes[mode].dst);
}

// Reference 0 means the test is off, and any other value passes only alpha above it: 128 lets
// 129..255 through. From off, the three states are set; between non-zero values only ALPHAREF
// changes; back to 0 restores the fixed values.
void DtssManager::_SetAlphaTest(uint32_t reference) {
  if (reference == alpha_ref_) return;
  if (alpha_ref_ == 0) {
    device_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, TRUE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, reference);
    device_->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER);
  } else if (reference != 0) {
    device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, reference);
  } else {
    device_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, FALSE);
    device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 0);
    device_->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_ALWAYS);
  }
  alpha_ref_ = reference;
}

void DtssManager::_Flush() {
  // The whole batch goes out as one indexed triangle list. The counts are reset even with no
  // device, so a batch never outlives a flush.
  if (vertex_count_ + index_count_ > 0 && device_)
    device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kDtssFvf, vertices_.data(), vertex_count_,
                                  indices_.data(), index_count_, 0);
  vertex_count_ = index_count_ = 0;
}

bool DtssManager::_AddPrimitives(const DtssVertex* vertices, uint32_t nv, const uint16_t* indices,
                                 uint32_t ni, IDirectDrawSurface7* texture0, IDirectDrawSurface7* texture1,
                                 uint32_t blend, uint32_t reference) {
  if (!device_) return false;
  // blend above 7 and reference above 255 are refused too, though the log names only the counts.
  if (nv > kDtssMaxVertices || ni > kDtssMaxIndices || blend > 7 || reference > 255) {
    DDebugLog() << "[DtssManager::_AddPrimitives] refused " << nv << " vertices, " << ni << " indices.\n";
    return false;
  }
  // Outside Render (not recording) the call goes straight to the batcher.
  if (!recording_) {
    _Submit(vertices, nv, indices, ni, texture0, texture1, blend, reference);
    return true;
  }
  // Each record is six uintptr_t values (texture0, texture1, nv, ni, blend, reference), then the
  // vertices, then the indices, with no padding. With 8-byte uintptr_t a quad takes 48 + 144 + 12
  // = 204 bytes, so later records start at unaligned offsets.
  const uintptr_t head[6] = {
      reinterpret_cast<uintptr_t>(texture0), reinterpret_cast<uintptr_t>(texture1), nv, ni, blend, reference};
  const size_t at = frame_.size();
  frame_.resize(at + sizeof head + sizeof(DtssVertex) * nv + sizeof(uint16_t) * ni);
  std::memcpy(&frame_[at], head, sizeof head);
  if (nv) std::memcpy(&frame_[at + sizeof head], vertices, sizeof(DtssVertex) * nv);
  if (ni) std::memcpy(&frame_[at + sizeof head + sizeof(DtssVertex) * nv], indices, sizeof(uint16_t) * ni);
  return true;
}

void DtssManager::_Submit(const void* vertices, uint32_t nv, const void* indices, uint32_t ni,
                          IDirectDrawSurface7* texture0, IDirectDrawSurface7* texture1, uint32_t blend,
                          uint32_t reference) {
  // A change of texture, blend or reference, or a call that would overflow either array, draws the
  // batch first; after the flush the counts are 0, so the call always fits.
  if (vertex_count_ + nv > kDtssMaxVertices || index_count_ + ni > kDtssMaxIndices || texture0 != texture0_ ||
      texture1 != texture1_ || blend != blend_ || reference != alpha_ref_) {
    _Flush();
    _SetBlendMode(blend);
    _SetAlphaTest(reference);
    if (texture0 != texture0_) {
      device_->SetTexture(0, texture0);
      texture0_ = texture0;
    }
    if (texture1 != texture1_) {
      device_->SetTexture(1, texture1);
      texture1_ = texture1;
    }
  }
  // Indices are shifted by the vertices already batched: with 8 batched, the call's 0, 1, 2 become
  // 8, 9, 10. vertex_count_ never passes 1024, so they fit in uint16_t.
  if (ni) std::memcpy(&indices_[index_count_], indices, sizeof(uint16_t) * ni);
  for (uint32_t i = index_count_; i < index_count_ + ni; ++i)
    indices_[i] = static_cast<uint16_t>(indices_[i] + vertex_count_);
  index_count_ += ni;
  if (nv) std::memcpy(&vertices_[vertex_count_], vertices, sizeof(DtssVertex) * nv);
  vertex_count_ += nv;
}

// ---- Frames.

bool DtssManager::_UploadImages() {
  // Only static images that a sprite shows and that have a dirty rectangle are uploaded; unused
  // ones keep their rectangle until shown. The first failure ends the walk.
  for (auto it = images_.Begin(); !(it == images_.End()); it = it.Next()) {
    DRef<DtssImage> image = it.Value();
    if (!image->IsDynamic() && image->IsUsed() && image->HasDirtyRect() && !image->_Upload()) return false;
  }
  return true;
}

bool DtssManager::_UploadWipes() {
  // Wipes that are shown and dirty rebuild their textures; the first failure ends the walk.
  for (auto it = wipes_.Begin(); !(it == wipes_.End()); it = it.Next()) {
    DRef<DtssWipe> wipe = it.Value();
    if (wipe->IsUsed() && wipe->IsDirty() && !wipe->_UpdateTextures()) return false;
  }
  return true;
}

bool DtssManager::_UpdateWipes() {
  // On failure it first frees the textures of unused objects and retries, then frees every image
  // texture and retries again. The bit is cleared only on success, so the next Render tries again.
  if (!(wipe_dirty_ & 1)) return true;
  bool ok = _UploadWipes();
  if (!ok) {
    _FreeTextures(false);
    ok = _UploadWipes();
  }
  if (!ok) {
    _FreeTextures(true);
    ok = _UploadWipes();
  }
  if (!ok) return false;
  wipe_dirty_ &= ~1u;
  return true;
}

void DtssManager::_FreeTextures(bool all) {
  // The device holds the textures last set; unbind them so that freed textures free their memory.
  if (device_) {
    if (texture0_) device_->SetTexture(0, nullptr);
    if (texture1_) device_->SetTexture(1, nullptr);
  }
  texture0_ = texture1_ = nullptr;
  // all frees every image texture; for wipes, all frees them only when the device is multitexture,
  // while false frees those no sprite uses.
  for (auto it = images_.Begin(); !(it == images_.End()); it = it.Next()) {
    DRef<DtssImage> image = it.Value();
    if (all || !image->IsUsed()) image->_ReleaseTexture();
  }
  for (auto it = wipes_.Begin(); !(it == wipes_.End()); it = it.Next()) {
    DRef<DtssWipe> wipe = it.Value();
    if (all ? multitexture_ != 0 : !wipe->IsUsed()) wipe->_ReleaseTextures();
  }
  // Freed wipe textures must be built again, so the wipe bit is set.
  wipe_dirty_ |= 1;
  // Every image (and wipe) that lost its texture must be uploaded again.
  image_dirty_ |= 1;
}

// An image or wipe that only its list still holds (every handle given out is gone, and no sprite
// shows it, since a sprite holds a handle) can never be shown or reached again. Releasing it keeps
// a long play from holding every picture it ever loaded, with its texture.
void DtssManager::_DropUnreachable() {
  // Collected first and released after the walk, because Release takes the object out of the list
  // being walked.
  std::vector<DRef<DtssImage>> images;
  for (auto it = images_.Begin(); !(it == images_.End()); it = it.Next()) {
    DRef<DtssImage> image = it.Value();  // the list's handle and this one
    if (image.UseCount() == 2 && !image->IsUsed()) images.push_back(std::move(image));
  }
  // Each collected handle is released; the vector's handles go when the function returns.
  for (DRef<DtssImage>& image : images) image->Release();
  std::vector<DRef<DtssWipe>> wipes;
  for (auto it = wipes_.Begin(); !(it == wipes_.End()); it = it.Next()) {
    DRef<DtssWipe> wipe = it.Value();
    // Same test as for images: only the list's handle and this copy exist, and no sprite uses it.
    if (wipe.UseCount() == 2 && !wipe->IsUsed()) wipes.push_back(std::move(wipe));
  }
  for (DRef<DtssWipe>& wipe : wipes) wipe->Release();
}

bool DtssManager::_UpdateImages() {
  // The same three tries as _UpdateWipes, for images.
  if (!(image_dirty_ & 1)) return true;
  bool ok = _UploadImages();
  if (!ok) {
    _FreeTextures(false);
    ok = _UploadImages();
  }
  if (!ok) {
    _FreeTextures(true);
    ok = _UploadImages();
  }
  if (!ok) return false;
  image_dirty_ &= ~1u;
  return true;
}

// Whether drawing the recorded frame gives the same picture whatever the back buffer held: its
// first call is one axis-aligned quad, unblended and without the alpha test, over every pixel.
// Only then is the frame drawn once the same as drawn twice, so that a still frame may be left as
// it is (the back buffer is never cleared, so blended sprites over nothing else would change).
bool DtssManager::_FrameRepaintsAll() const {
  uintptr_t head[6];
  // A frame too short to hold one record cannot qualify.
  if (frame_.size() < sizeof head) return false;
  std::memcpy(head, frame_.data(), sizeof head);
  // The first record must have 4 vertices, 6 indices, blend mode 0 and no alpha test.
  if (head[2] != 4 || head[3] != 6 || head[4] != 0 || head[5] != 0) return false;
  DtssVertex v[4];
  uint16_t idx[6];
  std::memcpy(v, &frame_[sizeof head], sizeof v);
  std::memcpy(idx, &frame_[sizeof head + sizeof v], sizeof idx);
  // Two triangles over the four vertices making a rectangle, every pixel centre (0 .. size - 1)
  // strictly inside, clear of the edges' rounding.
  orvane::raster::RectangleBounds r;
  // For a 640 x 480 back buffer the quad must reach left and top ≤ -0.25 and right ≥ 639.25,
  // bottom ≥ 479.25.
  return orvane::raster::FindRectangle(v, 4, idx, &r) && r.left <= -0.25f && r.top <= -0.25f &&
         r.right >= width_ - 0.75f && r.bottom >= height_ - 0.75f;
}

bool DtssManager::Render() {
  // Not created, or no DirectDraw: there is nothing to draw, which is not an error.
  if (!hwnd_ || !ddraw_) return true;
  // Surfaces that cannot be restored yet skip the frame without an error.
  if (!_CheckLost()) return true;
  // Dropped before the uploads, so that no texture is uploaded for an image that can never be
  // shown.
  _DropUnreachable();
  // An upload (or a texture made, restored or dropped) may change what the same sprites show.
  const bool uploads = (image_dirty_ & 1) || (wipe_dirty_ & 1);
  if (!_UpdateImages() || !_UpdateWipes()) return false;
  if (!device_) return true;
  // While recording, each sprite's Draw goes into frame_ through _AddPrimitives instead of the
  // device.
  recording_ = true;
  frame_.clear();
  for (uint32_t i = 0; i < level_count_;) {
    // next is read before Draw, so the walk does not rely on s's links once it has been drawn.
    for (DtssSprite* s = levels_[i].first; s;) {
      DtssSprite* next = s->next_;
      s->Draw();
      s = next;
    }
    uint32_t skip = levels_[i].skip;
    // skip 0 would never advance, so it counts as 1.
    i += skip ? skip : 1;
  }
  recording_ = false;
  // A still frame needs the back buffer to hold the last frame, no upload, an identical record and
  // a first quad that covers every pixel.
  if (frame_kept_ && !uploads && frame_ == last_frame_ && _FrameRepaintsAll()) return true;  // a still frame
  // The front buffer keeps the frame only while the frame drawn now gives the picture it holds.
  if (uploads || frame_ != last_frame_) front_kept_ = false;
  // The back buffer is about to be overwritten. When BeginScene fails these stay false and
  // last_frame_ is unchanged, so the next Render draws again.
  frame_kept_ = shown_ = false;
  if (FAILED(device_->BeginScene())) return true;
  // Each record is replayed from its bytes through the same batcher a direct call would use.
  for (size_t at = 0; at < frame_.size();) {
    uintptr_t head[6];
    std::memcpy(head, &frame_[at], sizeof head);
    at += sizeof head;
    const uint32_t nv = static_cast<uint32_t>(head[2]), ni = static_cast<uint32_t>(head[3]);
    const uint8_t* vertices = frame_.data() + at;
    at += sizeof(DtssVertex) * nv;
    const uint8_t* indices = frame_.data() + at;
    at += sizeof(uint16_t) * ni;
    _Submit(vertices, nv, indices, ni, reinterpret_cast<IDirectDrawSurface7*>(head[0]),
            reinterpret_cast<IDirectDrawSurface7*>(head[1]), static_cast<uint32_t>(head[4]),
            static_cast<uint32_t>(head[5]));
  }
  _Flush();
  device_->EndScene();
  // The drawn record becomes last_frame_; the old one, left in frame_, is cleared at the next
  // Render.
  last_frame_.swap(frame_);
  frame_kept_ = true;
  return true;
}

void DtssManager::Present() {
  if (!primary_ || !back_) return;
  // A flip needs full screen, no GDI user and no kDtssBlitPresent.
  if (fullscreen_ && gdi_count_ <= 0 && !(flags_ & kDtssBlitPresent)) {
    WaitFlip(primary_);
    WaitFlip(back_);
    // Still flipped when nothing was drawn: the flip keeps the display's pace, and both buffers
    // then hold the same picture. The back buffer now holds the frame shown before.
    if (FAILED(primary_->Flip(nullptr, DDFLIP_WAIT))) {
      _ForgetFrame();
      return;
    }
    // The buffers trade places, and so do their flags. After frame A is drawn (kept true, front
    // false), a flip gives false/true. The next Render of A draws it again, giving true/true, and
    // from then on a still A neither draws nor loses either flag.
    std::swap(frame_kept_, front_kept_);
  } else if (fullscreen_) {
    // Full-screen blit through GDI mode or kDtssBlitPresent.
    DtssWaitBlt(primary_, nullptr, back_, nullptr, DDBLT_WAIT);
    front_kept_ = false;  // GDI may draw over the front buffer
  } else {
    // In window mode the client rectangle (present_) is compared with where the kept frame was
    // last shown.
    const bool same_place = shown_at_.x == present_.x && shown_at_.y == present_.y &&
                            shown_at_.width == present_.width && shown_at_.height == present_.height;
    if (shown_ && frame_kept_ && same_place && gdi_count_ <= 0) return;
    RECT dst{present_.x, present_.y, present_.x + present_.width, present_.y + present_.height};
    DtssWaitBlt(primary_, &dst, back_, nullptr, DDBLT_WAIT);
    // A blit counts as showing the kept frame only when the back buffer holds a recorded frame.
    shown_ = frame_kept_;
    shown_at_ = present_;
  }
}

void DtssManager::GetRenderImage(DtssImage* image) {
  // Only a dynamic image of this manager takes frames; the texture is made first when it has none.
  if (!back_ || !image || !image->IsDynamic() || image->manager_ != this) return;
  if (!image->_CreateTexture()) return;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  if (FAILED(back_->GetSurfaceDesc(&d))) return;
  // Copies the overlap from the top-left: a 640 x 480 back buffer and a 256 x 512 image give 256 x
  // 480.
  LONG w = std::min<LONG>(static_cast<LONG>(d.dwWidth), image->size_.x);
  LONG h = std::min<LONG>(static_cast<LONG>(d.dwHeight), image->size_.y);
  if (w <= 0 || h <= 0) return;
  RECT r{0, 0, w, h};
  DtssWaitBlt(image->texture_, &r, back_, &r, DDBLT_WAIT);
  _ForgetFrame();  // the image's texture changed
}

// The flag is kept even without a device, so _InitRenderStates applies it later; the kept frame is
// forgotten, since the same records now filter differently.
void DtssManager::SetLinearMode(bool linear) {
  if (linear)
    flags_ &= ~kDtssPoint;
  else
    flags_ |= kDtssPoint;
  _ForgetFrame();
  if (!device_) return;
  DWORD mag = (flags_ & kDtssPoint) ? D3DTFG_POINT : D3DTFG_LINEAR;
  DWORD min = (flags_ & kDtssPoint) ? D3DTFN_POINT : D3DTFN_LINEAR;
  for (DWORD s = 0; s < 2; ++s) {
    device_->SetTextureStageState(s, D3DTSS_MAGFILTER, mag);
    device_->SetTextureStageState(s, D3DTSS_MINFILTER, min);
  }
}
