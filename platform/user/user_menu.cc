// Menus: menu objects and their items, templates registered as tables in code, a window's menu.
// No host draws a menu bar; the state is kept so that code can read it and send the commands.
#include <algorithm>
#include <cctype>
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/user/box_layout.h"
#include "platform/user/user_internal.h"

namespace orvane::user {
namespace {

// One item of a live menu. popup is set only for MF_POPUP items and id only for the others
// (AppendMenuA leaves id 0 for a popup); separators keep empty text.
struct MenuItem {
  std::string text;
  UINT id;
  UINT flags;
  HMENU popup;
};

// Items in append order; MF_BYPOSITION positions index this vector directly.
struct Menu {
  std::vector<MenuItem> items;
};

// A registered template's own copy of an OrvaneMenuItem, so the caller's tables need not outlive
// OrvaneRegisterMenu; separator is true wherever the given text was null.
struct StoredMenuItem {
  std::string text;
  bool separator;
  UINT id;
  UINT flags;
  std::vector<StoredMenuItem> popup;
};

// Recursive because LoadMenuA holds it while Build calls NewMenu and AppendMenuA, which lock it
// again on the same thread.
std::recursive_mutex g_lock;
// The objects below are made on first use and never destroyed: a run that never needs them never
// touches them (nor their pages at start and exit), and code running during exit still finds them.
std::map<UINT_PTR, Menu>& Menus() {
  static auto* made = new std::map<UINT_PTR, Menu>;
  return *made;
}
// Handles only grow, in steps of 0x10, so a destroyed menu's handle is never handed out again: the
// first menu is 0x20000, the second 0x20010.
UINT_PTR g_next_menu = 0x20000;
std::map<std::pair<HINSTANCE, std::string>, std::vector<StoredMenuItem>>& Templates() {
  static auto* made = new std::map<std::pair<HINSTANCE, std::string>, std::vector<StoredMenuItem>>;
  return *made;
}

// Caller holds g_lock. The pointer stays good until that entry is erased, since map nodes do not
// move.
Menu* Get(HMENU h) {
  auto it = Menus().find(reinterpret_cast<UINT_PTR>(h));
  return it == Menus().end() ? nullptr : &it->second;
}

HMENU NewMenu() {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  UINT_PTR h = g_next_menu;
  g_next_menu += 0x10;
  Menus().emplace(h, Menu{});
  return reinterpret_cast<HMENU>(h);
}

// Integer ids become "#" and the decimal number (MAKEINTRESOURCE(101) gives "#101"). String names
// are upper-cased, so "File" and "FILE" share a key, and the string "#101" shares id 101's key.
std::string Key(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  std::string k = name;
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

// At most this deep: a template cannot nest menus without end.
constexpr int kMaxDepth = 16;

// Rejects a negative count, a null table with a nonzero count, and nesting past kMaxDepth. Popup
// items recurse into their own table. On failure, out may hold a partial list, which
// OrvaneRegisterMenu discards.
bool Store(const OrvaneMenuItem* items, int count, std::vector<StoredMenuItem>* out, int depth) {
  if (count < 0 || (count > 0 && !items) || depth > kMaxDepth) return false;
  for (int i = 0; i < count; ++i) {
    StoredMenuItem s{
        items[i].text ? items[i].text : "", items[i].text == nullptr, items[i].id, items[i].flags, {}};
    if (s.flags & MF_POPUP) {
      if (!Store(items[i].popup, items[i].popup_count, &s.popup, depth + 1)) return false;
    }
    out->push_back(std::move(s));
  }
  return true;
}

// Each call makes a fresh tree of live menus, so two loads of one template give independent
// handles. Depth is already bounded by Store.
HMENU Build(const std::vector<StoredMenuItem>& items) {
  HMENU m = NewMenu();
  for (const StoredMenuItem& s : items) {
    if (s.separator) {
      AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    } else if (s.flags & MF_POPUP) {
      HMENU sub = Build(s.popup);
      AppendMenuA(m, s.flags, reinterpret_cast<UINT_PTR>(sub), s.text.c_str());
    } else {
      AppendMenuA(m, s.flags, s.id, s.text.c_str());
    }
  }
  return m;
}

// The item named by command id (searched through popups) or by position.
MenuItem* FindItem(HMENU h, UINT item, UINT flags, int depth = 0) {
  // By command, this menu's own command items are searched before any popup, depth first. An id in
  // the top menu therefore wins over the same id in a submenu; popups and separators never match
  // an id.
  Menu* m = Get(h);
  // Bounds the recursion through popup handles at kMaxDepth levels.
  if (!m || depth > kMaxDepth) return nullptr;
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  for (MenuItem& i : m->items) {
    if (!(i.flags & MF_POPUP) && !(i.flags & MF_SEPARATOR) && i.id == item) return &i;
  }
  for (MenuItem& i : m->items) {
    if (i.flags & MF_POPUP) {
      if (MenuItem* r = FindItem(i.popup, item, flags, depth + 1)) return r;
    }
  }
  return nullptr;
}

// Popup handles are collected before the erase, because erasing invalidates m. Submenus already
// gone are skipped, since Get returns null for them.
void DestroyTree(HMENU h, int depth) {
  Menu* m = Get(h);
  if (!m || depth > kMaxDepth) return;
  std::vector<HMENU> subs;
  for (MenuItem& i : m->items) {
    if (i.flags & MF_POPUP) subs.push_back(i.popup);
  }
  Menus().erase(reinterpret_cast<UINT_PTR>(h));
  for (HMENU s : subs) DestroyTree(s, depth + 1);
}

}  // namespace

bool IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  return Get(menu) != nullptr;
}

}  // namespace orvane::user

using namespace orvane::user;

// Store only reads the caller's table, so it runs before the lock. A null instance is keyed as
// MainInstance(). A second registration of the same key fails and the first template is kept.
BOOL OrvaneRegisterMenu(HINSTANCE instance, LPCSTR name, const OrvaneMenuItem* items, int count) {
  if (!name) return FALSE;
  std::vector<StoredMenuItem> stored;
  if (!Store(items, count, &stored, 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> l(g_lock);
  auto key = std::make_pair(instance ? instance : MainInstance(), Key(name));
  if (Templates().count(key)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  Templates().emplace(key, std::move(stored));
  return TRUE;
}

// Menu bars and popups are the same kind of object here; both start empty.
HMENU CreateMenu() {
  return NewMenu();
}
HMENU CreatePopupMenu() {
  return NewMenu();
}

// Destroys every submenu reachable through popup items along with the menu.
BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  if (!Get(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  DestroyTree(menu, 0);
  return TRUE;
}

// Builds a new tree on every call from the template registered under this instance and name.
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::recursive_mutex> l(g_lock);
  auto it = Templates().find({instance ? instance : MainInstance(), Key(name)});
  if (it == Templates().end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return Build(it->second);
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  Menu* m = Get(menu);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // Text is ignored for separators, and null text is stored as an empty string.
  MenuItem item{text && !(flags & MF_SEPARATOR) ? text : "", 0, flags, nullptr};
  if (flags & MF_POPUP) {
    item.popup = reinterpret_cast<HMENU>(id_or_popup);
    // The submenu must be live and may not be the menu itself.
    if (!Get(item.popup) || item.popup == menu) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return FALSE;
    }
  } else {
    item.id = static_cast<UINT>(id_or_popup);
  }
  m->items.push_back(item);
  return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  Menu* m = Get(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  const MenuItem& i = m->items[static_cast<size_t>(position)];
  return (i.flags & MF_POPUP) ? i.popup : nullptr;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  Menu* m = Get(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

// Returns the old MF_GRAYED/MF_DISABLED bits, or -1 when the item is not found. Both bits are then
// set exactly from flags, so MF_ENABLED (0) clears them: on a grayed item, MF_BYCOMMAND|MF_ENABLED
// returns MF_GRAYED and leaves the item enabled.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  MenuItem* i = FindItem(menu, item, flags);
  if (!i) return static_cast<DWORD>(-1);
  DWORD old = i->flags & (MF_GRAYED | MF_DISABLED);
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

// Same scheme for MF_CHECKED: returns the old bit and copies the new one from flags.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  MenuItem* i = FindItem(menu, item, flags);
  if (!i) return static_cast<DWORD>(-1);
  DWORD old = i->flags & MF_CHECKED;
  i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

// For a popup item, the submenu's item count goes in bits 8 and up. A popup of 3 items gives
// MF_POPUP | 0x300.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  MenuItem* i = FindItem(menu, item, flags);
  if (!i) return static_cast<UINT>(-1);
  UINT state = i->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if (i->flags & MF_POPUP) {
    Menu* sub = Get(i->popup);
    state |= static_cast<UINT>(sub ? sub->items.size() : 0) << 8;
  }
  return state;
}

// Child windows cannot hold a menu. A null menu removes the window's menu.
BOOL SetMenu(HWND hwnd, HMENU menu) {
  WindowPtr w = Find(hwnd);
  if (!w) return FALSE;
  if (w->style & WS_CHILD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (menu && !IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The window keeps its outer size; its client area loses or gains the menu bar's height.
  RECT before;
  GetClientRect(hwnd, &before);
  w->menu = menu;
  RECT after;
  GetClientRect(hwnd, &after);
  // Only the height is compared, and WM_SIZE goes out only when the client height actually
  // changed.
  if (after.bottom != before.bottom) {
    SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.right, after.bottom));
  }
  return TRUE;
}

// A child window answers null even if its record holds a menu.
HMENU GetMenu(HWND hwnd) {
  WindowPtr w = Find(hwnd);
  return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

// Only checks that the window exists; Find sets the error when it does not.
BOOL DrawMenuBar(HWND hwnd) {
  return Find(hwnd) ? TRUE : FALSE;
}

// ---- The popup of TrackPopupMenu: one window that shows the items of a menu, one per row; a
// submenu replaces the list (Left or Escape goes back up).
namespace orvane::user {
namespace {

// Shared by LoadItems (window height), PaintPopup (row tops) and the mouse hit test, so changing
// one changes all three together.
constexpr int kRowHeight = 22;
constexpr int kPopupPad = 2;
const char kPopupClass[] = "#32768";

struct Popup {
  HWND window = nullptr;
  POINT at{};               // the point it opened at
  RECT area{};              // the usable area of the owner's display, which it lies within
  // The root menu is first. items is a copy taken at LoadItems, so the menu's changes during
  // tracking show only on the next load.
  std::vector<HMENU> path;  // the menu shown is the last
  std::vector<MenuItem> items;
  int selected = -1;
  bool done = false;
  // Stays 0 when the popup closes without a command.
  UINT chosen = 0;
};
Popup* g_popup = nullptr;  // the popup being tracked (one at a time, on the tracking thread)

bool Selectable(const MenuItem& item) {
  return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
}

// The text as shown: "&&" is "&", a single "&" marks the next letter and is not drawn.
std::string Shown(const std::string& text) {
  // A trailing lone "&" is kept, since it has no next letter: "&File" shows "File", "A&&B" shows
  // "A&B".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Loads the items of the menu shown now, sizes the window to them and places it at its point (a
// submenu, of another size, may go to another side of it).
void LoadItems(Popup& p) {
  {
    // The lock is held only for the copy; the measuring and moving below run without it.
    std::lock_guard<std::recursive_mutex> l(g_lock);
    Menu* m = Get(p.path.back());
    p.items = m ? m->items : std::vector<MenuItem>{};
  }
  // Starts on the first selectable item, or -1 when there is none.
  p.selected = -1;
  for (size_t i = 0; i < p.items.size() && p.selected < 0; ++i)
    if (Selectable(p.items[i])) p.selected = static_cast<int>(i);
  // At least 120 pixels, else the widest shown text plus 48. A 100-pixel label gives 148. Without
  // a DC the width stays 120.
  int width = 120;
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    for (const MenuItem& item : p.items) {
      std::string text = Shown(item.text);
      SIZE size{};
      if (GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size))
        width = std::max<int>(width, size.cx + 48);
    }
    DeleteDC(dc);
  }
  // Five items give 5 * 22 + 2 * 2 = 114 pixels.
  const int height = static_cast<int>(p.items.size()) * kRowHeight + 2 * kPopupPad;
  const POINT at = PlaceMenu(p.area, p.at, width, height);
  MoveWindow(p.window, at.x, at.y, width, height, TRUE);
  InvalidateRect(p.window, nullptr, TRUE);
}

// Takes the item of a row: a submenu opens, a command ends the popup.
void Take(Popup& p, int row) {
  // Out-of-range or unselectable rows are ignored, so Enter with nothing selected (-1) does
  // nothing.
  if (row < 0 || row >= static_cast<int>(p.items.size()) || !Selectable(p.items[static_cast<size_t>(row)]))
    return;
  const MenuItem& item = p.items[static_cast<size_t>(row)];
  if (item.flags & MF_POPUP) {
    if (!item.popup) return;
    // Entering a submenu reloads the items, which resets the selection to its first selectable
    // item.
    p.path.push_back(item.popup);
    LoadItems(p);
    return;
  }
  p.chosen = item.id;
  p.done = true;
}

// At the root, backing out closes the popup with no command chosen.
void Back(Popup& p) {
  if (p.path.size() > 1) {
    p.path.pop_back();
    LoadItems(p);
  } else {
    p.done = true;
  }
}

// Moves to the next selectable row, wrapping. From -1 it starts at the first row (down) or the
// last (up). From row 0 with step -1 and n = 4: ((0 - 1) % 4 + 4) % 4 = 3. After n tries with
// nothing selectable, the selection stays.
void Step(Popup& p, int step) {
  const int n = static_cast<int>(p.items.size());
  int at = p.selected;
  for (int i = 0; i < n; ++i) {
    at = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    if (Selectable(p.items[static_cast<size_t>(at)])) {
      p.selected = at;
      InvalidateRect(p.window, nullptr, TRUE);
      return;
    }
  }
}

void PaintPopup(Popup& p) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(p.window, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(p.window, &client);
  SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  PatBlt(dc, 0, 0, client.right, client.bottom, PATCOPY);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  HBRUSH highlight = CreateSolidBrush(RGB(0, 0, 128));
  for (size_t i = 0; i < p.items.size(); ++i) {
    const MenuItem& item = p.items[i];
    const int top = kPopupPad + static_cast<int>(i) * kRowHeight;
    if (item.flags & MF_SEPARATOR) {
      SelectObject(dc, GetStockObject(BLACK_PEN));
      MoveToEx(dc, 4, top + kRowHeight / 2, nullptr);
      LineTo(dc, client.right - 4, top + kRowHeight / 2);
      continue;
    }
    const bool on = static_cast<int>(i) == p.selected;
    if (on) {
      SelectObject(dc, highlight);
      PatBlt(dc, kPopupPad, top, client.right - 2 * kPopupPad, kRowHeight, PATCOPY);
    }
    // Gray for unselectable items, white on the highlighted row, black otherwise.
    SetTextColor(dc, !Selectable(item) ? RGB(128, 128, 128) : on ? RGB(255, 255, 255) : RGB(0, 0, 0));
    std::string text = Shown(item.text);
    RECT row{16, top, client.right - 16, top + kRowHeight};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &row, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (item.flags & MF_POPUP) {
      RECT arrow{client.right - 16, top, client.right - 4, top + kRowHeight};
      DrawTextA(dc, ">", 1, &arrow, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
  }
  SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
  DeleteObject(highlight);
  EndPaint(p.window, &ps);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the window being tracked gets the menu handling; any other window of this class gets
  // default handling.
  Popup* p = g_popup && g_popup->window == hwnd ? g_popup : nullptr;
  if (!p) return DefWindowProcA(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      PaintPopup(*p);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (wparam) {
        case VK_UP:
          Step(*p, -1);
          break;
        case VK_DOWN:
          Step(*p, 1);
          break;
        case VK_RETURN:
        case VK_RIGHT:
          Take(*p, p->selected);
          break;
        // Left only climbs out of a submenu, while Escape at the root closes the popup.
        case VK_LEFT:
          if (p->path.size() > 1) Back(*p);
          break;
        case VK_ESCAPE:
          Back(*p);
          break;
        // F10 or Alt closes the whole popup without a command, at any depth.
        case VK_F10:
        case VK_MENU:
          p->done = true;
          break;
        default:
          break;
      }
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      // y = 50 gives row (50 - 2) / 22 = 2. Division truncates toward zero, so y = -10 would also
      // give row 0; the y < kPopupPad test is what keeps the padding and points above the window
      // from hitting row 0.
      int row = (static_cast<short>(HIWORD(lparam)) - kPopupPad) / kRowHeight;
      if (static_cast<short>(HIWORD(lparam)) < kPopupPad || row >= static_cast<int>(p->items.size()))
        return 0;
      if (message == WM_LBUTTONUP) {
        Take(*p, row);
      } else if (row != p->selected && Selectable(p->items[static_cast<size_t>(row)])) {
        p->selected = row;
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    }
    case WM_CLOSE:
      p->done = true;
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

}  // namespace
}  // namespace orvane::user

// Only one popup at a time: a call while one is tracked fails, including a call made from inside
// its loop. The reserved argument and the rectangle are ignored.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu) || g_popup) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (owner && !IsWindow(owner)) owner = nullptr;
  // A function-local static, so the class is registered once per process, by whichever call comes
  // first.
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = kPopupClass;
    RegisterClassExA(&wc);
    return true;
  }();
  (void)registered;
  Popup popup;
  popup.path.push_back(menu);
  popup.at = POINT{x, y};
  orvane::host::Current().WorkArea(owner, &popup.area);
  // A tool window without a caption: a host shows it with no frame of a window manager's around
  // it and no place in a task bar.
  popup.window = CreateWindowExA(WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP | WS_BORDER, x, y, 120,
                                 kRowHeight, owner, nullptr, MainInstance(), nullptr);
  // On failure, nothing has been changed on the owner.
  if (!popup.window) return FALSE;
  // Set before LoadItems and ShowWindow, so messages those calls send already reach the popup
  // handling in PopupProc.
  g_popup = &popup;
  LoadItems(popup);
  if (owner) SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
  // Remembered, so that the owner is enabled again afterwards only if it was enabled before.
  const bool owner_was_enabled = owner && IsWindowEnabled(owner);
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  ShowWindow(popup.window, SW_SHOW);
  SetFocus(popup.window);
  // A modal loop that dispatches every message of the thread, including those for other windows,
  // until the popup is done or destroyed.
  while (!popup.done && IsWindow(popup.window)) {
    MSG m;
    BOOL got = GetMessageA(&m, nullptr, 0, 0);
    // GetMessageA took WM_QUIT off the queue, with the exit code in wParam. Posting it again lets
    // the caller's loop still see it.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));  // for the program's own loop
      break;
    }
    if (got < 0) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // Cleared before the teardown, so messages sent while the window is destroyed get default
  // handling.
  g_popup = nullptr;
  // The owner is enabled before the menu goes, so that it is the window that takes the focus back.
  if (owner_was_enabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(popup.window)) DestroyWindow(popup.window);
  if (owner && IsWindow(owner)) SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  // With TPM_RETURNCMD, the chosen id (0 for none) is returned in place of a post.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(popup.chosen);
  // The id goes in the low word with 0 in the high word. Nothing is posted without an owner or
  // without a choice.
  if (popup.chosen && owner) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(popup.chosen, 0), 0);
  return TRUE;
}
