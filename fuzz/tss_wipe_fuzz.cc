// Fuzz target of the TSS sprites and wipes: random sequences of sprite and wipe operations
// (images, sprites, parents with attempted cycles, odd sizes and levels, rotations with any
// floats, free corners, wipes attached, detached and released, lost surfaces, frames) on the
// headless host, over a device profile chosen by the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/dwindow.h"
#include "display/tss/dtss_image.h"
#include "display/tss/dtss_manager.h"
#include "display/tss/dtss_sprite.h"
#include "display/tss/dtss_wipe.h"
#include "fuzz/fuzz_reader.h"
#include "imaging/dimage.h"
#include "platform/ddraw/ddraw_test.h"
#include "platform/user/user.h"
namespace {

using fuzz_support::Reader;

// Every message goes to the default window procedure; the fuzz target needs a window handle, not
// any handling of its own.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

HWND Window() {
  // The lambda runs once per process, so every input reuses one window. setenv with overwrite 0
  // picks the headless backend only when ORVANE_BACKEND is not already set, and it must run before
  // the class and window are made.
  static HWND hwnd = [] {
    setenv("ORVANE_BACKEND", "headless", 0);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "tsswipefuzz";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, "tsswipefuzz", "f", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr,
                           nullptr, nullptr);
  }();
  return hwnd;
}

// A source picture of w x h whose pixels come from the input.
void Source(Reader& r, DImage* img, uint32_t w, uint32_t h) {
  // A zero width or height leaves the image uncreated and returns it empty. Case 5 can pass sizes
  // of 0 (r.U8() % 70), so wipes loaded from empty images are also tried.
  if (w == 0 || h == 0) return;
  if (!img->Create(w, h, 0, DimgFormat::BGRA8888)) return;
  // Only one seed is read from the input per image. The pixels are hashed from it, so a 40 x 40
  // picture costs four input bytes instead of 6400.
  const uint32_t seed = r.Get<uint32_t>();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The products wrap modulo 2^32. For example, x = 1, y = 0 and seed 0 give 2654435761.
      uint32_t v = (x * 2654435761u) ^ (y * 40503u) ^ seed;
      std::memcpy(img->GetPixelPointer(static_cast<int32_t>(x), static_cast<int32_t>(y)), &v, 4);
    }
}

int32_t Coord(Reader& r) {
  // The % keeps the sign of the int16, so coordinates fall in -699..699. For example, -32768 gives
  // -568.
  return static_cast<int32_t>(r.Get<int16_t>()) % 700;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  DWindow window(Window());
  // Each input starts from a reset device with call logging off, before the profile is changed and
  // the manager is created.
  orvane::dx::Reset();
  orvane::dx::LogCalls(false);
  // The profile byte is used as bit fields: bit 0 picks 1 or 2 textures, bit 1 pow2, bit 2
  // square_only, bit 3 limits the formats to two. The top four bits (0..15) go to Create. For
  // example, 0x35 gives 1 texture, square_only and 3.
  const uint8_t profile = r.U8();
  orvane::dx::DeviceProfile p = orvane::dx::Profile();
  p.max_textures = (profile & 1) ? 1 : 2;
  p.pow2 = (profile & 2) != 0;
  p.square_only = (profile & 4) != 0;
  if (profile & 8) p.texture_formats = {orvane::dx::TexFormat::kA4R4G4B4, orvane::dx::TexFormat::kR5G6B5};
  orvane::dx::SetProfile(p);
  DtssManager manager;
  // Some profiles make Create fail; such an input simply ends.
  if (!manager.Create(window, (profile >> 4) & 0x1F)) return 0;
  // The pools have fixed sizes of 4 images, 6 sprites and 3 wipes. Assigning to a slot drops the
  // reference it held before, and the vectors are destroyed after manager.Destroy() but before the
  // manager object itself.
  std::vector<DRef<DtssImage>> images(4);
  std::vector<DRef<DtssSprite>> sprites(6);
  std::vector<DRef<DtssWipe>> wipes(3);
  // The loop stops after 200 steps or once the reader has no bytes left.
  for (int step = 0; step < 200 && r.n > 0; ++step) {
    const uint8_t op = r.U8();
    // s and w are references into the pools, picked on every step even when the operation ignores
    // them, so assigning to them replaces that slot.
    DRef<DtssSprite>& s = sprites[r.U8() % sprites.size()];
    DRef<DtssWipe>& w = wipes[r.U8() % wipes.size()];
    switch (op % 18) {
      case 0: {
        DImage src;
        Source(r, &src, 1 + r.U8() % 40, 1 + r.U8() % 40);
        images[r.U8() % images.size()] = manager.CreateImage(src, 0, 0);
        break;
      }
      case 1: {
        DRef<DtssImage>& img = images[r.U8() % images.size()];
        // The image slot may be empty, in which case Get() passes null. The level is 0..299.
        s = manager.CreateSprite(img.Get(), r.Get<uint16_t>() % 300);
        if (s) s->SetDraw(true);
        break;
      }
      case 2:
        if (s) s->SetPos(Coord(r), Coord(r));
        break;
      case 3:
        if (s) s->SetSize(Coord(r), Coord(r));
        break;
      case 4:
        // Half the time the sprite is connected to any sprite slot, which may be itself, empty, or
        // a sprite that already has it as parent. Otherwise an empty reference detaches it.
        if (s) s->Connect(r.U8() & 1 ? sprites[r.U8() % sprites.size()] : DRef<DtssSprite>());
        break;
      case 5: {
        DImage src;
        Source(r, &src, r.U8() % 70, r.U8() % 70);
        w = manager.LoadWipe(src);
        break;
      }
      case 6:
        // The wipe is attached or detached with a mode of 0..2, and it may be one that was
        // released earlier.
        if (s) s->SetWipe(r.U8() & 1 ? w.Get() : nullptr, r.U8() % 3);
        break;
      case 7:
        if (w) w->SetLevel(r.Get<uint16_t>() % 300);
        break;
      case 8:
        // The wipe is released while sprites may still hold it.
        if (w) w->Release();
        break;
      case 9:
        if (s) {
          const uint8_t axis = r.U8() % 4;
          // The angle can be any float bit pattern, including NaN and infinities.
          const float deg = r.Get<float>();
          if (axis == 0) s->RotateX(deg);
          if (axis == 1) s->RotateY(deg);
          if (axis == 2) s->RotateZ(deg);
          if (axis == 3) s->ResetRotation();
        }
        break;
      case 10:
        if (s) s->SetPivot(r.Get<float>(), r.Get<float>());
        break;
      case 11:
        if (s) s->SetFreeCornerMode(r.U8() & 1);
        break;
      case 12:
        if (s) {
          // The corner index is 0..4.
          const int corner = r.U8() % 5;
          s->SetFreeCornerPos(corner, r.Get<float>(), r.Get<float>());
          s->SetFreeCornerMap(corner, Coord(r), Coord(r));
        }
        break;
      case 13:
        manager.Render();
        manager.Present();
        break;
      case 14:
        // This drops the slot's reference only; the sprite's parent and children are left as they
        // are.
        s.Release();
        break;
      case 15:
        if (s) s->SetMap(Coord(r), Coord(r), Coord(r), Coord(r));
        break;
      case 16:
        // Surfaces are lost between frames, so the next Render runs after the loss.
        orvane::dx::LoseSurfaces();
        break;
      case 17:
        if (s) {
          s->SetBlend(r.U8() % 9);
          s->SetColorRGBA(r.U8() % 4, r.Get<float>(), 1, 1, r.Get<float>());
          s->SetDraw(r.U8() & 1);
        }
        break;
    }
  }
  // A last frame is drawn with whatever the pools still hold, then the manager is destroyed while
  // those references are still alive.
  manager.Render();
  manager.Destroy();
  return 0;
}
