// The game sprite table: slots, realisation into engine sprites, geometry, creation and
// destruction, the redraw, and cell animation.
#include "game/sprite.h"

#include <cmath>
#include <cstring>

#include "game/choice.h"
#include "game/common.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/motion.h"
#include "game/timer.h"
#include "game/tokenizer.h"

namespace {

// Slot 0 doubles as sprCreate's scratch space, so creating any sprite overwrites whatever slot 0
// held.
DSprite g_sprites[kSpriteSlots];
// ResetSpriteGlobals restores these defaults; SetScreenSize also resizes the engine window.
int32_t g_screen_w = 640, g_screen_h = 480;
// Kept within 0..126 by sprSetDefaultLevel; sprCreate uses it when given a negative level.
int32_t g_default_level = 16;
char g_default_trans[256] = "";
constexpr int kRenderAttempts = 10;

bool InRange(int32_t slot) {
  return slot >= 0 && slot < kSpriteSlots;
}

bool IsValid(int32_t slot) {
  return InRange(slot) && (g_sprites[slot].flags & kSpriteValid);
}

int32_t RoundEven(float v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(static_cast<double>(v));
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Engine levels are twice script levels, 16 becoming 32; widened so a huge level saturates instead
// of overflowing.
int32_t EngineLevel(int32_t level) {
  return Saturate(int64_t{2} * level);
}

// The first sub-sprite counts from the origin, the others by offset plus size: 100x50 plus a 40x60
// at (80,10) gives 120x70.
void UpdateBounds(DSprite& s) {
  s.w = s.h = 0;
  if (s.count <= 0) return;
  s.w = s.subs[0].w;
  s.h = s.subs[0].h;
  for (int32_t i = 1; i < s.count; ++i) {
    const DSubSprite& sub = s.subs[i];
    s.w = std::max(s.w, Saturate(int64_t{sub.x} + sub.w));
    s.h = std::max(s.h, Saturate(int64_t{sub.y} + sub.h));
  }
}

void PositionImage(const DSubSprite& sub) {
  // Cells run row by row: cell 7 with 3 columns of 32x24 cells shows the image from (32, 48); zero
  // columns count as one, and no usable set shows it from the origin.
  if (sub.set_count > 0 && sub.cur_set < sub.set_count && sub.sets[sub.cur_set].count > 0) {
    const int32_t columns = sub.columns > 0 ? sub.columns : 1;
    const int32_t cell = sub.sets[sub.cur_set].cells[sub.cur_cell].cell;
    g_engine.ovtsSetImagePos(sub.image->handle, Saturate(int64_t{cell % columns} * sub.cell_w),
                             Saturate(int64_t{cell / columns} * sub.cell_h));
  } else {
    g_engine.ovtsSetImagePos(sub.image->handle, 0, 0);
  }
}

void AnimEvent(uint32_t slot);

}  // namespace

// No range check: callers must pass a slot in 0..kSpriteSlots-1.
DSprite& Sprite(int32_t slot) {
  return g_sprites[slot];
}

int32_t GetScreenWidth() {
  return g_screen_w;
}

int32_t GetScreenHeight() {
  return g_screen_h;
}

void SetScreenSize(int32_t width, int32_t height) {
  g_screen_w = width;
  g_screen_h = height;
  g_engine.ovSetWindowSize(width, height);
}

void ResetSpriteGlobals() {
  // Motion state is reset first; the default level and transition text are left as they were.
  ResetMotionGlobals();
  for (DSprite& s : g_sprites) s = DSprite{};
  g_screen_w = 640;
  g_screen_h = 480;
  sprInit();
}

void sprSetDefaultLevel(int32_t level) {
  // Clamped: -5 becomes 0 and 200 becomes 126.
  g_default_level = level < 0 ? 0 : level > 126 ? 126 : level;
}

int32_t sprGetDefaultLevel() {
  return g_default_level;
}

void sprSetDefaultTrans(const char* text) {
  DStrCopyToCharBoundary(text, g_default_trans, sizeof(g_default_trans));
}

const char* sprGetDefaultTrans() {
  return g_default_trans;
}

void sprCheck(int32_t slot) {
  // Errors report the script's sprite number, the slot minus kScriptSpriteBase.
  if (!IsValid(slot)) ScriptError("スプライト %d は有効ではありません。", slot - kScriptSpriteBase);
}

bool sprIsShown(int32_t slot) {
  if (!InRange(slot)) ScriptError("スプライト %d は有効ではありません。", slot - kScriptSpriteBase);
  // Shown means both valid and realized; an out-of-range slot raises a script error.
  return (g_sprites[slot].flags & (kSpriteValid | kSpriteRealized)) == (kSpriteValid | kSpriteRealized);
}

bool sprIsValid(int32_t slot) {
  if (!InRange(slot)) ScriptError("スプライト %d は有効ではありません。", slot - kScriptSpriteBase);
  return (g_sprites[slot].flags & kSpriteValid) != 0;
}

void sprRealize(int32_t slot, bool show) {
  if (!IsValid(slot)) return;
  DSprite& s = g_sprites[slot];
  if (show) {
    // Realizing twice is a no-op, so engine sprites are not duplicated.
    if (s.flags & kSpriteRealized) return;
    s.flags |= kSpriteRealized;
    for (int32_t i = 0; i < s.count; ++i) {
      DSubSprite& sub = s.subs[i];
      PositionImage(sub);
      sub.sprite = CreateSpriteRes(sub.image, EngineLevel(s.level), 1);
      ApiHandle* sprite = sub.sprite->handle;
      // Later sub-sprites hang off the first at their offsets, so moving the first engine sprite
      // moves the whole sprite.
      if (i > 0) {
        g_engine.ovtsConnectSprite(sprite, s.subs[0].sprite->handle);
        g_engine.ovtsSetSpritePos(sprite, sub.x, sub.y);
      } else {
        g_engine.ovtsSetSpritePos(sprite, s.x, s.y);
      }
      g_engine.ovtsSetSpriteSize(sprite, sub.w, sub.h);
      g_engine.ovtsSetSpriteMap(sprite, 0, 0, sub.cell_w, sub.cell_h);
      g_engine.ovtsSetSpriteBlend(sprite, sub.blend);
    }
    // Pivot and rotation need every engine sprite to exist, so they come after the loop.
    sprApplyTransform(slot);
  } else if (s.flags & kSpriteRealized) {
    s.flags &= ~kSpriteRealized;
    // Children first, so no engine sprite outlives the one it is connected to.
    for (int32_t i = s.count - 1; i >= 0; --i) s.subs[i].sprite.Release();
  }
  // The wipe-hide style bit is cleared on both paths.
  s.style &= ~kStyleWipeHide;
}

namespace {

// The children follow down the tree; the depth bound keeps links made around sprSetParent (the
// court sets parents directly) from recursing without end.
void SetPosFrom(int32_t slot, int32_t x, int32_t y, uint32_t flags, int depth);

}  // namespace

void sprSetPos(int32_t slot, int32_t x, int32_t y, uint32_t flags) {
  SetPosFrom(slot, x, y, flags, 0);
}

namespace {

void SetPosFrom(int32_t slot, int32_t x, int32_t y, uint32_t flags, int depth) {
  if (!IsValid(slot)) return;
  DSprite& s = g_sprites[slot];
  // Only the alignment bits come from flags; rotation and other style bits stay.
  s.style = (s.style & ~kStyleAlignment) | (flags & kStyleAlignment);
  // The request is kept so resizing, reparenting or a parent's move can place the sprite again.
  s.req_x = x;
  s.req_y = y;
  int64_t nx = x, ny = y;
  // x names the anchor column: right-aligned x=100 with w=20 gives left 81, centred with w=21
  // gives 90.
  if (s.style & kStyleRight) {
    nx = nx + 1 - s.w;
  } else if (s.style & kStyleCenter) {
    nx -= s.w >> 1;
  }
  if (s.style & kStyleBottom) {
    ny = ny + 1 - s.h;
  } else if (s.style & kStyleMiddle) {
    ny -= s.h >> 1;
  }
  // Adding the parent's left plus the same alignment share gives back the parent's requested point
  // for in-range values, so a child's x,y count from where the parent was asked to be.
  if (s.parent != kNoSprite && IsValid(s.parent)) {
    const DSprite& p = g_sprites[s.parent];
    nx += p.x;
    if (p.style & kStyleRight) {
      nx += int64_t{p.w} - 1;
    } else if (p.style & kStyleCenter) {
      nx += p.w >> 1;
    }
    ny += p.y;
    if (p.style & kStyleBottom) {
      ny += int64_t{p.h} - 1;
    } else if (p.style & kStyleMiddle) {
      ny += p.h >> 1;
    }
  }
  s.x = Saturate(nx);
  s.y = Saturate(ny);
  // Only the first engine sprite is moved; the others are connected to it.
  if ((s.flags & kSpriteRealized) && s.count > 0)
    g_engine.ovtsSetSpritePos(s.subs[0].sprite->handle, s.x, s.y);
  if (depth >= kSpriteSlots) return;
  for (int32_t child = 0; child < kSpriteSlots; ++child) {
    if (child == slot || !IsValid(child) || g_sprites[child].parent != slot) continue;
    // Each child is placed again from its own request; its whole style is passed, of which only
    // the alignment bits are used.
    SetPosFrom(child, g_sprites[child].req_x, g_sprites[child].req_y, g_sprites[child].style, depth + 1);
  }
}

}  // namespace

void sprSetPosStyle(int32_t slot, int32_t x, int32_t y, const char* style) {
  sprCheck(slot);
  // Style text falls back to left and top alignment.
  sprSetPos(slot, x, y, ParseDisplayStyle(style, kStyleLeft | kStyleTop));
}

bool sprSetParent(int32_t slot, int32_t parent) {
  if (!IsValid(slot)) return false;
  if (parent != kNoSprite) {
    if (!IsValid(parent)) return false;
    // The links must stay a forest: a parent whose chain reaches the slot would loop.
    for (int32_t p = parent, steps = 0; p != kNoSprite && steps <= kSpriteSlots;
         p = g_sprites[p].parent, ++steps) {
      if (p == slot) return false;
      if (!InRange(g_sprites[p].parent) && g_sprites[p].parent != kNoSprite) break;
    }
  }
  DSprite& s = g_sprites[slot];
  s.parent = parent;
  sprSetPos(slot, s.req_x, s.req_y, s.style);
  return true;
}

void sprSetParentChecked(int32_t slot, int32_t parent) {
  sprCheck(slot);
  // Any negative parent means none.
  if (parent < 0) parent = kNoSprite;
  if (parent != kNoSprite) sprCheck(parent);
  // A refused link, one that would form a loop, is a script error.
  if (!sprSetParent(slot, parent))
    ScriptError("スプライト %d の親にスプライト %d は指定できません。", slot - kScriptSpriteBase,
                parent - kScriptSpriteBase);
}

void sprSetSize(int32_t slot, int32_t w, int32_t h) {
  if (!IsValid(slot)) return;
  DSprite& s = g_sprites[slot];
  if (s.count <= 0) return;
  // An axis whose natural size is 0 cannot be scaled: it keeps its defined sizes.
  const float fx = s.natural_w != 0 ? static_cast<float>(w) / static_cast<float>(s.natural_w) : 1.0f;
  const float fy = s.natural_h != 0 ? static_cast<float>(h) / static_cast<float>(s.natural_h) : 1.0f;
  // Scaled from defined offsets and cell sizes, not current ones, so resizes do not drift: natural
  // 200x100 resized to 100x100 turns a 64-wide cell at def_x 50 into 32 wide at x 25.
  for (int32_t i = 0; i < s.count; ++i) {
    DSubSprite& sub = s.subs[i];
    sub.x = RoundEven(static_cast<float>(sub.def_x) * fx);
    sub.y = RoundEven(static_cast<float>(sub.def_y) * fy);
    sub.w = RoundEven(static_cast<float>(sub.cell_w) * fx);
    sub.h = RoundEven(static_cast<float>(sub.cell_h) * fy);
  }
  UpdateBounds(s);
  if (s.flags & kSpriteRealized) {
    // The first sub-sprite's position is the sprite's own, set by sprSetPos below, so only its
    // size changes here.
    g_engine.ovtsSetSpriteSize(s.subs[0].sprite->handle, s.subs[0].w, s.subs[0].h);
    for (int32_t i = 1; i < s.count; ++i) {
      g_engine.ovtsSetSpritePos(s.subs[i].sprite->handle, s.subs[i].x, s.subs[i].y);
      g_engine.ovtsSetSpriteSize(s.subs[i].sprite->handle, s.subs[i].w, s.subs[i].h);
    }
  }
  // Alignment depends on the new w and h, so the sprite is placed again and then its pivot
  // recomputed.
  sprSetPos(slot, s.req_x, s.req_y, s.style);
  sprApplyTransform(slot);
}

void sprApplyTransform(int32_t slot) {
  if (!IsValid(slot)) return;
  DSprite& s = g_sprites[slot];
  if (!(s.flags & kSpriteRealized) || s.count <= 0) return;
  // Pivot fractions are of the whole bounds: w=120 with pivot_x 0.5 puts the pivot at 60.
  const int32_t px = RoundEven(static_cast<float>(s.w) * s.pivot_x);
  const int32_t py = RoundEven(static_cast<float>(s.h) * s.pivot_y);
  // One pivot point for the whole sprite, in each sub-sprite's own fractions of its size.
  auto fraction = [](int32_t pivot, int32_t offset, int32_t size) {
    return size != 0 ? static_cast<float>(int64_t{pivot} - offset) / static_cast<float>(size) : 0.0f;
  };
  for (int32_t i = 0; i < s.count; ++i) {
    const DSubSprite& sub = s.subs[i];
    // The first sub-sprite sits at the sprite's origin; a sub at x=80, 40 wide, gets (60-80)/40 =
    // -0.5 for the pivot above.
    const int32_t ox = i == 0 ? 0 : sub.x, oy = i == 0 ? 0 : sub.y;
    g_engine.ovtsSetSpritePivot(sub.sprite->handle, fraction(px, ox, sub.w), fraction(py, oy, sub.h));
  }
  for (int32_t i = 0; i < s.count; ++i) {
    ApiHandle* sprite = s.subs[i].sprite->handle;
    // Rotation is cleared first, then at most one axis applies, X before Y before Z when several
    // bits are set.
    g_engine.ovtsRotateSpriteNone(sprite);
    if (s.style & kStyleRotateX) {
      g_engine.ovtsRotateSpriteX(sprite, s.angle);
    } else if (s.style & kStyleRotateY) {
      g_engine.ovtsRotateSpriteY(sprite, s.angle);
    } else if (s.style & kStyleRotateZ) {
      g_engine.ovtsRotateSpriteZ(sprite, s.angle);
    }
  }
}

void sprSetRotation(int32_t slot, float pivot_x, float pivot_y, float angle, uint32_t flags) {
  if (!IsValid(slot)) return;
  DSprite& s = g_sprites[slot];
  s.pivot_x = pivot_x;
  s.pivot_y = pivot_y;
  s.angle = angle;
  // Only the rotation bits of flags replace the style's.
  s.style = (s.style & ~kStyleRotation) | (flags & kStyleRotation);
  sprApplyTransform(slot);
}

void sprSetRotationChecked(int32_t slot, float pivot_x, float pivot_y, float angle, const char* style) {
  sprCheck(slot);
  const uint32_t flags = ParseDisplayStyle(style, 0);
  // Into 0..360 as repeated steps of 360 would bring it (360 itself stays), without stepping: a
  // huge angle would not move by 360 in float.
  if (std::isfinite(angle)) {
    if (angle > 360) {
      angle = std::fmod(angle, 360.0f);
      // A whole multiple maps to 360, not 0: 720 gives 360, 725 gives 5.
      if (angle == 0) angle = 360;
    } else if (angle < 0) {
      angle = std::fmod(angle, 360.0f);
      // -30 gives 330.
      if (angle < 0) angle += 360;
    }
  }
  // Non-finite angles reach sprSetRotation unchanged.
  sprSetRotation(slot, pivot_x, pivot_y, angle, flags);
}

void sprSetLevel(int32_t slot, int32_t level) {
  if (!IsValid(slot)) return;
  DSprite& s = g_sprites[slot];
  // Stored even when not realized; sprRealize applies it later.
  s.level = level;
  if (!(s.flags & kSpriteRealized)) return;
  for (int32_t i = 0; i < s.count; ++i)
    g_engine.ovtsSetSpriteLevel(s.subs[i].sprite->handle, EngineLevel(level));
}

DRef<DImageRes> sprGetImage(int32_t slot) {
  sprCheck(slot);
  const DSprite& s = g_sprites[slot];
  if (s.count <= 0) ScriptError("スプライト %d はサブスプライトがありません。", slot - kScriptSpriteBase);
  return s.subs[0].image;
}

void sprSetSizeChecked(int32_t slot, int32_t w, int32_t h) {
  sprCheck(slot);
  sprSetSize(slot, w, h);
}

void sprSetLevelChecked(int32_t slot, int32_t level) {
  sprCheck(slot);
  sprSetLevel(slot, level);
}

int32_t sprGetLevel(int32_t slot) {
  sprCheck(slot);
  return g_sprites[slot].level;
}

// Gives the requested anchor point, not the computed top-left that sprGetTopLeft gives.
void sprGetPos(int32_t slot, int32_t* x, int32_t* y) {
  sprCheck(slot);
  *x = g_sprites[slot].req_x;
  *y = g_sprites[slot].req_y;
}

void sprGetSize(int32_t slot, int32_t* w, int32_t* h) {
  sprCheck(slot);
  *w = g_sprites[slot].w;
  *h = g_sprites[slot].h;
}

void sprGetTopLeft(int32_t slot, int32_t* x, int32_t* y) {
  sprCheck(slot);
  *x = g_sprites[slot].x;
  *y = g_sprites[slot].y;
}

bool sprSetAnimSetChecked(int32_t slot, int32_t set) {
  sprCheck(slot);
  return sprSetAnimSet(slot, set);
}

void sprShowChecked(int32_t slot, const char* wipe) {
  sprCheck(slot);
  sprShow(slot, kNoSprite, wipe);
}

void sprHideChecked(int32_t slot, const char* wipe) {
  sprCheck(slot);
  sprHide(slot, wipe);
}

void sprSetDisplayFlagsChecked(int32_t slot, const char* style) {
  sprCheck(slot);
  sprSetDisplayFlags(slot, ParseDisplayStyle(style, 0));
}

void sprCreate(int32_t slot, int32_t sprite_class, int32_t level, int32_t count, const DRef<DSubSprite>& subs,
               int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags, const char* wipe) {
  // Slot 0 is built first and copied, so the old sprite in slot stays until the new one is ready.
  if (!InRange(slot)) ScriptError("スプライト %d は有効ではありません。", slot - kScriptSpriteBase);
  if (sprite_class < 0 || sprite_class > 3) ScriptError("スプライトクラス(%d)の指定が異常です", sprite_class);
  DSprite& scratch = g_sprites[0];
  scratch = DSprite{};
  scratch.flags = kSpriteValid;
  // A negative level takes the default level.
  scratch.level = level >= 0 ? level : g_default_level;
  scratch.sprite_class = sprite_class;
  scratch.style = sprGetClassStyle(sprite_class);
  // Without a sub-sprite array the count is 0 whatever count says.
  scratch.count = count > 0 && subs ? count : 0;
  scratch.subs = subs;
  // Each sub-sprite is reset to show its whole image: cell size is the image size, offsets return
  // to their defined ones and animation starts at set 0, cell 0.
  for (int32_t i = 0; i < scratch.count; ++i) {
    DSubSprite& sub = scratch.subs[i];
    const OvSize size = g_engine.ovtsGetImageSize(sub.image->handle);
    sub.cell_w = sub.w = size.width;
    sub.cell_h = sub.h = size.height;
    sub.sprite.Release();
    sub.x = sub.def_x;
    sub.y = sub.def_y;
    sub.blend = 1;
    sub.cur_set = sub.cur_cell = 0;
    sub.time_left = 0;
  }
  UpdateBounds(scratch);
  // The natural size is fixed here; later resizes scale from it.
  scratch.natural_w = scratch.w;
  scratch.natural_h = scratch.h;
  sprSetDisplayFlags(0, flags);
  sprSetPos(0, x, y, flags);
  // A zero or negative width or height keeps the natural one; sizing places the sprite again with
  // its final size.
  sprSetSize(0, w > 0 ? w : scratch.natural_w, h > 0 ? h : scratch.natural_h);
  const bool shown = !(flags & kStyleHide);
  if (shown) sprShow(0, slot, wipe);
  // The previous occupant of slot is destroyed only after the new sprite is built and, when shown,
  // started.
  sprDestroy(slot);
  if (slot != 0) {
    DSprite& target = g_sprites[slot];
    target = scratch;
    if (scratch.count > 0) {
      // The target gets its own sub-sprite array, because destroying slot 0 below releases the
      // scratch's.
      target.subs = DRef<DSubSprite>();
      target.subs.Alloc(static_cast<uint32_t>(scratch.count));
      for (int32_t i = 0; i < scratch.count; ++i) target.subs[i] = scratch.subs[i];
    }
    // A timer held by the scratch names slot 0, so the copy does not take it.
    target.timer = -1;
    sprDestroy(0);
  }
  if (shown) {
    // Hidden and shown again with no transition, now at its final slot.
    sprHide(slot, "none");
    sprShow(slot, kNoSprite, "none");
  }
}

void sprCreateColor(int32_t slot, int32_t sprite_class, const char* color, int32_t image_w, int32_t image_h,
                    int32_t x, int32_t y, int32_t w, int32_t h, int32_t level, uint32_t initial_flags,
                    const char* style, const char* wipe) {
  DRef<DSubSprite> subs;
  subs.Alloc(1);
  // One sub-sprite showing a solid-color image; the style text is parsed with initial_flags as its
  // starting flags.
  subs[0].image = CreateColorImageRes(image_w, image_h, color);
  sprCreate(slot, sprite_class, level, 1, subs, x, y, w, h, ParseDisplayStyle(style, initial_flags), wipe);
}

void sprDestroy(int32_t slot) {
  if (!IsValid(slot)) return;
  // A destroyed sprite's buttons go with it.
  Handlers().RemoveSpriteButtons(slot);
  MotEndSprite(slot);
  // Children are detached and placed again, so their requests now count from the screen origin.
  for (int32_t child = 0; child < kSpriteSlots; ++child) {
    if (child == slot || !IsValid(child) || g_sprites[child].parent != slot) continue;
    g_sprites[child].parent = kNoSprite;
    sprSetPos(child, g_sprites[child].req_x, g_sprites[child].req_y, g_sprites[child].style);
  }
  sprHide(slot, "none");
  DSprite& s = g_sprites[slot];
  // Zero flags clears valid and realized, so later calls on the slot do nothing.
  s.flags = 0;
  s.subs.Release();
  s.count = 0;
  s.timer = -1;
}

void sprDestroy(int32_t slot, const char* wipe) {
  sprCheck(slot);
  RemoveSprite(slot, wipe);
}

void sprClearAll() {
  MotClearAll();
  for (int32_t slot = 0; slot < kSpriteSlots; ++slot) sprDestroy(slot);
}

void sprResetScript() {
  // Only the script's slots, kScriptSpriteBase upward, are removed, with no transition.
  for (int32_t slot = kScriptSpriteBase; slot < kSpriteSlots; ++slot) RemoveSprite(slot, "none");
}

void sprRender() {
  // A failed render flushes caches and tries again, up to 10 times, before raising a VRAM error.
  for (int attempt = 0; attempt < kRenderAttempts; ++attempt) {
    if (g_engine.ovtsRenderScreen()) return;
    FlushCaches();
  }
  ScriptError("VRAMが不足しています。");
}

void sprApplyCell(DSubSprite& sub) {
  if (sub.set_count > 0 && sub.cur_set < sub.set_count && sub.sets[sub.cur_set].count > 0) {
    PositionImage(sub);
    // The cell's duration becomes time_left; -1 below marks a sub-sprite with nothing to animate.
    sub.time_left = sub.sets[sub.cur_set].cells[sub.cur_cell].duration;
  } else {
    g_engine.ovtsSetImagePos(sub.image->handle, 0, 0);
    sub.time_left = -1;
  }
}

// The timer waits for the soonest sub-sprite: time left 30, 50 and -1 sets a 30 timer and leaves
// 0, 20 and -1, so AnimEvent advances just the subs at 0.
void sprScheduleAnim(int32_t slot) {
  DSprite& s = g_sprites[slot];
  int32_t d = -1;
  for (int32_t i = 0; i < s.count; ++i) {
    const int32_t left = s.subs[i].time_left;
    if (left >= 0 && (d < 0 || left < d)) d = left;
  }
  // Nothing left to animate leaves the sprite without a timer.
  if (d < 0) {
    s.timer = -1;
    return;
  }
  s.timer = AddTimerEvent(&AnimEvent, static_cast<uint32_t>(slot), static_cast<uint32_t>(d));
  for (int32_t i = 0; i < s.count; ++i)
    if (s.subs[i].time_left >= 0) s.subs[i].time_left -= d;
}

namespace {

void AnimEvent(uint32_t argument) {
  const int32_t slot = static_cast<int32_t>(argument);
  if (!InRange(slot)) return;
  DSprite& s = g_sprites[slot];
  // The fired event is spent, so the slot holds no timer until rescheduled below.
  s.timer = -1;
  for (int32_t i = 0; i < s.count; ++i) {
    DSubSprite& sub = s.subs[i];
    if (sub.time_left != 0) continue;
    if (sub.set_count > 0 && sub.cur_set < sub.set_count) {
      // Past the last cell, the set loops back to cell 0.
      if (++sub.cur_cell >= sub.sets[sub.cur_set].count) sub.cur_cell = 0;
    }
    sprApplyCell(sub);
  }
  sprScheduleAnim(slot);
}

}  // namespace

bool sprSetAnimSet(int32_t slot, int32_t set) {
  if (!IsValid(slot)) return false;
  // A negative set (a gauge at life 0 asks for set -1) takes the first set.
  if (set < 0) set = 0;
  DSprite& s = g_sprites[slot];
  bool changed = false;
  for (int32_t i = 0; i < s.count; ++i) {
    DSubSprite& sub = s.subs[i];
    if (sub.set_count <= 0) continue;
    // A set past the end takes that sub-sprite's last one, so sub-sprites with fewer sets clamp on
    // their own.
    const int32_t target = set >= sub.set_count ? sub.set_count - 1 : set;
    // Sub-sprites already on the set keep their current cell.
    if (target == sub.cur_set) continue;
    sub.cur_set = target;
    sub.cur_cell = 0;
    sprApplyCell(sub);
    changed = true;
  }
  if (changed) {
    // New cells bring new durations, so the old timer is dropped; only a realized sprite is
    // rescheduled.
    RemoveTimerEvent(s.timer);
    s.timer = -1;
    if (s.flags & kSpriteRealized) sprScheduleAnim(slot);
  }
  return changed;
}
