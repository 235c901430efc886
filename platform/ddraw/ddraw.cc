// DirectDraw 7 stand-in: the DirectDraw object, surfaces, clippers, display modes, presenting
// into the window's client surface, and the test controls (profile, faults, call log, captures).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "platform/ddraw/d3dx.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/gdi/client_surface.h"
#include "platform/host/host.h"
#include "platform/user/user.h"

namespace orvane::dx {
namespace {

// State shared by every DirectDraw object and surface: the test controls, the registry of live
// surfaces and the capture buffers. Most of it is read and changed under lock; watching is atomic
// so that Call can test it without the lock.
struct Global {
  std::mutex lock;
  DeviceProfile profile;
  std::vector<std::string> log;
  bool log_on = false;
  // Each fault is a line prefix and a count: a positive count is used up one per matching call, 0
  // is spent, a negative count never runs out.
  std::vector<std::pair<std::string, int>> faults;
  // Whether any call needs its line: the log is on or a fault is armed. Read without the lock,
  // so that calls cost nothing (no line is formatted) while neither is.
  std::atomic<bool> watching{false};
  // The same convention for the status queries that report still drawing: a positive count runs
  // down, a negative one lasts forever.
  int still_drawing = 0;
  bool restore_fails = false;
  uint64_t vram_used = 0;
  // The live surfaces that LoseSurfaces marks and PixelMemory and LiveSurfaces count; orphans are
  // kept apart so none of these sees them.
  std::set<Surface*> surfaces;
  std::set<Surface*> orphans;  // back buffers whose chain is gone but which callers still count
  uint32_t next_id = 1;
  bool capture = false;
  // One picture per window, kept up to date by Show while capturing is on.
  std::map<HWND, Capture> captures;
};

Global& G() {
  static Global* g = new Global;  // lives for the process: objects may be released at exit
  return *g;
}

// One status query while the still-drawing fault is armed.
bool StillDrawing() {
  Global& g = G();
  std::lock_guard<std::mutex> l(g.lock);
  if (g.still_drawing == 0) return false;
  if (g.still_drawing > 0) --g.still_drawing;
  return true;
}

// The rectangle must be non-empty and lie within w x h, right and bottom exclusive: {0, 0, w, h}
// passes, a rectangle of width 0 fails.
bool ValidRect(const RECT& r, int w, int h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= w && r.bottom <= h;
}

// 0x00RRGGBB of pixel x of a row.
uint32_t ToXrgb(const uint8_t* row, int x, SurfFormat f) {
  uint16_t p16;
  uint32_t p32;
  switch (f) {
    case SurfFormat::kX8R8G8B8:
    case SurfFormat::kA8R8G8B8:
      std::memcpy(&p32, row + x * 4, 4);
      return p32 & 0xFFFFFF;
    case SurfFormat::kR5G6B5: {
      std::memcpy(&p16, row + x * 2, 2);
      raster::Rgba c = raster::Decode565(p16);
      return raster::EncodeX888(c);
    }
    case SurfFormat::kX1R5G5B5: {
      std::memcpy(&p16, row + x * 2, 2);
      uint32_t r = (p16 >> 10) & 31, g = (p16 >> 5) & 31, b = p16 & 31;
      return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
    }
    case SurfFormat::kA4R4G4B4: {
      std::memcpy(&p16, row + x * 2, 2);
      return raster::EncodeX888(raster::Decode4444(p16));
    }
    default:
      return 0;
  }
}

}  // namespace

// ---- Formats.

SurfFormat FormatOf(const DDPIXELFORMAT& pf) {
  // FOURCC formats are recognised only for YUY2 and UYVY, RGB ones only by exact masks: 32 bits
  // with the alpha flag but an alpha mask other than 0xFF000000 is kNone. kPal8 never comes out of
  // here.
  if (pf.dwFlags & DDPF_FOURCC) {
    if (pf.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2')) return SurfFormat::kYUY2;
    if (pf.dwFourCC == MAKEFOURCC('U', 'Y', 'V', 'Y')) return SurfFormat::kUYVY;
    return SurfFormat::kNone;
  }
  if (!(pf.dwFlags & DDPF_RGB)) return SurfFormat::kNone;
  bool alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0;
  if (pf.dwRGBBitCount == 32 && pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 && pf.dwBBitMask == 0xFF)
    return alpha ? (pf.dwRGBAlphaBitMask == 0xFF000000u ? SurfFormat::kA8R8G8B8 : SurfFormat::kNone)
                 : SurfFormat::kX8R8G8B8;
  if (pf.dwRGBBitCount == 16 && !alpha && pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x07E0 &&
      pf.dwBBitMask == 0x1F)
    return SurfFormat::kR5G6B5;
  if (pf.dwRGBBitCount == 16 && !alpha && pf.dwRBitMask == 0x7C00 && pf.dwGBitMask == 0x03E0 &&
      pf.dwBBitMask == 0x1F)
    return SurfFormat::kX1R5G5B5;
  if (pf.dwRGBBitCount == 16 && alpha && pf.dwRBitMask == 0x0F00 && pf.dwGBitMask == 0x00F0 &&
      pf.dwBBitMask == 0x0F && pf.dwRGBAlphaBitMask == 0xF000)
    return SurfFormat::kA4R4G4B4;
  return SurfFormat::kNone;
}

// The inverse of FormatOf; kA8R8G8B8 adds its alpha flag and mask and falls through to share the
// colour masks of kX8R8G8B8. The FOURCC formats report 16 bits.
DDPIXELFORMAT PixelFormatOf(SurfFormat f) {
  DDPIXELFORMAT p{};
  p.dwSize = sizeof(p);
  p.dwFlags = DDPF_RGB;
  switch (f) {
    case SurfFormat::kA8R8G8B8:
      p.dwFlags |= DDPF_ALPHAPIXELS;
      p.dwRGBAlphaBitMask = 0xFF000000u;
      [[fallthrough]];
    case SurfFormat::kX8R8G8B8:
      p.dwRGBBitCount = 32;
      p.dwRBitMask = 0xFF0000;
      p.dwGBitMask = 0xFF00;
      p.dwBBitMask = 0xFF;
      break;
    case SurfFormat::kR5G6B5:
      p.dwRGBBitCount = 16;
      p.dwRBitMask = 0xF800;
      p.dwGBitMask = 0x07E0;
      p.dwBBitMask = 0x1F;
      break;
    case SurfFormat::kX1R5G5B5:
      p.dwRGBBitCount = 16;
      p.dwRBitMask = 0x7C00;
      p.dwGBitMask = 0x03E0;
      p.dwBBitMask = 0x1F;
      break;
    case SurfFormat::kA4R4G4B4:
      p.dwFlags |= DDPF_ALPHAPIXELS;
      p.dwRGBBitCount = 16;
      p.dwRBitMask = 0x0F00;
      p.dwGBitMask = 0x00F0;
      p.dwBBitMask = 0x000F;
      p.dwRGBAlphaBitMask = 0xF000;
      break;
    case SurfFormat::kPal8:
      p.dwFlags = 0x20;  // DDPF_PALETTEINDEXED8
      p.dwRGBBitCount = 8;
      break;
    case SurfFormat::kYUY2:
    case SurfFormat::kUYVY:
      p.dwFlags = DDPF_FOURCC;
      p.dwFourCC = f == SurfFormat::kYUY2 ? MAKEFOURCC('Y', 'U', 'Y', '2') : MAKEFOURCC('U', 'Y', 'V', 'Y');
      p.dwRGBBitCount = 16;
      break;
    case SurfFormat::kNone:
      p.dwFlags = 0;
      break;
  }
  return p;
}

// YUY2 and UYVY count 2 bytes a pixel like the 16-bit RGB formats; kNone gives 0, which
// CreateSurface uses to refuse a format.
int BytesPerPixel(SurfFormat f) {
  switch (f) {
    case SurfFormat::kX8R8G8B8:
    case SurfFormat::kA8R8G8B8:
      return 4;
    case SurfFormat::kPal8:
      return 1;
    case SurfFormat::kNone:
      return 0;
    default:
      return 2;
  }
}

// Only these four formats map to a pixel kind the rasterizer takes; X1R5G5B5, palettised and YUV
// surfaces give kUnsupported, which CreateDevice refuses for a target.
raster::PixelKind RasterKind(SurfFormat f) {
  switch (f) {
    case SurfFormat::kX8R8G8B8:
      return raster::PixelKind::kX8R8G8B8;
    case SurfFormat::kA8R8G8B8:
      return raster::PixelKind::kA8R8G8B8;
    case SurfFormat::kR5G6B5:
      return raster::PixelKind::kR5G6B5;
    case SurfFormat::kA4R4G4B4:
      return raster::PixelKind::kA4R4G4B4;
    default:
      return raster::PixelKind::kUnsupported;
  }
}

// "0x" and lower-case hex digits, e.g. 31 gives 0x1f.
std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Called with the lock held whenever the log switch or the fault table changes.
void UpdateWatching(Global& g) {
  // Relaxed order is enough: watching only decides whether Call takes the lock, and Call reads the
  // log switch and the faults under it.
  g.watching.store(g.log_on || !g.faults.empty(), std::memory_order_relaxed);
}

bool Watching() {
  return G().watching.load(std::memory_order_relaxed);
}

// Returns true when the call must fail; while watching is false nothing is logged and no fault can
// match. The first armed fault whose prefix starts the line is used, so a prefix "Create" matches
// both "CreateClipper" and "CreateSurface ..."; spent faults are passed over, so a later one with
// the same prefix can still match.
bool Call(std::string_view line) {
  Global& g = G();
  if (!g.watching.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> l(g.lock);
  if (g.log_on) g.log.emplace_back(line);
  for (auto& f : g.faults) {
    if (f.second == 0 || line.substr(0, f.first.size()) != f.first) continue;
    if (f.second > 0) --f.second;
    return true;
  }
  return false;
}

namespace {
// Freed buffers of at least kPooledMin bytes wait here for reuse while a DirectDraw object lives:
// at most kPoolCount of them, together at most kPoolFrames frames of the game's screen (32-bit
// pixels) and never more than kPoolCap. A buffer larger than that bound goes back to the system at
// once (a released 4096x4096 image must not stay mapped for the rest of the run); the most
// recently freed buffers are kept, older ones make room; the pool is emptied when the last
// DirectDraw object goes.
//
// The game's screen is what each live DirectDraw object shows: the display mode it set, else the
// client area of the window it presents into (followed as the window is resized), the largest of
// the objects that know theirs. The desktop's mode stands in only while no object knows its
// screen yet: a small game in a window on a large desktop keeps frames of its own size. The cap
// holds the pool of a huge screen to 64 MB: one frame of 3840x2160 or 5120x2880 (59 MB) still
// fits, four of 1920x1080 do.
constexpr size_t kPooledMin = 64 * 1024, kPoolCount = 4, kPoolFrames = 4, kPoolCap = size_t{64} << 20;
// The pool of freed pixel buffers and the screens that bound it; its own mutex guards every field.
struct PixelPool {
  struct Screen {
    size_t frame;  // bytes of one 32-bit frame
    bool known;    // a mode set or a window named; else the desktop's frame
  };
  std::mutex lock;
  // The pool owns these raw buffers while they wait; NewPixelBytes takes from the newest end,
  // TrimPool drops from the oldest.
  std::vector<std::vector<uint8_t>*> buffers;  // oldest first
  size_t bytes = 0;                            // the sizes of the buffers
  // ReturnPixelBytes keeps a buffer only when it fits this bound, so nothing is pooled while it is
  // 0.
  size_t bound = 0;                            // 0 while no DirectDraw object lives
  std::map<const void*, Screen> screens;       // the live DirectDraw objects' screens
};
PixelPool& Pool() {
  static auto* pool = new PixelPool;  // lives for the process: surfaces may be released at exit
  return *pool;
}
// Takes the oldest buffers out until at most `bytes` and `count` stay; the caller deletes them
// outside the lock.
void TrimPool(PixelPool& p, size_t bytes, size_t count, std::vector<std::vector<uint8_t>*>* out) {
  // Example: buffers of 8, 8 and 4 MB (20 MB), a byte bound of 12 MB and a count of 4: the first 8
  // MB buffer goes, leaving 12 MB in two buffers, and the loop stops.
  size_t drop = 0;
  while (drop < p.buffers.size() && (p.bytes > bytes || p.buffers.size() - drop > count)) {
    p.bytes -= p.buffers[drop]->size();
    out->push_back(p.buffers[drop++]);
  }
  p.buffers.erase(p.buffers.begin(), p.buffers.begin() + static_cast<ptrdiff_t>(drop));
}
void DeleteAll(const std::vector<std::vector<uint8_t>*>& buffers) {
  for (std::vector<uint8_t>* b : buffers) delete b;
}
size_t FrameBytes(int width, int height) {
  // A negative size counts as 0; 1920x1080 gives 8,294,400 bytes.
  return static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4;
}
// The pool's bound for the screens of the live DirectDraw objects (lock held).
size_t PoolBound(const PixelPool& p) {
  // Example: a known 800x600 screen beside an unknown 1920x1080 desktop gives a frame of 1,920,000
  // bytes and a bound of 7,680,000. A known 3840x2160 frame (33,177,600 bytes) is over 64 MB / 4,
  // so the bound is the cap, 67,108,864. With no screens the bound is 0.
  size_t known = 0, desktop = 0;
  bool any_known = false;
  for (const auto& [owner, screen] : p.screens) {
    if (screen.known) {
      any_known = true;
      known = std::max(known, screen.frame);
    } else {
      desktop = std::max(desktop, screen.frame);
    }
  }
  const size_t frame = any_known ? known : desktop;
  return frame > kPoolCap / kPoolFrames ? kPoolCap : frame * kPoolFrames;
}
// A DirectDraw object's screen changed (or the object came: its screen is then the desktop's,
// not known); gone removes the object. The pool is trimmed to the new bound.
void PoolScreen(const void* owner, size_t frame, bool known, bool gone = false) {
  // The pool is trimmed under the lock, but the dropped buffers are deleted after it is released,
  // so freeing large buffers does not hold other threads up.
  PixelPool& p = Pool();
  std::vector<std::vector<uint8_t>*> dropped;
  {
    std::lock_guard<std::mutex> l(p.lock);
    if (gone)
      p.screens.erase(owner);
    else
      p.screens[owner] = PixelPool::Screen{frame, known};
    p.bound = PoolBound(p);
    TrimPool(p, p.bound, kPoolCount, &dropped);
  }
  DeleteAll(dropped);
}
// The deleter of the buffers NewPixelBytes hands out. A buffer below kPooledMin or above the bound
// is freed at once. One that is kept first makes room: older buffers go until the pool plus this
// one fits the bound and at most three remain, so at most four are pooled. Example: bound
// 7,680,000 with four buffers of 1,920,000: returning a fifth drops the oldest, then this one
// takes its place.
void ReturnPixelBytes(std::vector<uint8_t>* bytes) {
  const size_t n = bytes->size();
  if (n >= kPooledMin) {
    PixelPool& p = Pool();
    std::vector<std::vector<uint8_t>*> dropped;
    bool kept = false;
    {
      std::lock_guard<std::mutex> l(p.lock);
      // n <= bound also keeps bound - n from wrapping.
      if (n <= p.bound) {
        TrimPool(p, p.bound - n, kPoolCount - 1, &dropped);
        p.buffers.push_back(bytes);
        p.bytes += n;
        kept = true;
      }
    }
    DeleteAll(dropped);
    if (kept) return;
  }
  delete bytes;
}
}  // namespace

// Gives n bytes copied from `from`, or zeroed when it is null. A pooled buffer of exactly n bytes
// is reused, the newest first; smaller requests always allocate. When the last owner lets go, the
// buffer goes to ReturnPixelBytes. Allocation failure gives null.
std::shared_ptr<std::vector<uint8_t>> NewPixelBytes(size_t n, const uint8_t* from) {
  std::vector<uint8_t>* bytes = nullptr;
  if (n >= kPooledMin) {
    PixelPool& p = Pool();
    std::lock_guard<std::mutex> l(p.lock);
    for (size_t i = p.buffers.size(); i-- > 0;)
      if (p.buffers[i]->size() == n) {
        bytes = p.buffers[i];
        p.buffers.erase(p.buffers.begin() + static_cast<ptrdiff_t>(i));
        p.bytes -= n;
        break;
      }
  }
  if (!bytes) {
    try {
      bytes = from ? new std::vector<uint8_t>(from, from + n) : new std::vector<uint8_t>(n, 0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  } else if (from) {
    std::memcpy(bytes->data(), from, n);
  } else {
    std::memset(bytes->data(), 0, n);
  }
  try {
    return std::shared_ptr<std::vector<uint8_t>>(bytes, ReturnPixelBytes);
  } catch (const std::bad_alloc&) {  // the buffer went back through ReturnPixelBytes
    return nullptr;
  }
}

// The byte total of all live textures, raised by CreateSurface and lowered in the surface
// destructor.
uint64_t& VramUsed() {
  return G().vram_used;
}

// ---- Display modes.

DisplayMode DesktopMode() {
  // The profile's size is used only when both of its values are positive, else the host's screen
  // size; a depth of 0 asks the host, and 24 is reported as 32, the nearest depth a surface can
  // have.
  int w = 1024, h = 768;
  if (G().profile.desktop_width > 0 && G().profile.desktop_height > 0) {
    w = G().profile.desktop_width;
    h = G().profile.desktop_height;
  } else {
    host::Current().ScreenSize(&w, &h);
  }
  int depth = G().profile.desktop_depth;
  if (depth == 0) depth = host::Current().DesktopDepth();
  if (depth == 24) depth = 32;
  return DisplayMode{w, h, depth, false};
}

std::vector<DisplayMode> DisplayModes() {
  // Example: a 1280x1024 desktop gives 640x480, 800x600, 1024x768 and 1280x1024, each in 16 and
  // then 32 bits, eight modes; a 1024x768 desktop already in the list gives six; a desktop below
  // 640x480 gives only its own size.
  if (!G().profile.modes.empty()) return G().profile.modes;
  DisplayMode desk = DesktopMode();
  std::vector<std::pair<int, int>> sizes;
  for (auto s : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}})
    if (s.first <= desk.width && s.second <= desk.height) sizes.push_back(s);
  if (std::find(sizes.begin(), sizes.end(), std::pair{desk.width, desk.height}) == sizes.end())
    sizes.push_back({desk.width, desk.height});
  std::vector<DisplayMode> modes;
  for (auto s : sizes)
    for (int d : {16, 32}) modes.push_back(DisplayMode{s.first, s.second, d, false});
  return modes;
}

namespace {
SurfFormat ModeFormat(const DisplayMode& m) {
  // Any depth but 16 or 32 maps to kPal8, which CreateSurface refuses.
  if (m.depth == 16) return m.rgb555 ? SurfFormat::kX1R5G5B5 : SurfFormat::kR5G6B5;
  if (m.depth == 32) return SurfFormat::kX8R8G8B8;
  return SurfFormat::kPal8;
}
void FillModeDesc(const DisplayMode& m, DDSURFACEDESC2* d) {
  std::memset(d, 0, sizeof *d);
  d->dwSize = sizeof *d;
  d->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH | DDSD_REFRESHRATE;
  d->dwWidth = static_cast<DWORD>(m.width);
  d->dwHeight = static_cast<DWORD>(m.height);
  d->ddpfPixelFormat = PixelFormatOf(ModeFormat(m));
  // The pitch here is width times bytes a pixel, unrounded, while a surface's pitch is rounded up
  // to 4 bytes.
  d->lPitch = m.width * BytesPerPixel(ModeFormat(m));
  d->dwRefreshRate = 60;
}
}  // namespace

// ---- Clipper.

class Clipper final : public IDirectDrawClipper {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // The window is stored as given; a primary's Blt later shows into it.
  HRESULT SetHWnd(DWORD, HWND hwnd) override {
    if (Call("SetHWnd")) return DDERR_GENERIC;
    hwnd_ = hwnd;
    return DD_OK;
  }
  HRESULT GetHWnd(HWND* hwnd) override {
    if (!hwnd) return DDERR_INVALIDPARAMS;
    *hwnd = hwnd_;
    return DD_OK;
  }
  // Public so that Surface can read the window for its Blt and SetClipper.
  std::atomic<ULONG> refs_{1};
  HWND hwnd_ = nullptr;
};

// ---- Surface.

Surface::Surface(DirectDraw* dd, DWORD caps, int width, int height, SurfFormat format)
    : dd_(dd), caps_(caps), width_(width), height_(height), format_(format) {
  // Each surface holds a reference on its DirectDraw object until it is destroyed, and takes the
  // next id and a place among the live surfaces.
  dd_->AddRef();
  Global& g = G();
  std::lock_guard<std::mutex> l(g.lock);
  id_ = g.next_id++;
  g.surfaces.insert(this);
}

Surface::~Surface() {
  if (dc_) {
    // The previous bitmap is selected back before the surface's own bitmap and DC are deleted.
    SelectObject(dc_, dc_old_);
    DeleteObject(dc_bitmap_);
    DeleteDC(dc_);
  }
  if (back_) {
    // The chain's back buffer goes with its primary, as on the real system, even when callers
    // still count references to it (taking one more than they release is common). Such a back
    // buffer stays as an empty, lost object until its count reaches 0, so a late call is safe.
    Surface* back = back_;
    back_ = nullptr;
    back->front_ = nullptr;
    if (back->refs_ > 1) {
      --back->refs_;
      back->lost_ = true;
      back->mem_.Clear();
      std::lock_guard<std::mutex> l(G().lock);
      // The orphan leaves the live set, so LoseSurfaces and PixelMemory no longer see it; its own
      // destructor later takes it out of orphans.
      G().surfaces.erase(back);
      G().orphans.insert(back);
    } else {
      back->Release();
    }
  }
  if (clipper_) clipper_->Release();
  {
    Global& g = G();
    std::lock_guard<std::mutex> l(g.lock);
    // vram_ is nonzero only for textures.
    g.vram_used -= vram_;
    g.surfaces.erase(this);
    g.orphans.erase(this);
  }
  dd_->Release();
}

bool Surface::Allocate() {
  int bpp = BytesPerPixel(format_);
  // The pitch is rounded up to a multiple of 4 bytes: 3 pixels of 16 bits make 6 bytes, padded to
  // 8.
  pitch_ = (int64_t{width_} * bpp + 3) & ~int64_t{3};
  return mem_.Allocate(static_cast<size_t>(pitch_) * static_cast<size_t>(height_));
}

Surface* AsSurface(IDirectDrawSurface7* s) {
  // Every IDirectDrawSurface7 handed in is taken to be one of this file's Surfaces.
  return static_cast<Surface*>(s);
}

HRESULT Surface::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // Only IUnknown and IDirectDrawSurface7 are given, each with one more reference.
  if (riid == IID_IUnknown || riid == IID_IDirectDrawSurface7) {
    AddRef();
    *object = static_cast<IDirectDrawSurface7*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG Surface::AddRef() {
  return ++refs_;
}
ULONG Surface::Release() {
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

raster::RasterTarget Surface::Target() {
  // A surface without memory gives null bits, which DrawIndexedPrimitive reports as out of memory.
  return raster::RasterTarget{mem_.empty() ? nullptr : mem_.Writable(), pitch_, width_, height_,
                              RasterKind(format_)};
}
raster::TextureView Surface::View() {
  return raster::TextureView{mem_.empty() ? nullptr : mem_.data(), pitch_, width_, height_,
                             RasterKind(format_)};
}

HRESULT Surface::Blt(LPRECT dst_rect, IDirectDrawSurface7* src_if, LPRECT src_rect, DWORD flags,
                     LPDDBLTFX fx) {
  Surface* src = AsSurface(src_if);
  if (CallF([&] { return "Blt " + Name() + (src ? " " + src->Name() : std::string(" fill")); }))
    return DDERR_GENERIC;
  if (lost_ || (src && src->lost_)) return DDERR_SURFACELOST;
  // A null destination rectangle means the whole surface.
  RECT dr = dst_rect ? *dst_rect : RECT{0, 0, width_, height_};
  bool primary = (caps_ & DDSCAPS_PRIMARYSURFACE) != 0;
  // A colour fill needs no source; for each pixel it writes the first bpp bytes of dwFillColor,
  // its low bytes on a little-endian machine.
  if (flags & DDBLT_COLORFILL) {
    if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
    if (mem_.empty()) return DDERR_UNSUPPORTED;
    if (!ValidRect(dr, width_, height_)) return DDERR_INVALIDRECT;
    int bpp = BytesPerPixel(format_);
    uint8_t* bits = mem_.Writable();
    if (!bits) return DDERR_OUTOFMEMORY;
    for (LONG y = dr.top; y < dr.bottom; ++y) {
      uint8_t* row = bits + pitch_ * y + int64_t{dr.left} * bpp;
      for (LONG x = dr.left; x < dr.right; ++x, row += bpp) std::memcpy(row, &fx->dwFillColor, bpp);
    }
    // A primary in fullscreen shows the filled rectangle at once.
    if (primary && dd_->FullscreenWindow()) dd_->Show(dd_->FullscreenWindow(), this, dr, dr.left, dr.top);
    return DD_OK;
  }
  if (!src || src->mem_.empty()) return DDERR_INVALIDPARAMS;
  RECT sr = src_rect ? *src_rect : RECT{0, 0, src->width_, src->height_};
  if (!ValidRect(sr, src->width_, src->height_)) return DDERR_INVALIDRECT;
  // No stretching: the rectangles must be the same size.
  if (dr.right - dr.left != sr.right - sr.left || dr.bottom - dr.top != sr.bottom - sr.top)
    return DDERR_UNSUPPORTED;
  if (primary && mem_.empty()) {
    // A window-mode primary: the rectangle is in screen coordinates and lands in the clipper's
    // window.
    if (!clipper_ || !clipper_->hwnd_) return DD_OK;  // the desktop outside every window
    dd_->FollowWindow(clipper_->hwnd_);
    POINT origin{0, 0};
    ClientToScreen(clipper_->hwnd_, &origin);
    // Show takes client coordinates: with the client origin at screen (100, 50), a rectangle at
    // screen (120, 60) lands at client (20, 10).
    dd_->Show(clipper_->hwnd_, src, sr, dr.left - origin.x, dr.top - origin.y);
    return DD_OK;
  }
  if (mem_.empty()) return DDERR_UNSUPPORTED;
  if (!ValidRect(dr, width_, height_)) return DDERR_INVALIDRECT;
  // Pixels are never converted, so the formats must match.
  if (src->format_ != format_) return DDERR_INVALIDPIXELFORMAT;
  int bpp = BytesPerPixel(format_);
  size_t row_bytes = static_cast<size_t>(sr.right - sr.left) * bpp;
  int rows = sr.bottom - sr.top;
  // A whole surface onto a whole surface of the same size: the bytes are shared, unless either
  // side is locked or has a device context, whose pointers must stay valid.
  bool whole = sr.left == 0 && sr.top == 0 && sr.right == src->width_ && sr.bottom == src->height_ &&
               dr.left == 0 && dr.top == 0 && dr.right == width_ && dr.bottom == height_;
  // Sharing also needs an equal pitch and size, so the shared bytes have the layout the
  // destination expects.
  if (whole && src != this && src->pitch_ == pitch_ && src->mem_.size() == mem_.size() && locks_ == 0 &&
      src->locks_ == 0 && !dc_ && !src->dc_) {
    mem_.ShareFrom(src->mem_);
    if (primary && dd_->FullscreenWindow()) dd_->Show(dd_->FullscreenWindow(), this, dr, dr.left, dr.top);
    return DD_OK;
  }
  // Rows are copied through a buffer when source and destination share memory.
  std::vector<uint8_t> tmp;
  const uint8_t* from = src->mem_.data() + src->pitch_ * sr.top + int64_t{sr.left} * bpp;
  int64_t from_pitch = src->pitch_;
  // Only a surface copied onto itself is taken as overlapping.
  if (src == this) {
    tmp.resize(row_bytes * rows);
    for (int y = 0; y < rows; ++y) std::memcpy(&tmp[row_bytes * y], from + from_pitch * y, row_bytes);
    from = tmp.data();
    from_pitch = static_cast<int64_t>(row_bytes);
  }
  uint8_t* to = mem_.Writable();
  if (!to) return DDERR_OUTOFMEMORY;
  for (int y = 0; y < rows; ++y)
    std::memcpy(to + pitch_ * (dr.top + y) + int64_t{dr.left} * bpp, from + from_pitch * y, row_bytes);
  if (primary && dd_->FullscreenWindow()) dd_->Show(dd_->FullscreenWindow(), this, dr, dr.left, dr.top);
  return DD_OK;
}

// The memory of front and back is swapped, so the back buffer then holds the old front; the
// surface argument is ignored.
HRESULT Surface::Flip(IDirectDrawSurface7*, DWORD flags) {
  if (CallF([&] { return "Flip " + Hex(flags); })) return DDERR_GENERIC;
  if (!back_) return DDERR_NOTFLIPPABLE;
  if (lost_ || back_->lost_) return DDERR_SURFACELOST;
  mem_.swap(back_->mem_);
  if (HWND w = dd_->FullscreenWindow()) dd_->Show(w, this, RECT{0, 0, width_, height_}, 0, 0);
  return DD_OK;
}

HRESULT Surface::GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** surface) {
  // A matching fault here gives DDERR_NOTFOUND, not DDERR_GENERIC.
  if (Call("GetAttachedSurface")) return DDERR_NOTFOUND;
  if (!caps || !surface) return DDERR_INVALIDPARAMS;
  if (!(caps->dwCaps & DDSCAPS_BACKBUFFER) || !back_) return DDERR_NOTFOUND;
  back_->AddRef();
  *surface = back_;
  return DD_OK;
}

HRESULT Surface::GetBltStatus(DWORD flags) {
  // Logged, but no fault can fail it; only the still-drawing control decides the result.
  CallF([&] { return "GetBltStatus " + Hex(flags); });
  return StillDrawing() ? DDERR_WASSTILLDRAWING : DD_OK;
}

HRESULT Surface::GetFlipStatus(DWORD flags) {
  CallF([&] { return "GetFlipStatus " + Hex(flags); });
  // A surface that is neither flippable nor in a flip chain gives DDERR_INVALIDOBJECT.
  if (!(caps_ & DDSCAPS_FLIP) && !back_ && !front_) return DDERR_INVALIDOBJECT;
  return StillDrawing() ? DDERR_WASSTILLDRAWING : DD_OK;
}

HRESULT Surface::GetCaps(DDSCAPS2* caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  *caps = DDSCAPS2{caps_, 0, 0, 0};
  return DD_OK;
}

HRESULT Surface::GetClipper(IDirectDrawClipper** clipper) {
  if (!clipper) return DDERR_INVALIDPARAMS;
  *clipper = clipper_;
  if (!clipper_) return DDERR_NOTFOUND;
  clipper_->AddRef();
  return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) {
  if (CallF([&] { return "GetPixelFormat " + Name(); })) return DDERR_GENERIC;
  if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
  *format = PixelFormatOf(format_);
  return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC2 desc) {
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_PITCH;
  desc->dwWidth = static_cast<DWORD>(width_);
  desc->dwHeight = static_cast<DWORD>(height_);
  desc->lPitch = static_cast<LONG>(pitch_);
  desc->ddpfPixelFormat = PixelFormatOf(format_);
  desc->ddsCaps.dwCaps = caps_;
  return DD_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
  // The out value is cleared first, so each failed call leaves it null.
  if (dc) *dc = nullptr;
  if (CallF([&] { return "GetDC " + Name(); })) return DDERR_GENERIC;
  if (StillDrawing()) return DDERR_WASSTILLDRAWING;
  return SurfaceDcCreate(this, dc);
}
HRESULT Surface::ReleaseDC(HDC dc) {
  CallF([&] { return "ReleaseDC " + Name(); });
  return SurfaceDcRelease(this, dc);
}

HRESULT Surface::IsLost() {
  CallF([&] { return "IsLost " + Name(); });
  return lost_ ? DDERR_SURFACELOST : DD_OK;
}

HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE) {
  if (CallF([&] { return "Lock " + Name() + " " + Hex(flags); })) return DDERR_GENERIC;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  if (lost_) return DDERR_SURFACELOST;
  if (mem_.empty()) return DDERR_UNSUPPORTED;
  RECT r = rect ? *rect : RECT{0, 0, width_, height_};
  if (!ValidRect(r, width_, height_)) return DDERR_INVALIDRECT;
  uint8_t* bits = mem_.Writable();
  if (!bits) return DDERR_OUTOFMEMORY;
  GetSurfaceDesc(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // The description is filled as by GetSurfaceDesc, with the pointer at the rectangle's top-left
  // pixel. Each lock is counted, and while the count is above 0 a whole-surface Blt copies bytes
  // instead of sharing them, so this pointer stays valid.
  desc->lpSurface = bits + pitch_ * r.top + int64_t{r.left} * BytesPerPixel(format_);
  ++locks_;
  return DD_OK;
}

HRESULT Surface::Unlock(LPRECT) {
  CallF([&] { return "Unlock " + Name(); });
  if (locks_ == 0) return DDERR_NOTLOCKED;
  --locks_;
  return DD_OK;
}

// Clears the lost mark on this surface and its back buffer; contents are not restored.
HRESULT Surface::Restore() {
  if (CallF([&] { return "Restore " + Name(); })) return DDERR_GENERIC;
  if (G().restore_fails) return DDERR_WRONGMODE;
  lost_ = false;
  if (back_) back_->lost_ = false;
  return DD_OK;
}

HRESULT Surface::SetClipper(IDirectDrawClipper* clipper) {
  if (Call(clipper ? "SetClipper" : "SetClipper null")) return DDERR_GENERIC;
  // The new clipper gains its reference before the old one is released, so setting the same
  // clipper again is harmless; a primary then follows the clipper's window.
  if (clipper) clipper->AddRef();
  if (clipper_) clipper_->Release();
  clipper_ = static_cast<Clipper*>(clipper);
  if ((caps_ & DDSCAPS_PRIMARYSURFACE) && clipper_ && clipper_->hwnd_) dd_->FollowWindow(clipper_->hwnd_);
  return DD_OK;
}

// ---- DirectDraw.

DirectDraw::DirectDraw() : mode_(DesktopMode()) {
  // Each new object registers its screen with the pool as the desktop's frame, not yet known.
  PoolScreen(this, FrameBytes(mode_.width, mode_.height), false);
}

DirectDraw::~DirectDraw() {
  if (fullscreen_shown_ && coop_hwnd_) host::Current().SetFullscreen(coop_hwnd_, false, 0, 0);
  // Leaving fullscreen comes first; removing the screen recomputes the bound, and when the last
  // object goes the bound is 0 and every pooled buffer is freed.
  PoolScreen(this, 0, false, true);
}

HRESULT DirectDraw::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Each query for IDirect3D7 makes a new object holding a reference on this one; a matching fault
  // gives E_NOINTERFACE.
  if (riid == IID_IDirect3D7) {
    if (Call("QueryInterface IDirect3D7")) return E_NOINTERFACE;
    *object = NewDirect3D(this);
    return S_OK;
  }
  if (riid == IID_IUnknown || riid == IID_IDirectDraw7) {
    AddRef();
    *object = static_cast<IDirectDraw7*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}
ULONG DirectDraw::AddRef() {
  return ++refs_;
}
ULONG DirectDraw::Release() {
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT DirectDraw::CreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown* outer) {
  if (Call("CreateClipper")) return DDERR_GENERIC;
  if (!clipper || outer) return DDERR_INVALIDPARAMS;
  *clipper = new Clipper;
  return DD_OK;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC2 desc, IDirectDrawSurface7** out, IUnknown* outer) {
  // Bad arguments log a plain "CreateSurface" line whose fault result is ignored, so the call
  // fails with DDERR_INVALIDPARAMS either way.
  if (!desc || !out || outer || desc->dwSize != sizeof(DDSURFACEDESC2) || !(desc->dwFlags & DDSD_CAPS)) {
    Call("CreateSurface");
    return DDERR_INVALIDPARAMS;
  }
  *out = nullptr;
  DWORD caps = desc->ddsCaps.dwCaps;
  bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;
  // A primary always takes the display mode's size, whatever dwWidth and dwHeight say.
  int w = primary ? mode_.width : static_cast<int>(desc->dwWidth);
  int h = primary ? mode_.height : static_cast<int>(desc->dwHeight);
  if (CallF([&] {
        return "CreateSurface " + Hex(caps) + " " + std::to_string(desc->dwWidth) + "x" +
               std::to_string(desc->dwHeight);
      }))
    return DDERR_GENERIC;
  // Other surfaces need both sizes, each from 1 to 32768.
  if (!primary &&
      ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->dwWidth == 0 ||
       desc->dwHeight == 0 || desc->dwWidth > 32768 || desc->dwHeight > 32768))
    return DDERR_INVALIDPARAMS;
  SurfFormat fmt = ModeFormat(mode_);
  // A primary always takes the mode's format; a described format counts only for other surfaces.
  if (!primary && (desc->dwFlags & DDSD_PIXELFORMAT)) fmt = FormatOf(desc->ddpfPixelFormat);
  if (BytesPerPixel(fmt) == 0 || fmt == SurfFormat::kPal8) return DDERR_INVALIDPIXELFORMAT;
  const DeviceProfile& prof = G().profile;
  uint64_t bytes = uint64_t{static_cast<uint32_t>(w)} * static_cast<uint32_t>(h) * BytesPerPixel(fmt);
  // Example: 32768x32768 at 4 bytes is 4 GiB and is refused; 16384x16384 at 4 bytes is exactly 1
  // GiB and passes.
  if (bytes > (uint64_t{1} << 30)) return DDERR_OUTOFMEMORY;
  if (caps & DDSCAPS_TEXTURE) {
    if (static_cast<uint32_t>(w) > prof.max_texture_size || static_cast<uint32_t>(h) > prof.max_texture_size)
      return DDERR_INVALIDPARAMS;
    // w & (w - 1) is 0 only for powers of two: 256 passes, 300 fails.
    if (prof.pow2 && ((w & (w - 1)) || (h & (h - 1)))) return DDERR_INVALIDPARAMS;
    if (prof.square_only && w != h) return DDERR_INVALIDPARAMS;
    // The video-memory budget counts texture bytes only.
    if (VramUsed() + bytes > prof.vram_budget) return DDERR_OUTOFVIDEOMEMORY;
  }
  if (primary && (caps & DDSCAPS_FLIP)) {
    if (!exclusive_) return DDERR_NOEXCLUSIVEMODE;
    if (!(desc->dwFlags & DDSD_BACKBUFFERCOUNT) || desc->dwBackBufferCount != 1) return DDERR_INVALIDPARAMS;
  }
  Surface* s = new Surface(this, caps | (primary ? DDSCAPS_FRONTBUFFER : 0), w, h, fmt);
  // A window-mode primary (no FLIP) gets no memory: a Blt onto it goes to the clipper's window.
  bool memory = !primary || (caps & DDSCAPS_FLIP);
  if (memory && !s->Allocate()) {
    s->Release();
    return DDERR_OUTOFMEMORY;
  }
  if (caps & DDSCAPS_TEXTURE) {
    s->vram_ = bytes;
    VramUsed() += bytes;
  }
  if (primary && (caps & DDSCAPS_FLIP)) {
    // The back buffer takes the requested caps without primary and front-buffer and with
    // back-buffer, at the same size and format.
    Surface* b = new Surface(
        this, (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER, w, h, fmt);
    if (!b->Allocate()) {
      // The back buffer is not yet attached, so each surface is released on its own.
      b->Release();
      s->Release();
      return DDERR_OUTOFMEMORY;
    }
    s->back_ = b;
    b->front_ = s;
  }
  *out = s;
  return DD_OK;
}

HRESULT DirectDraw::EnumDisplayModes(DWORD flags, LPDDSURFACEDESC2, LPVOID context,
                                     LPDDENUMMODESCALLBACK2 callback) {
  if (CallF([&] { return "EnumDisplayModes " + Hex(flags); })) return DDERR_GENERIC;
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const DisplayMode& m : DisplayModes()) {
    DDSURFACEDESC2 d;
    FillModeDesc(m, &d);
    if (callback(&d, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT DirectDraw::FlipToGDISurface() {
  // Logged only; a fault cannot fail it, and there is nothing to flip.
  Call("FlipToGDISurface");
  return DD_OK;
}

HRESULT DirectDraw::GetCaps(LPDDCAPS driver, LPDDCAPS emulation) {
  if (Call("GetCaps")) return DDERR_GENERIC;
  // At least one caps block must be given, and each given one must have the right size.
  if ((!driver && !emulation) || (driver && driver->dwSize != sizeof(DDCAPS)) ||
      (emulation && emulation->dwSize != sizeof(DDCAPS)))
    return DDERR_INVALIDPARAMS;
  const DeviceProfile& p = G().profile;
  for (LPDDCAPS c : {driver, emulation}) {
    if (!c) continue;
    std::memset(c, 0, sizeof *c);
    c->dwSize = sizeof *c;
    c->dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | (p.hal ? DDCAPS_3D : 0);
    // Both totals are capped to 32 bits, and the free amount never drops below 0.
    c->dwVidMemTotal = static_cast<DWORD>(std::min<uint64_t>(p.vram_budget, 0xFFFFFFFFu));
    c->dwVidMemFree = static_cast<DWORD>(
        std::min<uint64_t>(p.vram_budget - std::min(p.vram_budget, VramUsed()), 0xFFFFFFFFu));
    c->ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY;
  }
  return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(LPDDSURFACEDESC2 desc) {
  if (Call("GetDisplayMode")) return DDERR_GENERIC;
  if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
  FillModeDesc(mode_, desc);
  return DD_OK;
}

HRESULT DirectDraw::GetAvailableVidMem(DDSCAPS2*, LPDWORD total, LPDWORD free) {
  const DeviceProfile& p = G().profile;
  if (total) *total = static_cast<DWORD>(std::min<uint64_t>(p.vram_budget, 0xFFFFFFFFu));
  if (free)
    *free = static_cast<DWORD>(
        std::min<uint64_t>(p.vram_budget - std::min(p.vram_budget, VramUsed()), 0xFFFFFFFFu));
  return DD_OK;
}

HRESULT DirectDraw::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD flags) {
  if (CallF([&] { return "GetDeviceIdentifier " + Hex(flags); })) return DDERR_GENERIC;
  if (!id) return DDERR_INVALIDPARAMS;
  std::memset(id, 0, sizeof *id);
  std::snprintf(id->szDriver, sizeof id->szDriver, "orvane-soft");
  std::snprintf(id->szDescription, sizeof id->szDescription, "Orvane software rasterizer");
  id->liDriverVersion = (ULONGLONG{7} << 48) | (ULONGLONG{0} << 32) | (ULONGLONG{0} << 16) | 1;
  return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
  if (CallF([&] { return "SetCooperativeLevel " + Hex(flags); })) return DDERR_GENERIC;
  // Fullscreen needs exclusive mode and a window; it only records them, and the display mode is
  // unchanged until SetDisplayMode.
  if (flags & DDSCL_FULLSCREEN) {
    if (!(flags & DDSCL_EXCLUSIVE) || !hwnd) return DDERR_INVALIDPARAMS;
    coop_hwnd_ = hwnd;
    exclusive_ = true;
    return DD_OK;
  }
  // Normal mode leaves exclusive mode by restoring the display mode, then follows the given
  // window.
  if (!(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
  if (exclusive_) RestoreDisplayMode();
  exclusive_ = false;
  if (hwnd) {
    coop_hwnd_ = hwnd;
    FollowWindow(hwnd);
  }
  return DD_OK;
}

HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD, DWORD) {
  if (CallF([&] {
        return "SetDisplayMode " + std::to_string(width) + "x" + std::to_string(height) + "x" +
               std::to_string(bpp);
      }))
    return DDERR_GENERIC;
  if (!exclusive_) return DDERR_NOEXCLUSIVEMODE;
  // Only a listed mode with the exact width, height and depth is taken; refresh rate and flags are
  // ignored. The mode makes the screen known, so the pool's bound follows it and the window's size
  // is forgotten.
  for (const DisplayMode& m : DisplayModes()) {
    if (static_cast<DWORD>(m.width) == width && static_cast<DWORD>(m.height) == height &&
        static_cast<DWORD>(m.depth) == bpp) {
      mode_ = m;
      mode_set_ = true;
      fullscreen_shown_ = true;
      window_w_ = window_h_ = 0;
      PoolScreen(this, FrameBytes(m.width, m.height), true);
      host::Current().SetFullscreen(coop_hwnd_, true, m.width, m.height);
      return DD_OK;
    }
  }
  return DDERR_INVALIDMODE;
}

HRESULT DirectDraw::RestoreDisplayMode() {
  Call("RestoreDisplayMode");
  if (fullscreen_shown_ && coop_hwnd_) host::Current().SetFullscreen(coop_hwnd_, false, 0, 0);
  fullscreen_shown_ = false;
  mode_set_ = false;
  mode_ = DesktopMode();
  window_w_ = window_h_ = 0;
  // Back on the desktop the pool follows the remembered window when it has a client area, else the
  // desktop's frame, not known.
  if (!FollowWindow(window_ ? window_ : coop_hwnd_))
    PoolScreen(this, FrameBytes(mode_.width, mode_.height), false);
  return DD_OK;
}

// Returns true when this object's screen follows a window's client size. While a mode is set the
// window is remembered but its size is ignored; the pool is told only when the size changes.
bool DirectDraw::FollowWindow(HWND hwnd) {
  if (hwnd) window_ = hwnd;
  if (mode_set_ || !window_) return false;
  RECT client{0, 0, 0, 0};
  // A window without a client area (minimised, or gone) leaves the last size known.
  if (!GetClientRect(window_, &client) || client.right <= 0 || client.bottom <= 0) return window_w_ > 0;
  if (client.right != window_w_ || client.bottom != window_h_) {
    window_w_ = client.right;
    window_h_ = client.bottom;
    PoolScreen(this, FrameBytes(window_w_, window_h_), true);
  }
  return true;
}

void DirectDraw::Show(HWND hwnd, Surface* s, const RECT& src, int x_client, int y_client) {
  if (s->mem_.empty()) return;
  // Paints the source rectangle placed at client (x, y) into a picture whose first pixel is at
  // client (ox, oy), clipped to it; dirty receives the painted part in client coordinates.
  auto paint = [&](uint32_t* pixels, int width, int height, int64_t pitch_px, RECT* dirty, int ox = 0,
                   int oy = 0) {
    // Example: a view at client (0, 0) 640 wide, x_client -10 and a source 100 wide: x0 is 0, x1
    // is 90, and the first source column is src.left + 10.
    const int64_t x = int64_t{x_client} - ox, y = int64_t{y_client} - oy;
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t{x} + (src.right - src.left), width);
    int64_t y1 = std::min<int64_t>(int64_t{y} + (src.bottom - src.top), height);
    if (x0 >= x1 || y0 >= y1) {
      *dirty = RECT{0, 0, 0, 0};
      return;
    }
    const bool wide = s->format_ == SurfFormat::kX8R8G8B8 || s->format_ == SurfFormat::kA8R8G8B8;
    for (int64_t dy = y0; dy < y1; ++dy) {
      const uint8_t* row = s->mem_.data() + s->pitch_ * (src.top + (dy - y));
      uint32_t* out = pixels + pitch_px * dy;
      if (wide) {  // 32-bit rows: the pixels without their unused byte
        raster::CopyColourRow(reinterpret_cast<const uint32_t*>(row) + (src.left + (x0 - x)), out + x0,
                              static_cast<int32_t>(x1 - x0));
        continue;
      }
      for (int64_t dx = x0; dx < x1; ++dx)
        out[dx] = ToXrgb(row, static_cast<int>(src.left + (dx - x)), s->format_);
    }
    *dirty = RECT{static_cast<LONG>(x0 + ox), static_cast<LONG>(y0 + oy), static_cast<LONG>(x1 + ox),
                  static_cast<LONG>(y1 + oy)};
  };
  ClientSurfaceView view;
  if (ClientSurfaceLock(hwnd, &view)) {
    RECT dirty;
    // view.pitch is in bytes; paint takes it in 32-bit pixels.
    paint(view.pixels, view.width, view.height, view.pitch / 4, &dirty, view.x, view.y);
    ClientSurfaceUnlock(hwnd, &dirty);
    ClientSurfacePresent(hwnd);
  }
  Global& g = G();
  if (!g.capture) return;
  RECT client{0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  std::lock_guard<std::mutex> l(g.lock);
  // The capture keeps the whole client area, reallocated and cleared to black when its size
  // changes, so partial presents build up in it.
  Capture& c = g.captures[hwnd];
  if (c.width != client.right || c.height != client.bottom) {
    c.width = client.right;
    c.height = client.bottom;
    c.pixels.assign(static_cast<size_t>(std::max(0, c.width)) * std::max(0, c.height), 0);
  }
  RECT dirty;
  paint(c.pixels.data(), c.width, c.height, c.width, &dirty);
  ++c.presents;
}

// ---- Test controls.

void SetProfile(const DeviceProfile& profile) {
  G().profile = profile;
}
const DeviceProfile& Profile() {
  return G().profile;
}
// The surfaces, the pixel pool, the video-memory total and the ids are left as they are.
void Reset() {
  Global& g = G();
  std::lock_guard<std::mutex> l(g.lock);
  g.profile = DeviceProfile{};
  g.log.clear();
  g.log_on = false;
  g.faults.clear();
  UpdateWatching(g);
  g.still_drawing = 0;
  g.restore_fails = false;
  g.capture = false;
  g.captures.clear();
}
// A negative count fails every matching call; a count of 0 never fires.
void FailCall(const std::string& prefix, int times) {
  std::lock_guard<std::mutex> l(G().lock);
  G().faults.emplace_back(prefix, times);
  UpdateWatching(G());
}
void LoseSurfaces() {
  std::lock_guard<std::mutex> l(G().lock);
  // System-memory surfaces keep their contents, as on the real system.
  for (Surface* s : G().surfaces)
    if (!(s->caps_ & DDSCAPS_SYSTEMMEMORY)) s->lost_ = true;
}
void SetStillDrawing(int n) {
  std::lock_guard<std::mutex> l(G().lock);
  G().still_drawing = n;
}
void SetRestoreFails(bool on) {
  G().restore_fails = on;
}
// Returns the lines logged so far and empties the log.
std::vector<std::string> TakeCallLog() {
  std::lock_guard<std::mutex> l(G().lock);
  std::vector<std::string> r;
  r.swap(G().log);
  return r;
}
void LogCalls(bool on) {
  std::lock_guard<std::mutex> l(G().lock);
  G().log_on = on;
  UpdateWatching(G());
}
void CapturePresents(bool on) {
  G().capture = on;
}
bool TakeCapture(HWND hwnd, Capture* out) {
  std::lock_guard<std::mutex> l(G().lock);
  auto it = G().captures.find(hwnd);
  if (it == G().captures.end()) return false;
  *out = it->second;
  return true;
}
uint64_t VideoMemoryUsed() {
  return G().vram_used;
}
// Memory shared by a whole-surface Blt is counted once, by its data pointer.
uint64_t PixelMemory() {
  std::lock_guard<std::mutex> l(G().lock);
  std::set<const uint8_t*> seen;
  uint64_t bytes = 0;
  for (Surface* s : G().surfaces)
    if (!s->mem_.empty() && seen.insert(s->mem_.data()).second) bytes += s->mem_.size();
  return bytes;
}
uint64_t PooledPixelBytes(uint64_t* bound) {
  PixelPool& p = Pool();
  std::lock_guard<std::mutex> l(p.lock);
  if (bound) *bound = p.bound;
  return p.bytes;
}
// Orphaned back buffers are not counted; with ORVANE_DX_DEBUG set, each live surface is also
// listed on stderr.
int LiveSurfaces() {
  std::lock_guard<std::mutex> l(G().lock);
  if (std::getenv("ORVANE_DX_DEBUG"))
    for (Surface* s : G().surfaces)
      std::fprintf(stderr, "live %s caps %x refs %u\n", s->Name().c_str(), s->caps_, s->refs_.load());
  return static_cast<int>(G().surfaces.size());
}

}  // namespace orvane::dx

using namespace orvane::dx;

HRESULT DirectDrawCreateEx(GUID* guid, LPVOID* object, REFIID iid, IUnknown* outer) {
  if (Call("DirectDrawCreateEx")) {
    if (object) *object = nullptr;
    return DDERR_GENERIC;
  }
  // Only the default device (guid null) and IID_IDirectDraw7 are accepted, without aggregation.
  if (!object || outer || guid || iid != IID_IDirectDraw7) {
    if (object) *object = nullptr;
    return DDERR_INVALIDPARAMS;
  }
  *object = static_cast<IDirectDraw7*>(new DirectDraw);
  return DD_OK;
}

// Only the default display (device null) is answered; ENUM_CURRENT_SETTINGS gives the desktop
// mode, not one set by SetDisplayMode, and an index past the list gives FALSE.
BOOL EnumDisplaySettingsA(LPCSTR device, DWORD mode, DEVMODEA* devmode) {
  if (device || !devmode) return FALSE;
  DisplayMode m;
  if (mode == ENUM_CURRENT_SETTINGS) {
    m = DesktopMode();
  } else {
    std::vector<DisplayMode> modes = DisplayModes();
    if (mode >= modes.size()) return FALSE;
    m = modes[mode];
  }
  devmode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  devmode->dmBitsPerPel = static_cast<DWORD>(m.depth);
  devmode->dmPelsWidth = static_cast<DWORD>(m.width);
  devmode->dmPelsHeight = static_cast<DWORD>(m.height);
  devmode->dmDisplayFrequency = 60;
  return TRUE;
}

HRESULT D3DXInitialize() {
  return S_OK;
}
HRESULT D3DXUninitialize() {
  return S_OK;
}
