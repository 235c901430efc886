// The stage: the court element table, the chapter-or-system picture lookup, the background with
// its pan, the foreground, the three character classes, the name plate and the court backgrounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/common.h"
#include "game/court.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/resource.h"
#include "game/scenario.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/timer.h"
#include "game/tokenizer.h"

namespace {

// Indexed by the kRow constants. This file reads each row's slot and level; no bounds are checked
// on the row.
constexpr CourtElement kElements[kCourtElementCount] = {
    {27, 16, 0}, {29, 17, 0}, {28, 18, 0}, {41, 19, 0}, {30, 20, 1}, {20, 20, 1}, {22, 21, 1}, {23, 21, 1},
    {24, 21, 1}, {25, 21, 1}, {26, 21, 1}, {42, 21, 1}, {31, 21, 1}, {32, 21, 1}, {36, 21, 1}, {37, 22, 1},
    {21, 82, 1}, {43, 82, 0}, {33, 82, 1}, {34, 82, 1}, {38, 82, 1}, {35, 83, 1}, {39, 83, 1}, {40, 83, 1},
};
// Handed out by reference through CourtElementWasShown and zeroed by ResetCourtGlobals.
uint8_t g_was_shown[kCourtElementCount] = {};

// row picks the class's element, anchor is the style used when loading and anchor_style is the
// same anchor as text for ParseDisplayStyle. x, y are the offsets last given to charaShow, and
// shown is the loaded file, compared so that the same file is not loaded again.
struct CharaClass {
  int32_t row;
  uint32_t anchor;
  const char* anchor_style;
  int32_t x = 0, y = 0;
  char shown[kPathSize] = "";
};
// Class numbers 0, 1 and 2 are left, centre and right; CheckClass refuses any other.
CharaClass g_classes[3] = {
    {kRowCharaLeft, kStyleLeft | kStyleBottom, "left bottom"},
    {kRowCharaCenter, kStyleCenter | kStyleBottom, "center bottom"},
    {kRowCharaRight, kStyleRight | kStyleBottom, "right bottom"},
};
// The joined path of the background, empty when it is a plain colour.
char g_background[kPathSize] = "";
char g_foreground[kPathSize] = "";
// The pan position last set, the start point of the next backPos.
int32_t g_back_pos = 0;

constexpr uint32_t kLeftTop = kStyleLeft | kStyleTop;

int32_t ClassSlot(int32_t c) {
  return kElements[g_classes[c].row].slot;
}
int32_t ClassLevel(int32_t c) {
  return kElements[g_classes[c].row].level;
}

// ScriptError throws, so callers never go on with a bad class.
void CheckClass(int32_t c) {
  if (c < 0 || c >= 3) ScriptError("キャラクラス番号 %d は不正", c);
}

// The background must be in use: the sprite error names it as -17.
void NeedBackground() {
  sprCheck(kBackgroundSlot);
}

// The sums are made in 64 bits, so adding the background size cannot overflow before Saturate
// brings them into range.
void SaturatedPos(int32_t slot, int64_t x, int64_t y, uint32_t style) {
  sprSetPos(slot, Saturate(x), Saturate(y), style);
}

}  // namespace

const CourtElement& CourtElementAt(int32_t row) {
  return kElements[row];
}

void PlaceButton(int32_t row, const char* picture, const char* name, int32_t x, int32_t y, uint32_t style) {
  const CourtElement& e = CourtElementAt(row);
  LoadSpriteDef(e.slot, 0, picture, x, y, e.level, style | kStyleShow | kStyleCache, "none");
  AddButton(e.slot, name);
}

uint8_t& CourtElementWasShown(int32_t row) {
  return g_was_shown[row];
}

// The chapter folder is used only when the name joined with ".spr" fits and exists there.
// Otherwise, or when the join does not fit, the system folder is used. out gets the path without
// an extension.
void ChapterOrSystem(const char* name, char* out) {
  char probe[kPathSize];
  if (JoinProbe(probe, ChapterFolder(), name, "spr") && g_engine.ovIsFileExist(probe))
    JoinPath(out, ChapterFolder(), name, "");
  else
    JoinPath(out, "sys", name, "");
}

// Only the stage's remembered state is cleared here; no sprite is removed.
void ResetCourtStage() {
  for (CharaClass& c : g_classes) {
    c.x = c.y = 0;
    c.shown[0] = '\0';
  }
  g_background[0] = g_foreground[0] = '\0';
  g_back_pos = 0;
}

// Both joins are tried because ChapterOrSystem may have chosen either folder.
bool IsCurrentBackground(const char* name) {
  if (!name || !name[0]) return false;
  // A join that does not fit names no background (never a cut one).
  char joined[kPathSize];
  if (JoinProbe(joined, ChapterFolder(), name, "") && IsName(g_background, joined)) return true;
  return JoinProbe(joined, "sys", name, "") && IsName(g_background, joined);
}

const char* CurrentBackgroundName() {
  return g_background;
}
const char* CurrentForegroundName() {
  return g_foreground;
}
int32_t BackgroundPosition() {
  return g_back_pos;
}
const char* CharaShownFile(int32_t c) {
  // An out-of-range class gives an empty name instead of an error.
  return c >= 0 && c < 3 ? g_classes[c].shown : "";
}

// An empty file gives a screen-sized colour background. The foreground is flagged first, then
// removed at the end, and its name cleared. Without noclear, the new background is loaded with its
// wipe and every class is removed. With noclear, the background loads hidden, the classes are tied
// to it and placed again against its size, and it is then shown without a wipe.
void backSet(const char* file, const char* color, int32_t pos, bool noclear, const char* wipe, bool nowipe) {
  char name[kPathSize] = "";
  if (file[0]) ChapterOrSystem(file, name);
  DStrCopyToCharBoundary(name, g_background, sizeof(g_background));
  g_back_pos = pos;
  const int32_t front = kElements[kRowForeground].slot;
  if (sprIsValid(front)) sprSetDisplayFlags(front, kStyleBackHide | kStyleWipeNoFade | kStyleWipeNoHide);
  g_foreground[0] = '\0';
  auto load = [&](uint32_t style, const char* w) {
    if (name[0])
      LoadSpriteDef(kBackgroundSlot, 3, name, pos, 0, 1, style, w);
    else
      sprCreateColor(kBackgroundSlot, 3, color, GetScreenWidth(), GetScreenHeight(), 0, 0, GetScreenWidth(),
                     GetScreenHeight(), 1, style, "", w);
  };
  if (!noclear) {
    for (int32_t c = 0; c < 3; ++c)
      if (sprIsValid(ClassSlot(c)))
        sprSetDisplayFlags(ClassSlot(c), kStyleBackHide | kStyleWipeNoFade | kStyleWipeNoHide);
    // nowipe wins, then a given wipe, then "bg".
    const char* used = nowipe ? "none" : (wipe && wipe[0]) ? wipe : "bg";
    load(kStyleCache, used);
    for (int32_t c = 0; c < 3; ++c) {
      RemoveSprite(ClassSlot(c), "none");
      g_classes[c].shown[0] = '\0';
    }
  } else {
    for (int32_t c = 0; c < 3; ++c)
      if (sprIsValid(ClassSlot(c)))
        sprSetDisplayFlags(ClassSlot(c), kStyleBackNormal | kStyleWipeNoFade | kStyleWipeNoHide);
    load(kStyleHide | kStyleCache, "none");
    for (int32_t c = 0; c < 3; ++c) {
      if (!sprIsValid(ClassSlot(c))) continue;
      // Re-parenting makes the characters follow the pan. PlaceCharaClass then measures the new
      // background.
      if (sprIsValid(kBackgroundSlot)) sprSetParent(ClassSlot(c), kBackgroundSlot);
      PlaceCharaClass(c);
    }
    // Reports when loading left no valid background before it is shown.
    NeedBackground();
    sprShow(kBackgroundSlot, kNoSprite, "none");
  }
  RemoveSprite(front, "none");
}

// Loaded hidden and parented to the background, so it pans with it, then placed at x, y and shown
// with a fade unless nowipe.
void frontSet(const char* file, int32_t x, int32_t y, bool nowipe) {
  char name[kPathSize] = "";
  if (file[0]) ChapterOrSystem(file, name);
  DStrCopyToCharBoundary(name, g_foreground, sizeof(g_foreground));
  const int32_t front = kElements[kRowForeground].slot;
  LoadSpriteDef(front, 0, name, 0, 0, kElements[kRowForeground].level,
                kStyleHide | kStyleBackHide | kStyleWipeNoFade | kStyleWipeNoHide | kStyleCache, "none");
  if (sprIsValid(front) && sprIsValid(kBackgroundSlot)) sprSetParent(front, kBackgroundSlot);
  sprSetPos(front, x, y, kLeftTop);
  sprShow(front, kNoSprite, nowipe ? "none" : "fade");
}

// Milliseconds are the distance times 100 over the speed, rounded. Example: from 0 to -1856 at
// speed 500 gives 371.2, so 371. A speed that is zero, negative or NaN gives 0, and a value too
// large for int32 gives INT32_MAX.
int32_t BackPanDuration(int32_t from, int32_t pos, float speed) {
  if (!(speed > 0.0f)) return 0;
  const double distance = std::fabs(static_cast<double>(pos) - static_cast<double>(from));
  const double ms = std::nearbyint(distance * 100.0 / static_cast<double>(speed));
  if (!(ms < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(ms);
}

// With a positive speed and a duration above 0, the background is interpolated frame by frame
// until the stopwatch passes the duration. Otherwise it jumps. Either way it ends exactly on pos.
void backPos(int32_t pos, float speed) {
  if (speed > 0.0f) {
    ResetStopwatch();
    const int32_t from = g_back_pos;
    const int32_t duration = BackPanDuration(from, pos, speed);
    if (duration > 0) {
      const int64_t delta = static_cast<int64_t>(pos) - from;
      int64_t e = 0;
      do {
        // t is clamped to 1. Example: 93 ms into a 186 ms pan with delta -928 draws at from - 464.
        const double t = std::min(1.0, static_cast<double>(e) / duration);
        const int64_t x = from + static_cast<int64_t>(std::nearbyint(static_cast<double>(delta) * t));
        NeedBackground();
        SaturatedPos(kBackgroundSlot, x, 0, kLeftTop);
        sprRender();
        e = GetStopwatchTime();
      } while (e < duration);
    }
  }
  g_back_pos = pos;
  sprSetPos(kBackgroundSlot, pos, 0, kLeftTop);
}

// The class's x is added to 0, half of or the whole width of the background, by its anchor. The y
// offset is measured from the background's bottom. Example: on a background 800 by 600, the centre
// class at 10, -5 goes to 410, 595.
void PlaceCharaClass(int32_t c) {
  CheckClass(c);
  const int32_t slot = ClassSlot(c);
  if (!sprIsValid(slot)) return;
  NeedBackground();
  int32_t w = 0, h = 0;
  sprGetSize(kBackgroundSlot, &w, &h);
  const uint32_t anchor = g_classes[c].anchor;
  const int64_t offset = (anchor & kStyleCenter) ? w / 2 : (anchor & kStyleRight) ? w : 0;
  SaturatedPos(slot, g_classes[c].x + offset, static_cast<int64_t>(g_classes[c].y) + h,
               ParseDisplayStyle(g_classes[c].anchor_style, 0));
}

// The offsets are always updated and the class placed again. The sprite is loaded and faded in
// only when the file differs from the one shown.
void charaShow(const char* file, int32_t c, int32_t x, int32_t y, bool nowipe) {
  CheckClass(c);
  CharaClass& k = g_classes[c];
  k.x = x;
  k.y = y;
  char name[kPathSize];
  ChapterOrSystem(file, name);
  const bool differs = !IsName(name, k.shown);
  const int32_t slot = ClassSlot(c);
  if (differs) {
    LoadSpriteDef(
        slot, 0, name, 0, 0, ClassLevel(c),
        k.anchor | kStyleHide | kStyleBackNormal | kStyleWipeNoFade | kStyleWipeNoHide | kStyleCache, "none");
    DStrCopyToCharBoundary(name, k.shown, sizeof(k.shown));
  }
  if (sprIsValid(slot) && sprIsValid(kBackgroundSlot)) sprSetParent(slot, kBackgroundSlot);
  PlaceCharaClass(c);
  if (differs) sprShow(slot, kNoSprite, nowipe ? "none" : "fade");
}

// A valid class removes only that one. Any other number clears all three: the first shown class
// hides with the wipe, so only one wipe plays, and all are then removed without one.
void charaHide(int32_t c, bool nowipe) {
  const char* wipe = nowipe ? "none" : "fade";
  if (c >= 0 && c < 3) {
    RemoveSprite(ClassSlot(c), wipe);
    g_classes[c].shown[0] = '\0';
    return;
  }
  for (int32_t k = 0; k < 3; ++k)
    if (sprIsValid(ClassSlot(k)))
      sprSetDisplayFlags(ClassSlot(k), kStyleBackNormal | kStyleWipeNoFade | kStyleWipeHide);
  for (int32_t k = 0; k < 3; ++k) {
    if (sprIsValid(ClassSlot(k)) && sprIsShown(ClassSlot(k))) {
      sprHide(ClassSlot(k), wipe);
      break;
    }
  }
  for (int32_t k = 0; k < 3; ++k) {
    RemoveSprite(ClassSlot(k), "none");
    g_classes[k].shown[0] = '\0';
  }
}

// An empty name removes the plate. Otherwise the plate is loaded at 0, 403 anchored by its bottom
// left.
void textShowName(const char* name) {
  const int32_t slot = kElements[kRowNamePlate].slot;
  if (name[0]) {
    // Whole: a name too long for a path is refused by the definition's join, never cut.
    const std::string plate = std::string("sys/name_") + name;
    LoadSpriteDef(slot, 0, plate.c_str(), 0, 403, kElements[kRowNamePlate].level,
                  kStyleLeft | kStyleBottom | kStyleShow | kStyleWipeFade, "none");
  } else {
    RemoveSprite(slot, "none");
  }
}

namespace {

constexpr const char* kCourtMain = "bg_court_main";

// When the main background is already up, it only pans, at speed 500, or jumps when noscr is set.
// Otherwise it is set at the position with its foreground at 0, 589. wipe false becomes nowipe for
// both.
void MainPlace(int32_t position, bool noscr, bool noclear, bool wipe, bool fade) {
  if (IsCurrentBackground(kCourtMain)) {
    backPos(position, noscr ? 0.0f : 500.0f);
    return;
  }
  backSet(kCourtMain, "", position, noclear, fade ? "fade" : "", !wipe);
  frontSet("fg_court_main", 0, 589, !wipe);
}

}  // namespace

// The three pan positions along the main background are 0, -928 and -1856.
void courtSetLawyerBack(bool noscr, bool noclear, bool wipe, bool fade) {
  MainPlace(0, noscr, noclear, wipe, fade);
}
void courtSetWitnessBack(bool noscr, bool noclear, bool wipe, bool fade) {
  MainPlace(-928, noscr, noclear, wipe, fade);
}
void courtSetProsecutorBack(bool noscr, bool noclear, bool wipe, bool fade) {
  MainPlace(-1856, noscr, noclear, wipe, fade);
}
// Returns early when already current; these backgrounds are never panned.
void courtSetJudgeBack(bool noclear, bool wipe, bool fade) {
  if (IsCurrentBackground("bg_court_judge")) return;
  backSet("bg_court_judge", "", 0, noclear, fade ? "fade" : "", !wipe);
  frontSet("fg_court_judge", 0, 438, !wipe);
}
// Has no foreground of its own; the foreground removed by backSet stays away.
void courtSetGuideBack(bool noclear, bool wipe, bool fade) {
  if (IsCurrentBackground("bg_court_guide")) return;
  backSet("bg_court_guide", "", 0, noclear, fade ? "fade" : "", !wipe);
}
