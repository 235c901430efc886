// The `ovts` exports of sprites. Each export catches everything and gives its failure value.
#include <cstdint>

#include "api/ov_api.h"
#include "api/tss/tss_exports.h"
#include "display/tss/dtss_manager.h"

// Accepts levels from -1 through kDtssMaxLevel inclusive; ovtsCreateSprite and ovtsSetSpriteLevel
// both refuse anything outside that range.
bool TssLevelAccepted(int32_t level) {
  return level >= -1 && level <= kDtssMaxLevel;
}

namespace {

// Clamps a 64-bit coordinate into int32_t instead of letting the cast wrap: 3000000000 becomes
// INT32_MAX, -3000000000 becomes INT32_MIN, and 1234 passes unchanged.
int32_t Saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

// Returns null when the image handle yields no image, the level is out of range, or the manager
// creates no sprite; otherwise a new handle tagged kApiTssSprite holds a reference to the sprite.
ApiHandle* ovtsCreateSprite(ApiHandle* image, int32_t level, int32_t flags) noexcept {
  try {
    DRef<DtssImage> i = TssImageOf(image, "ovtsCreateSprite");
    if (!i || !TssLevelAccepted(level)) return nullptr;
    DRef<DtssSprite> sprite = TssManager().CreateSprite(i.Get(), level);
    if (!sprite) return nullptr;
    // Unless the flag bit with value 2 is set, the new sprite is switched on for drawing; with
    // that bit set, the draw state stays as CreateSprite left it.
    if (!(flags & 2)) sprite->SetDraw(true);
    ApiHandle* handle = NewApiHandle(kApiTssSprite, DRef<void>::Convert(sprite));
    return handle;
  } catch (...) {
    return nullptr;
  }
}

// The release is done by TssDestroyHandle, given the sprite tag and this export's name.
void ovtsDestroySprite(ApiHandle* sprite) noexcept {
  TssDestroyHandle(sprite, kApiTssSprite, "ovtsDestroySprite");
}

void ovtsSetSpriteDraw(ApiHandle* sprite, int32_t flag) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteDraw")) s->SetDraw(flag != 0);
  } catch (...) {
  }
}

// Gives 1 or 0; a handle that yields no sprite also gives 0, so callers cannot tell it from a
// sprite that is not drawn.
int32_t ovtsIsSpriteDraw(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsIsSpriteDraw")) return s->IsDraw() ? 1 : 0;
  } catch (...) {
  }
  return 0;
}

// Returns 1 on success, and 0 on a handle without a sprite, an out-of-range level or a refused
// SetLevel.
int32_t ovtsSetSpriteLevel(ApiHandle* sprite, int32_t level) noexcept {
  try {
    DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteLevel");
    if (!s) return 0;
    // Asking for the level the sprite already has succeeds at once, before the range check and
    // without calling SetLevel.
    if (level == s->GetLevel()) return 1;
    // Below -1 a level would be a huge unsigned one: refused before anything is stored.
    if (!TssLevelAccepted(level)) return 0;
    return s->SetLevel(level) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// A handle without a sprite reads as level 0, the same as a sprite really at level 0.
int32_t ovtsGetSpriteLevel(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsGetSpriteLevel")) return s->GetLevel();
  } catch (...) {
  }
  return 0;
}

void ovtsSetSpritePos(ApiHandle* sprite, int32_t x, int32_t y) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpritePos")) s->SetPos(x, y);
  } catch (...) {
  }
}

// On a handle without a sprite the zero-initialised point is returned, which matches a sprite
// really placed at the origin.
OvPoint ovtsGetSpritePos(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsGetSpritePos"))
      return OvPoint{s->GetPos().x, s->GetPos().y};
  } catch (...) {
  }
  return OvPoint{};
}

// GetAbsPos reports 64-bit coordinates and each is saturated on its own, so an absolute x of
// 5000000000 reads as INT32_MAX while y stays exact.
OvPoint ovtsGetSpriteAbsPos(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsGetSpriteAbsPos")) {
      int64_t x = 0, y = 0;
      s->GetAbsPos(&x, &y);
      return OvPoint{Saturate(x), Saturate(y)};
    }
  } catch (...) {
  }
  return OvPoint{};
}

void ovtsSetSpriteSize(ApiHandle* sprite, int32_t w, int32_t h) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteSize")) s->SetSize(w, h);
  } catch (...) {
  }
}

OvSize ovtsGetSpriteSize(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsGetSpriteSize"))
      return OvSize{s->GetSize().x, s->GetSize().y};
  } catch (...) {
  }
  return OvSize{};
}

void ovtsSetSpriteMap(ApiHandle* sprite, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteMap")) s->SetMap(x, y, w, h);
  } catch (...) {
  }
}

// The map rectangle is copied field by field from the sprite's DRect; a handle without a sprite
// gives an all-zero OvRect.
OvRect ovtsGetSpriteMap(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsGetSpriteMap")) {
      const DRect& m = s->GetMap();
      return OvRect{m.x, m.y, m.width, m.height};
    }
  } catch (...) {
  }
  return OvRect{};
}

void ovtsSetSpritePivot(ApiHandle* sprite, float px, float py) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpritePivot")) s->SetPivot(px, py);
  } catch (...) {
  }
}

void ovtsRotateSpriteX(ApiHandle* sprite, float degrees) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsRotateSpriteX")) s->RotateX(degrees);
  } catch (...) {
  }
}

void ovtsRotateSpriteY(ApiHandle* sprite, float degrees) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsRotateSpriteY")) s->RotateY(degrees);
  } catch (...) {
  }
}

void ovtsRotateSpriteZ(ApiHandle* sprite, float degrees) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsRotateSpriteZ")) s->RotateZ(degrees);
  } catch (...) {
  }
}

void ovtsRotateSpriteNone(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsRotateSpriteNone")) s->ResetRotation();
  } catch (...) {
  }
}

void ovtsSetSpriteColorRGB(ApiHandle* sprite, int32_t corner, float r, float g, float b) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteColorRGB")) s->SetColorRGB(corner, r, g, b);
  } catch (...) {
  }
}

void ovtsSetSpriteColorRGBA(ApiHandle* sprite, int32_t corner, float r, float g, float b, float a) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteColorRGBA"))
      s->SetColorRGBA(corner, r, g, b, a);
  } catch (...) {
  }
}

void ovtsSetSpriteColorA(ApiHandle* sprite, int32_t corner, float a) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteColorA")) s->SetColorA(corner, a);
  } catch (...) {
  }
}

// Modes outside 0 through 7 are ignored and the current blend is kept; the range check comes
// before the unsigned cast, so a negative mode never reaches SetBlend.
void ovtsSetSpriteBlend(ApiHandle* sprite, int32_t mode) noexcept {
  try {
    DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteBlend");
    if (s && mode >= 0 && mode <= 7) s->SetBlend(static_cast<uint32_t>(mode));
  } catch (...) {
  }
}

int32_t ovtsGetSpriteBlend(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsGetSpriteBlend"))
      return static_cast<int32_t>(s->GetBlend());
  } catch (...) {
  }
  return 0;
}

void ovtsSetSpriteAlphaTest(ApiHandle* sprite, float value) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteAlphaTest")) s->SetAlphaTest(value);
  } catch (...) {
  }
}

// The stored alpha reference is scaled by 0.003921569, so a reference of 255 reads back as about
// 1.0 and 128 as about 0.502; a handle without a sprite gives 0.0.
float ovtsGetSpriteAlphaTest(ApiHandle* sprite) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsGetSpriteAlphaTest"))
      return static_cast<float>(s->GetAlphaRef()) * 0.003921569f;
  } catch (...) {
  }
  return 0.0f;
}

// Any nonzero flag turns free-corner mode on and zero turns it off.
void ovtsSetSpriteNcMode(ApiHandle* sprite, int32_t flag) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteNcMode")) s->SetFreeCornerMode(flag != 0);
  } catch (...) {
  }
}

void ovtsSetSpriteNcPos(ApiHandle* sprite, int32_t corner, float x, float y) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteNcPos")) s->SetFreeCornerPos(corner, x, y);
  } catch (...) {
  }
}

void ovtsSetSpriteNcImageMap(ApiHandle* sprite, int32_t corner, int32_t u, int32_t v) noexcept {
  try {
    if (DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteNcImageMap"))
      s->SetFreeCornerMap(corner, u, v);
  } catch (...) {
  }
}

// A null parent detaches the sprite by connecting an empty reference; any other parent handle must
// resolve to a live sprite before Connect is called.
void ovtsConnectSprite(ApiHandle* sprite, ApiHandle* parent) noexcept {
  try {
    DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsConnectSprite");
    if (!s) return;
    if (parent == nullptr) {
      s->Connect(DRef<DtssSprite>());
      return;
    }
    // A parent handle that holds no live sprite changes nothing (it does not detach).
    DRef<DtssSprite> p = TssSpriteOf(parent, "ovtsConnectSprite");
    if (p) s->Connect(p);
  } catch (...) {
  }
}

// A null wipe clears the sprite's wipe and still passes the direction; a wipe handle that yields
// no wipe leaves the current one in place.
void ovtsSetSpriteWipe(ApiHandle* sprite, ApiHandle* wipe, int32_t direction) noexcept {
  try {
    DRef<DtssSprite> s = TssSpriteOf(sprite, "ovtsSetSpriteWipe");
    if (!s) return;
    if (wipe == nullptr) {
      s->SetWipe(nullptr, direction);
      return;
    }
    if (DRef<DtssWipe> w = TssWipeOf(wipe, "ovtsSetSpriteWipe")) s->SetWipe(w.Get(), direction);
  } catch (...) {
  }
}
