// Shared inside the DirectDraw / Direct3D stand-in: the surface and DirectDraw object classes,
// the process-wide profile, fault table and call log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/ddraw_test.h"
#include "platform/ddraw/raster.h"
#include "platform/gdi/gdi.h"

namespace orvane::dx {

// Pixel layouts of surfaces.
enum class SurfFormat { kX8R8G8B8, kA8R8G8B8, kR5G6B5, kX1R5G5B5, kA4R4G4B4, kPal8, kYUY2, kUYVY, kNone };

SurfFormat FormatOf(const DDPIXELFORMAT& pf);
DDPIXELFORMAT PixelFormatOf(SurfFormat f);
int BytesPerPixel(SurfFormat f);
raster::PixelKind RasterKind(SurfFormat f);

// Logs one call; true when an injected fault makes it fail. Does nothing (false) unless
// Watching().
bool Call(std::string_view line);
// Whether calls are logged or faults armed. Lines that have to be formatted are made only then:
// CallF takes a function that makes the line.
bool Watching();
template <class MakeLine>
bool CallF(MakeLine&& make_line) {
  return Watching() && Call(make_line());
}
std::string Hex(uint32_t v);

class DirectDraw;
class Clipper;

// The bytes of a surface. A blit that copies a whole surface onto another of the same size and
// format shares the bytes instead of copying them (a texture made from a system-memory picture
// then costs no second copy); the first write to either surface gives it its own copy, so every
// surface still behaves as if it held its own pixels.
// Pixel bytes: n bytes, a copy of `from` when it is not null, else zeros; null when memory runs
// out. Freed buffers of a few sizes are kept for the next request of their size, so that a
// surface written after every share (a mask rewritten each frame) does not map fresh pages.
std::shared_ptr<std::vector<uint8_t>> NewPixelBytes(size_t n, const uint8_t* from);

class Pixels {
 public:
  bool empty() const { return !bytes_ || bytes_->empty(); }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  // For reading; valid until the next write to this surface or the one it shares with.
  const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  // For writing: makes the bytes this surface's own first; null when there are none or the
  // copy cannot be made (the surface then keeps sharing).
  uint8_t* Writable() {
    if (!bytes_) return nullptr;
    if (bytes_.use_count() > 1) {
      std::shared_ptr<std::vector<uint8_t>> own = NewPixelBytes(bytes_->size(), bytes_->data());
      if (!own) return nullptr;
      bytes_ = std::move(own);
    }
    return bytes_->data();
  }
  // n zero bytes; false when memory runs out.
  bool Allocate(size_t n) {
    bytes_ = NewPixelBytes(n, nullptr);
    return bytes_ != nullptr;
  }
  void Clear() { bytes_.reset(); }
  void ShareFrom(const Pixels& other) { bytes_ = other.bytes_; }
  void swap(Pixels& other) noexcept { bytes_.swap(other.bytes_); }

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

class Surface final : public IDirectDrawSurface7 {
 public:
  Surface(DirectDraw* dd, DWORD caps, int width, int height, SurfFormat format);
  ~Surface();
  // Allocates the memory; false on exhaustion (the caller reports DDERR_OUTOFMEMORY).
  bool Allocate();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Blt(LPRECT dst_rect, IDirectDrawSurface7* src, LPRECT src_rect, DWORD flags, LPDDBLTFX fx) override;
  HRESULT Flip(IDirectDrawSurface7* override_surface, DWORD flags) override;
  HRESULT GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) override;
  HRESULT GetBltStatus(DWORD flags) override;
  HRESULT GetFlipStatus(DWORD flags) override;
  HRESULT GetCaps(DDSCAPS2* caps) override;
  HRESULT GetClipper(IDirectDrawClipper** clipper) override;
  HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 desc) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT IsLost() override;
  HRESULT Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) override;
  HRESULT Unlock(LPRECT rect) override;
  HRESULT Restore() override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;

  // The rasterizer's view of the memory (bits null for a surface without memory).
  raster::RasterTarget Target();
  raster::TextureView View();
  std::string Name() const { return "#" + std::to_string(id_); }

  std::atomic<ULONG> refs_{1};
  DirectDraw* dd_;
  uint32_t id_;
  DWORD caps_;
  int width_, height_;
  SurfFormat format_;
  int64_t pitch_ = 0;
  Pixels mem_;
  uint64_t vram_ = 0;  // bytes counted against the budget
  bool lost_ = false;
  int locks_ = 0;
  Surface* back_ = nullptr;      // a flipping primary's back buffer (one reference)
  Surface* front_ = nullptr;     // the back buffer's primary (not counted)
  Clipper* clipper_ = nullptr;   // one reference
  HDC dc_ = nullptr;             // the device context GetDC gave out (ddraw_surface_dc.cc)
  HGDIOBJ dc_bitmap_ = nullptr;  // its bitmap over mem_
  HGDIOBJ dc_old_ = nullptr;     // the bitmap it replaced in the DC
};

// Device contexts of surfaces (ddraw_surface_dc.cc).
HRESULT SurfaceDcCreate(Surface* s, HDC* dc);
HRESULT SurfaceDcRelease(Surface* s, HDC dc);

Surface* AsSurface(IDirectDrawSurface7* s);

class DirectDraw final : public IDirectDraw7 {
 public:
  DirectDraw();
  ~DirectDraw();
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;
  HRESULT CreateSurface(LPDDSURFACEDESC2 desc, IDirectDrawSurface7** surface, IUnknown* outer) override;
  HRESULT EnumDisplayModes(DWORD flags, LPDDSURFACEDESC2 filter, LPVOID context,
                           LPDDENUMMODESCALLBACK2 callback) override;
  HRESULT FlipToGDISurface() override;
  HRESULT GetCaps(LPDDCAPS driver_caps, LPDDCAPS emulation_caps) override;
  HRESULT GetDisplayMode(LPDDSURFACEDESC2 desc) override;
  HRESULT GetAvailableVidMem(DDSCAPS2* caps, LPDWORD total, LPDWORD free) override;
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD flags) override;
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD refresh, DWORD flags) override;
  HRESULT RestoreDisplayMode() override;

  // Shows rows of a surface in the window's client surface: the surface rectangle src goes to
  // client position (x, y), clipped to both.
  void Show(HWND hwnd, Surface* s, const RECT& src, int x, int y);
  // The window full-screen presents go to.
  HWND FullscreenWindow() const { return exclusive_ ? coop_hwnd_ : nullptr; }
  DisplayMode Mode() const { return mode_; }
  // The window this object presents into (null: the last one named) is the game's screen for the
  // pixel pool unless a display mode is set; its client size is read again on each call, so the
  // pool follows a resize at the next present. True when the screen is known from a window.
  bool FollowWindow(HWND hwnd);

  std::atomic<ULONG> refs_{1};
  HWND coop_hwnd_ = nullptr;
  bool exclusive_ = false;
  bool mode_set_ = false;
  bool fullscreen_shown_ = false;
  DisplayMode mode_;
  HWND window_ = nullptr;            // the window last named for presents (clipper or window mode)
  int window_w_ = 0, window_h_ = 0;  // its client size as the pool last heard it (0: not told)
};

// The desktop's mode and the list of display modes.
DisplayMode DesktopMode();
std::vector<DisplayMode> DisplayModes();
uint64_t& VramUsed();

// The Direct3D object of a DirectDraw object (QueryInterface for IID_IDirect3D7).
IDirect3D7* NewDirect3D(DirectDraw* dd);

}  // namespace orvane::dx
