// Draw-unit drawing for scripts and plug-ins: blits (plain, mirrored, stretched, rotated, through a
// wipe), level layers, fills, pixels and lines; and the sprite list's levels, registration and
// frame steps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "api/builtin_installers.h"
#include "api/draw/draw_api.h"
#include "api/ov_api.h"
#include "imaging/blit/dimg_blit.h"
#include "imaging/blit/dimg_rotate.h"
#include "imaging/blit/dimg_smooth.h"
#include "shell/cframetimer.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"

namespace {

// ---- Workers (images present).

// The wipe threshold of a level: clamped to 0..1 in floating point first (NaN counts as 0), then
// the nearest of 0..32767.
uint32_t WipeThreshold(float level) {
  // Clamping happens in double before scaling, so NaN or out-of-range levels cannot overflow the
  // conversion. Under the default rounding mode 0.5 gives 16383.5, which rounds to the even 16384.
  // A level of 1.5 clamps to 1 and gives 32767.
  double l = std::isnan(level) ? 0.0 : std::clamp(static_cast<double>(level), 0.0, 1.0);
  return static_cast<uint32_t>(std::nearbyint(l * 32767.0));
}
// Only 1 selects the second direction; 0, 2, -1 and every other value give 0.
uint32_t WipeDirection(int32_t direction) {
  return direction == 1 ? 1u : 0u;
}

// The low two flag bits are inverted before Blt sees them and the higher bits are dropped: flags 0
// passes 3, flags 1 passes 2 and flags 3 passes 0. The destination is marked for update after the
// copy.
void BltW(DrawImage& d, int32_t dx, int32_t dy, int32_t w, int32_t h, DrawImage& s, int32_t sx, int32_t sy,
          int32_t flags) {
  d.Blt(dx, dy, w, h, s, sx, sy, 3u & ~static_cast<uint32_t>(flags));
  d.SetUpdate();
}
// Unlike BltW, the flags reach BltMirror unchanged, all 32 bits of them.
void MirrorW(DrawImage& d, int32_t dx, int32_t dy, int32_t w, int32_t h, DrawImage& s, int32_t sx, int32_t sy,
             int32_t flags) {
  d.BltMirror(dx, dy, w, h, s, sx, sy, static_cast<uint32_t>(flags));
  d.SetUpdate();
}

// Whether the two images draw into the same pixel storage (the same image, duplicates, the screen).
bool SharePixels(const DrawImage& a, const DrawImage& b) {
  // Any of three matches counts: the same record, the same DImage object, or two DImage objects
  // whose non-null bit pointers are equal. Two images without bits never match on the last test.
  return a.GetRecord() == b.GetRecord() || a.GetImage() == b.GetImage() ||
         (a.GetImage() && b.GetImage() && a.GetImage()->GetBits() &&
          a.GetImage()->GetBits() == b.GetImage()->GetBits());
}

void StretchW(DrawImage& d, int32_t dx, int32_t dy, int32_t dw, int32_t dh, DrawImage& s, int32_t sx,
              int32_t sy, int32_t sw, int32_t sh, int32_t flags) {
  // The update mark is set first, so a stretch refused by the checks below still marks the
  // destination.
  d.SetUpdate();
  DImage* dst = d.GetImage();
  const DImage* src = s.GetImage();
  // A missing image, an image of zero width or any non-positive size stops here. The uint32_t
  // casts below rely on every size being positive past this point.
  if (!dst || !src || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || !dst->GetWidth() || !src->GetWidth())
    return;
  std::unique_ptr<DImage> copy;
  // The copy lives in `copy` until the function returns, so `src` stays valid through the Unlock
  // below.
  if (SharePixels(d, s)) {
    copy = std::make_unique<DImage>(*src);  // read from a copy: the writes would change the source
    src = copy.get();
  }
  uint8_t* dtop = dst->GetTopLine();
  const uint8_t* stop = src->GetTopLine();
  // Flag bit 1 picks the smoothing stretch. Its variant follows the source format: RGB565 sources
  // use the RGB565 routine and every other format goes to the ARGB1555 one. Without the bit, the
  // plain 16-bit stretch runs for any format.
  if (flags & 1) {
    if (src->GetFormat() == DimgFormat::RGB565)
      DimgStretchSmoothRGB565(dtop, *dst, dx, dy, uint32_t(dw), uint32_t(dh), stop, *src, sx, sy,
                              uint32_t(sw), uint32_t(sh));
    else
      DimgStretchSmoothARGB1555(dtop, *dst, dx, dy, uint32_t(dw), uint32_t(dh), stop, *src, sx, sy,
                                uint32_t(sw), uint32_t(sh));
  } else {
    DimgStretchBlt16(dtop, *dst, dx, dy, uint32_t(dw), uint32_t(dh), stop, *src, sx, sy, uint32_t(sw),
                     uint32_t(sh));
  }
  // Unlock runs on the destination and on the image actually read, which is the copy when one was
  // made.
  src->Unlock();
  dst->Unlock();
}

void RotateW(DrawImage& d, int32_t x, int32_t y, DrawImage& s, int32_t cx, int32_t cy, float angle,
             float scale) {
  // As in StretchW, the update mark is set before the checks, so a refused rotation still marks
  // the destination.
  d.SetUpdate();
  DImage* dst = d.GetImage();
  const DImage* src = s.GetImage();
  if (!dst || !src || !dst->GetWidth() || !src->GetWidth()) return;
  std::unique_ptr<DImage> copy;
  // The same shared-pixel copy as in StretchW keeps the rotation from reading pixels it has
  // already overwritten.
  if (SharePixels(d, s)) {
    copy = std::make_unique<DImage>(*src);
    src = copy.get();
  }
  // The angle arrives in degrees and is turned into radians by multiplying by π/180, so 90 becomes
  // about 1.5708. Built-ins and exports both pass degrees through here.
  DimgRotate(*dst, x, y, *src, cx, cy, angle * 0.017453292f, scale);
}

void WipeW(DrawImage& d, int32_t dx, int32_t dy, int32_t w, int32_t h, DrawImage& s, int32_t sx, int32_t sy,
           const WipeMap& map, float level, int32_t direction) {
  // BltWipe takes the source first, before the destination rectangle, unlike BltAlphaWipe below.
  // The level becomes a threshold of 0..32767 and the direction becomes 0 or 1.
  d.BltWipe(s, dx, dy, w, h, sx, sy, map, WipeThreshold(level), WipeDirection(direction));
  d.SetUpdate();
}
void AlphaWipeW(DrawImage& d, int32_t dx, int32_t dy, int32_t w, int32_t h, DrawImage& s, int32_t sx,
                int32_t sy, const WipeMap& map, float level, int32_t direction) {
  d.BltAlphaWipe(dx, dy, w, h, s, sx, sy, map, WipeThreshold(level), WipeDirection(direction));
  d.SetUpdate();
}

// Switches the level layer on; a layer that was off starts all 0.
void LayerOnCleared(DrawImage& d) {
  // The old state is read before EnableAlpha because only a layer switched on by this call is
  // cleared. A layer that was already on keeps its values.
  const bool was_on = d.IsAlpha();
  d.EnableAlpha(true);
  if (was_on) return;
  // The layer holds one byte per pixel, width times height. The product is taken in size_t so
  // large images do not overflow int. Nothing is cleared when ValidAlpha gives null.
  if (uint8_t* plane = d.ValidAlpha()) std::memset(plane, 0, size_t(d.GetWidth()) * size_t(d.GetHeight()));
}

void FillAlphaWipeW(DrawImage& d, int32_t x, int32_t y, int32_t w, int32_t h, int32_t a, int32_t b,
                    const WipeMap& map, float level, int32_t direction) {
  // Both level values pass through LayerValue. So 300 (low byte 44) and -1 (low byte 255) each
  // become 31, while 20 stays 20.
  LayerOnCleared(d);
  d.FillAlphaWipe(x, y, w, h, LayerValue(a), LayerValue(b), map, WipeThreshold(level),
                  WipeDirection(direction));
  d.SetUpdate();
}
void ConvAlphaW(DrawImage& d, int32_t dx, int32_t dy, int32_t w, int32_t h, DrawImage& s, int32_t sx,
                int32_t sy) {
  // The layer is switched on, and cleared if it was off, before the conversion writes into it;
  // ConvTransAlphaW below prepares it the same way.
  LayerOnCleared(d);
  d.ConvAlpha(dx, dy, w, h, s, sx, sy);
  d.SetUpdate();
}
void ConvTransAlphaW(DrawImage& d, int32_t dx, int32_t dy, int32_t w, int32_t h, DrawImage& s, int32_t sx,
                     int32_t sy) {
  LayerOnCleared(d);
  d.ConvTransAlpha(dx, dy, w, h, s, sx, sy);
  d.SetUpdate();
}
void FillAlphaW(DrawImage& d, int32_t value) {
  // LayerOnCleared is not used here because the memset below overwrites the whole plane anyway.
  d.EnableAlpha(true);
  if (uint8_t* plane = d.ValidAlpha())
    std::memset(plane, LayerValue(value), size_t(d.GetWidth()) * size_t(d.GetHeight()));
  d.SetUpdate();
}
void FillAlphaRectW(DrawImage& d, int32_t x, int32_t y, int32_t w, int32_t h, int32_t value) {
  LayerOnCleared(d);
  // The mark is set before the size checks, so an empty rectangle still marks the image.
  d.SetUpdate();
  uint8_t* plane = d.ValidAlpha();
  if (!plane || w <= 0 || h <= 0) return;
  const int64_t W = d.GetWidth(), H = d.GetHeight();
  // The rectangle is clipped to the image in 64 bits so x + w cannot overflow. On a 100×50 image,
  // x = -10 and w = 30 give x0 = 0 and x1 = 20, so each row gets 20 bytes starting at column 0.
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + w, W), y1 = std::min<int64_t>(int64_t(y) + h, H);
  // A rectangle wholly outside the image gives y1 <= y0 or x1 <= x0, and then nothing is written.
  for (int64_t r = y0; r < y1; ++r)
    if (x1 > x0) std::memset(plane + r * W + x0, LayerValue(value), size_t(x1 - x0));
}
bool ShareAlphaW(DrawImage& d, DrawImage& other) {
  // The layer is enabled and marked only when sharing succeeds. On failure the image is left as it
  // was and the caller decides how to report it.
  if (!d.ShareAlpha(other)) return false;
  d.EnableAlpha(true);
  d.SetUpdate();
  return true;
}
void SeparateAlphaW(DrawImage& d) {
  // An image with no level layer is left alone and not marked.
  if (!d.IsAlpha()) return;
  d.SeparateAlpha();
  d.SetUpdate();
}
void FillW(DrawImage& d, int32_t r, int32_t g, int32_t b) {
  // Each channel is clamped to 0..31 first, so 40 becomes 31 and -5 becomes 0.
  d.Fill(Channel(r), Channel(g), Channel(b));
  d.SetUpdate();
}
void FillRectW(DrawImage& d, int32_t x, int32_t y, int32_t w, int32_t h, int32_t r, int32_t g, int32_t b) {
  d.FillRect(x, y, w, h, Channel(r), Channel(g), Channel(b));
  d.SetUpdate();
}
void PutColorW(DrawImage& d, int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
  d.PutColor(x, y, Channel(r), Channel(g), Channel(b));
  d.SetUpdate();
}
OvColor GetColorW(const DrawImage& d, int32_t x, int32_t y) {
  // The colour starts zeroed, and SplitColor16 then splits the 16-bit pixel at (x, y) of this
  // image into its three channels.
  OvColor c{};
  SplitColor16(d, d.GetPixel(x, y), &c.r, &c.g, &c.b);
  return c;
}
void LineW(DrawImage& d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, int32_t g, int32_t b) {
  d.DrawLine(x1, y1, x2, y2, Channel(r), Channel(g), Channel(b));
  d.SetUpdate();
}

// ---- Sprite list.

SpriteList& Sprites() {
  // Every sprite step acts on the one list owned by the draw screen.
  return DrawScreen().GetSpriteList();
}
void RenderScreenW() {
  // The steps run as update, render, present, then clear. The dirty marks stay set until the frame
  // has been presented.
  SpriteList& list = Sprites();
  list.Update();
  list.Render();
  DrawScreen().Present();
  list.ClearDirty();
}
void RenderWaitW() {
  SpriteList& list = Sprites();
  // Update runs before the wait, so the list is brought up to date even when this frame is then
  // skipped.
  list.Update();
  if (FrameTimer().Wait()) return;  // late: the marked cells wait for the next frame drawn
  list.Render();
  DrawScreen().Present();
  list.ClearDirty();
}
bool RegW(DrawImage& i, int32_t level) {
  // The image is marked even when registration then fails. An image with no owner gives false.
  i.SetUpdate();
  return i.GetOwner() && i.GetOwner()->GetSpriteList().SetImageLevel(i, level);
}
void UnregW(DrawImage& i) {
  // Only an image that is in a sprite list is removed; any other image is left untouched.
  if (i.sprite_list_) i.sprite_list_->RemoveImage(i);
}
void SpriteImageDrawW(int32_t flag) {
  // Any nonzero flag counts as on. Every part of the list is then marked dirty through
  // SetAllDirty.
  DrawScreen().SetSpriteImageDraw(flag != 0);
  Sprites().SetAllDirty();
}
void PopSpriteStatusW() {
  // After the saved setting is restored, the whole list is marked dirty, as in SpriteImageDrawW.
  DrawScreen().PopSpriteImageStatus();
  Sprites().SetAllDirty();
}

// ---- Built-ins.

int32_t IntArg(ScriptContext* ctx, uint32_t k) {
  return ctx->GetArg(k)->ToInt();
}
float FloatArg(ScriptContext* ctx, uint32_t k) {
  return ctx->GetArg(k)->ToFloat();
}

// The current image, and the source image of argument k (type error 500 when it is none) and the
// wipe of argument w (type error 511) when asked; false when the built-in is to stop.
struct Operands {
  // The handles are kept next to the raw pointers taken from them, so the images they reach stay
  // held for the whole built-in call.
  DRef<ImageHandle> dst_handle, src_handle;
  DRef<WipeMap> wipe;
  DrawImage* dst = nullptr;
  DrawImage* src = nullptr;
};
bool Take(ScriptContext* ctx, Operands* o, uint32_t src_k, uint32_t wipe_k) {
  // The order decides which error a script sees. The sprite-system refusal comes first, then a bad
  // source (the image kind error), then a bad wipe. The current image is looked up only after
  // these.
  if (RefuseInTssMode(ctx)) return false;
  // Index 0 means no operand of that kind, since the argument indices used start at 1.
  if (src_k) {
    o->src_handle = ObjectOfValueAs<ImageHandle>(*ctx->GetArg(src_k), kScriptImage);
    o->src = DrawOf(o->src_handle);
    // The comma expression raises the error and then yields false, which stops the built-in.
    if (!o->src) return ctx->RaiseError(kScriptKindErrorBase + kScriptImage), false;
  }
  if (wipe_k) {
    o->wipe = ObjectOfValueAs<WipeMap>(*ctx->GetArg(wipe_k), kScriptWipe);
    if (!o->wipe) return ctx->RaiseError(kScriptKindErrorBase + kScriptWipe), false;
  }
  o->dst_handle = CurrentImageHandle();
  o->dst = DrawOf(o->dst_handle);
  // No current image gives false without raising an error, so the built-in silently does nothing.
  return o->dst != nullptr;
}

bool BiBltImage(ScriptContext* ctx) {
  Operands o;
  // Arguments 1–4 are the destination x, y, width and height, 5 the source image, 6–7 the source
  // position and 8 the flags.
  if (Take(ctx, &o, 5, 0))
    BltW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), *o.src, IntArg(ctx, 6),
         IntArg(ctx, 7), IntArg(ctx, 8));
  return false;
}
bool BiBltImageMirror(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 5, 0))
    MirrorW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), *o.src, IntArg(ctx, 6),
            IntArg(ctx, 7), IntArg(ctx, 8));
  return false;
}
bool BiBltImageStretch(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 5, 0))
    StretchW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), *o.src, IntArg(ctx, 6),
             IntArg(ctx, 7), IntArg(ctx, 8), IntArg(ctx, 9), IntArg(ctx, 10));
  return false;
}
bool BiBltImageRotate(ScriptContext* ctx) {
  Operands o;
  // Here the source is argument 3. Arguments 1–2 are the destination point, 4–5 the source centre,
  // 6 the angle in degrees and 7 the scale.
  if (Take(ctx, &o, 3, 0))
    RotateW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), *o.src, IntArg(ctx, 4), IntArg(ctx, 5), FloatArg(ctx, 6),
            FloatArg(ctx, 7));
  return false;
}
bool BiBltImageWipe(ScriptContext* ctx) {
  Operands o;
  // The source is at 5 and the wipe at 8. The level is at 9 and is read as a float; the direction
  // is at 10.
  if (Take(ctx, &o, 5, 8))
    WipeW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), *o.src, IntArg(ctx, 6),
          IntArg(ctx, 7), *o.wipe, FloatArg(ctx, 9), IntArg(ctx, 10));
  return false;
}
bool BiBltAlphaImageWipe(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 5, 8))
    AlphaWipeW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), *o.src, IntArg(ctx, 6),
               IntArg(ctx, 7), *o.wipe, FloatArg(ctx, 9), IntArg(ctx, 10));
  return false;
}
bool BiFillAlphaImageWipe(ScriptContext* ctx) {
  Operands o;
  // There is no source image here. Arguments 5 and 6 are the two level values, 7 the wipe, 8 the
  // level and 9 the direction.
  if (Take(ctx, &o, 0, 7))
    FillAlphaWipeW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), IntArg(ctx, 5),
                   IntArg(ctx, 6), *o.wipe, FloatArg(ctx, 8), IntArg(ctx, 9));
  return false;
}
bool BiConvAlphaImage(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 5, 0))
    ConvAlphaW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), *o.src, IntArg(ctx, 6),
               IntArg(ctx, 7));
  return false;
}
bool BiConvTransAlphaImage(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 5, 0))
    ConvTransAlphaW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), *o.src,
                    IntArg(ctx, 6), IntArg(ctx, 7));
  return false;
}
bool BiFillAlphaImage(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0)) FillAlphaW(*o.dst, IntArg(ctx, 1));
  return false;
}
bool BiFillAlphaImageRect(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0))
    FillAlphaRectW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), IntArg(ctx, 5));
  return false;
}
bool BiShareAlphaImage(ScriptContext* ctx) {
  Operands o;
  // Argument 1 is the image whose level layer is shared. The message is raised only when Take
  // succeeded and the share itself failed.
  if (Take(ctx, &o, 1, 0) && !ShareAlphaW(*o.dst, *o.src))
    ReportRuntimeError("imgShareAlphaImage\nアルファイメージの共有ができません。", ctx);
  return false;
}
bool BiSeparateAlphaImage(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0)) SeparateAlphaW(*o.dst);
  return false;
}
bool BiFillImage(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0)) FillW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3));
  return false;
}
bool BiFillImageRect(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0))
    FillRectW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), IntArg(ctx, 5),
              IntArg(ctx, 6), IntArg(ctx, 7));
  return false;
}
bool BiPutImageColor(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0))
    PutColorW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), IntArg(ctx, 5));
  return false;
}
bool BiGetImageColor(ScriptContext* ctx) {
  Operands o;
  if (!Take(ctx, &o, 0, 0)) return false;
  // Argument 1 receives the colour as an array, with red, green and blue in elements 0, 1 and 2.
  // The point comes from arguments 2 and 3.
  const OvColor c = GetColorW(*o.dst, IntArg(ctx, 2), IntArg(ctx, 3));
  ctx->SetArgElementInt(1, 0, c.r);
  ctx->SetArgElementInt(1, 1, c.g);
  ctx->SetArgElementInt(1, 2, c.b);
  return false;
}
bool BiDrawImageLine(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0))
    LineW(*o.dst, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4), IntArg(ctx, 5),
          IntArg(ctx, 6), IntArg(ctx, 7));
  return false;
}

// Sprite-list built-ins.
bool BiSetSpriteLevel(ScriptContext* ctx) {
  // The count goes to the list unchecked; SetLevelCount decides what it accepts.
  if (!RefuseInTssMode(ctx)) Sprites().SetLevelCount(IntArg(ctx, 1));
  return false;
}
bool BiRegSpriteImage(ScriptContext* ctx) {
  Operands o;
  // The registration result is dropped here, unlike in ovRegSpriteImage, which returns it.
  if (Take(ctx, &o, 0, 0)) RegW(*o.dst, IntArg(ctx, 1));
  return false;
}
bool BiUnregSpriteImage(ScriptContext* ctx) {
  Operands o;
  if (Take(ctx, &o, 0, 0)) UnregW(*o.dst);
  return false;
}
bool BiSetSpriteUpdate(ScriptContext* ctx) {
  if (!RefuseInTssMode(ctx))
    Sprites().SetUpdate(IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4));
  return false;
}
// Wraps a step that takes no arguments in the sprite-system refusal, so each step needs only one
// table entry.
template <void (*Step)()>
bool BiStep(ScriptContext* ctx) {
  if (!RefuseInTssMode(ctx)) Step();
  return false;
}
void SetAllDirtyW() {
  Sprites().SetAllDirty();
}
void ClearDirtyW() {
  Sprites().ClearDirty();
}
void UpdateW() {
  Sprites().Update();
}
void RenderW() {
  Sprites().Render();
}
void PresentW() {
  DrawScreen().Present();
}
void PushSpriteStatusW() {
  DrawScreen().PushSpriteImageStatus();
}
bool BiFlipSprite(ScriptContext* ctx) {
  if (!RefuseInTssMode(ctx)) PresentW();  // the flag is not used
  return false;
}
bool BiSetFlipMapping(ScriptContext* ctx) {
  // Argument 1 is a flag, with nonzero meaning on. Arguments 2 to 9 pass through unchanged, in the
  // order of ovSetFlipMapping's parameters.
  if (!RefuseInTssMode(ctx))
    DrawScreen().SetFlipMapping(IntArg(ctx, 1) != 0, IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4),
                                IntArg(ctx, 5), IntArg(ctx, 6), IntArg(ctx, 7), IntArg(ctx, 8),
                                IntArg(ctx, 9));
  return false;
}
bool BiSetSpriteImageDraw(ScriptContext* ctx) {
  if (!RefuseInTssMode(ctx)) SpriteImageDrawW(IntArg(ctx, 1));
  return false;
}

// ---- Export helpers.

struct ExportOperands {
  // The export counterpart of Operands, with the same fields, filled from plug-in handles instead
  // of script arguments.
  DRef<ImageHandle> dst_handle, src_handle;
  DRef<WipeMap> wipe;
  DrawImage* dst = nullptr;
  DrawImage* src = nullptr;
};
// Unlike Take, no failure here raises anything; each one just yields false and the export returns
// quietly. The destination comes from a handle, not from the current image.
bool TakeExport(ExportOperands* o, const char* name, ApiHandle* dst, ApiHandle* src, ApiHandle* wipe) {
  // Checked first even though ExportImage also answers empty in this mode, so no handle lookup
  // runs at all.
  if (InTssMode()) return false;
  o->dst_handle = ExportImage(dst, name);
  o->dst = DrawOf(o->dst_handle);
  if (!o->dst) return false;
  if (src) {
    o->src_handle = ExportImage(src, name);
    o->src = DrawOf(o->src_handle);
    if (!o->src) return false;
  }
  if (wipe) {
    o->wipe = ApiHandleAs<WipeMap>(wipe, kScriptWipe, name);
    if (!o->wipe) return false;
  }
  return true;
}

}  // namespace

// Every exception is swallowed, so none can leave an export declared noexcept, where it would end
// the program through std::terminate.
#define OV_GUARD(body) \
  try {                \
    body;              \
  } catch (...) {      \
  }

extern "C" {

void ovBltImage(ApiHandle* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ApiHandle* src, int32_t sx,
                int32_t sy, int32_t flags) noexcept {
  // A null source is refused before TakeExport, which would treat a null source as no source at
  // all.
  OV_GUARD(ExportOperands o; if (src && TakeExport(&o, "ovBltImage", dst, src, nullptr))
               BltW(*o.dst, dx, dy, w, h, *o.src, sx, sy, flags))
}
void ovBltImageMirror(ApiHandle* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ApiHandle* src,
                      int32_t sx, int32_t sy, int32_t flags) noexcept {
  OV_GUARD(ExportOperands o; if (src && TakeExport(&o, "ovBltImageMirror", dst, src, nullptr))
               MirrorW(*o.dst, dx, dy, w, h, *o.src, sx, sy, flags))
}
void ovBltImageStretch(ApiHandle* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, ApiHandle* src,
                       int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t flags) noexcept {
  OV_GUARD(ExportOperands o; if (src && TakeExport(&o, "ovBltImageStretch", dst, src, nullptr))
               StretchW(*o.dst, dx, dy, dw, dh, *o.src, sx, sy, sw, sh, flags))
}
void ovBltImageRotate(ApiHandle* dst, int32_t x, int32_t y, ApiHandle* src, int32_t cx, int32_t cy,
                      float angle, float scale) noexcept {
  OV_GUARD(ExportOperands o; if (src && TakeExport(&o, "ovBltImageRotate", dst, src, nullptr))
               RotateW(*o.dst, x, y, *o.src, cx, cy, angle, scale))
}
void ovBltImageWipe(ApiHandle* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ApiHandle* src, int32_t sx,
                    int32_t sy, ApiHandle* wipe, float level, int32_t direction) noexcept {
  // Both source and wipe must be non-null here, since TakeExport would otherwise skip them.
  OV_GUARD(ExportOperands o; if (src && wipe && TakeExport(&o, "ovBltImageWipe", dst, src, wipe))
               WipeW(*o.dst, dx, dy, w, h, *o.src, sx, sy, *o.wipe, level, direction))
}
void ovBltAlphaImageWipe(ApiHandle* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ApiHandle* src,
                         int32_t sx, int32_t sy, ApiHandle* wipe, float level, int32_t direction) noexcept {
  OV_GUARD(ExportOperands o; if (src && wipe && TakeExport(&o, "ovBltAlphaImageWipe", dst, src, wipe))
               AlphaWipeW(*o.dst, dx, dy, w, h, *o.src, sx, sy, *o.wipe, level, direction))
}
void ovFillAlphaImageWipe(ApiHandle* image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t a, int32_t b,
                          ApiHandle* wipe, float level, int32_t direction) noexcept {
  OV_GUARD(ExportOperands o; if (wipe && TakeExport(&o, "ovFillAlphaImageWipe", image, nullptr, wipe))
               FillAlphaWipeW(*o.dst, x, y, w, h, a, b, *o.wipe, level, direction))
}
void ovConvAlphaImage(ApiHandle* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ApiHandle* src,
                      int32_t sx, int32_t sy) noexcept {
  OV_GUARD(ExportOperands o; if (src && TakeExport(&o, "ovConvAlphaImage", dst, src, nullptr))
               ConvAlphaW(*o.dst, dx, dy, w, h, *o.src, sx, sy))
}
void ovConvTransAlphaImage(ApiHandle* dst, int32_t dx, int32_t dy, int32_t w, int32_t h, ApiHandle* src,
                           int32_t sx, int32_t sy) noexcept {
  OV_GUARD(ExportOperands o; if (src && TakeExport(&o, "ovConvTransAlphaImage", dst, src, nullptr))
               ConvTransAlphaW(*o.dst, dx, dy, w, h, *o.src, sx, sy))
}
void ovFillAlphaImage(ApiHandle* image, int32_t value) noexcept {
  OV_GUARD(ExportOperands o;
           if (TakeExport(&o, "ovFillAlphaImage", image, nullptr, nullptr)) FillAlphaW(*o.dst, value))
}
void ovFillAlphaImageRect(ApiHandle* image, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t value) noexcept {
  OV_GUARD(ExportOperands o; if (TakeExport(&o, "ovFillAlphaImageRect", image, nullptr, nullptr))
               FillAlphaRectW(*o.dst, x, y, w, h, value))
}
int32_t ovShareAlphaImage(ApiHandle* image, ApiHandle* source) noexcept {
  try {
    ExportOperands o;
    // Gives 1 only when both handles resolve and the share succeeds. A null source, a bad handle,
    // a failed share or an exception all give 0.
    return source && TakeExport(&o, "ovShareAlphaImage", image, source, nullptr) &&
                   ShareAlphaW(*o.dst, *o.src)
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}
void ovSeparateAlphaImage(ApiHandle* image) noexcept {
  OV_GUARD(ExportOperands o;
           if (TakeExport(&o, "ovSeparateAlphaImage", image, nullptr, nullptr)) SeparateAlphaW(*o.dst))
}
void ovFillImage(ApiHandle* image, uint8_t r, uint8_t g, uint8_t b) noexcept {
  // The 8-bit channel parameters widen to int32_t and are then clamped by Channel, so 200 draws as
  // 31.
  OV_GUARD(ExportOperands o;
           if (TakeExport(&o, "ovFillImage", image, nullptr, nullptr)) FillW(*o.dst, r, g, b))
}
void ovFillImageRect(ApiHandle* image, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t r, uint8_t g,
                     uint8_t b) noexcept {
  OV_GUARD(ExportOperands o; if (TakeExport(&o, "ovFillImageRect", image, nullptr, nullptr))
               FillRectW(*o.dst, x, y, w, h, r, g, b))
}
OvColor ovGetImageColor(ApiHandle* image, int32_t x, int32_t y) noexcept {
  try {
    ExportOperands o;
    // Any failure, thrown or not, falls through to the zeroed colour below.
    if (TakeExport(&o, "ovGetImageColor", image, nullptr, nullptr)) return GetColorW(*o.dst, x, y);
  } catch (...) {
  }
  return OvColor{};
}
void ovPutImageColor(ApiHandle* image, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) noexcept {
  OV_GUARD(ExportOperands o;
           if (TakeExport(&o, "ovPutImageColor", image, nullptr, nullptr)) PutColorW(*o.dst, x, y, r, g, b))
}
void ovDrawImageLine(ApiHandle* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t r, uint8_t g,
                     uint8_t b) noexcept {
  OV_GUARD(ExportOperands o; if (TakeExport(&o, "ovDrawImageLine", image, nullptr, nullptr))
               LineW(*o.dst, x1, y1, x2, y2, r, g, b))
}

void ovSetSpriteLevel(int32_t n) noexcept {
  // Unlike the built-in, nothing is reported in sprite-system mode; the call is simply skipped.
  OV_GUARD(if (!InTssMode()) Sprites().SetLevelCount(n))
}
int32_t ovRegSpriteImage(ApiHandle* image, int32_t level) noexcept {
  try {
    ExportOperands o;
    // Gives 1 only when the handle resolves and RegW succeeds. The image is still marked for
    // update when registration fails.
    return TakeExport(&o, "ovRegSpriteImage", image, nullptr, nullptr) && RegW(*o.dst, level) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
void ovUnregSpriteImage(ApiHandle* image) noexcept {
  OV_GUARD(ExportOperands o;
           if (TakeExport(&o, "ovUnregSpriteImage", image, nullptr, nullptr)) UnregW(*o.dst))
}
void ovPushSpriteImageStatus(void) noexcept {
  OV_GUARD(if (!InTssMode()) PushSpriteStatusW())
}
void ovPopSpriteImageStatus(void) noexcept {
  OV_GUARD(if (!InTssMode()) PopSpriteStatusW())
}
void ovSetSpriteImageDraw(int32_t flag) noexcept {
  OV_GUARD(if (!InTssMode()) SpriteImageDrawW(flag))
}
void ovSetFlipMapping(int32_t flag, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                      int32_t sw, int32_t sh) noexcept {
  OV_GUARD(if (!InTssMode()) DrawScreen().SetFlipMapping(flag != 0, dx, dy, dw, dh, sx, sy, sw, sh))
}
void ovUpdateSprite(void) noexcept {
  OV_GUARD(if (!InTssMode()) UpdateW())
}
void ovRenderSprite(void) noexcept {
  OV_GUARD(if (!InTssMode()) RenderW())
}
void ovClearSprite(void) noexcept {
  OV_GUARD(if (!InTssMode()) ClearDirtyW())
}
// The parameter is unnamed and ignored; only Present runs.
void ovFlipSprite(int32_t) noexcept {
  OV_GUARD(if (!InTssMode()) PresentW())
}
void ovRenderSpriteScreen(void) noexcept {
  OV_GUARD(if (!InTssMode()) RenderScreenW())
}
void ovRenderSpriteWait(void) noexcept {
  OV_GUARD(if (!InTssMode()) RenderWaitW())
}
void ovSetSpriteUpdate(int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  OV_GUARD(if (!InTssMode()) Sprites().SetUpdate(x, y, w, h))
}
void ovSetSpriteUpdateAll(void) noexcept {
  OV_GUARD(if (!InTssMode()) SetAllDirtyW())
}

}  // extern "C"

namespace {
bool BiRenderSpriteScreen(ScriptContext* ctx) {
  // The built-in calls the export, so any exception inside is swallowed by the export's guard
  // before it reaches Guarded.
  if (!RefuseInTssMode(ctx)) ovRenderSpriteScreen();
  return false;
}
bool BiRenderSpriteWait(ScriptContext* ctx) {
  if (!RefuseInTssMode(ctx)) ovRenderSpriteWait();
  return false;
}
}  // namespace

// Each entry binds a builtin number to its handler wrapped in Guarded. The numbers are used as
// they stand and installed in table order.
ORVANE_START_CODE void InstallDrawBlitBuiltins() {
  const struct {
    uint32_t n;
    VmHandler h;
  } table[] = {
      {42, Guarded<BiBltImage>},
      {174, Guarded<BiBltImageMirror>},
      {137, Guarded<BiBltImageStretch>},
      {136, Guarded<BiBltImageRotate>},
      {243, Guarded<BiBltImageWipe>},
      {260, Guarded<BiBltAlphaImageWipe>},
      {264, Guarded<BiFillAlphaImageWipe>},
      {259, Guarded<BiConvAlphaImage>},
      {258, Guarded<BiConvTransAlphaImage>},
      {256, Guarded<BiFillAlphaImage>},
      {257, Guarded<BiFillAlphaImageRect>},
      {254, Guarded<BiShareAlphaImage>},
      {255, Guarded<BiSeparateAlphaImage>},
      {38, Guarded<BiFillImage>},
      {39, Guarded<BiFillImageRect>},
      {41, Guarded<BiPutImageColor>},
      {40, Guarded<BiGetImageColor>},
      {195, Guarded<BiDrawImageLine>},
      {1, Guarded<BiSetSpriteLevel>},
      {166, Guarded<BiRegSpriteImage>},
      {167, Guarded<BiUnregSpriteImage>},
      {48, Guarded<BiSetSpriteUpdate>},
      {49, Guarded<BiStep<SetAllDirtyW>>},
      {44, Guarded<BiStep<ClearDirtyW>>},
      {32, Guarded<BiStep<UpdateW>>},
      {3, Guarded<BiStep<RenderW>>},
      {45, Guarded<BiFlipSprite>},
      {46, Guarded<BiRenderSpriteScreen>},
      {47, Guarded<BiRenderSpriteWait>},
      {229, Guarded<BiSetFlipMapping>},
      {193, Guarded<BiSetSpriteImageDraw>},
      {191, Guarded<BiStep<PushSpriteStatusW>>},
      {192, Guarded<BiStep<PopSpriteStatusW>>},
  };
  for (const auto& e : table) SetVmBuiltin(e.n, e.h);
}
