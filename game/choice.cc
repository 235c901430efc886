// Buttons, text links and choices; the advance-input predicate and the page wait.
#include "game/choice.h"

#include <cstring>

#include "game/common.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/sprite.h"
#include "game/text_layer.h"
#include "game/timer.h"
#include "game/tokenizer.h"

namespace {

// Keyboard codes of the engine's key events.
constexpr int32_t kKeyF5 = 0x3F;
constexpr int32_t kKeyReturn = 0x1C, kKeySpace = 0x39, kKeyPadEnter = 0x9C, kKeyZ = 0x2C;
constexpr int32_t kKeyTab = 0x0F, kKeyLeftShift = 0x2A, kKeyRightShift = 0x36;
constexpr int32_t kKeyLeft = 0xCB, kKeyUp = 0xC8, kKeyRight = 0xCD, kKeyDown = 0xD0;
constexpr int32_t kKeyLeftControl = 0x1D, kKeyRightControl = 0x9D;
// Mouse event kinds.
constexpr int32_t kMouseLeftDown = 0, kMouseRightDown = 2;

// The list is made only by Buttons(), which only RegisterButton calls. Every reader treats null as
// "no buttons".
DRefList<DButton>* g_buttons = nullptr;  // made on first use, released by DestroyButtons
ClickCallback g_callback = nullptr;
bool g_choice_active = false;
bool g_link_mode = false;
// Cleared at the start of every UpdateHover and by EndChoice and DestroyButtons.
DRef<DButton> g_hovered;  // shared, so removing the button leaves no dangling pointer

DRefList<DButton>& Buttons() {
  if (!g_buttons) g_buttons = new DRefList<DButton>();
  return *g_buttons;
}

DTextLayer& CurrentLayer() {
  return TextLayer(CurrentTextLayer());
}

[[noreturn]] void InvalidSprite(int32_t slot) {
  // The slot is reported in the script's numbering, relative to kScriptSpriteBase.
  ScriptError("スプライト %d は有効ではありません。", slot - kScriptSpriteBase);
}

bool IsShownSprite(int32_t slot) {
  // A slot outside the table is a script error rather than false. A sprite counts as shown only
  // when it is both valid and realized.
  if (slot < 0 || slot >= kSpriteSlots) InvalidSprite(slot);
  const uint32_t flags = Sprite(slot).flags;
  return (flags & kSpriteValid) && (flags & kSpriteRealized);
}

bool AnyButtonShown() {
  if (!g_buttons) return false;
  for (auto it = g_buttons->Begin(); !(it == g_buttons->End()); it = it.Next())
    if (IsShownSprite(it.Value()->sprite)) return true;
  return false;
}

void RequireHighlight() {
  if (!sprIsValid(kLinkHighlightSprite)) InvalidSprite(kLinkHighlightSprite);
}

// Stretches the highlight over a link of the layer and shows it.
void ShowHighlight(const DTextLayer& layer, const DTextLink& link) {
  RequireHighlight();
  // Link bounds are relative to the layer and inclusive, hence the +1: left 10 and right 19 make a
  // width of 10.
  sprSetPos(kLinkHighlightSprite, layer.x + link.left, layer.y + link.top, kStyleLeft | kStyleTop);
  sprSetSize(kLinkHighlightSprite, link.right - link.left + 1, link.bottom - link.top + 1);
  sprShow(kLinkHighlightSprite, kNoSprite, "none");
}

// Moves the selection to the link under the mouse; true when the selection changed.
bool UpdateLinkHover() {
  DTextLayer& layer = CurrentLayer();
  int32_t mx = 0, my = 0;
  g_engine.ovGetMousePos(&mx, &my);
  // The mouse position is made relative to the layer in 64 bits so the subtraction cannot
  // overflow. The first link whose inclusive box holds the point wins.
  const int64_t x = int64_t{mx} - layer.x;
  const int64_t y = int64_t{my} - layer.y;
  for (size_t i = 0; i < layer.links.size(); ++i) {
    DRef<DTextLink> link = layer.links[i];
    if (x < link->left || x > link->right || y < link->top || y > link->bottom) continue;
    // The same link stays selected and the highlight is not re-shown.
    if (layer.selected_link == link) return false;
    layer.selected_link = link;
    ShowHighlight(layer, *link);
    return true;
  }
  // The mouse is over no link: a selection that existed is dropped and its highlight hidden, which
  // counts as a change.
  if (!layer.selected_link) return false;
  RequireHighlight();
  sprHide(kLinkHighlightSprite, "none");
  layer.selected_link.Release();
  return true;
}

void ClearLinkHighlight() {
  sprHide(kLinkHighlightSprite, "none");
  CurrentLayer().selected_link.Release();
}

// Drops the open link and the selection; true when the page has links.
bool PrepareLinkChoice() {
  DTextLayer& layer = CurrentLayer();
  layer.open_link.Release();
  layer.selected_link.Release();
  return !layer.links.empty();
}

// After a step of the keys: the highlight over the selected link (the hover below sees it selected
// already and would leave the highlight on the link before), the cursor to its centre, the hover.
void PointAtSelected(DTextLayer& layer) {
  const DRef<DTextLink> link = layer.selected_link;
  if (!link) return;
  ShowHighlight(layer, *link);
  // The centre rounds down. For example, left 10 and right 19 give 14, plus layer.x.
  const int64_t x = ((int64_t{link->left} + link->right) >> 1) + layer.x;
  const int64_t y = ((int64_t{link->top} + link->bottom) >> 1) + layer.y;
  g_engine.ovSetMousePos(static_cast<int32_t>(x), static_cast<int32_t>(y));
  UpdateLinkHover();
  sprRender();
}

void SelectLink(bool forward) {
  DTextLayer& layer = CurrentLayer();
  const size_t n = layer.links.size();
  if (n == 0) return;
  // at = n marks "not found". The scan runs only while something is selected, and the last
  // matching index wins.
  size_t at = n;
  for (size_t i = 0; i < n && layer.selected_link; ++i)
    if (layer.links[i] == layer.selected_link) at = i;
  if (at == n)  // nothing selected (or the selection left the page): the first link
    at = 0;
  else
    at = forward ? (at + 1) % n : (at + n - 1) % n;
  layer.selected_link = layer.links[at];
  PointAtSelected(layer);
}

// A click or advance key: the selection goes to the callback; anything selected ends the wait.
bool Advance(uint32_t choice_only) {
  // The callback gets the first chance to take the click. A selection it declines still ends the
  // wait. With choice_only 0, any click or advance key ends it.
  if (ClickSelected()) return true;
  if (IsChoiceSelected()) return true;
  return choice_only == 0;
}

bool KeyHeld(int32_t key) {
  return g_engine.ovGetKeyState(key) != 0;
}

}  // namespace

void RegisterButton(int32_t sprite, const char* name) {
  if (sprite < 0 || sprite >= kSpriteSlots) InvalidSprite(sprite);
  DRefList<DButton>& list = Buttons();
  // Registering a sprite that already has a button renames that button instead of adding a second
  // one.
  for (auto it = list.Begin(); !(it == list.End()); it = it.Next()) {
    DRef<DButton> b = it.Value();
    if (b->sprite != sprite) continue;
    // A null name is stored as empty, cut to fit at a character boundary.
    DStrCopyToCharBoundary(name ? name : "", b->name, sizeof(b->name));
    return;
  }
  DRef<DButton> b;
  b.Alloc(1);
  b->sprite = sprite;
  DStrCopyToCharBoundary(name ? name : "", b->name, sizeof(b->name));
  list.PushBack(b);
}

bool UnregisterButton(int32_t sprite) {
  if (!g_buttons) return false;
  // Only the first button with that sprite is erased, and the function returns at once, so the
  // erased iterator is never advanced.
  for (auto it = g_buttons->Begin(); !(it == g_buttons->End()); it = it.Next()) {
    if (it.Value()->sprite != sprite) continue;
    g_buttons->Erase(it);
    return true;
  }
  return false;
}

void RemoveSpriteButtons(int32_t sprite) {
  UnregisterButton(sprite);
}

void ClearButtons() {
  if (g_buttons) g_buttons->Clear();
}

void DestroyButtons() {
  // The choice is ended first, while the list still exists, so shown buttons go back to animation
  // set 0 before the list is deleted.
  if (g_choice_active) EndChoice();
  g_hovered.Release();
  delete g_buttons;
  g_buttons = nullptr;
}

int32_t ButtonCount() {
  return g_buttons ? static_cast<int32_t>(g_buttons->GetCount()) : 0;
}

const char* ButtonName(int32_t sprite) {
  if (!g_buttons) return nullptr;
  for (auto it = g_buttons->Begin(); !(it == g_buttons->End()); it = it.Next())
    if (it.Value()->sprite == sprite) return it.Value()->name;
  return nullptr;
}

void SetClickCallback(ClickCallback callback) {
  g_callback = callback;
}

void ClearClickCallback() {
  g_callback = nullptr;
}

void ResetButtons() {
  // The flags and the callback are cleared; the buttons and the hover are kept.
  g_choice_active = false;
  g_link_mode = false;
  g_callback = nullptr;
}

void ResetChoiceGlobals() {
  // The flags are cleared first, so DestroyButtons skips EndChoice and no sprite is touched.
  ResetButtons();
  g_hovered.Release();
  DestroyButtons();
}

bool HasChoice() {
  if (!CurrentLayer().links.empty()) return true;
  return AnyButtonShown();
}

bool BeginChoice() {
  // While a choice is already active, nothing changes and false is returned.
  if (g_choice_active) return false;
  g_choice_active = true;
  g_link_mode = PrepareLinkChoice();
  const bool any_button = AnyButtonShown();
  g_hovered.Release();
  // This has to come after g_choice_active is set, since UpdateHover does nothing without it. The
  // result is true when the page has links or a button is shown.
  UpdateHover();
  return g_link_mode || any_button;
}

void EndChoice() {
  if (!g_choice_active) return;
  g_choice_active = false;
  if (g_link_mode) ClearLinkHighlight();
  g_hovered.Release();
  if (!g_buttons) return;
  for (auto it = g_buttons->Begin(); !(it == g_buttons->End()); it = it.Next()) {
    const int32_t slot = it.Value()->sprite;
    // Shown buttons return to set 0, their look when not hovered.
    if (IsShownSprite(slot)) sprSetAnimSet(slot, 0);
  }
}

bool ChoiceActive() {
  return g_choice_active;
}

bool LinkModeActive() {
  return g_link_mode;
}

void UpdateHover() {
  if (!g_choice_active) return;
  // The hover is recomputed from scratch on each call. A selected link takes priority: buttons are
  // searched only when no link is selected.
  g_hovered.Release();
  bool changed = false;
  bool link_selected = false;
  if (g_link_mode) {
    changed = UpdateLinkHover();
    link_selected = static_cast<bool>(CurrentLayer().selected_link);
  }
  if (!link_selected && g_buttons) {
    int32_t mx = 0, my = 0;
    g_engine.ovGetMousePos(&mx, &my);
    for (auto it = g_buttons->Begin(); !(it == g_buttons->End()); it = it.Next()) {
      DRef<DButton> b = it.Value();
      if (!IsShownSprite(b->sprite)) continue;
      const DSprite& s = Sprite(b->sprite);
      // The button box is half-open: mx must lie in [s.x, s.x + w).
      if (int64_t{mx} < s.x || int64_t{mx} >= int64_t{s.x} + s.w || int64_t{my} < s.y ||
          int64_t{my} >= int64_t{s.y} + s.h)
        continue;
      g_hovered = b;
      break;
    }
  }
  if (g_buttons) {
    // A callback run from here may not touch the list, but hold each button while its sprite
    // changes all the same.
    for (auto it = g_buttons->Begin(); !(it == g_buttons->End()); it = it.Next()) {
      DRef<DButton> b = it.Value();
      if (!IsShownSprite(b->sprite)) continue;
      // The hovered button gets set 1 and every other shown button set 0. A frame is rendered only
      // when some set or the link selection actually changed.
      if (sprSetAnimSet(b->sprite, g_hovered == b && g_hovered ? 1 : 0)) changed = true;
    }
  }
  if (changed) sprRender();
}

bool ClickSelected() {
  if (!g_choice_active || !g_callback) return false;
  if (g_link_mode) {
    // A link the callback declines falls through to the hovered button.
    if (CurrentLayer().selected_link) {
      // Held here: the callback may clear the page.
      DRef<DTextLink> link = CurrentLayer().selected_link;
      if (g_callback(ButtonEvent{kEventLink, link->target})) return true;
    }
  }
  if (g_hovered) {
    // Held here: the callback may destroy the button's sprite.
    DRef<DButton> button = g_hovered;
    // g_callback is checked again here because the link call may have cleared it.
    if (g_callback && g_callback(ButtonEvent{kEventButton, button->name})) return true;
  }
  return false;
}

bool IsChoiceSelected() {
  // Unlike ClickSelected, this needs no callback.
  if (!g_choice_active) return false;
  if (g_link_mode) {
    if (CurrentLayer().selected_link) return true;
  }
  return static_cast<bool>(g_hovered);
}

int32_t HoveredButtonSprite() {
  return g_hovered ? g_hovered->sprite : -1;
}

void SelectNextChoice() {
  if (g_choice_active && g_link_mode) SelectLink(true);
}

void SelectPrevChoice() {
  if (g_choice_active && g_link_mode) SelectLink(false);
}

bool FireClickEvent(const char* name) {
  if (!g_callback) return false;
  return g_callback(ButtonEvent{kEventRightClick, name ? name : ""});
}

bool OnLinkClick(const ButtonEvent& event) {
  // Link and button events store their name as the scenario's link target, cut to fit, and are
  // refused when the name is empty or there is no scenario. A right click is taken only as
  // "rclick", and only when the scenario allows it.
  DScenario* scenario = CurrentScenario();
  const char* name = event.name ? event.name : "";
  if (event.type == kEventLink || event.type == kEventButton) {
    if (name[0] == '\0' || !scenario) return false;
    DStrCopyToCharBoundary(name, scenario->link_target, sizeof(scenario->link_target));
    return true;
  }
  if (event.type == kEventRightClick) {
    if (!scenario || !scenario->right_click_allowed) return false;
    if (!IsName(name, "rclick")) return false;
    scenario->right_click_request = true;
    return true;
  }
  return false;
}

void BeginLinkChoice(bool right_click_allowed) {
  // The previous target and right-click request are cleared before the callback is installed.
  if (DScenario* scenario = CurrentScenario()) {
    scenario->right_click_allowed = right_click_allowed;
    scenario->right_click_request = false;
    scenario->link_target[0] = '\0';
  }
  SetClickCallback(&OnLinkClick);
}

bool IsAdvanceInput(uint32_t choice_only) {
  int32_t kind = 0, x = 0, y = 0;
  // The mouse queue is drained before the key queue, and the first event that advances returns at
  // once, leaving later events queued. The hover is refreshed before each mouse event is judged.
  while (g_engine.ovGetMouse(&kind, &x, &y)) {
    UpdateHover();
    if (kind == kMouseLeftDown) {
      if (Advance(choice_only)) return true;
    } else if (kind == kMouseRightDown && g_callback) {
      if (g_callback(ButtonEvent{kEventRightClick, "rclick"})) return true;
    }
  }
  int32_t key = 0, state = 0;
  while (g_engine.ovGetKeyEvent(&key, &state)) {
    // Only events with state 1 are handled; every other state is skipped.
    if (state != 1) continue;
    switch (key) {
      case kKeyF5:
        g_engine.ovSetFullscreen(g_engine.ovIsFullscreen() ? 0 : 1);
        break;
      case kKeyReturn:
      case kKeySpace:
      case kKeyPadEnter:
      case kKeyZ:
        if (Advance(choice_only)) return true;
        break;
      case kKeyTab:
        if (KeyHeld(kKeyLeftShift) || KeyHeld(kKeyRightShift))
          SelectPrevChoice();
        else
          SelectNextChoice();
        break;
      case kKeyLeft:
      case kKeyUp:
        SelectPrevChoice();
        break;
      case kKeyRight:
      case kKeyDown:
        SelectNextChoice();
        break;
      default:
        break;
    }
  }
  // With choice_only 1, only a selection ends the wait. Otherwise a held Control key returns true
  // on every poll.
  if (choice_only == 1) return false;
  return KeyHeld(kKeyLeftControl) || KeyHeld(kKeyRightControl);
}

bool WaitChoice() {
  // The wait uses choice_only 1, so neither a plain click nor Control ends it. BeginChoice is not
  // called here.
  return WaitFor(kWaitForever, &IsAdvanceInput, 1);
}

void WaitPageClick(int32_t time, int32_t x, int32_t y) {
  if (sprIsValid(kPageCursorSprite)) {
    sprSetPos(kPageCursorSprite, x, y, ParseDisplayStyle("left middle", kStyleLeft | kStyleTop));
    sprShow(kPageCursorSprite, kNoSprite, "none");
  }
  BeginChoice();
  sprRender();
  // A time of 0 or less waits forever. choice_only 0 lets any click, any advance key or a held
  // Control end the page.
  WaitFor(time <= 0 ? kWaitForever : static_cast<uint32_t>(time), &IsAdvanceInput, 0);
  EndChoice();
  if (sprIsValid(kPageCursorSprite)) sprHide(kPageCursorSprite, "none");
}
