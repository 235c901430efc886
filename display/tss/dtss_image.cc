// DtssImage: the source copy in system memory, the texture window, uploads and edge padding.
#include "display/tss/dtss_image.h"

#include <algorithm>
#include <cmath>

#include "display/tss/dtss_manager.h"
#include "display/tss/dtss_sprite.h"
#include "imaging/blit/dimg_blit.h"
#include "imaging/blit/dimg_clip.h"
#include "imaging/dimage.h"

namespace {

// A colour component 0.0..1.0 as an integer 0..max, truncated; out of range clamped, NaN 0.
uint32_t Component(float v, uint32_t max) {
  // For example, 0.5 with max 15 gives 7.5, truncated to 7; with max 255 it gives 127.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return max;
  return static_cast<uint32_t>(v * static_cast<float>(max));
}

// Returns the smallest power of two at least v, capped at 2^30 so the loop ends. 300 gives 512,
// 256 stays 256, and 0 or a negative value gives 1.
uint32_t NextPow2(int32_t v) {
  uint32_t p = 1;
  while (p < static_cast<uint32_t>(v) && p < (1u << 30)) p <<= 1;
  return p;
}

}  // namespace

DtssImage::~DtssImage() {
  Release();
}

// Refuses a second Init and a null manager. size_ is the texture window, whose non-positive parts
// take the source's size. source_size_ is the whole system-memory copy that Load makes. A failed
// Load detaches the manager again, so Init can be retried.
bool DtssImage::Init(DtssManager* manager, int32_t width, int32_t height, const DImage& source) {
  if (manager_ || !manager) return false;
  texture_ = nullptr;
  system_ = nullptr;
  manager_ = manager;
  flags_ = 0;
  dynamic_ = 0;
  if (height <= 0) height = static_cast<int32_t>(source.GetHeight());
  if (width <= 0) width = static_cast<int32_t>(source.GetWidth());
  size_ = DPoint(width, height);
  pos_ = source_size_ = texture_size_ = DPoint();
  dirty_ = DRect();
  if (!Load(source)) {
    manager_ = nullptr;
    return false;
  }
  return true;
}

// Drops any previous system copy first. Dynamic images never get one, and sources with a side of 0
// or over 32768 are refused. The copy is made in the texture pixel format, and the source is
// converted into it through a DImage view over the locked pixels with their pitch. The window then
// moves to (0, 0) and is queued for upload.
bool DtssImage::Load(const DImage& source) {
  if (system_) {
    system_->Release();
    system_ = nullptr;
  }
  if (dynamic_ || !manager_ || !manager_->GetDirectDraw()) return false;
  uint32_t sw = source.GetWidth(), sh = source.GetHeight();
  if (sw == 0 || sh == 0 || sw > 32768 || sh > 32768) return false;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
  d.dwWidth = sw;
  d.dwHeight = sh;
  d.ddpfPixelFormat = manager_->GetTexturePixelFormat();
  if (FAILED(manager_->GetDirectDraw()->CreateSurface(&d, &system_, nullptr))) {
    system_ = nullptr;
    return false;
  }
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof l;
  if (FAILED(system_->Lock(nullptr, &l, DDLOCK_WAIT, nullptr))) return false;
  DRef<uint8_t> memory;
  memory.Attach(static_cast<uint8_t*>(l.lpSurface));
  DImage view;
  if (view.Attach(memory, sw, sh, static_cast<uint32_t>(l.lPitch),
                  static_cast<DimgFormat>(manager_->GetTextureFormat())))
    DimgBltUnscaled(view, source, 0, 0, sw, sh, 0, 0);
  system_->Unlock(nullptr);
  pos_ = DPoint();
  source_size_ = DPoint(static_cast<int32_t>(sw), static_cast<int32_t>(sh));
  WholeWindowDirty();
  manager_->SetImagesDirty();
  return true;
}

// A dynamic image has only a texture, in the back-buffer format (see _CreateTexture), and no
// system copy, so Load and _Upload do nothing for it. flags_ starts at 1, so the first IsLost
// reports true.
bool DtssImage::InitDynamic(DtssManager* manager, int32_t width, int32_t height) {
  if (manager_ || !manager) return false;
  manager_ = manager;
  system_ = texture_ = nullptr;
  flags_ = 1;
  dynamic_ = 1;
  size_ = DPoint(width, height);
  pos_ = source_size_ = texture_size_ = DPoint();
  dirty_ = DRect();
  return true;
}

// Bit 0 of flags_ is set whenever the texture is made, restored or released. This reports the bit
// once and clears it. It is always false for non-dynamic images.
bool DtssImage::IsLost() {
  if (!dynamic_) return false;
  bool lost = (flags_ & 1) != 0;
  flags_ &= ~1u;
  return lost;
}

// Clamps the window into the source. With source width 1000 and window width 256, x 900 becomes
// 744, and a window wider than the source gets 0. The 64-bit sums cannot overflow.
void DtssImage::SetPos(int32_t x, int32_t y) {
  if (!manager_) return;
  int64_t nx = x, ny = y;
  if (nx + size_.x > source_size_.x) nx = int64_t{source_size_.x} - size_.x;
  if (nx < 0) nx = 0;
  if (ny + size_.y > source_size_.y) ny = int64_t{source_size_.y} - size_.y;
  if (ny < 0) ny = 0;
  pos_ = DPoint(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
  WholeWindowDirty();
  manager_->SetImagesDirty();
}

// Takes source coordinates and stores them relative to pos_. Width 0 means nothing is dirty yet;
// otherwise the union is kept. With pos_ at (0, 0), (0, 0, 10, 10) plus (20, 5, 4, 4) becomes (0,
// 0, 24, 10). Values beyond 32 bits are clamped.
void DtssImage::AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!manager_) return;
  int64_t nx = int64_t{x} - pos_.x, ny = int64_t{y} - pos_.y;
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if (dirty_.width == 0) {
    dirty_ = DRect(clamp(nx), clamp(ny), width, height);
  } else {
    int64_t left = std::min<int64_t>(dirty_.x, nx), top = std::min<int64_t>(dirty_.y, ny);
    int64_t right = std::max<int64_t>(int64_t{dirty_.x} + dirty_.width, nx + width);
    int64_t bottom = std::max<int64_t>(int64_t{dirty_.y} + dirty_.height, ny + height);
    dirty_ = DRect(clamp(left), clamp(top), clamp(right - left), clamp(bottom - top));
  }
  manager_->SetImagesDirty();
}

// Fills part of the system copy, clipped to source_size_. Negative sizes act as 0, and an empty
// result does nothing.
void DtssImage::Fill(int32_t x, int32_t y, int32_t width, int32_t height, float r, float g, float b,
                     float a) {
  if (!system_ || !manager_) return;
  uint32_t w = width < 0 ? 0 : static_cast<uint32_t>(width),
           h = height < 0 ? 0 : static_cast<uint32_t>(height);
  DimgClip(x, y, w, h, static_cast<uint32_t>(source_size_.x), static_cast<uint32_t>(source_size_.y));
  if (w == 0 || h == 0) return;
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // Texture code 2 (BGRA) packs 8 bits per channel, and any other code 4 bits. For example, a=1,
  // r=1, g=0.5, b=0 gives 0xFFFF7F00 or 0xFF70.
  if (manager_->GetTextureFormat() == 2)
    fx.dwFillColor =
        Component(a, 255) << 24 | Component(r, 255) << 16 | Component(g, 255) << 8 | Component(b, 255);
  else
    fx.dwFillColor =
        Component(a, 15) << 12 | Component(r, 15) << 8 | Component(g, 15) << 4 | Component(b, 15);
  // Polls at most kDtssMaxWaits times while an earlier blit on the surface is still drawing.
  for (int i = 0; i < kDtssMaxWaits && system_->GetBltStatus(DDGBS_ISBLTDONE) == DDERR_WASSTILLDRAWING; ++i) {
  }
  RECT rect{x, y, static_cast<LONG>(x + w), static_cast<LONG>(y + h)};
  system_->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  AddDirtyRect(x, y, static_cast<int32_t>(w), static_cast<int32_t>(h));
}

// Must be paired with Unlock. Returns the system copy's pixels and writes the pitch in bytes.
// Returns null when there is no system copy or the lock fails.
uint8_t* DtssImage::Lock(int32_t* pitch) {
  if (!system_) return nullptr;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  if (FAILED(system_->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return nullptr;
  if (pitch) *pitch = d.lPitch;
  return static_cast<uint8_t*>(d.lpSurface);
}

void DtssImage::Unlock() {
  if (system_) system_->Unlock(nullptr);
}

// Texture size follows the device's caps. A 300 x 100 window becomes 512 x 128 when powers of two
// are required, and 512 x 512 if textures must also be square. Video memory is used on the
// hardware device and system memory on the software one. A new texture sets the lost bit and calls
// WholeWindowDirty so the next upload fills it.
bool DtssImage::_CreateTexture() {
  if (texture_) return true;
  if (!manager_ || !manager_->GetDirectDraw() || size_.x <= 0 || size_.y <= 0) return false;
  uint32_t caps = manager_->GetDeviceDesc().dpcTriCaps.dwTextureCaps;
  uint32_t tw = static_cast<uint32_t>(size_.x), th = static_cast<uint32_t>(size_.y);
  if (caps & D3DPTEXTURECAPS_POW2) {
    tw = NextPow2(size_.x);
    th = NextPow2(size_.y);
  }
  if (caps & D3DPTEXTURECAPS_SQUAREONLY) tw = th = std::max(tw, th);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
  d.dwWidth = tw;
  d.dwHeight = th;
  d.dwTextureStage = 0;
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (manager_->IsHardware() ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  d.ddpfPixelFormat = dynamic_ ? manager_->GetBackPixelFormat() : manager_->GetTexturePixelFormat();
  if (FAILED(manager_->GetDirectDraw()->CreateSurface(&d, &texture_, nullptr))) {
    texture_ = nullptr;
    return false;
  }
  texture_size_ = DPoint(static_cast<int32_t>(tw), static_cast<int32_t>(th));
  flags_ |= 1;
  WholeWindowDirty();
  return true;
}

// Creates the texture if needed, then copies the dirty rectangle across. Window coordinates plus
// pos_ give source coordinates, and both are clipped: the window side to texture_size_, the source
// side to source_size_. A source offset outside 32 bits skips the blit but still clears the dirty
// area.
bool DtssImage::_Upload() {
  if (!system_) return true;
  if (!_CreateTexture()) return false;
  int32_t dx = dirty_.x, dy = dirty_.y;
  int64_t sx64 = int64_t{dx} + pos_.x, sy64 = int64_t{dy} + pos_.y;
  uint32_t w = dirty_.width < 0 ? 0 : static_cast<uint32_t>(dirty_.width);
  uint32_t h = dirty_.height < 0 ? 0 : static_cast<uint32_t>(dirty_.height);
  if (sx64 >= INT32_MIN && sx64 <= INT32_MAX && sy64 >= INT32_MIN && sy64 <= INT32_MAX) {
    int32_t sx = static_cast<int32_t>(sx64), sy = static_cast<int32_t>(sy64);
    DimgClipBoth(dx, dy, sx, sy, w, h, static_cast<uint32_t>(texture_size_.x),
                 static_cast<uint32_t>(texture_size_.y), static_cast<uint32_t>(source_size_.x),
                 static_cast<uint32_t>(source_size_.y));
    if (w > 0 && h > 0) {
      RECT dr{dx, dy, static_cast<LONG>(dx + w), static_cast<LONG>(dy + h)};
      RECT sr{sx, sy, static_cast<LONG>(sx + w), static_cast<LONG>(sy + h)};
      DtssWaitBlt(texture_, &dr, system_, &sr, DDBLT_WAIT);
      _PadEdges(static_cast<int32_t>(dx + w), static_cast<int32_t>(dy + h));
    }
  }
  dirty_ = DRect();
  return true;
}

// When an upload reached the window's right or bottom edge and the texture is larger, the last
// column, row and corner pixel are copied one texel outward. Sampling just past the edge then
// reads the image's own edge colour. For example, a 300-wide window in a 512-wide texture gets
// column 299 copied to column 300.
void DtssImage::_PadEdges(int32_t right, int32_t bottom) {
  if (!texture_) return;
  int32_t w = size_.x, h = size_.y;
  bool column = right == w && w < texture_size_.x;
  bool row = bottom == h && h < texture_size_.y;
  if (column) {
    RECT s{w - 1, 0, w, h}, d{w, 0, w + 1, h};
    DtssWaitBlt(texture_, &d, texture_, &s, DDBLT_WAIT);
  }
  if (row) {
    RECT s{0, h - 1, w, h}, d{0, h, w, h + 1};
    DtssWaitBlt(texture_, &d, texture_, &s, DDBLT_WAIT);
  }
  if (column && row) {
    RECT s{w - 1, h - 1, w, h}, d{w, h, w + 1, h + 1};
    DtssWaitBlt(texture_, &d, texture_, &s, DDBLT_WAIT);
  }
}

// Sets the lost bit and calls WholeWindowDirty whether or not the restore works, so contents are
// uploaded again. If the restore fails, the texture is released and _CreateTexture makes a new one
// at the next upload.
void DtssImage::_RestoreTexture() {
  flags_ |= 1;
  WholeWindowDirty();
  if (texture_ && SUCCEEDED(texture_->Restore())) return;
  _ReleaseTexture();
}

void DtssImage::_ReleaseTexture() {
  flags_ |= 1;
  if (texture_) {
    texture_->Release();
    texture_ = nullptr;
  }
  WholeWindowDirty();
}

// The first sprite marks the manager's images dirty. Removing the sprite first keeps it in the
// list at most once.
void DtssImage::AddSprite(DtssSprite* sprite) {
  if (!manager_ || !sprite) return;
  if (sprites_.IsEmpty()) manager_->SetImagesDirty();
  RemoveSprite(sprite);
  DRef<DtssSprite> handle;
  handle.Attach(sprite);
  sprites_.PushBack(handle);
}

void DtssImage::RemoveSprite(DtssSprite* sprite) {
  for (auto it = sprites_.Begin(); !(it == sprites_.End()); it = it.Next()) {
    if (it.Value().Get() == sprite) {
      sprites_.Erase(it);
      return;
    }
  }
}

// A sprite's Release may remove it from this list by itself; the front is erased only if it is
// still that sprite, so the loop ends. The image then leaves the manager's list and frees both
// surfaces. Clearing manager_ makes later calls do nothing and allows Init again.
void DtssImage::Release() {
  if (!manager_) return;
  while (!sprites_.IsEmpty()) {
    DtssSprite* first = sprites_.Front().Get();
    first->Release();
    if (!sprites_.IsEmpty() && sprites_.Front().Get() == first) sprites_.Erase(sprites_.Begin());
  }
  manager_->_RemoveImage(this);
  sprites_.Clear();
  if (texture_) {
    texture_->Release();
    texture_ = nullptr;
  }
  if (system_) {
    system_->Release();
    system_ = nullptr;
  }
  manager_ = nullptr;
}
