// DtssManager, device half: DirectDraw and Direct3D creation, the display depth, device and
// format choices, display surfaces for window and full-screen mode, lost surfaces, resizing,
// mode switches, GDI mode and the window-message hook.
#include <cstdio>
#include <cstring>

#include "base/dlogstream.h"
#include "display/tss/dtss_image.h"
#include "display/tss/dtss_manager.h"
#include "display/tss/dtss_sprite.h"
#include "display/tss/dtss_wipe.h"
#include "platform/ddraw/d3dx.h"
#include "platform/dshow/mediatypes.h"

namespace {

// Gives names to the format codes kept in back_format_ and texture_format_, which
// _CreateDisplaySurfaces and _EnumTextureFormatCallback set. The names are used only in log lines,
// and any other code logs as "Unknown".
const char* FormatName(uint32_t code) {
  switch (code) {
    case 2:
      return "BGRA";
    case 3:
      return "BGR";
    case 4:
      return "ARGB1555";
    case 5:
      return "ARGB4444";
    case 6:
      return "RGB565";
    default:
      return "Unknown";
  }
}

// Gives a one-letter log label for the movie subtype that _EnumMovieFormatCallback chose. Any
// subtype it never picks gives "Unknown".
const char* MovieFormatName(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_YUY2) return "A";
  if (subtype == MEDIASUBTYPE_UYVY) return "B";
  if (subtype == MEDIASUBTYPE_RGB32) return "C";
  if (subtype == MEDIASUBTYPE_RGB565) return "D";
  if (subtype == MEDIASUBTYPE_RGB555) return "E";
  return "Unknown";
}

// Each enumeration callback receives one of these through its LPVOID argument and writes its
// choice back through it. TextureContext and MovieContext point straight at the manager's own
// members.
struct DeviceContext {
  uint8_t hardware;
};
struct TextureContext {
  bool found;
  uint32_t depth;
  uint32_t* code;
  DDPIXELFORMAT* format;
};
struct MovieContext {
  bool found;
  GUID* subtype;
  DDPIXELFORMAT* format;
};
// Holds the mode wanted by _EnumModeCallback. found turns true on an exact match of width, height
// and bit depth.
struct ModeContext {
  int32_t width, height;
  uint32_t depth;
  bool found;
};

void Log(const char* text) {
  DDebugLog() << text;
}

// Releases the object and nulls the pointer, so a second call, or a call on an object never
// created, does nothing.
template <class T>
void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

// A function-local static: the one manager is built on the first call and lives until program
// exit, when its destructor runs Destroy.
DtssManager& TssManager() {
  static DtssManager manager;
  return manager;
}

DtssManager::DtssManager() = default;

// Destroy returns at once when no window is held. The levels, lists and hook are therefore also
// released here, to cover a manager that was never created or was already destroyed.
DtssManager::~DtssManager() {
  Destroy();
  levels_.Release();
  images_.Clear();
  wipes_.Clear();
  if (GetOwner()) Detach();
}

// Fails with no side effects when already created. A window that already has an owner, or that
// refuses the hook, rolls back through Destroy. Starts in window mode, using the client
// rectangle's right and bottom edges as width and height. D3DXInitialize here pairs with
// D3DXUninitialize in Destroy.
bool DtssManager::Create(DWindow& window, uint32_t flags) {
  if (hwnd_) return false;
  if (GetOwner() || !Attach(window)) {
    Destroy();
    return false;
  }
  window_ = window;
  hwnd_ = window.GetHandle();
  flags_ = flags;
  gdi_count_ = 0;
  image_dirty_ = 0;
  level_count_ = 0;
  blend_ = 0;
  alpha_ref_ = 0;
  D3DXInitialize();
  DRect client = window_.GetClientRect();
  if (_CreateD3D(client.x + client.width, client.y + client.height, false)) return true;
  Destroy();
  return false;
}

// Rebuilds everything from scratch. Anything held is released first. Then the window style,
// DirectDraw, Direct3D, cooperative level, display surfaces, device and formats are made in that
// order, since each step uses the one before: the device renders to back_, and the formats are
// asked of the device. Any failure releases all made so far and returns false.
bool DtssManager::_CreateD3D(int32_t width, int32_t height, bool fullscreen) {
  _ReleaseD3D();
  width_ = width;
  height_ = height;
  fullscreen_ = fullscreen ? 1 : 0;
  // A flag forces 16 or 32. Without one, the depth is 16 only when the desktop currently runs at
  // 16 bits. It is 32 for any other depth, or when the query fails.
  if (flags_ & kDtssDepth16) {
    depth_ = 16;
  } else if (flags_ & kDtssDepth32) {
    depth_ = 32;
  } else {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    depth_ = EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmBitsPerPel == 16 ? 16 : 32;
  }
  auto fail = [this](const char* message) {
    if (message) Log(message);
    _ReleaseD3D();
    return false;
  };
  // Runs before DirectDraw exists. It saves and restyles the window for full screen and does
  // nothing in window mode.
  if (!_SetWindowSetting()) return fail(nullptr);
  if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw_), IID_IDirectDraw7, nullptr))) {
    ddraw_ = nullptr;
    return fail("[DtssManager::_CreateD3D] can't create DDraw7.\n");
  }
  if (FAILED(ddraw_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d_)))) {
    d3d_ = nullptr;
    return fail("[DtssManager::_CreateD3D] can't create D3D7.\n");
  }
  if (!_SetExclusive()) return fail(nullptr);
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof mode;
  if (FAILED(ddraw_->GetDisplayMode(&mode)) || mode.ddpfPixelFormat.dwRGBBitCount <= 8)
    return fail("[DtssManager::_CreateD3D] Can't run in palette mode.\n");
  if (!_CreateDisplaySurfaces()) return fail(nullptr);
  DDCAPS caps{};
  caps.dwSize = sizeof caps;
  if (FAILED(ddraw_->GetCaps(&caps, nullptr)))
    return fail("[DtssManager::_CreateD3D] can't get ddraw caps.\n");
  // Hardware is used only when some enumerated HAL device passed _EnumDeviceCallback's checks and
  // DirectDraw reports 3D caps. kDtssSoftware always turns it off, and the RGB software device is
  // then used.
  DeviceContext dc{0};
  d3d_->EnumDevices(_EnumDeviceCallback, &dc);
  hardware_ = dc.hardware;
  if ((flags_ & kDtssSoftware) || !(caps.dwCaps & DDCAPS_3D)) hardware_ = 0;
  if (!_CreateDevice()) return fail(nullptr);
  if (FAILED(device_->GetCaps(&device_desc_)))
    return fail("[DtssManager::_CreateD3D] can't get D3D Device descs.\n");
  multitexture_ = device_desc_.wMaxSimultaneousTextures >= 2 ? 1 : 0;
  // The software device always gets kDtssPoint and loses kDtssNoHalfPixel, whatever flags were
  // passed.
  if (!hardware_) flags_ = (flags_ & ~kDtssNoHalfPixel) | kDtssPoint;
  // The texture format depends on depth_ (see _EnumTextureFormatCallback). Finding neither alpha
  // format is fatal, and so is finding no movie format.
  TextureContext tc{false, depth_, &texture_format_, &texture_pf_};
  if (FAILED(device_->EnumTextureFormats(_EnumTextureFormatCallback, &tc)) || !tc.found)
    return fail("[DtssManager::_CreateD3D] can't get tex formats.\n");
  MovieContext mc{false, &movie_subtype_, &movie_pf_};
  if (FAILED(device_->EnumTextureFormats(_EnumMovieFormatCallback, &mc)) || !mc.found)
    return fail("[DtssManager::_CreateD3D] can't get mov formats.\n");

  // Writes one log line describing the new device: driver name and version, resolution, back,
  // texture and movie formats, texture size limits and video memory.
  DLogStream& log = DDebugLog();
  log << "[DtssManager::_CreateD3D] created Direct3D(" << (hardware_ ? "hard" : "softemu") << "). ";
  DDDEVICEIDENTIFIER2 id{};
  char buf[160];
  if (SUCCEEDED(ddraw_->GetDeviceIdentifier(&id, 0))) {
    // Forces a terminator into the fixed-size driver strings before they are streamed.
    id.szDriver[sizeof id.szDriver - 1] = 0;
    id.szDescription[sizeof id.szDescription - 1] = 0;
    // The 64-bit driver version splits into four 16-bit parts, high to low. For example,
    // 0x0006000E00010000 prints as ver6.14.1.0.
    uint32_t hi = static_cast<uint32_t>(id.liDriverVersion >> 32),
             lo = static_cast<uint32_t>(id.liDriverVersion);
    std::snprintf(buf, sizeof buf, "\" ver%d.%d.%d.%d. ", static_cast<int>(hi >> 16),
                  static_cast<int>(hi & 0xFFFF), static_cast<int>(lo >> 16), static_cast<int>(lo & 0xFFFF));
    log << "Driver \"" << id.szDriver << "\", \"" << id.szDescription << buf;
  }
  std::snprintf(buf, sizeof buf, "Res %dx%dx%d(%s). ", static_cast<int>(width_), static_cast<int>(height_),
                static_cast<int>(depth_), fullscreen_ ? "full" : "window");
  log << buf << "Back format \"" << FormatName(back_format_) << "\". ";
  log << "Tex format \"" << FormatName(texture_format_) << "\". ";
  std::snprintf(
      buf, sizeof buf, "Tex size (%dx%d)-(%dx%d). ", static_cast<int>(device_desc_.dwMinTextureWidth),
      static_cast<int>(device_desc_.dwMinTextureHeight), static_cast<int>(device_desc_.dwMaxTextureWidth),
      static_cast<int>(device_desc_.dwMaxTextureHeight));
  log << buf << "Mov type" << MovieFormatName(movie_subtype_) << ". ";
  std::snprintf(buf, sizeof buf, "VRAM %d/%d. ", static_cast<int>(caps.dwVidMemFree),
                static_cast<int>(caps.dwVidMemTotal));
  log << buf << "\n";
  return true;
}

// Sets hardware once any HAL device offers all of these: hardware rasterisation, pre-transformed
// vertices, no culling, alpha Gouraud blending, textures of at least 256 x 256, and at least one
// texture stage. It never clears the flag and always continues the enumeration.
HRESULT DtssManager::_EnumDeviceCallback(LPSTR, LPSTR, LPD3DDEVICEDESC7 desc, LPVOID context) {
  DeviceContext* c = static_cast<DeviceContext*>(context);
  if (desc->deviceGUID == IID_IDirect3DHALDevice &&
      (desc->dwDevCaps & (D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_DRAWPRIMTLVERTEX)) ==
          (D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_DRAWPRIMTLVERTEX) &&
      (desc->dpcTriCaps.dwMiscCaps & D3DPMISCCAPS_CULLNONE) &&
      (desc->dpcTriCaps.dwShadeCaps & D3DPSHADECAPS_ALPHAGOURAUDBLEND) && desc->dwMaxTextureWidth >= 256 &&
      desc->dwMaxTextureHeight >= 256 && desc->wMaxSimultaneousTextures >= 1)
    c->hardware = 1;
  return D3DENUMRET_OK;
}

// The device is made on back_, so it must follow _CreateDisplaySurfaces. Render states belong to
// the device, so _InitRenderStates runs on every new one.
bool DtssManager::_CreateDevice() {
  SafeRelease(device_);
  if (!d3d_ || !back_ ||
      FAILED(
          d3d_->CreateDevice(hardware_ ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice, back_, &device_))) {
    device_ = nullptr;
    Log("[DtssManager::_CreateDevice] can't create D3D Device.\n");
    return false;
  }
  _InitRenderStates();
  return true;
}

// Takes only RGB formats with alpha. The first 16-bit 4444 or 32-bit 8888 format seen is kept, and
// a later one replaces it only if it matches depth_. At depth 16, BGRA followed by ARGB4444 ends
// on ARGB4444 (code 5), while ARGB4444 followed by BGRA stays ARGB4444. At depth 32 the reverse
// holds.
HRESULT DtssManager::_EnumTextureFormatCallback(LPDDPIXELFORMAT pf, LPVOID context) {
  TextureContext* c = static_cast<TextureContext*>(context);
  if (pf->dwFlags != (DDPF_RGB | DDPF_ALPHAPIXELS)) return D3DENUMRET_OK;
  uint32_t code = 0;
  if (pf->dwRGBBitCount == 16 && pf->dwRBitMask == 0x0F00 && pf->dwGBitMask == 0x00F0 &&
      pf->dwBBitMask == 0x000F && pf->dwRGBAlphaBitMask == 0xF000 && (!c->found || c->depth == 16))
    code = 5;
  else if (pf->dwRGBBitCount == 32 && pf->dwRBitMask == 0xFF0000 && pf->dwGBitMask == 0xFF00 &&
           pf->dwBBitMask == 0xFF && pf->dwRGBAlphaBitMask == 0xFF000000u && (!c->found || c->depth == 32))
    code = 2;
  if (code) {
    c->found = true;
    *c->code = code;
    *c->format = *pf;
  }
  return D3DENUMRET_OK;
}

// Preference runs YUY2, then UYVY, then 32-bit RGB, then 16-bit RGB565 or RGB555. A format is
// taken unless a better one is already held: RGB32 seen after UYVY is skipped, while YUY2 always
// replaces. Between the two 16-bit formats, the later one seen wins.
HRESULT DtssManager::_EnumMovieFormatCallback(LPDDPIXELFORMAT pf, LPVOID context) {
  MovieContext* c = static_cast<MovieContext*>(context);
  const GUID& held = *c->subtype;
  bool yuy2 = c->found && held == MEDIASUBTYPE_YUY2, uyvy = c->found && held == MEDIASUBTYPE_UYVY;
  bool rgb32 = c->found && held == MEDIASUBTYPE_RGB32;
  const GUID* take = nullptr;
  if (pf->dwFlags & DDPF_FOURCC) {
    if (pf->dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2'))
      take = &MEDIASUBTYPE_YUY2;
    else if (pf->dwFourCC == MAKEFOURCC('U', 'Y', 'V', 'Y') && !yuy2)
      take = &MEDIASUBTYPE_UYVY;
  } else if (pf->dwFlags == DDPF_RGB) {
    if (pf->dwRGBBitCount == 32 && pf->dwRBitMask == 0xFF0000 && pf->dwGBitMask == 0xFF00 &&
        pf->dwBBitMask == 0xFF) {
      if (!yuy2 && !uyvy) take = &MEDIASUBTYPE_RGB32;
    } else if (pf->dwRGBBitCount == 16 && pf->dwBBitMask == 0x001F && !yuy2 && !uyvy && !rgb32) {
      if (pf->dwRBitMask == 0xF800 && pf->dwGBitMask == 0x07E0)
        take = &MEDIASUBTYPE_RGB565;
      else if (pf->dwRBitMask == 0x7C00 && pf->dwGBitMask == 0x03E0)
        take = &MEDIASUBTYPE_RGB555;
    }
  }
  if (take) {
    c->found = true;
    *c->subtype = *take;
    *c->format = *pf;
  }
  return D3DENUMRET_OK;
}

// Leaves the window alone in window mode, or when a window is already saved. Otherwise it saves
// style, extended style, menu and placement for _RestoreWindow. window_saved_ stops a second call
// from saving the full-screen style over the original.
bool DtssManager::_SetWindowSetting() {
  if (!fullscreen_ || window_saved_) return true;
  saved_style_ = static_cast<uint32_t>(GetWindowLongA(hwnd_, GWL_STYLE));
  saved_ex_style_ = static_cast<uint32_t>(GetWindowLongA(hwnd_, GWL_EXSTYLE));
  saved_menu_ = GetMenu(hwnd_);
  saved_placement_ = WINDOWPLACEMENT{};
  saved_placement_.length = sizeof saved_placement_;
  if (!window_.GetPlacement(&saved_placement_)) {
    Log("[DtssManager::_SetWindowSetting] can't get window information.\n");
    return false;
  }
  window_saved_ = 1;
  SetMenu(hwnd_, nullptr);
  // Keeps the saved style with bits 16 to 23 cleared and adds WS_POPUP. It then sizes the client
  // area to the display mode and makes the window topmost.
  SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>((saved_style_ & 0xFF00FFFFu) | WS_POPUP));
  window_.SetClientSize(width_, height_);
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  return true;
}

// Undoes _SetWindowSetting. window_saved_ is cleared even when nothing was saved, so the next
// switch to full screen saves the current window again.
void DtssManager::_RestoreWindow() {
  if (window_saved_) {
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(saved_style_));
    SetWindowLongA(hwnd_, GWL_EXSTYLE, static_cast<LONG>(saved_ex_style_));
    SetMenu(hwnd_, saved_menu_);
    window_.SetPlacement(&saved_placement_);
  }
  window_saved_ = 0;
}

// Full screen needs the exclusive level before SetDisplayMode, which switches to width_ x height_
// at depth_ with the default refresh rate. Window mode takes the normal level with no window.
// Requires ddraw_.
bool DtssManager::_SetExclusive() {
  if (!ddraw_) return false;
  if (fullscreen_) {
    if (FAILED(ddraw_->SetCooperativeLevel(
            hwnd_, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE | DDSCL_FPUSETUP))) {
      Log("[DtssManager::_SetExclusive] can't set cooperative level(full).\n");
      return false;
    }
    if (FAILED(
            ddraw_->SetDisplayMode(static_cast<DWORD>(width_), static_cast<DWORD>(height_), depth_, 0, 0))) {
      DDebugLog() << "[DtssManager::_SetExclusive] can't set diplay mode(" << static_cast<int>(width_) << "x"
                  << static_cast<int>(height_) << "x" << static_cast<int>(depth_) << ").\n";
      return false;
    }
    return true;
  }
  if (FAILED(ddraw_->SetCooperativeLevel(
          nullptr, DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES | DDSCL_ALLOWREBOOT | DDSCL_FPUSETUP))) {
    Log("[DtssManager::_SetExclusive] can't set cooperative level(normal).\n");
    return false;
  }
  return true;
}

// The clipper is tied to the window. With flip_to_gdi, the GDI surface is flipped to the front
// first. The local reference is dropped after SetClipper, leaving the primary surface holding its
// own.
bool DtssManager::_AttachClipper(bool flip_to_gdi) {
  IDirectDrawClipper* clipper = nullptr;
  if (FAILED(ddraw_->CreateClipper(0, &clipper, nullptr))) return false;
  clipper->SetHWnd(0, hwnd_);
  if (flip_to_gdi) ddraw_->FlipToGDISurface();
  HRESULT hr = primary_->SetClipper(clipper);
  clipper->Release();
  return SUCCEEDED(hr);
}

// Full screen gets a flip chain with one attached back buffer. Window mode gets a plain primary
// plus an off-screen back buffer sized to the client area's right and bottom edges. Either way,
// back_pf_ and back_format_ then describe back_, and an unknown back format fails.
bool DtssManager::_CreateDisplaySurfaces() {
  SafeRelease(back_);
  SafeRelease(primary_);
  if (!ddraw_) return false;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  if (fullscreen_) {
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.dwBackBufferCount = 1;
  } else {
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  }
  if (FAILED(ddraw_->CreateSurface(&d, &primary_, nullptr))) {
    primary_ = nullptr;
    Log("[DtssManager::_CreateDisplaySurfaces] can't create a primary surface.\n");
    return false;
  }
  // Window mode always needs the clipper. Full screen needs it only while UseGDI is on (gdi_count_
  // at least 1), matching what UseGDI does for surfaces made earlier.
  if (!fullscreen_ || gdi_count_ >= 1) {
    if (!_AttachClipper(fullscreen_ != 0)) {
      Log("[DtssManager::_CreateDisplaySurfaces] can't create a clipper.\n");
      return false;
    }
  }
  if (fullscreen_) {
    DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
    if (FAILED(primary_->GetAttachedSurface(&caps, &back_))) {
      back_ = nullptr;
      Log("[DtssManager::_CreateDisplaySurfaces] can't get attached back surface.\n");
      return false;
    }
    back_->AddRef();
    // present_ is where frames go on screen: the whole mode in full screen, or the client area's
    // screen origin in window mode, which WM_MOVE keeps current.
    present_ = DRect(0, 0, width_, height_);
  } else {
    DRect client = window_.GetClientRect();
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    int32_t right = client.x + client.width, bottom = client.y + client.height;
    present_ = DRect(origin.x, origin.y, right, bottom);
    DDSURFACEDESC2 b{};
    b.dwSize = sizeof b;
    b.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    b.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    b.dwWidth = static_cast<DWORD>(right);
    b.dwHeight = static_cast<DWORD>(bottom);
    // A client area with right or bottom of 0 or less fails here instead of making an empty
    // surface.
    if (right <= 0 || bottom <= 0 || FAILED(ddraw_->CreateSurface(&b, &back_, nullptr))) {
      back_ = nullptr;
      Log("[DtssManager::_CreateDisplaySurfaces] can't create a back buffer.\n");
      return false;
    }
  }
  back_pf_ = DDPIXELFORMAT{};
  back_pf_.dwSize = sizeof back_pf_;
  if (FAILED(back_->GetPixelFormat(&back_pf_))) {
    Log("[DtssManager::_CreateDisplaySurfaces] can't get back formats.\n");
    return false;
  }
  const DDPIXELFORMAT& p = back_pf_;
  // Classifies back_ into the codes FormatName prints. For example, a 16-bit surface with masks
  // 0xF800, 0x07E0, 0x001F becomes 6 (RGB565), and one with 0x7C00, 0x03E0, 0x001F becomes 4
  // (ARGB1555).
  if (p.dwRGBBitCount == 16 && p.dwRBitMask == 0xF800 && p.dwGBitMask == 0x07E0 && p.dwBBitMask == 0x001F)
    back_format_ = 6;
  else if (p.dwRGBBitCount == 16 && p.dwRBitMask == 0x7C00 && p.dwGBitMask == 0x03E0 &&
           p.dwBBitMask == 0x001F)
    back_format_ = 4;
  else if (p.dwRGBBitCount == 16 && p.dwRBitMask == 0x0F00 && p.dwGBitMask == 0x00F0 &&
           p.dwBBitMask == 0x000F)
    back_format_ = 5;
  else if (p.dwRGBBitCount == 24 && p.dwRBitMask == 0xFF0000 && p.dwGBitMask == 0xFF00 &&
           p.dwBBitMask == 0xFF)
    back_format_ = 3;
  else if (p.dwRGBBitCount == 32 && p.dwRBitMask == 0xFF0000 && p.dwGBitMask == 0xFF00 &&
           p.dwBBitMask == 0xFF)
    back_format_ = 2;
  else {
    Log("[DtssManager::_CreateDisplaySurfaces] can't get back formats.\n");
    return false;
  }
  DDebugLog() << "[DtssManager::_CreateDisplaySurfaces]  Back format \"" << FormatName(back_format_)
              << "\". \n";
  return true;
}

void DtssManager::_ReleaseDevice() {
  SafeRelease(device_);
  texture0_ = texture1_ = nullptr;
}

// Drops to the normal cooperative level and restores the window first. Then dependents are
// released before what they came from: device, then surfaces with the image and wipe textures,
// then Direct3D, then DirectDraw.
void DtssManager::_ReleaseD3D() {
  if (ddraw_) ddraw_->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
  _RestoreWindow();
  _ReleaseDevice();
  _ReleaseSurfaces();
  SafeRelease(d3d_);
  SafeRelease(ddraw_);
}

// Every image texture is dropped along with the display surfaces, and image_dirty_ marks the list
// for rebuilding. Wipe textures, and wipe_dirty_, are touched only when multitexture_ is set.
void DtssManager::_ReleaseSurfaces() {
  _ForgetFrame();
  for (auto it = images_.Begin(); !(it == images_.End()); it = it.Next()) it.Value()->_ReleaseTexture();
  image_dirty_ |= 1;
  if (multitexture_) {
    for (auto it = wipes_.Begin(); !(it == wipes_.End()); it = it.Next()) it.Value()->_ReleaseTextures();
    wipe_dirty_ |= 1;
  }
  SafeRelease(back_);
  SafeRelease(primary_);
}

// Rebuilds the display surfaces and device on the existing DirectDraw and display mode. On
// failure, everything made is released again, so callers see either a working pair or none.
bool DtssManager::_ResetDevice() {
  _ReleaseDevice();
  _ReleaseSurfaces();
  if (_CreateDisplaySurfaces() && _CreateDevice()) return true;
  _ReleaseDevice();
  _ReleaseSurfaces();
  return false;
}

// With no primary, this falls straight to _ResetDevice. A primary that is not lost returns true at
// once. Otherwise the primary is restored, plus back_ in window mode. On success, every image and
// wipe restores its textures and both lists are marked dirty so contents are sent again. A failed
// restore also falls back to _ResetDevice.
bool DtssManager::_CheckLost() {
  if (!primary_) return _ResetDevice();
  if (SUCCEEDED(primary_->IsLost())) return true;
  if (FAILED(primary_->Restore()) || (!fullscreen_ && back_ && FAILED(back_->Restore())))
    return _ResetDevice();
  for (auto it = images_.Begin(); !(it == images_.End()); it = it.Next()) it.Value()->_RestoreTexture();
  image_dirty_ |= 1;
  for (auto it = wipes_.Begin(); !(it == wipes_.End()); it = it.Next()) it.Value()->_Restore();
  wipe_dirty_ |= 1;
  return true;
}

// Calls are counted, so nested on/off calls must balance. Only the first on and the last off
// change anything, and only in full screen, since window mode keeps its clipper throughout.
// _ForgetFrame runs before the flip to GDI.
void DtssManager::UseGDI(bool on) {
  if (on) {
    if (++gdi_count_ == 1 && fullscreen_ && ddraw_ && primary_) {
      _ForgetFrame();  // the flip to the GDI surface may swap the buffers
      _AttachClipper(true);
    }
  } else {
    if (--gdi_count_ == 0 && fullscreen_ && primary_) primary_->SetClipper(nullptr);
  }
}

// The same size returns true with no work. In full screen, this drops to the normal level,
// restores and resizes the window, then reapplies the full-screen style and sets the new display
// mode before rebuilding surfaces and device. Any failure leaves device and surfaces released and
// returns false.
bool DtssManager::SetWindowSize(int32_t width, int32_t height) {
  if (!hwnd_) return false;
  if (width == width_ && height == height_) return true;
  bool was_full = fullscreen_ != 0;
  _ReleaseDevice();
  _ReleaseSurfaces();
  // fullscreen_ is cleared for this step only, so that _SetExclusive takes the normal cooperative
  // level.
  fullscreen_ = 0;
  if (was_full && !_SetExclusive()) return false;
  _RestoreWindow();
  width_ = width;
  height_ = height;
  window_.SetClientSize(width, height);
  fullscreen_ = was_full ? 1 : 0;
  if (!_SetWindowSetting()) return false;
  if (fullscreen_ && !_SetExclusive()) return false;
  return _ResetDevice();
}

// Tries the new mode first. If any step fails, it switches back to the old one, and if that also
// fails it leaves no device or surfaces. Returns true only when the new mode runs.
bool DtssManager::SetFullscreen(bool fullscreen) {
  if (!hwnd_) return false;
  if ((fullscreen_ != 0) == fullscreen) return true;
  bool old = fullscreen_ != 0;
  auto switch_to = [this](bool full) {
    _ReleaseDevice();
    _ReleaseSurfaces();
    _RestoreWindow();
    fullscreen_ = full ? 1 : 0;
    return _SetWindowSetting() && _SetExclusive() && _ResetDevice();
  };
  if (switch_to(fullscreen)) return true;
  if (!switch_to(old)) {
    _ReleaseDevice();
    _ReleaseSurfaces();
  }
  return false;
}

// flip true clears kDtssBlitPresent and false sets it. Nothing else changes here.
void DtssManager::SetFlipscreen(bool flip) {
  if (flip)
    flags_ &= ~kDtssBlitPresent;
  else
    flags_ |= kDtssBlitPresent;
}

void DtssManager::GetWindowSize(int32_t* width, int32_t* height) const {
  if (width) *width = width_;
  if (height) *height = height_;
}

// Skips modes lacking width, height or pixel format. The first exact match of width, height and
// bit count stops the enumeration.
HRESULT DtssManager::_EnumModeCallback(LPDDSURFACEDESC2 desc, LPVOID context) {
  ModeContext* c = static_cast<ModeContext*>(context);
  if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) !=
      (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT))
    return DDENUMRET_OK;
  if (static_cast<int32_t>(desc->dwWidth) == c->width && static_cast<int32_t>(desc->dwHeight) == c->height &&
      desc->ddpfPixelFormat.dwRGBBitCount == c->depth) {
    c->found = true;
    return DDENUMRET_CANCEL;
  }
  return DDENUMRET_OK;
}

// Checks against modes at the current depth_. For example, 800 x 600 passes at depth 32 only if an
// 800 x 600 x 32 mode is listed.
bool DtssManager::CheckFullscreenSize(int32_t width, int32_t height) {
  if (!ddraw_) return false;
  ModeContext c{width, height, depth_, false};
  return SUCCEEDED(ddraw_->EnumDisplayModes(0, nullptr, &c, _EnumModeCallback)) && c.found;
}

// WM_MOVE and unlisted messages return true. WM_PAINT, WM_ERASEBKGND and the hidden-cursor case
// return false, and the last two also set *result to 1.
bool DtssManager::OnMessage(LRESULT* result, DWindow*, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_MOVE: {
      POINT origin{0, 0};
      ClientToScreen(hwnd_, &origin);
      // Only the origin moves. Width and height in present_ stay as _CreateDisplaySurfaces set
      // them.
      present_.x = origin.x;
      present_.y = origin.y;
      return true;
    }
    case WM_PAINT:
      // Validating first stops Windows from sending WM_PAINT again for this region. The whole
      // frame is then rendered and presented.
      ValidateRect(hwnd_, nullptr);
      if (hwnd_) {
        Render();
        Present();
      }
      return false;
    case WM_ERASEBKGND:
      *result = 1;
      return false;
    case WM_SETCURSOR:
      // The cursor is hidden only in full screen with no GDI use. In window mode, or while GDI is
      // on, the message returns true.
      if (fullscreen_ && gdi_count_ <= 0) {
        SetCursor(nullptr);
        *result = 1;
        return false;
      }
      return true;
    default:
      return true;
  }
}

// A wipe's or image's Release may take it out of its list by itself. The DRef keeps the object
// alive across that call, and the front is erased only if it is still the same object, so each
// pass shortens the list. Clearing hwnd_ and window_ at the end lets Create run again.
void DtssManager::Destroy() {
  if (!hwnd_) return;
  while (!wipes_.IsEmpty()) {
    DRef<DtssWipe> wipe = wipes_.Front();  // holds the wipe while it leaves the list
    wipe->Release();
    if (!wipes_.IsEmpty() && wipes_.Front().Get() == wipe.Get()) wipes_.Erase(wipes_.Begin());
  }
  while (!images_.IsEmpty()) {
    DRef<DtssImage> image = images_.Front();  // holds the image while it leaves the list
    image->Release();
    if (!images_.IsEmpty() && images_.Front().Get() == image.Get()) images_.Erase(images_.Begin());
  }
  level_count_ = 0;
  levels_.Release();
  if (GetOwner()) Detach();
  _ReleaseD3D();
  images_.Clear();
  wipes_.Clear();
  hwnd_ = nullptr;
  window_ = DWindow();
  D3DXUninitialize();
}
