// The court record: browsing the owned items page by page, presenting one, the record button and
// evidence selection.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "game/choice.h"
#include "game/common.h"
#include "game/court.h"
#include "game/error_report.h"
#include "game/handlers.h"
#include "game/scenario.h"
#include "game/sprite.h"
#include "game/sprite_def.h"
#include "game/text_layer.h"
#include "game/tokenizer.h"

namespace {

// Jump target stored by itemShowKiroku. After the record closes, OpenRecordFromButton copies it
// into the scenario's link_target. GetRecordTarget reads it and ResetCourtGlobals empties it.
char g_record_target[kPathSize] = "";
// Position of the record button, kept so that ShowKirokuButton can place the button again after
// itemHideKiroku or a page has removed it.
int32_t g_button_x = 0, g_button_y = 0;

constexpr uint32_t kButtonRightTop = kStyleRight | kStyleTop;
constexpr uint32_t kButtonLeftTop = kStyleLeft | kStyleTop;
constexpr int32_t kPageCursorSlot = 2;

// An item counts only when ItemAt gives one, its name is not empty, it is owned and its kind
// matches. CourtRecord uses kind 0 for the evidence pages and kind 1 for the persons.
bool Owned(uint32_t n, int32_t kind) {
  const DItem* item = ItemAt(n);
  return item && item->name[0] && item->owned && item->kind == kind;
}

// The lowest or highest owned item of a kind; -1 when none.
int32_t Lowest(int32_t kind) {
  for (uint32_t n = 0; n < ItemCount(); ++n)
    if (Owned(n, kind)) return static_cast<int32_t>(n);
  return -1;
}
int32_t Highest(int32_t kind) {
  for (uint32_t n = ItemCount(); n-- > 0;)
    if (Owned(n, kind)) return static_cast<int32_t>(n);
  return -1;
}
// The nearest owned item of the kind below (step -1) or above (step 1) n, wrapping around.
int32_t Neighbour(int32_t n, int32_t kind, int step) {
  // The index is stepped in 64 bits, so stepping below 0 or past the last item ends the loop
  // instead of wrapping the unsigned index. Example: with items 2, 5 and 7 owned, n 7 and step 1,
  // the loop runs off the end and Lowest gives 2. When n is the only owned item, the result is n
  // again.
  for (int64_t i = static_cast<int64_t>(n) + step; i >= 0 && i < static_cast<int64_t>(ItemCount()); i += step)
    if (Owned(static_cast<uint32_t>(i), kind)) return static_cast<int32_t>(i);
  return step < 0 ? Highest(kind) : Lowest(kind);
}

void LoadPageCursor(const char* picture) {
  // Loaded hidden into the cursor slot. CourtRecord shows cursor_blank while a magnified picture
  // waits and cursor_np when the record closes.
  LoadSpriteDef(kPageCursorSlot, 1, picture, 0, 0, 96, kStyleHide, "none");
}

}  // namespace

// Each pass draws the page of the shown item, places its buttons, waits on a page click, tears the
// page down and acts on the clicked link. The text layer and name plate hidden here are shown
// again at the end. The selected index is the presented item, or -1. The result is true when the
// scenario has an exit request.
bool CourtRecord(int32_t* selected, bool present, bool close, bool evidence, bool persons) {
  int32_t out = -1;
  if (DScenario* current = CurrentScenario()) current->result[0] = '\0';
  const bool text_shown = IsTextLayerShown("def");
  if (text_shown) HideTextLayer("def");
  const int32_t plate = CourtElementAt(kRowNamePlate).slot;
  const bool plate_shown = sprIsValid(plate) && sprIsShown(plate);
  if (plate_shown) sprHide(plate, "none");

  // A kind gets pages only when it was asked for and at least one item of it is owned. When
  // neither kind qualifies, the loop is skipped and out stays -1.
  const bool evidence_pages = evidence && Lowest(0) >= 0;
  const bool person_pages = persons && Lowest(1) >= 0;
  if (evidence_pages || person_pages) {
    // Evidence opens first when both kinds have pages.
    int32_t kind = evidence_pages ? 0 : 1;
    int32_t shown = Lowest(kind);
    const int32_t picture = CourtElementAt(kRowItemPicture).slot;
    for (;;) {
      ShowItemPage(shown);
      SlideItemPageIn();
      RemoveButtons();
      PlaceButton(kRowRecordRight, "sys/btn_item_right", "right", 735, 286, kButtonRightTop);
      // Buttons are laid from right to left. With both close and present, close goes at 700,
      // present at 601 and left at 438. With present only, present goes at 700 and left at 537.
      // With neither, left goes at 700.
      int32_t x = 700;
      if (close) {
        PlaceButton(kRowRecordClose, "sys/btn_item_tojiru", "tojiru", 700, 286, kButtonRightTop);
        x = 601;
      }
      if (present) {
        PlaceButton(kRowRecordPresent, "sys/btn_item_tsuki", "tsuki", x, 286, kButtonRightTop);
        x -= 163;
      }
      PlaceButton(kRowRecordLeft, "sys/btn_item_left", "left", x, 286, kButtonRightTop);
      // The switch button appears only when the other kind has pages too.
      if (kind == 0 && person_pages)
        PlaceButton(kRowRecordSwitch, "sys/btn_item_chara", "chara", 65, 286, kButtonLeftTop);
      else if (kind == 1 && evidence_pages)
        PlaceButton(kRowRecordSwitch, "sys/btn_item_item", "item", 65, 286, kButtonLeftTop);
      const DItem* item = ItemAt(static_cast<uint32_t>(shown));
      if (item->mag[0])
        PlaceButton(kRowRecordMagnify, "sys/btn_item_mag", "mag", 735, 79, kStyleRight | kStyleBottom);

      // A true Say leaves at once with the buttons still up; the code after the loop still
      // restores the text layer and plate.
      if (Say("[np]", 1)) break;

      // The page is emptied before the click is handled, so the branches that loop again get a
      // fresh page drawn on the next pass.
      RemoveButtons();
      for (int32_t row : {kRowRecordRight, kRowRecordClose, kRowRecordPresent, kRowRecordLeft,
                          kRowRecordSwitch, kRowRecordMagnify})
        RemoveSprite(CourtElementAt(row).slot, "none");
      SlideItemPageOut();
      RemoveSprite(picture, "none");
      HideTextLayer("sub");

      // With no scenario, or no link clicked, the name stays empty, no branch matches and the same
      // item is shown again.
      char clicked[kPathSize] = "";
      if (DScenario* current = CurrentScenario())
        DStrCopyToCharBoundary(current->link_target, clicked, sizeof(clicked));
      if (IsName(clicked, "left")) {
        PlaySe("sys/se/アイテム切り替え");
        shown = Neighbour(shown, kind, -1);
      } else if (IsName(clicked, "right")) {
        PlaySe("sys/se/アイテム切り替え");
        shown = Neighbour(shown, kind, 1);
      } else if (IsName(clicked, "tsuki")) {
        PlaySe("sys/se/アイテム決定");
        out = shown;
        break;
      } else if (IsName(clicked, "tojiru")) {
        break;
      } else if (IsName(clicked, "chara") && person_pages) {
        PlaySe("sys/se/アイテム切り替え");
        kind = 1;
        shown = Lowest(1);
      } else if (IsName(clicked, "item") && evidence_pages) {
        PlaySe("sys/se/アイテム切り替え");
        kind = 0;
        shown = Lowest(0);
      } else if (IsName(clicked, "mag") && ItemAt(static_cast<uint32_t>(shown))->mag[0]) {
        PlaySe("sys/se/文字クリック");
        char mag[kPathSize];
        ChapterOrSystem(ItemAt(static_cast<uint32_t>(shown))->mag, mag);
        const CourtElement& m = CourtElementAt(kRowMagnified);
        LoadSpriteDef(m.slot, 0, mag, 400, 300, m.level,
                      kStyleCenter | kStyleMiddle | kStyleShow | kStyleCache, "fade");
        LoadPageCursor("sys/cursor_blank");
        if (Say("[np]", 1)) break;
        PlaySe("sys/se/文字クリック");
        RemoveSprite(m.slot, "fade");
      }
      // Clearing the link on each pass keeps an old click from being read again after the next
      // wait.
      DScenario::ClearLinkRequest();
    }
  }

  LoadPageCursor("sys/cursor_np");
  DScenario* current = CurrentScenario();
  // A scene ended from inside the record (the menu's way back to the title) keeps the result
  // code it was ended with.
  if (current && !current->exit_request) std::snprintf(current->result, sizeof(current->result), "%d", out);
  DScenario::ClearLinkRequest();
  if (text_shown) ShowTextLayer("def");
  if (plate_shown) sprShow(plate, kNoSprite, "none");
  SelectTextLayer("def");
  if (selected) *selected = out;
  return current && current->exit_request;
}

// The target is cut at a character boundary to fit kPathSize. The button is then placed at once at
// x, y.
void itemShowKiroku(const char* target, int32_t x, int32_t y) {
  DStrCopyToCharBoundary(target, g_record_target, sizeof(g_record_target));
  g_button_x = x;
  g_button_y = y;
  ShowKirokuButton();
}

// A button that already exists is only moved. Otherwise it is loaded with the link name
// sys_itemkiroku.
void ShowKirokuButton() {
  const CourtElement& e = CourtElementAt(kRowRecordOpen);
  if (sprIsValid(e.slot)) {
    sprSetPos(e.slot, g_button_x, g_button_y, kStyleLeft | kStyleTop);
    return;
  }
  PlaceButton(kRowRecordOpen, "sys/btn_other_kiroku", "sys_itemkiroku", g_button_x, g_button_y,
              kButtonLeftTop);
}

void itemHideKiroku() {
  RemoveSprite(CourtElementAt(kRowRecordOpen).slot, "none");
}

void GetRecordTarget(char* buffer, size_t capacity) {
  // A zero capacity leaves the buffer untouched, since not even the terminator fits.
  if (capacity == 0) return;
  DStrCopyToCharBoundary(g_record_target, buffer, capacity);
}

// Opens the record with present on and close off. Persons are always included and evidence unless
// charaonly. When the scene must end, it returns true and leaves jump_target as it was. A hit
// needs a real selection, so an item of -1 never matches the -1 of "nothing presented".
// jump_target must hold kPathSize bytes.
bool itemSelect(bool charaonly, int32_t item, const char* success, const char* miss, bool kurae,
                char* jump_target, bool* shout_due) {
  if (shout_due) *shout_due = false;
  int32_t selected = -1;
  if (CourtRecord(&selected, true, false, !charaonly, true)) return true;
  const bool hit = selected >= 0 && selected == item;
  DStrCopyToCharBoundary(hit ? success : miss, jump_target, kPathSize);
  if (shout_due) *shout_due = hit && kurae;
  return false;
}

// Links of the current text layer are cleared and the button hidden before the record opens with
// close and without present. Afterwards the stored target is written as the clicked link, whatever
// was done inside. The selection and the exit flag are not used.
void OpenRecordFromButton() {
  ClearTextLinks(TextLayer(CurrentTextLayer()).name);
  itemHideKiroku();
  int32_t selected = -1;
  CourtRecord(&selected, false, true, true, true);
  if (DScenario* current = CurrentScenario())
    DStrCopyToCharBoundary(g_record_target, current->link_target, sizeof(current->link_target));
}

void ResetCourtGlobals() {
  ResetCourtStage();
  ReleaseItemTable();
  InitLife(false, "");
  g_record_target[0] = '\0';
  g_button_x = g_button_y = 0;
  // Every element's was-shown flag goes back to 0.
  for (int32_t row = 0; row < kCourtElementCount; ++row) CourtElementWasShown(row) = 0;
}

// Points the stage, item, record and life entries at the functions themselves; BuiltGameHandlers
// calls it while filling the table.
void AddCourtHandlers(GameHandlers& handlers) {
  // The redraw and the scene fade of the sprite table.
  handlers.sprRender = &sprRender;
  handlers.sprBeginScene = &sprBeginScene;
  handlers.sprEndScene = &sprEndScene;
  // The stage.
  handlers.backSet = &backSet;
  handlers.frontSet = &frontSet;
  handlers.backPos = &backPos;
  handlers.charaShow = &charaShow;
  handlers.charaHide = &charaHide;
  handlers.textShowName = &textShowName;
  handlers.courtSetLawyerBack = &courtSetLawyerBack;
  handlers.courtSetWitnessBack = &courtSetWitnessBack;
  handlers.courtSetProsecutorBack = &courtSetProsecutorBack;
  handlers.courtSetJudgeBack = &courtSetJudgeBack;
  handlers.courtSetGuideBack = &courtSetGuideBack;
  // Items and the court record.
  handlers.itemShow = &itemShow;
  handlers.itemHide = &itemHide;
  handlers.itemGetShow = &itemGetShow;
  handlers.itemGet = &itemGet;
  handlers.itemLost = &itemLost;
  handlers.itemShowKiroku = &itemShowKiroku;
  handlers.itemHideKiroku = &itemHideKiroku;
  handlers.itemSelect = &itemSelect;
  // Life, shouts and verdict.
  handlers.courtShowKakegoe = &courtShowKakegoe;
  handlers.courtHideCourtLife = &courtHideCourtLife;
  handlers.courtShowLife = &courtShowLife;
  handlers.courtReduceLife = &courtReduceLife;
  handlers.courtSetLife = &courtSetLife;
  handlers.courtSetNolifeScenario = &courtSetNolifeScenario;
  handlers.courtShowPlea = &courtShowPlea;
}
