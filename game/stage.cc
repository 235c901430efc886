// The stage: start-up, logo, reset, background, click cursors and their waits, clean-up.
#include "game/stage.h"

#include "base/dlogstream.h"
#include "game/choice.h"
#include "game/common.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/resource.h"
#include "game/save.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/text_layer.h"
#include "game/timer.h"
#include "game/wipe.h"

namespace {

// The display's frame rate, which the timer table's redraws keep to as well.
constexpr int32_t kFramesPerSecond = 60;
// Drawing level that LoadCursor gives every click-cursor definition.
constexpr int32_t kCursorLevel = 96;
// Time in ms that ShowLogo waits between loading the logo and removing it. It is passed to WaitFor
// with no input test.
constexpr uint32_t kLogoTime = 1500;

// The standard wipes, registered in this order.
struct StandardWipe {
  const char* name;
  const char* image;
  int32_t time;
};
// SetupTitle passes each entry to RegisterWipe with its name, image and time, in table order. The
// names are what the other calls pass as their wipe argument, for example "logofade" in ShowLogo
// and "fade" in TitleMenu.
constexpr StandardWipe kStandardWipes[] = {
    {"logofade", "", 1000},
    {"fade", "", 500},
    {"bg", "sys/wipe_bg", 500},
    {"wipe", "sys/wipe_bg", 500},
    {"slowwipe", "sys/wipe_bg", 1000},
};

void LoadCursor(int32_t slot, const char* definition) {
  // Cursor definitions go into layer 1 at the origin with the hide style and no wipe. They appear
  // only when PlaceCursor positions and shows them.
  LoadSpriteDef(slot, 1, definition, 0, 0, kCursorLevel, kStyleHide, "none");
}

void LoadCursorIfPresent(int32_t slot, const char* name) {
  // A cursor is optional: when its picture is missing the slot is left as it was and nothing is
  // reported.
  if (IsImageFileExist(name)) LoadCursor(slot, name);
}

// Shows a system sprite at (x, y) anchored left middle, as the page cursor is shown.
void PlaceCursor(int32_t slot, int32_t x, int32_t y) {
  // The style text is parsed over a left-top base, so "middle" replaces only the vertical anchor.
  // The point is then the cursor's left middle.
  sprSetPos(slot, x, y, ParseDisplayStyle("left middle", kStyleLeft | kStyleTop));
  sprShow(slot, kNoSprite, "none");
}

// Maps a script time onto a wait limit. For example, WaitTime(0) or WaitTime(-5) waits with no
// limit, and WaitTime(2000) waits for 2000.
uint32_t WaitTime(int32_t time) {
  return time <= 0 ? kWaitForever : static_cast<uint32_t>(time);
}

}  // namespace

bool InitCoreLibrary() {
  return true;
}

void InitGame(int32_t width, int32_t height, bool fullscreen) {
  if (!InitCoreLibrary()) ThrowGameExit();
  SetImageExtensions("png:bmp:jpg");
  SetImageCacheLimit(32);
  SetSoundCacheLimit(8);
  SetupEngine(width, height, fullscreen);
  RemoveInterruptedSave();
  InitTimerEvents();
  // Sprites are set up before the text layers, the cursors and the background, because each of
  // those creates sprites.
  sprInit();
  InitTextLayers();
  LoadClickCursors();
  SetBackground("", "black", "none");
  ResetButtons();
}

void SetupEngine(int32_t width, int32_t height, bool fullscreen) {
  g_engine.ovSetTitle("Tale Frame");
  g_engine.ovUseGDI(1);
  g_engine.ovSetCopyright("Tale Frame\nThis program and its data are protected by copyright.");
  // The single-instance check: when another copy holds the name (the engine's box says so, and
  // records the status of a run that did not start), this one leaves at once, so two games never
  // play over one save file.
  if (!g_engine.ovCheckSystemName("LUMENARK_TALE_FRAME")) ThrowGameExit();
  SetScreenSize(width, height);
  g_engine.ovSetTimePause(0);
  g_engine.ovSetFPS(kFramesPerSecond);
  // The timers are given the same rate as the engine's frame rate set on the line above.
  SetTimerFrameRate(kFramesPerSecond);
  g_engine.ovtsSetLinearMode(1);
  g_engine.ovSetFullscreen(fullscreen ? 1 : 0);
}

void SetupTitle() {
  g_engine.ovSetTitle("Orchid Verdict");
  // Wipes are registered before anything shown with them by name, such as the logo's "logofade".
  for (const StandardWipe& wipe : kStandardWipes) RegisterWipe(wipe.name, wipe.image, wipe.time, 0);
  CreateTextLayer("sub");
  // SetTextLayerLevel adds 80, so "def", "sub" and "system" end up at 80, 81 and 82. The system
  // menu's layer therefore lies on top.
  SetTextLayerLevel("def", 0);
  SetTextLayerLevel("sub", 1);
  SetTextLayerLevel("system", 2);
}

void ShowLogo() {
  ResetStage();
  SetBackground("", "black", "none");
  // The logo comes in through "logofade" at (400, 300) on level -1, in layer 0.
  LoadSpriteDef(kLogoSprite, 0, "sys/logo", 400, 300, -1, 0, "logofade");
  WaitFor(kLogoTime, nullptr, 0);
  // The logo may have been removed during the wait. The error reports the slot as a script number,
  // counted from kScriptSpriteBase.
  if (!sprIsValid(kLogoSprite))
    ScriptError("スプライト %d は有効ではありません。", kLogoSprite - kScriptSpriteBase);
  RemoveSprite(kLogoSprite, "logofade");
}

void ResetStage() {
  sprResetScript();
  for (const char* layer : {"def", "sub", "system"}) HideTextLayer(layer);
  // The page cursor is replaced with a blank definition, so a page wait shows no cursor until a
  // new one is loaded.
  LoadCursor(kPageCursorSprite, "sys/cursor_blank");
  for (const char* layer : {"def", "sub", "system"}) ClearTextLinks(layer);
  RemoveButtons();
  ClearClickCallback();
}

void SetBackground(const char* image, const char* color, const char* wipe) {
  // Null is treated as empty. When both strings are empty it is a script error, and when both are
  // given the image wins.
  if (!image) image = "";
  if (!color) color = "";
  if (!image[0] && !color[0]) ScriptError("背景の種類が指定されていません。");
  if (image[0]) {
    LoadSpriteDef(kBackgroundSprite, 3, image, 0, 0, 1, 0, wipe);
    return;
  }
  // The colour background is stretched to the full screen size and drawn at level 1, the same
  // level as an image background.
  sprCreateColor(kBackgroundSprite, 3, color, 1, 1, 0, 0, GetScreenWidth(), GetScreenHeight(), 1, 0, "",
                 wipe);
}

void LoadClickCursors() {
  LoadCursorIfPresent(kWaitCursorSprite, "cursor0");
  LoadCursorIfPresent(kPageCursorSprite, "cursor1");
}

void LoadWaitCursor(const char* definition) {
  LoadCursor(kWaitCursorSprite, definition);
}

void LoadPageCursor(const char* definition) {
  LoadCursor(kPageCursorSprite, definition);
}

void HideBackground() {
  RemoveSprite(kBackgroundSprite, "none");
}

void HideClickCursors() {
  RemoveSprite(kWaitCursorSprite, "none");
  RemoveSprite(kPageCursorSprite, "none");
}

void WaitClick(int32_t time) {
  // BeginChoice reports whether anything can be chosen. With nothing to choose the frame is still
  // drawn, but there is no wait. EndChoice runs in either case.
  const bool something = BeginChoice();
  sprRender();
  if (something) WaitFor(WaitTime(time), &IsAdvanceInput, 1);
  EndChoice();
}

void WaitCursorClick(int32_t time, int32_t x, int32_t y) {
  WaitClickAt(kWaitCursorSprite, time, x, y, false);
}

void WaitClickAt(int32_t sprite, int32_t time, int32_t x, int32_t y, bool choice_only) {
  if (sprite < 0) ScriptError("スプライト %d は有効ではありません。", sprite - kScriptSpriteBase);
  // Only valid system sprites, those below kScriptSpriteBase, are placed and shown. A script
  // sprite is waited on as it stands.
  const bool shown = sprite < kScriptSpriteBase && sprIsValid(sprite);
  if (shown) PlaceCursor(sprite, x, y);
  const bool something = BeginChoice();
  sprRender();
  // When choice_only is false the wait always happens, with last argument 0. When it is true the
  // wait happens only when BeginChoice found something, with argument 1.
  if (!choice_only)
    WaitFor(WaitTime(time), &IsAdvanceInput, 0);
  else if (something)
    WaitFor(WaitTime(time), &IsAdvanceInput, 1);
  EndChoice();
  // The cursor is hidden only when it was shown here and the wait did not destroy it.
  if (shown && sprIsValid(sprite)) sprHide(sprite, "none");
}

// Each step's exception is swallowed, and so is one thrown by the log itself. This keeps the
// noexcept promise.
void CleanupStep(const char* what, void (*step)()) noexcept {
  try {
    step();
  } catch (...) {
    try {
      DDebugLog() << "[CleanupGame] " << what << " failed\n";
    } catch (...) {
    }
  }
}

void CleanupGame() noexcept {
  // Buttons go first and the caches last. The background and cursors are removed before
  // sprClearAll clears every sprite.
  CleanupStep("buttons", DestroyButtons);
  CleanupStep("background", HideBackground);
  CleanupStep("cursors", HideClickCursors);
  CleanupStep("text layers", DestroyTextLayers);
  CleanupStep("sprites", sprClearAll);
  CleanupStep("wipes", ClearWipes);
  CleanupStep("caches", ReleaseCaches);
}
