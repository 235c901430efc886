// The DirectDraw / Direct3D stand-in: objects, modes, surfaces (sizes, Lock, Blt, Flip, lost
// state, still drawing), the budget, the device's drawing and the presents into a window.
#include "platform/ddraw/ddraw.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/ddraw/d3dx.h"
#include "platform/ddraw/ddraw_test.h"
#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/user/user.h"

namespace {

// Window procedure for both test window classes. Every message goes to the default handler, so the
// windows act as plain popups with no behaviour of their own.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

class DDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes first so profiles, armed faults and counters from an earlier test do not carry
    // over. It also switches the call log off (see the log test below), so LogCalls must follow
    // it.
    orvane::dx::Reset();
    orvane::dx::LogCalls(true);     // tests read the device calls
    orvane::host::KeepTrace(true);  // and the host's presents
    // If creation fails, the ASSERT ends the test with dd_ still null, and TearDown then skips the
    // Release.
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd_), IID_IDirectDraw7, nullptr), DD_OK);
  }
  void TearDown() override {
    // Tests that release the object themselves set dd_ to nullptr, so it is not released a second
    // time here.
    if (dd_) dd_->Release();
    // These hold only if every surface made in the test was released; a leak in any test fails
    // here instead of in a later one.
    EXPECT_EQ(orvane::dx::LiveSurfaces(), 0);
    EXPECT_EQ(orvane::dx::VideoMemoryUsed(), 0u);
  }
  // Builds a surface description from caps, width and height, adding DDSD_PIXELFORMAT only when a
  // format is given. Returns the surface, or nullptr on failure. The HRESULT goes to hr when
  // asked, so size and budget failures can be checked without asserting.
  IDirectDrawSurface7* Make(DWORD caps, DWORD w, DWORD h, const DDPIXELFORMAT* pf = nullptr,
                            HRESULT* hr = nullptr) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (pf ? DDSD_PIXELFORMAT : 0);
    d.dwWidth = w;
    d.dwHeight = h;
    d.ddsCaps.dwCaps = caps;
    if (pf) d.ddpfPixelFormat = *pf;
    IDirectDrawSurface7* s = nullptr;
    HRESULT r = dd_->CreateSurface(&d, &s, nullptr);
    if (hr) *hr = r;
    return s;
  }
  // 32-bit ARGB in DDPIXELFORMAT field order: size, flags, FourCC 0, 32 bits, then the red, green,
  // blue and alpha masks.
  static DDPIXELFORMAT Argb() {
    DDPIXELFORMAT p{
        sizeof(DDPIXELFORMAT), DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    return p;
  }
  IDirectDraw7* dd_ = nullptr;
};

// Enumeration callback: ctx is the vector handed to EnumDisplayModes, and each mode is appended as
// width x height x depth, e.g. "640x480x16". Returning DDENUMRET_OK keeps the enumeration going.
HRESULT CollectMode(LPDDSURFACEDESC2 d, LPVOID ctx) {
  static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(d->dwWidth) + "x" +
                                                         std::to_string(d->dwHeight) + "x" +
                                                         std::to_string(d->ddpfPixelFormat.dwRGBBitCount));
  return DDENUMRET_OK;
}

TEST_F(DDraw, ModesDesktopAndCreationFaults) {
  std::vector<std::string> modes;
  // Modes must arrive in this exact order: by size, 16-bit before 32-bit.
  ASSERT_EQ(dd_->EnumDisplayModes(0, nullptr, &modes, CollectMode), DD_OK);
  EXPECT_EQ(modes, (std::vector<std::string>{"640x480x16", "640x480x32", "800x600x16", "800x600x32",
                                             "1024x768x16", "1024x768x32"}));
  DEVMODEA dm{};
  dm.dmSize = sizeof dm;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
  EXPECT_EQ(dm.dmBitsPerPel, 32u);
  orvane::dx::DeviceProfile p;
  // The profile's desktop depth is what EnumDisplaySettingsA reports for the current settings: 32
  // before this, 16 after.
  p.desktop_depth = 16;
  orvane::dx::SetProfile(p);
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm));
  EXPECT_EQ(dm.dmBitsPerPel, 16u);
  orvane::dx::FailCall("DirectDrawCreateEx");
  // other starts as a non-null junk pointer, so the check below proves the failing create wrote
  // nullptr rather than leaving the pointer untouched.
  IDirectDraw7* other = reinterpret_cast<IDirectDraw7*>(1);
  EXPECT_NE(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&other), IID_IDirectDraw7, nullptr), DD_OK);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(D3DXInitialize(), S_OK);
  DDPIXELFORMAT pf{};
  // The create with the Direct3D interface id is expected to fail as well.
  EXPECT_NE(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&other), IID_IDirect3D7, nullptr), DD_OK);
  (void)pf;
}

TEST_F(DDraw, SurfaceSizesAndTheTextureBudget) {
  DDPIXELFORMAT argb = Argb();
  struct Case {
    DWORD w, h;
    bool ok;
  } cases[] = {{0, 4, false}, {4, 0, false}, {1, 1, true}, {40000, 2, false}, {16384, 16385, false}};
  for (const Case& c : cases) {
    HRESULT hr;
    IDirectDrawSurface7* s = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, c.w, c.h, &argb, &hr);
    EXPECT_EQ(s != nullptr, c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(SUCCEEDED(hr), c.ok);
    if (s) s->Release();
  }
  orvane::dx::DeviceProfile p;
  // The budget fits exactly two 64x64 ARGB textures: 64*64*4 = 16384 bytes each, 32768 together. A
  // third texture, even 1x1, fails with DDERR_OUTOFVIDEOMEMORY.
  p.vram_budget = 64 * 64 * 4 * 2;
  p.pow2 = true;
  orvane::dx::SetProfile(p);
  HRESULT hr;
  IDirectDrawSurface7* a = Make(DDSCAPS_TEXTURE, 64, 64, &argb);
  IDirectDrawSurface7* b = Make(DDSCAPS_TEXTURE, 64, 64, &argb);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Make(DDSCAPS_TEXTURE, 1, 1, &argb, &hr), nullptr);
  EXPECT_EQ(hr, DDERR_OUTOFVIDEOMEMORY);
  // Releasing a returns its 16384 bytes, so the 3x4 texture fails only because pow2 demands
  // power-of-two sides, and the 4x4 one fits.
  a->Release();
  EXPECT_EQ(Make(DDSCAPS_TEXTURE, 3, 4, &argb, &hr), nullptr);  // not a power of two
  IDirectDrawSurface7* c = Make(DDSCAPS_TEXTURE, 4, 4, &argb);
  ASSERT_NE(c, nullptr);
  c->Release();
  b->Release();
}

TEST_F(DDraw, LockFillCopyAndOverlappingCopy) {
  DDPIXELFORMAT argb = Argb();
  IDirectDrawSurface7* s = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4, 3, &argb);
  ASSERT_NE(s, nullptr);
  DDBLTFX fx{sizeof(DDBLTFX), 0x11223344};
  RECT r{1, 0, 4, 3};
  // Fills columns 1..3 of all three rows and leaves column 0 at its initial zero.
  ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  RECT outside{2, 0, 5, 1};
  // The rectangle reaches x = 5 on a 4-wide surface, so it is refused as DDERR_INVALIDRECT.
  EXPECT_EQ(s->Blt(&outside, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // Reads the 32-bit pixel at (x, y), stepping rows by lPitch, which may be wider than width*4. It
  // is valid only while the surface is locked, because lpSurface comes from that Lock.
  auto px = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + d.lPitch * y + x * 4, 4);
    return v;
  };
  EXPECT_EQ(px(0, 0), 0u);
  EXPECT_EQ(px(1, 0), 0x11223344u);
  uint32_t first = 0xAABBCCDD;
  // Pixel (0,0) is written directly through the lock, so the overlapping copy below has a distinct
  // value to carry.
  std::memcpy(d.lpSurface, &first, 4);
  ASSERT_EQ(s->Unlock(nullptr), DD_OK);
  // A second Unlock without a matching Lock reports DDERR_NOTLOCKED.
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
  // Column 0 copied onto columns 1..3 one at a time from the left reads the original pixels.
  RECT src{0, 0, 3, 3}, dst{1, 0, 4, 3};
  // Source and destination overlap, shifted right by one. A correct copy gives (1,0) = old (0,0) =
  // 0xAABBCCDD and (2,0) = old (1,0) = 0x11223344. A naive left-to-right copy would spread
  // 0xAABBCCDD across the whole row.
  ASSERT_EQ(s->Blt(&dst, s, &src, DDBLT_WAIT, nullptr), DD_OK);
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(px(1, 0), 0xAABBCCDDu);
  EXPECT_EQ(px(2, 0), 0x11223344u);
  s->Unlock(nullptr);
  RECT small{0, 0, 2, 2};
  // A 2x2 source into a 3x3 destination would need stretching, so the copy is rejected as
  // DDERR_UNSUPPORTED.
  EXPECT_EQ(s->Blt(&dst, s, &small, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);  // no stretching
  s->Release();
}

// A whole-surface copy shares the bytes; whichever side is written next gets its own copy, and
// the other keeps what it had.
TEST_F(DDraw, WholeSurfaceCopiesShareBytesUntilEitherSideIsWritten) {
  DDPIXELFORMAT argb = Argb();
  // The four ways of writing to a surface; each one must break the sharing.
  enum Writer { kFill, kLock, kCopyInto, kDeviceContext };
  struct Case {
    const char* name;
    Writer how;
    bool write_copy;  // write to the copy (else to the original)
  } cases[] = {
      {"fill the original", kFill, false},           {"fill the copy", kFill, true},
      {"lock the original", kLock, false},           {"lock the copy", kLock, true},
      {"copy into the original", kCopyInto, false},  {"copy into the copy", kCopyInto, true},
      {"DC of the original", kDeviceContext, false}, {"DC of the copy", kDeviceContext, true},
  };
  auto fill = [](IDirectDrawSurface7* s, uint32_t colour, RECT r) {
    DDBLTFX fx{sizeof(DDBLTFX), colour};
    return s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  };
  // Returns 0xDEADBEEF when Lock fails, so a failed lock shows up as a mismatch instead of reading
  // nothing.
  auto pixel = [](IDirectDrawSurface7* s, int x, int y) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    uint32_t v = 0xDEADBEEF;
    if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return v;
    std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + d.lPitch * y + x * 4, 4);
    s->Unlock(nullptr);
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirectDrawSurface7* original = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 4, &argb);
    // The copy is a system-memory texture. Its caps differ from the original's, yet the
    // whole-surface copy below still shares the original's bytes.
    IDirectDrawSurface7* copy = Make(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 8, 4, &argb);
    // other serves only as the source for the kCopyInto case, and it is filled with 0x33333333 so
    // any stray read from it would show.
    IDirectDrawSurface7* other = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 4, &argb);
    ASSERT_TRUE(original && copy && other);
    ASSERT_EQ(fill(original, 0x11111111, RECT{0, 0, 8, 4}), DD_OK);
    ASSERT_EQ(fill(other, 0x33333333, RECT{0, 0, 8, 4}), DD_OK);
    // Pixel memory with three surfaces each holding an 8x4 ARGB buffer.
    const uint64_t three = orvane::dx::PixelMemory();
    ASSERT_EQ(copy->Blt(nullptr, original, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // After the whole copy, the total drops by one 8*4*4 = 128-byte buffer.
    EXPECT_EQ(orvane::dx::PixelMemory(), three - 8 * 4 * 4);  // the copy holds no bytes of its own
    IDirectDrawSurface7* written = c.write_copy ? copy : original;
    IDirectDrawSurface7* kept = c.write_copy ? original : copy;
    switch (c.how) {
      case kFill:
        ASSERT_EQ(fill(written, 0x22222222, RECT{2, 1, 3, 2}), DD_OK);
        break;
      case kLock: {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(written->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        uint32_t v = 0x22222222;
        // lPitch + 8 is row 1, byte 8, which is pixel (2,1) at 4 bytes per pixel: the same pixel
        // the other cases write.
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + d.lPitch + 8, &v, 4);
        written->Unlock(nullptr);
        break;
      }
      case kCopyInto: {
        RECT one{2, 1, 3, 2};
        // other's pixel (2,1) is painted first, so copying that one pixel carries 0x22222222 into
        // the written side.
        ASSERT_EQ(fill(other, 0x22222222, one), DD_OK);
        ASSERT_EQ(written->Blt(&one, other, &one, DDBLT_WAIT, nullptr), DD_OK);
        break;
      }
      case kDeviceContext: {
        HDC dc = nullptr;
        ASSERT_EQ(written->GetDC(&dc), DD_OK);
        // WHITENESS paints pixel (2,1) through the DC. The check below masks to the low 24 bits,
        // since this path's alpha byte is not compared.
        EXPECT_TRUE(PatBlt(dc, 2, 1, 1, 1, WHITENESS));
        written->ReleaseDC(dc);
        break;
      }
    }
    // The written side shows the new pixel; the kept side still has the shared 0x11111111.
    EXPECT_EQ(pixel(written, 2, 1) & 0xFFFFFF, c.how == kDeviceContext ? 0xFFFFFFu : 0x222222u);
    EXPECT_EQ(pixel(kept, 2, 1), 0x11111111u);
    // Pixel (3,1) on the written side still holds 0x11111111, so the private buffer started as a
    // full copy of the shared picture, not as zeros.
    EXPECT_EQ(pixel(written, 3, 1), 0x11111111u);
    // Once split, each side owns a buffer again, so the total is back to three buffers.
    EXPECT_EQ(orvane::dx::PixelMemory(), three);
    for (IDirectDrawSurface7* s : {original, copy, other}) s->Release();
  }
  // A locked destination keeps its bytes (the caller's pointer stays valid): the copy is real.
  IDirectDrawSurface7* a = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 4, &argb);
  IDirectDrawSurface7* b = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 4, &argb);
  ASSERT_EQ(fill(a, 0x44444444, RECT{0, 0, 8, 4}), DD_OK);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(b->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  ASSERT_EQ(b->Blt(nullptr, a, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  uint32_t v;
  // The pointer taken before the Blt sees the copied 0x44444444, so the locked destination was
  // written in place and not given shared bytes.
  std::memcpy(&v, d.lpSurface, 4);
  EXPECT_EQ(v, 0x44444444u);
  b->Unlock(nullptr);
  a->Release();
  b->Release();
  // Large surfaces reuse freed buffers: a new one still starts as zeros, and a copy made for a
  // write still holds the shared picture.
  for (int round = 0; round < 3; ++round) {
    // Each surface is 256*128*4 = 131072 bytes, large enough to go through the freed-buffer reuse.
    IDirectDrawSurface7* big = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 256, 128, &argb);
    IDirectDrawSurface7* tex = Make(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 256, 128, &argb);
    ASSERT_TRUE(big && tex);
    // Checked every round, including rounds whose buffers may be ones freed in the round before.
    EXPECT_EQ(pixel(big, 255, 127), 0u);
    EXPECT_EQ(pixel(tex, 0, 0), 0u);
    // The fill colour changes each round, so leftover content from an earlier round could not pass
    // the checks.
    ASSERT_EQ(fill(big, 0x55000000u + static_cast<uint32_t>(round), RECT{0, 0, 256, 128}), DD_OK);
    ASSERT_EQ(tex->Blt(nullptr, big, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Writing one pixel of big makes it take its own copy. The rest of big keeps the fill, and tex
    // keeps the round's colour even at (0,0).
    ASSERT_EQ(fill(big, 0x66666666, RECT{0, 0, 1, 1}), DD_OK);
    EXPECT_EQ(pixel(big, 0, 0), 0x66666666u);
    EXPECT_EQ(pixel(big, 255, 127), 0x55000000u + static_cast<uint32_t>(round));
    EXPECT_EQ(pixel(tex, 0, 0), 0x55000000u + static_cast<uint32_t>(round));
    big->Release();
    tex->Release();
  }
}

// The process's resident bytes.
uint64_t ResidentBytes() {
  // /proc/self/statm gives sizes in pages, total first and resident second, so resident is scaled
  // by the page size. Returns 0 if the file is missing or unreadable.
  FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Freed pixel buffers are kept for reuse only up to four frames of the screen (here the 1024x768
// desktop's: the object has no window or mode yet): released images larger than that go back to
// the system at once (the process's resident memory returns to what it was), pictures of the
// screen's size or less are kept within the bound, and the pool is emptied when the DirectDraw
// object goes.
TEST_F(DDraw, FreedPixelBuffersAreBoundedAndGoBackToTheSystem) {
  DDPIXELFORMAT argb = Argb();
  DDSURFACEDESC2 mode{};
  mode.dwSize = sizeof mode;
  // No window or mode has been set yet, so this is the desktop's mode.
  ASSERT_EQ(dd_->GetDisplayMode(&mode), DD_OK);
  uint64_t bound = 0;
  orvane::dx::PooledPixelBytes(&bound);
  // Four frames at 4 bytes per pixel: for 1024x768 that is 4*1024*768*4 = 12582912 bytes.
  EXPECT_EQ(bound, uint64_t{4} * mode.dwWidth * mode.dwHeight * 4);
  const struct Case {
    const char* name;
    DWORD w, h;
    int count;
    bool kept;  // some are kept for reuse (else none is, and the pool stays empty)
  } cases[] = {
      {"four 4096x4096 images", 4096, 4096, 4, false},
      {"one picture above the bound", mode.dwWidth * 2, mode.dwHeight * 2 + 1, 1, false},
      {"six screen-size pictures", mode.dwWidth, mode.dwHeight, 6, true},
      {"ten quarter-screen pictures", mode.dwWidth / 2, mode.dwHeight / 2, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = ResidentBytes();
    std::vector<IDirectDrawSurface7*> made;
    for (int i = 0; i < c.count; ++i) {
      made.push_back(Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, c.w, c.h, &argb));
      ASSERT_NE(made.back(), nullptr);
    }
    // At least the made surfaces' bytes, with GE because other pixel memory may also be counted.
    EXPECT_GE(orvane::dx::PixelMemory(), static_cast<uint64_t>(c.count) * c.w * c.h * 4);
    for (IDirectDrawSurface7* s : made) s->Release();
    const uint64_t pooled = orvane::dx::PooledPixelBytes();
    EXPECT_LE(pooled, bound);
    EXPECT_EQ(pooled > 0, c.kept);
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer holds freed memory back in its quarantine
    if (!c.kept) {
      // Resident memory may rise at most 10% over its starting value, and this is checked only
      // where nothing was kept.
      EXPECT_LE(ResidentBytes(), before + before / 10);
    }
#else
    (void)before;
#endif
  }
  // Releasing the object must empty the pool and zero the bound.
  dd_->Release();
  dd_ = nullptr;
  EXPECT_EQ(orvane::dx::PooledPixelBytes(&bound), 0u);
  EXPECT_EQ(bound, 0u);
}

// The pool's bound follows the game's screen, not the desktop's: a 640x480 game on a 3840x2160
// desktop keeps frames of 640x480, whether it shows in a window (the bound follows the window's
// client area, also when resized) or sets a display mode; the desktop stands in only while no
// window or mode is known; a fixed cap holds a huge screen. Each case releases a 4096x4096 image
// (kept only where the bound allows it) and then five screen-size pictures, of which the pool keeps
// the most recent that fit.
TEST_F(DDraw, FreedPixelBufferBoundFollowsTheGamesScreenUnderACap) {
  // Each case creates its own object after setting the desktop size in the profile, so the
  // fixture's object goes first.
  dd_->Release();
  dd_ = nullptr;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "ddrawpool";
  RegisterClassExA(&wc);
  // The cap is 64 MiB = 67108864 bytes. frames(640, 480) is 4915200, while frames(3840, 2160) is
  // 132710400, which exceeds the cap, so the cap applies.
  constexpr uint64_t kCap = uint64_t{64} << 20;
  auto frames = [](uint64_t w, uint64_t h) { return 4 * w * h * 4; };
  enum How { kNothing, kClipper, kWindowMode, kMode, kResized, kModeRestored };
  const struct Case {
    const char* name;
    int desk_w, desk_h;
    How how;
    int w, h;        // the window's client size (for kMode the mode set; its window is 320x240)
    int w2, h2;      // the window resized to / the mode set before it is restored
    uint64_t bound;  // then expected
    int screen_w, screen_h;
  } cases[] = {
      {"nothing known: the 1024x768 desktop", 1024, 768, kNothing, 0, 0, 0, 0, frames(1024, 768), 1024, 768},
      {"nothing known: the 3840x2160 desktop, capped", 3840, 2160, kNothing, 0, 0, 0, 0, kCap, 3840, 2160},
      {"640x480 window named by the clipper", 3840, 2160, kClipper, 640, 480, 0, 0, frames(640, 480), 640,
       480},
      {"640x480 window of the window-mode level", 3840, 2160, kWindowMode, 640, 480, 0, 0, frames(640, 480),
       640, 480},
      {"640x480 mode set", 3840, 2160, kMode, 640, 480, 0, 0, frames(640, 480), 640, 480},
      {"3840x2160 mode set: capped", 3840, 2160, kMode, 3840, 2160, 0, 0, kCap, 3840, 2160},
      {"640x480 window resized to 800x600", 3840, 2160, kResized, 640, 480, 800, 600, frames(800, 600), 800,
       600},
      {"800x600 window after a 640x480 mode", 3840, 2160, kModeRestored, 800, 600, 640, 480, frames(800, 600),
       800, 600},
  };
  // 32-bit with no alpha mask, used for every surface in this test.
  DDPIXELFORMAT x888{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::dx::DeviceProfile p;
    p.desktop_width = c.desk_w;
    p.desktop_height = c.desk_h;
    orvane::dx::SetProfile(p);
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd_), IID_IDirectDraw7, nullptr), DD_OK);
    // kNothing makes no window. For kMode the window is 320x240, so a 640x480 bound can only have
    // come from the mode.
    HWND hwnd = c.how == kNothing
                    ? nullptr
                    : CreateWindowExA(0, "ddrawpool", "t", WS_POPUP, 0, 0, c.how == kMode ? 320 : c.w,
                                      c.how == kMode ? 240 : c.h, nullptr, nullptr, nullptr, nullptr);
    IDirectDrawSurface7* primary = nullptr;
    IDirectDrawSurface7* back = nullptr;
    IDirectDrawClipper* clipper = nullptr;
    auto present = [&] {  // a window-mode frame: the back buffer onto the window's place on the primary
      POINT origin{0, 0};
      ClientToScreen(hwnd, &origin);
      RECT to{origin.x, origin.y, origin.x + 16, origin.y + 16}, from{0, 0, 16, 16};
      ASSERT_EQ(primary->Blt(&to, back, &from, DDBLT_WAIT, nullptr), DD_OK);
    };
    switch (c.how) {
      case kNothing:
        break;
      case kWindowMode:
        ASSERT_EQ(dd_->SetCooperativeLevel(hwnd, DDSCL_NORMAL), DD_OK);
        break;
      case kMode:
      case kModeRestored:
        ASSERT_EQ(dd_->SetCooperativeLevel(hwnd, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(dd_->SetDisplayMode(c.how == kMode ? c.w : c.w2, c.how == kMode ? c.h : c.h2, 32, 0, 0),
                  DD_OK);
        // kMode stops here. kModeRestored first confirms the bound followed the 640x480 mode, then
        // returns to the normal level, where the bound must follow the 800x600 window instead.
        if (c.how == kMode) break;
        {
          uint64_t mode_bound = 0;
          orvane::dx::PooledPixelBytes(&mode_bound);
          EXPECT_EQ(mode_bound, frames(c.w2, c.h2));
        }
        ASSERT_EQ(dd_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        break;
      case kClipper:
      case kResized: {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(dd_->CreateSurface(&d, &primary, nullptr), DD_OK);
        ASSERT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DD_OK);
        ASSERT_EQ(clipper->SetHWnd(0, hwnd), DD_OK);
        ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
        // The back buffer is only 16x16. present copies it to the window's client origin on the
        // primary.
        back = Make(DDSCAPS_OFFSCREENPLAIN, 16, 16, &x888);
        ASSERT_NE(back, nullptr);
        if (c.how == kResized) {
          // Presents on both sides of the resize; the bound expected afterwards is that of the new
          // 800x600 client area.
          present();
          ASSERT_TRUE(MoveWindow(hwnd, 0, 0, c.w2, c.h2, FALSE));
          present();
        }
        break;
      }
    }
    uint64_t bound = 0;
    orvane::dx::PooledPixelBytes(&bound);
    EXPECT_EQ(bound, c.bound);
    // Another object made and released while the game's lives (a mode query) leaves the bound.
    IDirectDraw7* query = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&query), IID_IDirectDraw7, nullptr),
              DD_OK);
    orvane::dx::PooledPixelBytes(&bound);
    EXPECT_EQ(bound, c.bound);
    query->Release();
    orvane::dx::PooledPixelBytes(&bound);
    EXPECT_EQ(bound, c.bound);

    // 4096*4096*4 = 67108864 bytes, exactly kCap, so it is kept only in the capped cases, where
    // the bound equals the cap.
    IDirectDrawSurface7* huge = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4096, 4096, &x888);
    ASSERT_NE(huge, nullptr);
    huge->Release();
    const uint64_t huge_bytes = uint64_t{4096} * 4096 * 4;
    EXPECT_EQ(orvane::dx::PooledPixelBytes(), huge_bytes <= bound ? huge_bytes : 0u);
    std::vector<IDirectDrawSurface7*> pictures;
    // Five screen-size pictures. The pool keeps min(4, bound/frame) of them. At 640x480 a frame is
    // 1228800 bytes, so four fit. At a capped 3840x2160 a frame is 33177600 bytes, so two fit, and
    // the huge image is no longer counted.
    for (int i = 0; i < 5; ++i) {
      pictures.push_back(Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, static_cast<DWORD>(c.screen_w),
                              static_cast<DWORD>(c.screen_h), &x888));
      ASSERT_NE(pictures.back(), nullptr);
    }
    for (IDirectDrawSurface7* s : pictures) s->Release();
    const uint64_t frame =
        uint64_t{4} * static_cast<uint64_t>(c.screen_w) * static_cast<uint64_t>(c.screen_h);
    EXPECT_EQ(orvane::dx::PooledPixelBytes(), std::min<uint64_t>(4, bound / frame) * frame);

    // Surfaces and the clipper are released before the object, and the pool must then be empty
    // with a zero bound.
    if (back) back->Release();
    if (primary) primary->Release();
    if (clipper) clipper->Release();
    dd_->Release();
    dd_ = nullptr;
    EXPECT_EQ(orvane::dx::PooledPixelBytes(&bound), 0u);
    EXPECT_EQ(bound, 0u);
    if (hwnd) DestroyWindow(hwnd);
  }
}

// The log is a test aid: off after Reset, so a real run keeps nothing; faults match their calls
// whether it is on or not.
TEST_F(DDraw, CallLogIsOffUnlessSwitchedOnAndFaultsWorkWithoutIt) {
  DDPIXELFORMAT argb = Argb();
  // Resetting here undoes SetUp's LogCalls, so nothing is logged until the log is switched on
  // again.
  orvane::dx::Reset();
  ASSERT_EQ(orvane::dx::TakeCallLog().size(), 0u);
  IDirectDrawSurface7* s = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4, 4, &argb);
  ASSERT_NE(s, nullptr);
  DDBLTFX fx{sizeof(DDBLTFX), 1};
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  EXPECT_TRUE(orvane::dx::TakeCallLog().empty());
  // The fault hits the next Blt only: it returns DDERR_GENERIC and the following Blt succeeds,
  // even though no log is kept.
  orvane::dx::FailCall("Blt #", 1);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_GENERIC);
  EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  EXPECT_TRUE(orvane::dx::TakeCallLog().empty());
  orvane::dx::LogCalls(true);
  EXPECT_EQ(s->GetBltStatus(DDGBS_ISBLTDONE), DD_OK);
  // A logged entry is the call name and its flags in hex.
  EXPECT_EQ(orvane::dx::TakeCallLog(), std::vector<std::string>{"GetBltStatus 0x2"});
  s->Release();
}

TEST_F(DDraw, DeviceContextsDrawIntoTheSurface) {
  DDPIXELFORMAT r565{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
  DDPIXELFORMAT a4444{
      sizeof(DDPIXELFORMAT), DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
  IDirectDrawSurface7* s = Make(DDSCAPS_OFFSCREENPLAIN, 5, 3, &r565);
  IDirectDrawSurface7* t = Make(DDSCAPS_OFFSCREENPLAIN, 5, 3, &a4444);
  ASSERT_TRUE(s && t);
  HDC dc = nullptr, again = nullptr;
  // The 565 format gets a DC; the 4444 format with alpha is refused one.
  EXPECT_EQ(t->GetDC(&dc), DDERR_CANTCREATEDC);
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  ASSERT_NE(dc, nullptr);
  // Only one DC per surface at a time, and a DC released twice fails the second time.
  EXPECT_EQ(s->GetDC(&again), DDERR_DCALREADYCREATED);
  // Paints x = 1..3 of row 1 white; in 565, white is 0xFFFF.
  EXPECT_TRUE(PatBlt(dc, 1, 1, 3, 1, WHITENESS));
  ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(s->ReleaseDC(dc), DDERR_INVALIDPARAMS);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  auto px = [&](int x, int y) {
    return reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(d.lpSurface) + d.lPitch * y)[x];
  };
  // Both ends of the painted span are white, while the pixels beside it and the row above remain
  // 0.
  EXPECT_EQ(px(1, 1), 0xFFFF);
  EXPECT_EQ(px(3, 1), 0xFFFF);
  EXPECT_EQ(px(0, 1), 0);
  EXPECT_EQ(px(4, 1), 0);
  EXPECT_EQ(px(1, 0), 0);
  s->Unlock(nullptr);
  t->Release();
  s->Release();
}

TEST_F(DDraw, LostSurfacesRestoreAndStillDrawing) {
  DDPIXELFORMAT argb = Argb();
  IDirectDrawSurface7* s = Make(DDSCAPS_OFFSCREENPLAIN, 2, 2, &argb);
  ASSERT_NE(s, nullptr);
  // Every surface becomes lost, and Lock fails until Restore succeeds.
  orvane::dx::LoseSurfaces();
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_SURFACELOST);
  // While restores are set to fail, Restore returns DDERR_WRONGMODE and the surface stays lost.
  orvane::dx::SetRestoreFails(true);
  EXPECT_EQ(s->Restore(), DDERR_WRONGMODE);
  orvane::dx::SetRestoreFails(false);
  EXPECT_EQ(s->Restore(), DD_OK);
  EXPECT_EQ(s->IsLost(), DD_OK);
  // The next two status queries report DDERR_WASSTILLDRAWING, and the third reports the blit done.
  orvane::dx::SetStillDrawing(2);
  EXPECT_EQ(s->GetBltStatus(DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(s->GetBltStatus(DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(s->GetBltStatus(DDGBS_ISBLTDONE), DD_OK);
  s->Release();
}

TEST_F(DDraw, FullscreenChainFlipsAndPresentsIntoTheWindow) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = "ddrawtest";
  RegisterClassExA(&wc);
  HWND hwnd =
      CreateWindowExA(0, "ddrawtest", "t", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  orvane::dx::CapturePresents(true);
  orvane::host::TakeTrace();
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  d.dwBackBufferCount = 1;
  IDirectDrawSurface7* primary = nullptr;
  // A flipping primary needs the exclusive level first, so this create fails with
  // DDERR_NOEXCLUSIVEMODE.
  EXPECT_EQ(dd_->CreateSurface(&d, &primary, nullptr), DDERR_NOEXCLUSIVEMODE);
  ASSERT_EQ(dd_->SetCooperativeLevel(hwnd, 0x813), DD_OK);
  ASSERT_EQ(dd_->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  // 641x480 is not among the listed modes.
  EXPECT_EQ(dd_->SetDisplayMode(641, 480, 16, 0, 0), DDERR_INVALIDMODE);
  ASSERT_EQ(dd_->CreateSurface(&d, &primary, nullptr), DD_OK);
  DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
  IDirectDrawSurface7* back = nullptr;
  ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
  DDBLTFX fx{sizeof(DDBLTFX), 0xFFDF};  // RGB565 with the lowest green bit clear
  ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  orvane::dx::Capture cap;
  ASSERT_TRUE(orvane::dx::TakeCapture(hwnd, &cap));
  ASSERT_EQ(cap.width, 640);
  // 0xFFDF has red 31, green 62 and blue 31. Scaled to 8 bits, green 62 gives 0xFB, so the window
  // shows 0xFFFBFF.
  EXPECT_EQ(cap.pixels[0], 0xFFFBFFu);
  // The bottom-right pixel of the 640x480 capture, at index 640*479 + 639.
  EXPECT_EQ(cap.pixels[640 * 479 + 639], 0xFFFBFFu);
  // After the flip the back buffer holds the frame before last (here: the never-drawn one).
  DDSURFACEDESC2 l{};
  l.dwSize = sizeof l;
  ASSERT_EQ(back->Lock(nullptr, &l, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(*static_cast<uint16_t*>(l.lpSurface), 0);
  back->Unlock(nullptr);
  // The host trace must hold a "fullscreen" entry with " 1 640x480". After leaving the exclusive
  // level, the last entry must contain " 0 ".
  std::vector<std::string> trace = orvane::host::TakeTrace();
  bool on = false;
  for (auto& t : trace)
    on = on || (t.rfind("fullscreen", 0) == 0 && t.find(" 1 640x480") != std::string::npos);
  EXPECT_TRUE(on);
  back->Release();
  primary->Release();
  dd_->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
  trace = orvane::host::TakeTrace();
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace.back().find(" 0 "), std::string::npos);
  DestroyWindow(hwnd);
}

TEST_F(DDraw, DeviceDrawsIntoItsTargetAndLogsCalls) {
  IDirect3D7* d3d = nullptr;
  // The Direct3D interface is obtained from the DirectDraw object rather than created separately.
  ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), S_OK);
  DDPIXELFORMAT x888{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
  IDirectDrawSurface7* target = Make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 4, 4, &x888);
  ASSERT_NE(target, nullptr);
  IDirect3DDevice7* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, target, &dev), DD_OK);
  // Discards earlier entries, so the log starts with the draw calls below.
  orvane::dx::TakeCallLog();
  // A pretransformed position with rhw, a colour, and two texture coordinate pairs.
  struct Vtx {
    float x, y, z, rhw;
    DWORD c;
    float u0, v0, u1, v1;
  } v[4] = {{0.5f, 0.5f, 0, 1, 0xFF102030, 0, 0, 0, 0},
            {2.5f, 0.5f, 0, 1, 0xFF102030, 0, 0, 0, 0},
            {0.5f, 2.5f, 0, 1, 0xFF102030, 0, 0, 0, 0},
            {2.5f, 2.5f, 0, 1, 0xFF102030, 0, 0, 0, 0}};
  WORD idx[9] = {0, 1, 2, 2, 1, 3, 0, 1, 7};  // the last triangle indexes past the vertices
  // Drawing outside BeginScene/EndScene fails with D3DERR_SCENE_NOT_IN_SCENE.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x244, v, 4, idx, 9, 0), D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(dev->BeginScene(), DD_OK);
  // The draw still succeeds despite index 7. Row 1 shows the quad's colour only at x = 1 and 2,
  // stored without its alpha byte as 0x102030.
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0x244, v, 4, idx, 9, 0), DD_OK);
  ASSERT_EQ(dev->EndScene(), DD_OK);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const uint32_t* row1 = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + d.lPitch);
  EXPECT_EQ(row1[0], 0u);
  EXPECT_EQ(row1[1], 0x102030u);
  EXPECT_EQ(row1[2], 0x102030u);
  EXPECT_EQ(row1[3], 0u);
  target->Unlock(nullptr);
  std::vector<std::string> log = orvane::dx::TakeCallLog();
  ASSERT_GE(log.size(), 4u);
  // The failed draw is logged too, with its vertex and index counts, ahead of BeginScene.
  EXPECT_EQ(log[0], "DrawIndexedPrimitive 4 9");
  EXPECT_EQ(log[1], "BeginScene");
  orvane::dx::DeviceProfile p;
  // Without hal in the profile, a HAL device cannot be created, while the RGB device above could
  // be.
  p.hal = false;
  orvane::dx::SetProfile(p);
  IDirect3DDevice7* hal = nullptr;
  EXPECT_NE(d3d->CreateDevice(IID_IDirect3DHALDevice, target, &hal), DD_OK);
  dev->Release();
  target->Release();
  d3d->Release();
}

}  // namespace
