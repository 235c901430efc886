// Direct3D 7 stand-in: the Direct3D object (device enumeration, device creation) and the device
// that keeps render and texture-stage states and draws through the software rasterizer.
#include <cstring>

#include "platform/ddraw/ddraw_internal.h"

namespace orvane::dx {
namespace {

// EnumDevices copies these names into writable buffers, because the callback takes non-const char
// pointers.
const char kRgbName[] = "RGB Emulation";
const char kHalName[] = "Direct3D HAL";

// Builds the caps of the software device (hal false) or the HAL device from the active profile.
// Both claim drawing of transformed, lit vertices; the HAL one adds hardware rasterization and
// video-memory textures, the software one system-memory textures. The texture size limits, the
// stage counts and the POW2 and SQUAREONLY bits all come from the profile, so changing the profile
// changes what the game is told.
D3DDEVICEDESC7 DeviceDesc(bool hal) {
  const DeviceProfile& p = Profile();
  D3DDEVICEDESC7 d{};
  d.dwDevCaps =
      D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
      (hal ? D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_TEXTUREVIDEOMEMORY : D3DDEVCAPS_TEXTURESYSTEMMEMORY);
  for (D3DPRIMCAPS* c : {&d.dpcLineCaps, &d.dpcTriCaps}) {
    c->dwSize = sizeof *c;
    c->dwMiscCaps = D3DPMISCCAPS_CULLNONE;
    c->dwShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    c->dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                       (p.pow2 ? D3DPTEXTURECAPS_POW2 : 0) | (p.square_only ? D3DPTEXTURECAPS_SQUAREONLY : 0);
    c->dwSrcBlendCaps = c->dwDestBlendCaps = 0x3FF;
    c->dwAlphaCmpCaps = 0xFF;
  }
  d.dwDeviceRenderBitDepth = 0x500;  // 16 and 32 bits
  d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
  d.dwMaxTextureWidth = d.dwMaxTextureHeight = p.max_texture_size;
  d.wMaxTextureBlendStages = static_cast<WORD>(p.max_textures);
  d.wMaxSimultaneousTextures = static_cast<WORD>(p.max_textures);
  d.deviceGUID = hal ? IID_IDirect3DHALDevice : IID_IDirect3DRGBDevice;
  return d;
}

// Maps a texture format of the profile to the pixel format it reports; a value outside the enum
// leaves the switch and gets the kNone format, whose flags are 0.
DDPIXELFORMAT TexturePixelFormat(TexFormat f) {
  switch (f) {
    case TexFormat::kA4R4G4B4:
      return PixelFormatOf(SurfFormat::kA4R4G4B4);
    case TexFormat::kA8R8G8B8:
      return PixelFormatOf(SurfFormat::kA8R8G8B8);
    case TexFormat::kX8R8G8B8:
      return PixelFormatOf(SurfFormat::kX8R8G8B8);
    case TexFormat::kR5G6B5:
      return PixelFormatOf(SurfFormat::kR5G6B5);
    case TexFormat::kX1R5G5B5:
      return PixelFormatOf(SurfFormat::kX1R5G5B5);
    case TexFormat::kYUY2:
      return PixelFormatOf(SurfFormat::kYUY2);
    case TexFormat::kUYVY:
      return PixelFormatOf(SurfFormat::kUYVY);
  }
  return PixelFormatOf(SurfFormat::kNone);
}

// Keeps render states and two texture stages in plain arrays. Only DrawIndexedPrimitive reads
// them, turning the few it honours into a raster::RasterState for each draw. The device holds a
// reference on its target and on each bound texture, and releases them in its destructor.
class Device final : public IDirect3DDevice7 {
 public:
  Device(bool hal, Surface* target) : hal_(hal), target_(target) {
    target_->AddRef();
    // Every render and stage state starts at 0; the defaults set below are the only ones that
    // differ.
    std::memset(rs_, 0, sizeof rs_);
    std::memset(tss_, 0, sizeof tss_);
    // Stage 0 modulates colour and alpha and stage 1 is disabled; both use point filtering and
    // read their own texture coordinate set.
    for (int s = 0; s < 2; ++s) {
      tss_[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      tss_[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      tss_[s][D3DTSS_MAGFILTER] = D3DTFG_POINT;
      tss_[s][D3DTSS_MINFILTER] = D3DTFN_POINT;
      tss_[s][D3DTSS_ADDRESS] = tss_[s][D3DTSS_ADDRESSU] = tss_[s][D3DTSS_ADDRESSV] = 1;
      tss_[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
    }
    rs_[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    rs_[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    rs_[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRENDERSTATE_CULLMODE] = 3;
  }
  ~Device() {
    for (Surface* t : tex_)
      if (t) t->Release();
    target_->Release();
  }
  // No interface can be obtained from the device; object is set to null for any id.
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
  HRESULT GetCaps(LPD3DDEVICEDESC7 desc) override {
    // Call logs the line and returns true when an armed fault matches it; the device methods then
    // fail with DDERR_GENERIC before they check their arguments.
    if (Call("GetCaps device")) return DDERR_GENERIC;
    if (!desc) return DDERR_INVALIDPARAMS;
    *desc = DeviceDesc(hal_);
    return D3D_OK();
  }
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, LPVOID context) override {
    if (Call("EnumTextureFormats")) return DDERR_GENERIC;
    if (!callback) return DDERR_INVALIDPARAMS;
    for (TexFormat f : Profile().texture_formats) {
      DDPIXELFORMAT pf = TexturePixelFormat(f);
      if (callback(&pf, context) == D3DENUMRET_CANCEL) break;
    }
    return D3D_OK();
  }
  HRESULT BeginScene() override {
    if (Call("BeginScene")) return DDERR_GENERIC;
    // Scenes do not nest. A scene cannot begin on a lost target, so nothing is drawn into a
    // surface marked lost.
    if (in_scene_) return D3DERR_SCENE_IN_SCENE;
    if (target_->lost_) return DDERR_SURFACELOST;
    in_scene_ = true;
    return D3D_OK();
  }
  HRESULT EndScene() override {
    if (Call("EndScene")) return DDERR_GENERIC;
    if (!in_scene_) return D3DERR_SCENE_NOT_IN_SCENE;
    in_scene_ = false;
    return D3D_OK();
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    if (CallF([&] { return "SetRenderState " + std::to_string(state) + " " + std::to_string(value); }))
      return DDERR_GENERIC;
    // The index is checked against D3DRENDERSTATE_COUNT; any value is stored, even for states that
    // no draw reads.
    if (state >= D3DRENDERSTATE_COUNT) return DDERR_INVALIDPARAMS;
    rs_[state] = value;
    return D3D_OK();
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, LPDWORD value) override {
    // GetRenderState is not logged, and no fault can fail it.
    if (state >= D3DRENDERSTATE_COUNT || !value) return DDERR_INVALIDPARAMS;
    *value = rs_[state];
    return D3D_OK();
  }
  // Transforms are accepted but not kept: the draw takes vertices that are already transformed, so
  // only the matrix pointer is checked.
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, LPD3DMATRIX matrix) override {
    if (CallF([&] { return "SetTransform " + std::to_string(state); })) return DDERR_GENERIC;
    return matrix ? D3D_OK() : DDERR_INVALIDPARAMS;
  }
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override {
    Surface* t = AsSurface(texture);
    if (CallF(
            [&] { return "SetTexture " + std::to_string(stage) + " " + (t ? t->Name() : std::string("0")); }))
      return DDERR_GENERIC;
    // A stage of 2 or more is refused after the call has been logged.
    if (stage >= 2) return DDERR_INVALIDPARAMS;
    // The new texture gains its reference before the old one is released, so binding the same
    // texture again never lets its count reach 0 in between.
    if (t) t->AddRef();
    if (tex_[stage]) tex_[stage]->Release();
    tex_[stage] = t;
    return D3D_OK();
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override {
    if (CallF([&] {
          return "SetTextureStageState " + std::to_string(stage) + " " + std::to_string(state) + " " +
                 std::to_string(value);
        }))
      return DDERR_GENERIC;
    if (stage >= 2 || state >= D3DTSS_COUNT) return DDERR_INVALIDPARAMS;
    tss_[stage][state] = value;
    return D3D_OK();
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD vertex_count,
                               WORD* indices, DWORD index_count, DWORD) override {
    if (CallF([&] {
          return "DrawIndexedPrimitive " + std::to_string(vertex_count) + " " + std::to_string(index_count);
        }))
      return DDERR_GENERIC;
    // Only triangle lists are drawn, with vertices of position plus RHW, diffuse colour and two
    // texture coordinate sets, which are read as raster::RasterVertex records.
    if (type != D3DPT_TRIANGLELIST) return D3DERR_INVALIDPRIMITIVETYPE;
    if (fvf != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2)) return D3DERR_INVALIDVERTEXTYPE;
    if (!in_scene_) return D3DERR_SCENE_NOT_IN_SCENE;
    // A null vertex or index array is accepted only with a count of 0.
    if ((!vertices && vertex_count) || (!indices && index_count)) return DDERR_INVALIDPARAMS;
    if (target_->lost_) return DDERR_SURFACELOST;
    raster::RasterState s{};
    for (int i = 0; i < 2; ++i) {
      // A stage counts as enabled by its colour operation alone; linear filtering follows the
      // magnification filter only; an unbound or lost texture leaves the stage's view empty.
      s.stage_enabled[i] = tss_[i][D3DTSS_COLOROP] != D3DTOP_DISABLE;
      s.linear[i] = tss_[i][D3DTSS_MAGFILTER] == D3DTFG_LINEAR;
      if (tex_[i] && !tex_[i]->lost_) s.tex[i] = tex_[i]->View();
    }
    s.blend = rs_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    s.src_blend = rs_[D3DRENDERSTATE_SRCBLEND];
    s.dst_blend = rs_[D3DRENDERSTATE_DESTBLEND];
    // The alpha test is honoured only with D3DCMP_GREATER; with any other function it stays off
    // even when enabled. The reference keeps its low 8 bits.
    s.alpha_test =
        rs_[D3DRENDERSTATE_ALPHATESTENABLE] != 0 && rs_[D3DRENDERSTATE_ALPHAFUNC] == D3DCMP_GREATER;
    s.alpha_ref = static_cast<int32_t>(rs_[D3DRENDERSTATE_ALPHAREF] & 255);
    const raster::RasterTarget target = target_->Target();
    // Target gives null bits when the surface has no memory or Writable yields none; that is
    // reported as out of memory.
    if (!target.bits) return DDERR_OUTOFMEMORY;
    raster::DrawTriangles(target, s, static_cast<const raster::RasterVertex*>(vertices), vertex_count,
                          indices, index_count);
    return D3D_OK();
  }

 private:
  static HRESULT D3D_OK() { return DD_OK; }
  // The count starts at 1, the reference CreateDevice hands to its caller.
  std::atomic<ULONG> refs_{1};
  bool hal_;
  bool in_scene_ = false;
  Surface* target_;
  Surface* tex_[2] = {nullptr, nullptr};
  // Indexed directly by the state enums; the Set methods check the index against the COUNT values
  // first.
  DWORD rs_[D3DRENDERSTATE_COUNT];
  DWORD tss_[2][D3DTSS_COUNT];
};

// Holds a reference on its DirectDraw object for its whole life. QueryInterface goes to that
// object, so asking it for IDirect3D7 gives a new Direct3D object.
class Direct3D final : public IDirect3D7 {
 public:
  explicit Direct3D(DirectDraw* dd) : dd_(dd) { dd_->AddRef(); }
  ~Direct3D() { dd_->Release(); }
  HRESULT QueryInterface(REFIID riid, void** object) override { return dd_->QueryInterface(riid, object); }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  // The software device is always listed first; the HAL one follows only when the profile has it,
  // and a cancel after the first call skips it.
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, LPVOID context) override {
    if (Call("EnumDevices")) return DDERR_GENERIC;
    if (!callback) return DDERR_INVALIDPARAMS;
    char rgb[sizeof kRgbName], hal[sizeof kHalName];
    std::memcpy(rgb, kRgbName, sizeof rgb);
    std::memcpy(hal, kHalName, sizeof hal);
    D3DDEVICEDESC7 d = DeviceDesc(false);
    if (callback(rgb, rgb, &d, context) == D3DENUMRET_CANCEL) return DD_OK;
    if (Profile().hal) {
      d = DeviceDesc(true);
      callback(hal, hal, &d, context);
    }
    return DD_OK;
  }
  HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface7* target, IDirect3DDevice7** out) override {
    // Any id but the HAL one is logged as an RGB request and is then refused unless it is the RGB
    // id.
    bool hal = device == IID_IDirect3DHALDevice;
    if (Call(hal ? "CreateDevice HAL" : "CreateDevice RGB")) return DDERR_GENERIC;
    if (!out || !target) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!hal && device != IID_IDirect3DRGBDevice) return DDERR_INVALIDPARAMS;
    if (hal && !Profile().hal) return DDERR_UNSUPPORTED;
    Surface* t = AsSurface(target);
    // The target must be a 3D-device surface with memory, so a window-mode primary is refused, and
    // it must be 32-bit XRGB or 565.
    if (!(t->caps_ & DDSCAPS_3DDEVICE) || t->mem_.empty()) return DDERR_INVALIDCAPS;
    raster::PixelKind k = RasterKind(t->format_);
    if (k != raster::PixelKind::kX8R8G8B8 && k != raster::PixelKind::kR5G6B5) return DDERR_INVALIDPIXELFORMAT;
    *out = new Device(hal, t);
    return DD_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  DirectDraw* dd_;
};

}  // namespace

// The object comes with the one reference its constructor sets, owned by the caller.
IDirect3D7* NewDirect3D(DirectDraw* dd) {
  return new Direct3D(dd);
}

}  // namespace orvane::dx
