// The game: data archive, start-up, logo, the title menu and the plays it starts.
#include "game/start.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/dlogstream.h"
#include "game/common.h"
#include "game/court.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/save.h"
#include "game/scenario.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/stage.h"
#include "game/timer.h"
#include "game/tokenizer.h"
#include "platform/user/user.h"

namespace {

// Holds kTitleWaiting while the title menu waits. TitleClick sets it, and TitleMenu's loop and
// TitleChoice read it.
int32_t g_title_choice = kTitleWaiting;

// The chapters the selection scenario may choose, by its result code.
struct Chapter {
  const char* result;
  const char* folder;
};
// The selection scenario's result is compared with IsName against each code, and the first match
// picks the chapter folder to play.
constexpr Chapter kChapters[] = {{"0", "scn/maid"}, {"1", "scn/kigae"}, {"2", "scn/tabako"}};

// Slots of the three title buttons. The first is also kLogoSprite, which ResetStage clears before
// the menu loads it again.
constexpr int32_t kTitleBeginSprite = 20, kTitleLoadSprite = 21, kTitleExitSprite = 22;

bool SaveHoldsChapter() {
  char path[kPathSize];
  SaveFilePath(path);
  return SaveIsUsable(path);
}

void LoadTitleButton(int32_t slot, const char* name, int32_t y) {
  // Every title button is centred on x = 400 at level -1 and loaded without a wipe. Its style is
  // parsed from "backhide wipefade".
  LoadSpriteDef(slot, 0, name, 400, y, -1, ParseDisplayStyle("backhide wipefade", 0), "none");
}

}  // namespace

void GameMain() {
  ForgetSaveRefusal();
  // The data archive is used only when the file exists; otherwise the game runs from loose files.
  if (g_engine.ovIsFileExist("derora.dat")) g_engine.ovSetDataFile("derora.dat");
  InitGame(800, 600, false);
  SetupTitle();
  LoadBgmList();
  ShowLogo();
  // The loop never ends by itself. Only the exit choice, or a fatal error, leaves it.
  for (;;) {
    switch (TitleMenu()) {
      case kTitleBegin: {
        int32_t n = ReadClearCount();
        // The clear count is clamped to 0..2 before picking the selection label. For example, 5
        // becomes "select2:" and -1 becomes "select0:".
        n = n < 0 ? 0 : n > 2 ? 2 : n;
        char target[32];
        std::snprintf(target, sizeof(target), "select%d:", n);
        char result[kResultSize];
        StartPlay("scn/menu", target, false, result, sizeof(result));
        // A result matching no chapter, including the empty result of a refused play, plays
        // nothing and returns to the title.
        for (const Chapter& chapter : kChapters) {
          if (!IsName(result, chapter.result)) continue;
          PlayChapter(chapter.folder, false);
          break;
        }
        bgmPlay("");
        break;
      }
      case kTitleLoad:
        PlayChapter("", true);
        bgmPlay("");
        break;
      case kTitleExit:
        // The exit choice ends the game through ThrowGameExit.
        ThrowGameExit();
      default:
        // Any other value from TitleMenu is a fatal error.
        FatalError("[start] 実装されていないタイトル通知");
    }
  }
}

int32_t TitleChoice() {
  return g_title_choice;
}

bool TitleClick(const ButtonEvent& event) {
  // Only named button events are handled. An unknown name returns false and leaves the choice as
  // it was.
  if (event.type != kEventButton || !event.name) return false;
  const struct {
    const char* name;
    int32_t choice;
  } buttons[] = {{"begin", kTitleBegin}, {"load", kTitleLoad}, {"exit", kTitleExit}};
  for (const auto& button : buttons) {
    if (!IsName(event.name, button.name)) continue;
    g_title_choice = button.choice;
    return true;
  }
  return false;
}

int32_t TitleMenu() {
  // The save is checked before ResetStage, and the result decides whether a load button appears
  // and where the buttons sit.
  const bool saved = SaveHoldsChapter();
  ResetStage();
  SetClickCallback(&TitleClick);
  SetBackground("sys/title_bg", "", "fade");
  // With a save the buttons sit at y 400, 465 and 530. Without one, "begin" and "exit" sit at 430
  // and 500.
  LoadTitleButton(kTitleBeginSprite, "sys/title_begin", saved ? 400 : 430);
  if (saved) LoadTitleButton(kTitleLoadSprite, "sys/title_load", 465);
  LoadTitleButton(kTitleExitSprite, "sys/title_exit", saved ? 530 : 500);
  sprRender();
  // Buttons are registered only after the first render of the loaded sprites.
  AddButton(kTitleBeginSprite, "begin");
  AddButton(kTitleExitSprite, "exit");
  if (saved) AddButton(kTitleLoadSprite, "load");
  do {
    // The choice is reset on every round, so a wait that ends without a title click loops again.
    g_title_choice = kTitleWaiting;
    BeginChoice();
    sprRender();
    // Waits even when there is nothing to choose (every button hidden): the engine keeps being
    // pumped, so the window stays alive and its close request ends the game.
    WaitFor(kWaitForever, &IsAdvanceInput, 1);
    EndChoice();
  } while (g_title_choice == kTitleWaiting);
  PlaySe("sys/se/文字クリック");
  // "begin" moves on to the selection background, and the other choices fade to black.
  if (g_title_choice == kTitleBegin)
    SetBackground("sys/bg_select", "", "fade");
  else
    SetBackground("", "black", "fade");
  return g_title_choice;
}

void StartPlay(const char* folder, const char* target, bool from_save, char* result, size_t capacity) {
  char save[kPathSize];
  // The save path is taken before ResetStage and used for every check below.
  SaveFilePath(save);
  ResetStage();
  char chapter[kPathSize];
  char start[kPathSize];
  if (from_save) {
    // The title's check again: a save that changed since then is refused, never played into an
    // error or cut.
    const char* bad = FailedSaveKey(save);
    // The first key that fails names the refusal. FailedSaveKey is checked first, then "pt_scn",
    // then "pt_target".
    if (!bad && !ReadSaveValue(save, "pt_scn", chapter, kPathSize)) bad = "pt_scn";
    if (!bad && !ReadSaveValue(save, "pt_target", start, kPathSize)) bad = "pt_target";
    if (bad) {
      RefuseSave(save, bad);
      // The result is emptied so the caller matches no chapter and no "clear" or "gameover".
      if (result && capacity) result[0] = '\0';
      return;
    }
  } else {
    // Null arguments become empty strings. Copies are cut at a character boundary to fit the
    // buffers.
    DStrCopyToCharBoundary(folder ? folder : "", chapter, sizeof(chapter));
    DStrCopyToCharBoundary(target ? target : "", start, sizeof(start));
  }
  SetChapterFolder(chapter);
  LoadItemDefs();
  // The items checked above, unless the save changed since: then it is refused, not played.
  if (from_save && !TakeSaveItems(save)) {
    RefuseSave(save, "pt_item");
    if (result && capacity) result[0] = '\0';
    return;
  }
  ResetCourtStage();
  InitLife(from_save, save);
  DScenario scenario;
  JumpToLabel(scenario, start);
  RunScenario(scenario, 0);
  if (result && capacity) DStrCopyToCharBoundary(scenario.result, result, capacity);
}

void PlayChapter(const char* folder, bool from_save) {
  char result[kResultSize];
  StartPlay(folder, "start:", from_save, result, sizeof(result));
  // A result such as "clear3" raises the stored count to 4 and plays "clear3:" from the menu
  // scenario.
  if (StartsWithName(result, "clear")) {
    // The number starts right after the five characters of "clear".
    const int32_t n = ToInt(result + 5);
    WriteClearCount(NextClearCount(n));
    char target[32];
    std::snprintf(target, sizeof(target), "clear%d:", n);
    StartPlay("scn/menu", target, false, nullptr, 0);
  } else if (IsName(result, "gameover")) {
    StartPlay("scn/menu", "gameover:", false, nullptr, 0);
  }
}

int32_t NextClearCount(int32_t n) {
  // The value is widened to 64 bits so that n + 1 cannot overflow before Saturate.
  return Saturate(int64_t{n} + 1);
}

int32_t ReadClearCount() {
  char path[kPathSize];
  SaveFilePath(path);
  // The count is read from key "clear" in section "save" of the save file. It is 0 when missing.
  return static_cast<int32_t>(GetPrivateProfileIntA("save", "clear", 0, path));
}

bool WriteClearCount(int32_t n) {
  // The count never goes down. For example, with 2 stored, writing 1 or 2 returns true without
  // touching the file.
  if (n <= ReadClearCount()) return true;
  char path[kPathSize];
  SaveFilePath(path);
  char text[16];
  std::snprintf(text, sizeof(text), "%d", n);
  if (WritePrivateProfileStringA("save", "clear", text, path)) return true;
  // The failure is only logged, and a throwing log is ignored; the caller gets false.
  try {
    DDebugLog() << "[start] the clear count could not be written to " << path << "\n";
  } catch (...) {
  }
  return false;
}
