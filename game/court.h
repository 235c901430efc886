// The court: the stage (background, foreground, characters, name plate and the court
// backgrounds), items and the item definition file, the life gauge, shouts and the verdict, and
// the court record with evidence selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/handlers.h"

// One element that the court puts on the screen: its sprite slot, its drawing level and its
// menu flag (1: the in-game menu hides it while open).
struct CourtElement {
  int32_t slot;
  int32_t level;
  int32_t menu;
};
inline constexpr int32_t kCourtElementCount = 24;
// Rows of the element table.
enum CourtRow : int32_t {
  kRowCharaLeft = 0,
  kRowCharaRight = 1,
  kRowCharaCenter = 2,
  kRowForeground = 3,
  kRowTitle = 4,
  kRowNamePlate = 5,
  kRowRecordPresent = 6,
  kRowRecordClose = 7,
  kRowRecordLeft = 8,
  kRowRecordRight = 9,
  kRowRecordSwitch = 10,
  kRowRecordMagnify = 11,
  kRowInquiryShake = 12,
  kRowInquiryConfront = 13,
  kRowLifeGauge = 14,
  kRowLifeLoss = 15,
  kRowItemPicture = 16,
  kRowMagnified = 17,
  kRowInquiryLeft = 18,
  kRowInquiryRight = 19,
  kRowRecordOpen = 20,
  kRowShout = 21,
  kRowVerdictFirst = 22,
  kRowVerdictSecond = 23,
};
const CourtElement& CourtElementAt(int32_t row);
// The button picture loaded into the slot of the element's row at its level, shown and cached with
// the given alignment bits, and registered under the name (AddButton).
void PlaceButton(int32_t row, const char* picture, const char* name, int32_t x, int32_t y, uint32_t style);
// The in-game menu's record of whether each element was visible when it opened.
uint8_t& CourtElementWasShown(int32_t row);

// The background's slot of the game sprite table.
inline constexpr int32_t kBackgroundSlot = 3;

// The chapter-or-system lookup: name joined to the chapter folder when "<name>.spr" exists there,
// else joined to "sys"; out holds 264 bytes.
void ChapterOrSystem(const char* name, char* out);

// Stage.
void ResetCourtStage();
bool IsCurrentBackground(const char* name);
void backSet(const char* file, const char* color, int32_t pos, bool noclear, const char* wipe, bool nowipe);
void frontSet(const char* file, int32_t x, int32_t y, bool nowipe);
void backPos(int32_t pos, float speed);
// The pan's length in ms: round(|pos - from| x 100 / speed), saturated at 2^31 - 1.
int32_t BackPanDuration(int32_t from, int32_t pos, float speed);
void PlaceCharaClass(int32_t character_class);
void charaShow(const char* file, int32_t character_class, int32_t x, int32_t y, bool nowipe);
void charaHide(int32_t character_class, bool nowipe);
void textShowName(const char* name);
void courtSetLawyerBack(bool noscr, bool noclear, bool wipe, bool fade);
void courtSetWitnessBack(bool noscr, bool noclear, bool wipe, bool fade);
void courtSetProsecutorBack(bool noscr, bool noclear, bool wipe, bool fade);
void courtSetJudgeBack(bool noclear, bool wipe, bool fade);
void courtSetGuideBack(bool noclear, bool wipe, bool fade);
// Stage state for the save and for tests.
const char* CurrentBackgroundName();
const char* CurrentForegroundName();
int32_t BackgroundPosition();
const char* CharaShownFile(int32_t character_class);

// Items.
struct DItem {
  char name[256] = "";
  char comment[256] = "";
  char image[264] = "";
  char mag[264] = "";
  int32_t kind = 0;  // 0 evidence, 1 person profile
  uint8_t owned = 0;
};
// The highest item number the definition file may use.
inline constexpr int32_t kMaxItemNumber = 65535;
// The longest pt_item a save may hold: every item number, each with a sign, ten digits and a
// blank.
inline constexpr size_t kMaxSaveItemsText = (size_t{kMaxItemNumber} + 1) * 12;
// Reads the save's pt_item whole with one read of the file at path (empty when missing). False
// when the value is longer than kMaxSaveItemsText: such a save fails its checks and is not
// offered (the caller says so in its one log line).
bool ReadSaveItemsText(const char* path, std::string& text);
// Empties the table and reads the chapter's "item.txt"; a save's owned items are taken after it
// (TakeSaveItems).
void LoadItemDefs();
// Whether the save file's pt_item at save_path passes its checks: every word a decimal number of
// at most kMaxItemNumber (as the save writes them, an optional '+' allowed), each an item that
// the chapter folder's "item.txt" defines (none without the file). A chapter whose definitions
// stop the play with a report (a faulty line, a read that fails) is not held against the save.
// A save that fails is treated as no save.
bool SaveItemsFitChapter(const char* save_path, const char* chapter);
// Marks the save's items owned when they pass the checks and the table read last defines every
// one of them; false (nothing marked) otherwise.
bool TakeSaveItems(const char* save_path);
// Releases the storage and forgets every item.
void ReleaseItemTable();
uint32_t ItemCount();
uint32_t ItemCapacity();
// The record of a number below ItemCount() (undefined records have an empty name); null above.
const DItem* ItemAt(uint32_t n);
// The script error "アイテム番号 %d は不正" unless n is below the count and defined.
void CheckItemNumber(uint32_t n);
// The name of a checked item number.
const char* ItemName(int32_t n);
void itemGet(int32_t n);
void itemLost(int32_t n);
void itemShow(int32_t n, bool right);
void itemHide();
void itemGetShow(int32_t n, int32_t se);
void ShowItemKurae(int32_t n);
void HideItemKurae();
void ShowItemPage(int32_t n);
void SlideItemPageIn();
void SlideItemPageOut();
void HideItemPage();

// Life, shouts and verdict.
// The no-life target a new game starts with, and a save without one resumes with.
inline constexpr char kDefaultNolifeTarget[] = "start:nolife";
void InitLife(bool from_save, const char* save_path);
int32_t CurrentLife();
const char* NolifeTarget();
void courtSetLife(int32_t n);
void courtSetNolifeScenario(const char* target);
void courtShowLife(bool wipe);
void courtHideCourtLife(bool nowipe);
bool courtReduceLife();
void courtShowKakegoe(int32_t item, const char* word, bool right);
void courtShowPlea(bool guilty);

// The court record.
// The record's buttons are registered and removed through the handler table (AddButton,
// RemoveButtons).
bool CourtRecord(int32_t* selected, bool present, bool close, bool evidence, bool persons);
void itemShowKiroku(const char* target, int32_t x, int32_t y);
void ShowKirokuButton();
void itemHideKiroku();
void GetRecordTarget(char* buffer, size_t capacity);
bool itemSelect(bool charaonly, int32_t item, const char* success, const char* miss, bool kurae,
                char* jump_target, bool* shout_due);
// The record opened by its button: links of the current layer cleared, the button removed, the
// record browsed, and the record target left as the current scenario's link target.
void OpenRecordFromButton();

// Every court global back to its state at the start of the game.
void ResetCourtGlobals();

// Fills the handler entries of the stage, items, court record, life, shouts and verdict commands.
void AddCourtHandlers(GameHandlers& handlers);
