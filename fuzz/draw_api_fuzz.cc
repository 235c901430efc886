// Fuzz target of the Draw exports: byte-driven sequences of makes, copies, duplicates, drops,
// attributes, blits (plain, mirrored, stretched, rotated, wiped), level layers (filled, shared,
// separated, converted), pixels, lines and sprite-list frames on a small screen, with extreme
// rectangles, levels and flags and NaN or infinite floats.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "api/draw/draw_api.h"
#include "api/ov_api.h"
#include "base/dapplication.h"
#include "base/dwindow.h"
#include "imaging/dimg_tables.h"

namespace {

// Holds the application and window that the draw screen is initialised from. ok is set only when
// startup, window creation, screen Init and the resize to 64 by 48 all succeed.
struct World {
  DApplication app;
  DWindow window;
  bool ok = false;
};

// Builds the World once, on the first call, through a static initialiser; each failure returns the
// world with ok still false, so every later input returns at once. setenv with overwrite 0 keeps a
// backend already set in the environment.
World& TheWorld() {
  static World* w = [] {
    setenv("ORVANE_BACKEND", "headless", 0);
    World* world = new World;  // lives for the process: the screen keeps pointers into it
    DimgInitMathTables();
    if (!world->app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr)) return world;
    DSetApplication(&world->app);
    if (!world->window.Create("", "fuzz", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 100, 100)) return world;
    world->ok = DrawScreen().Init(world->window) && DrawScreen().SetSize(64, 48, false);
    ovSetSpriteLevel(4);
    return world;
  }();
  return *w;
}

// Reads the input from p up to end. Past the end every read gives 0, so a short input still drives
// a full call with zero arguments.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Byte() { return p < end ? *p++ : 0; }
  // Reinterprets the byte as signed: 200 gives -56, and 127 stays 127.
  int32_t Small() { return int32_t(int8_t(Byte())); }  // -128 .. 127
  // Mostly small numbers, sometimes the edges of the int range.
  int32_t Int() {
    // The first byte picks the case and the edge cases read a second byte. For example, k = 8 then
    // 3 gives INT32_MAX - 3 = 2147483644; k = 2 (and six of every eight values) falls to Small.
    const uint8_t k = Byte();
    switch (k % 8) {
      case 0:
        return std::numeric_limits<int32_t>::max() - Byte();
      case 1:
        return std::numeric_limits<int32_t>::min() + Byte();
      default:
        return Small();
    }
  }
  // One in eight values each gives NaN, +infinity or -infinity. The rest give Small()/32, from
  // -4.0 up to 127/32 = 3.96875.
  float Float() {
    switch (Byte() % 8) {
      case 0:
        return std::numeric_limits<float>::quiet_NaN();
      case 1:
        return std::numeric_limits<float>::infinity();
      case 2:
        return -std::numeric_limits<float>::infinity();
      default:
        return float(Small()) / 32.0f;
    }
  }
};

// Number of handle slots; the a and b bytes pick a slot modulo this count.
constexpr int kSlots = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  if (!world.ok) return 0;
  Reader r{data, data + size};
  // Empty slots are nullptr, and every case checks for that before use. Slot 0 starts as the
  // screen's handle.
  ApiHandle* images[kSlots] = {};
  images[0] = ovGetScreen();
  DImage ramp;
  ramp.Create(5, 3, 0, DimgFormat::RGB888);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      std::memset(ramp.GetPixelPointer(int32_t(x), int32_t(y)), int(x * 60 + y), 3);
  // The wipe is made from the ramp before the loop, with the input's first byte choosing its flag
  // bit.
  ApiHandle* wipe = NewApiHandle(kScriptWipe, DRef<void>::Convert(DrawScreen().LoadWipe(ramp, r.Byte() & 1)));
  auto img = [&](uint8_t b) { return images[b % kSlots]; };
  // At most 64 steps, ending early when the input runs out. Each step reads op, a and b first. C++
  // leaves the order in which call arguments are evaluated unspecified, so which byte feeds which
  // parameter depends on the compiler.
  for (int step = 0; step < 64 && r.p < r.end; ++step) {
    const uint8_t op = r.Byte();
    const uint8_t a = r.Byte(), b = r.Byte();
    ApiHandle* dst = img(a);
    ApiHandle* src = img(b);
    // A reference into images, so the create and destroy cases update the slot itself.
    ApiHandle*& slot = images[a % kSlots];
    switch (op % 24) {
      case 0:
        // Creation only fills an empty slot, so no live handle is overwritten. Small() % 6 ranges
        // from -5 to 5 because Small can be negative.
        if (!slot) slot = ovCreateImage(r.Small(), r.Small(), r.Small() % 6, r.Byte());
        break;
      case 1:
        if (!slot && src) slot = ovCopyImage(src, r.Small() % 6, r.Byte());
        break;
      case 2:
        if (!slot && src) slot = ovDuplicateImage(src, r.Small() % 6, r.Byte());
        break;
      case 3:
        if (slot) ovDestroyImage(slot);
        // Cleared even when it was already empty, so later steps never see a destroyed handle.
        slot = nullptr;
        break;
      case 4:
        if (dst) ovSetImagePos(dst, r.Int(), r.Int());
        break;
      case 5:
        if (dst) ovSetImageRect(dst, r.Int(), r.Int(), r.Int(), r.Int());
        break;
      case 6:
        if (dst) ovSetImageLevel(dst, r.Small());
        break;
      case 7:
        if (dst) ovSetImageTrans(dst, r.Byte() & 1, r.Byte(), r.Byte(), r.Byte());
        if (dst) ovSetImageFastTrans(dst, r.Byte() & 1);
        break;
      case 8:
        if (dst) ovSetImageBlend(dst, r.Small());
        break;
      case 9:
        // src may be nullptr here.
        if (dst) ovConnectImage(dst, src);
        break;
      case 10:
        if (dst && src) ovBltImage(dst, r.Int(), r.Int(), r.Int(), r.Int(), src, r.Int(), r.Int(), r.Byte());
        break;
      case 11:
        if (dst && src)
          ovBltImageMirror(dst, r.Int(), r.Int(), r.Int(), r.Int(), src, r.Int(), r.Int(), r.Byte());
        break;
      case 12:
        if (dst && src)
          ovBltImageStretch(dst, r.Int(), r.Int(), r.Int(), r.Int(), src, r.Int(), r.Int(), r.Int(), r.Int(),
                            r.Byte());
        break;
      case 13:
        if (dst && src)
          ovBltImageRotate(dst, r.Int(), r.Int(), src, r.Int(), r.Int(), r.Float() * 360, r.Float());
        break;
      case 14:
        if (dst && src && wipe)
          ovBltImageWipe(dst, r.Int(), r.Int(), r.Int(), r.Int(), src, r.Int(), r.Int(), wipe, r.Float(),
                         r.Small());
        break;
      case 15:
        if (dst && src && wipe)
          ovBltAlphaImageWipe(dst, r.Int(), r.Int(), r.Int(), r.Int(), src, r.Int(), r.Int(), wipe, r.Float(),
                              r.Small());
        break;
      case 16:
        if (dst && wipe)
          ovFillAlphaImageWipe(dst, r.Int(), r.Int(), r.Int(), r.Int(), r.Int(), r.Int(), wipe, r.Float(),
                               r.Small());
        break;
      case 17:
        if (dst && src) {
          if (r.Byte() & 1)
            ovConvAlphaImage(dst, r.Int(), r.Int(), r.Int(), r.Int(), src, r.Int(), r.Int());
          else
            ovConvTransAlphaImage(dst, r.Int(), r.Int(), r.Int(), r.Int(), src, r.Int(), r.Int());
        }
        break;
      case 18:
        if (dst) ovFillAlphaImage(dst, r.Int());
        if (dst) ovFillAlphaImageRect(dst, r.Int(), r.Int(), r.Int(), r.Int(), r.Int());
        break;
      case 19:
        if (dst && src) ovShareAlphaImage(dst, src);
        if (dst && (r.Byte() & 1)) ovSeparateAlphaImage(dst);
        break;
      case 20:
        if (dst) {
          ovFillImageRect(dst, r.Int(), r.Int(), r.Int(), r.Int(), r.Byte(), r.Byte(), r.Byte());
          ovPutImageColor(dst, r.Int(), r.Int(), r.Byte(), r.Byte(), r.Byte());
          (void)ovGetImageColor(dst, r.Int(), r.Int());
          ovDrawImageLine(dst, r.Int(), r.Int(), r.Int(), r.Int(), r.Byte(), r.Byte(), r.Byte());
        }
        break;
      case 21:
        // One bit chooses push or pop, so pops may come without a matching push.
        if (dst) (r.Byte() & 1) ? ovPushImageStatus(dst) : ovPopImageStatus(dst);
        break;
      case 22:
        if (dst) ovRegSpriteImage(dst, r.Small());
        if (src && (r.Byte() & 1)) ovUnregSpriteImage(src);
        ovSetSpriteUpdate(r.Int(), r.Int(), r.Int(), r.Int());
        break;
      // Op 23, the only value left after the 23 cases above.
      default:
        switch (r.Byte() % 4) {
          case 0:
            ovRenderSpriteScreen();
            break;
          case 1:
            ovPushSpriteImageStatus();
            ovPopSpriteImageStatus();
            break;
          case 2:
            ovSetSpriteImageDraw(r.Byte() & 1);
            ovUpdateSprite();
            ovRenderSprite();
            break;
          default:
            ovSetFlipMapping(r.Byte() & 1, r.Int(), r.Int(), r.Int(), r.Int(), r.Int(), r.Int(), r.Int(),
                             r.Int());
            ovFlipSprite(0);
            // The mapping is reset to all zeros after the flip, so the next step or input starts
            // without one.
            ovSetFlipMapping(0, 0, 0, 0, 0, 0, 0, 0, 0);
        }
    }
  }
  // Each slot is passed to ovDestroyImage, including empty ones and slot 0.
  for (ApiHandle*& h : images) ovDestroyImage(h);
  ovDestroyWipe(wipe);
  // One more render after all handles are dropped.
  ovRenderSpriteScreen();
  return 0;
}
