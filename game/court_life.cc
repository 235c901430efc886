// Life gauge, the no-life scene, shouts and the verdict.
#include <cstdint>
#include <cstring>
#include <string>

#include "game/common.h"
#include "game/court.h"
#include "game/error_report.h"
#include "game/handlers.h"
#include "game/motion.h"
#include "game/scenario.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/text_layer.h"
#include "game/tokenizer.h"
#include "platform/user/user.h"

namespace {

// courtSetLife keeps the value in 1..5, a save's value is taken unchecked, and courtReduceLife
// lowers it to 0.
int32_t g_life = 5;
// The buffer is kPathSize bytes and is overwritten by InitLife and courtSetNolifeScenario.
char g_nolife[kPathSize] = "start:nolife";  // kDefaultNolifeTarget

int32_t Slot(int32_t row) {
  return CourtElementAt(row).slot;
}
int32_t Level(int32_t row) {
  return CourtElementAt(row).level;
}

// The gauge's animation set for a life: life - 1 without overflow (the sprite table clamps a
// negative set to 0 and a set past the last one to the last).
int32_t GaugeSet(int32_t life) {
  // For example, life 5 gives set 4, and INT32_MIN saturates instead of wrapping.
  return Saturate(static_cast<int64_t>(life) - 1);
}

}  // namespace

void InitLife(bool from_save, const char* save_path) {
  // The defaults are restored first, so a save without the keys resumes with 5 and the default
  // target.
  g_life = 5;
  std::strcpy(g_nolife, kDefaultNolifeTarget);
  if (!from_save) return;
  // The profile integer is cast as it is; its range is not checked here.
  g_life = static_cast<int32_t>(GetPrivateProfileIntA("save", "pt_life", 5, save_path));
  GetPrivateProfileStringA("save", "pt_nolife", kDefaultNolifeTarget, g_nolife, sizeof(g_nolife), save_path);
}

int32_t CurrentLife() {
  return g_life;
}

const char* NolifeTarget() {
  return g_nolife;
}

void courtSetLife(int32_t n) {
  if (n < 1 || n > 5) ScriptError("@courtSetLifeで設定したライフの値 \"%d\" は不正です。", n);
  g_life = n;
}

void courtSetNolifeScenario(const char* target) {
  DStrCopyToCharBoundary(target, g_nolife, sizeof(g_nolife));
}

void courtShowLife(bool wipe) {
  // With no life left the gauge is hidden instead of shown.
  if (g_life <= 0) {
    courtHideCourtLife(wipe);
    return;
  }
  const int32_t gauge = Slot(kRowLifeGauge);
  // The definition is loaded only while the slot is empty; later calls only switch the animation
  // set.
  if (!sprIsValid(gauge))
    LoadSpriteDef(gauge, 0, "sys/court_life", 800, 43, Level(kRowLifeGauge),
                  kStyleRight | kStyleTop | kStyleHide | kStyleCache, "none");
  sprSetAnimSet(gauge, GaugeSet(g_life));
  // The transition time is 0 for this show and then put back to 300. Passing true shows the gauge
  // at once; false fades it in.
  sprSetTransitionTime(0);
  sprShow(gauge, kNoSprite, wipe ? "none" : "fade");
  sprSetTransitionTime(300);
}

void courtHideCourtLife(bool nowipe) {
  const int32_t gauge = Slot(kRowLifeGauge);
  if (!sprIsValid(gauge)) return;
  sprSetTransitionTime(0);
  RemoveSprite(gauge, nowipe ? "none" : "fade");
  sprSetTransitionTime(300);
}

bool courtReduceLife() {
  // With no life left, true is returned again without playing the no-life scene a second time.
  if (g_life <= 0) return true;
  const int32_t gauge = Slot(kRowLifeGauge);
  const bool was_shown = sprIsValid(gauge);
  // A hidden gauge is shown for the loss and hidden again afterwards, as was_shown records.
  if (!was_shown) courtShowLife(false);
  PlaySe("sys/se/HP減少");
  const int32_t loss = Slot(kRowLifeLoss);
  // The loss mark sits at x = 800 - 43 x life: life 5 gives 585, life 1 gives 757. The product is
  // worked out in 64 bits and saturated.
  LoadSpriteDef(loss, 0, "sys/court_lifedown", Saturate(800 - int64_t{43} * g_life), 43, Level(kRowLifeLoss),
                kStyleLeft | kStyleTop | kStyleShow | kStyleWipeHide | kStyleCache, "none");
  sprRender();
  // The wait tag pauses for 1200 ms before the unit is taken away.
  Say("[w 1200]", 0);
  g_life -= 1;  // above 0 here, so no overflow
  // The gauge is updated only when it was shown before and life remains; otherwise it is hidden.
  if (was_shown && g_life > 0)
    sprSetAnimSet(gauge, GaugeSet(g_life));
  else
    courtHideCourtLife(false);
  RemoveSprite(loss, "none");
  if (g_life > 0) return false;

  // The no-life scene: its result ends the scene that lost the last unit. The error position
  // of the caller's line is put back after it.
  const std::string file = ErrorFileName();
  const int32_t line = ErrorLine();
  std::string result;
  {
    // The result is copied out before the nested scenario is destroyed at the end of the block.
    DScenario nolife;
    nolife.JumpTo(g_nolife, nullptr);
    RunScenario(nolife, 0);
    result = nolife.result;
  }
  SetErrorPosition(file.c_str(), line);
  if (DScenario* current = CurrentScenario())
    DStrCopyToCharBoundary(result.c_str(), current->result, sizeof(current->result));
  return true;
}

void courtShowKakegoe(int32_t item, const char* word, bool right) {
  if (item >= 0) ShowItemKurae(item);
  const std::string whole = std::string("sys/court_") + word;  // never cut: the join refuses it
  const char* picture = whole.c_str();
  const int32_t shout = Slot(kRowShout);
  // The shout enters from off-screen: right-aligned at x 1033 on the right, left-aligned at -233
  // on the left.
  if (right)
    LoadSpriteDef(shout, 0, picture, 1033, 60, Level(kRowShout),
                  kStyleRight | kStyleTop | kStyleShow | kStyleCache, "none");
  else
    LoadSpriteDef(shout, 0, picture, -233, 60, Level(kRowShout),
                  kStyleLeft | kStyleTop | kStyleShow | kStyleCache, "none");
  PlaySe("sys/se/異議あり");
  // The motion files name the shout as sprite 0: its base is the shout's own slot.
  sprLoadMotion(shout, right ? "sys/court_kakegoe_right" : "sys/court_kakegoe_left", true);
  // The shout is removed once its motion has played, and the item picture after it.
  RemoveSprite(shout, "none");
  if (item >= 0) HideItemKurae();
}

void courtShowPlea(bool guilty) {
  // The text layer and the name plate are hidden during the verdict and shown again only if they
  // were shown before.
  const bool text_shown = IsTextLayerShown("def");
  if (text_shown) HideTextLayer("def");
  const int32_t plate = Slot(kRowNamePlate);
  const bool plate_shown = sprIsValid(plate) && sprIsShown(plate);
  if (plate_shown) sprHide(plate, "none");
  const uint32_t style = kStyleCenter | kStyleMiddle | kStyleShow | kStyleWipeHide | kStyleCache;
  const int32_t first = Slot(kRowVerdictFirst), second = Slot(kRowVerdictSecond);
  PlaySe("sys/se/判決");
  // Each of the two halves (x 200, then x 600) comes with its own sound and an 800 ms wait.
  LoadSpriteDef(first, 0, guilty ? "sys/court_guilty0" : "sys/court_innocence0", 200, 300,
                Level(kRowVerdictFirst), style, "slowwipe");
  sprRender();
  Say("[w 800]", 0);
  PlaySe("sys/se/判決");
  LoadSpriteDef(second, 0, guilty ? "sys/court_guilty1" : "sys/court_innocence1", 600, 300,
                Level(kRowVerdictSecond), style, "slowwipe");
  sprRender();
  Say("[w 800]", 0);
  // The hide-on-wipe flag is set on both halves again before they are removed with the slow wipe.
  sprSetDisplayFlags(first, kStyleWipeHide);
  sprSetDisplayFlags(second, kStyleWipeHide);
  for (int32_t slot : {first, second}) RemoveSprite(slot, "slowwipe");
  if (plate_shown) sprShow(plate, kNoSprite, "none");
  if (text_shown) ShowTextLayer("def");
}
