// Dialogs: templates registered as tables in code, modal and modeless dialogs, the dialog
// manager's window procedure and the simple controls (button, static text, edit field).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/user/box_layout.h"
#include "platform/user/user_internal.h"

namespace orvane::user {
namespace {

#define BN_CLICKED 0
constexpr DWORD kStaticNoPrefix = 0x80;  // a static control's style: "&" is no mnemonic prefix

// An owned copy of a registered template.
struct StoredTemplate {
  OrvaneDialogTemplate t;
  std::string title, font_face;
  std::vector<std::string> classes, texts;
  std::vector<OrvaneDialogControl> controls;
};

std::mutex g_lock;
// Made on first use and never destroyed: a run that never needs it never touches it (nor its
// pages at start and exit), and code running during exit still finds it.
std::map<std::pair<HINSTANCE, std::string>, std::unique_ptr<StoredTemplate>>& Templates() {
  static auto* made = new std::map<std::pair<HINSTANCE, std::string>, std::unique_ptr<StoredTemplate>>;
  return *made;
}
const char kDialogClass[] = "#32770";

std::string ResourceKey(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  std::string k = name;
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

HINSTANCE Owner(HINSTANCE i) {
  return i ? i : MainInstance();
}

const StoredTemplate* FindTemplate(HINSTANCE instance, LPCSTR name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> l(g_lock);
  auto it = Templates().find({Owner(instance), ResourceKey(name)});
  return it == Templates().end() ? nullptr : it->second.get();
}

// The dialog manager's procedure: the dialog procedure first, then the default handling.
LRESULT CALLBACK DialogWndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowPtr w = Peek(hwnd);
  if (w && w->dlg_proc) {
    INT_PTR r = w->dlg_proc(hwnd, message, wparam, lparam);
    // WM_INITDIALOG and the control-colour messages give the dialog procedure's own result.
    const bool direct = message == WM_INITDIALOG || (message >= 0x0132 && message <= 0x0138);
    if (r) return direct ? r : (Peek(hwnd) ? Peek(hwnd)->dlg_msg_result : 0);
  }
  return DefDlgProcA(hwnd, message, wparam, lparam);
}

// Paints a control: its face, a frame for a button, and its text in the control's font (the
// dialog font; the default GUI font when it has none).
void PaintControl(HWND hwnd, bool button) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
  SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  // A static control lets its parent choose its font, colours and background brush (the parent
  // may also resize it); the stock NULL_BRUSH leaves the dialog's own face.
  HGDIOBJ face = GetStockObject(LTGRAY_BRUSH);
  if (!button) {
    if (HWND parent = GetParent(hwnd)) {
      auto brush = reinterpret_cast<HGDIOBJ>(SendMessageA(
          parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
      if (brush && brush != GetStockObject(NULL_BRUSH)) face = brush;
    }
  }
  RECT r;
  GetClientRect(hwnd, &r);
  HGDIOBJ old_brush = SelectObject(dc, face);
  PatBlt(dc, 0, 0, r.right, r.bottom, PATCOPY);
  SelectObject(dc, old_brush);
  if (button && r.right > 0 && r.bottom > 0) {
    SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, r.right - 1, 0);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, 0, r.bottom - 1);
    LineTo(dc, 0, 0);
    if (GetFocus() == hwnd && r.right > 6 && r.bottom > 6) {
      // The focused button: a second frame inside the first.
      MoveToEx(dc, 3, 3, nullptr);
      LineTo(dc, r.right - 4, 3);
      LineTo(dc, r.right - 4, r.bottom - 4);
      LineTo(dc, 3, r.bottom - 4);
      LineTo(dc, 3, 3);
    }
  }
  // The whole text, however long; a static control expands its tabs and wraps between words, and
  // with SS_NOPREFIX shows "&" as written.
  std::string text(static_cast<size_t>(std::max(0, GetWindowTextLengthA(hwnd))) + 1, '\0');
  const int n = GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (!button) {
    format = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS;
    if (static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & kStaticNoPrefix) format |= DT_NOPREFIX;
  }
  DrawTextA(dc, text.data(), n, &r, format);
  EndPaint(hwnd, &ps);
}

// What every simple control does alike: paint itself, repaint when its text changes.
bool CommonControlMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, bool button,
                          LRESULT* result) {
  if (message == WM_PAINT) {
    PaintControl(hwnd, button);
    *result = 0;
    return true;
  }
  if (message == WM_SETTEXT) {
    *result = DefWindowProcA(hwnd, message, wparam, lparam);
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
  }
  return false;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result;
  if (CommonControlMessage(hwnd, message, wparam, lparam, true, &result)) return result;
  switch (message) {
    case BM_GETCHECK:
      return GetWindowLongPtrA(hwnd, 0);
    case BM_SETCHECK:
      SetWindowLongPtrA(hwnd, 0, static_cast<LONG_PTR>(wparam));
      return 0;
    case WM_LBUTTONUP: {
      HWND parent = GetParent(hwnd);
      if (parent) {
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

LRESULT CALLBACK PlainControlProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result;
  if (CommonControlMessage(hwnd, message, wparam, lparam, false, &result)) return result;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void EnsureClasses() {
  static const bool done = [] {
    auto reg = [](const char* name, WNDPROC proc, int extra) {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = proc;
      wc.cbWndExtra = extra;
      wc.lpszClassName = name;
      RegisterClassExA(&wc);  // a program's own class of that name wins
    };
    reg(kDialogClass, DialogWndProc, 0);
    reg("BUTTON", ButtonProc, sizeof(LONG_PTR));
    reg("STATIC", PlainControlProc, 0);
    reg("EDIT", PlainControlProc, 0);
    return true;
  }();
  (void)done;
}

// Makes the dialog window and its controls and sends WM_INITDIALOG; NULL on failure.
HWND MakeDialog(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
  EnsureClasses();
  const StoredTemplate* st = FindTemplate(instance, name);
  if (!st) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const OrvaneDialogTemplate& t = st->t;
  DWORD style = t.style & ~WS_VISIBLE;
  RECT r{0, 0, DialogUnitsX(t.cx), DialogUnitsY(t.cy)};
  AdjustWindowRectEx(&r, style, FALSE, t.ex_style);
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = DialogUnitsX(t.x), y = DialogUnitsY(t.y);
  RECT area{};
  if (t.style & DS_CENTER) {
    // Centred in the usable area of the owner's display (the part the desktop's panels leave
    // free); a dialog larger than that area keeps its title bar inside it.
    host::Current().WorkArea(parent, &area);
    const POINT at = CentreBox(area, area, w, h, BoxKeeps::kTitle);
    x = at.x;
    y = at.y;
  } else if (parent && !(style & WS_CHILD)) {
    POINT o{0, 0};
    ClientToScreen(parent, &o);
    x += o.x;
    y += o.y;
  }
  HWND dlg = CreateWindowExA(t.ex_style, kDialogClass, t.title, style, x, y, w, h, parent, nullptr,
                             Owner(instance), nullptr);
  if (!dlg) return nullptr;
  // What the display shows of the window is what is seen centred: the frame the desktop's window
  // manager gives it, or, where nothing frames it, the client area alone.
  if (t.style & DS_CENTER) host::Current().CentreFrame(dlg, area, nullptr, BoxKeeps::kTitle);
  WindowPtr dw = Peek(dlg);
  dw->is_dialog = true;
  dw->dlg_proc = proc;
  if (t.font_face && *t.font_face) {
    // The template's font: points at 96 dots per inch, as a negative (character) height.
    LOGFONTA lf{};
    lf.lfHeight = -((t.font_size * 96 + 36) / 72);
    lf.lfWeight = 400;
    lf.lfCharSet = t.font_charset;
    std::strncpy(lf.lfFaceName, t.font_face, LF_FACESIZE - 1);
    dw->own_font = CreateFontIndirectA(&lf);
    dw->font = dw->own_font;
  }
  HWND first = nullptr;
  for (int i = 0; i < t.control_count; ++i) {
    const OrvaneDialogControl& c = t.controls[i];
    HWND ctl =
        CreateWindowExA(0, c.class_name, c.text, c.style | WS_CHILD, DialogUnitsX(c.x), DialogUnitsY(c.y),
                        DialogUnitsX(c.cx), DialogUnitsY(c.cy), dlg,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(c.id)), Owner(instance), nullptr);
    if (!ctl) {
      DestroyWindow(dlg);
      return nullptr;
    }
    if (dw->font) SendMessageA(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(dw->font), FALSE);
    if (!first) first = ctl;
  }
  if (!IsWindow(dlg)) return nullptr;
  if (SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && IsWindow(first)) {
    if (WindowPtr d = Peek(dlg)) d->dlg_focus = first;
    SetFocus(first);
  }
  if (!IsWindow(dlg)) return nullptr;
  WindowPtr again = Peek(dlg);
  if ((modal && !again->dlg_ended) || (t.style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

// Whether a window is a push button of this dialog.
bool IsPushButton(HWND dialog, HWND hwnd) {
  if (!hwnd || GetParent(hwnd) != dialog) return false;
  WindowPtr w = Peek(hwnd);
  return w && SameName(w->class_name.c_str(), "BUTTON");
}

// Gives the focus to a button of the dialog; the buttons that lose and gain it paint again.
void SetButtonFocus(HWND dialog, HWND button) {
  if (WindowPtr d = Peek(dialog)) d->dlg_focus = button;
  HWND old = GetFocus();
  if (old == button) return;
  SetFocus(button);
  if (IsPushButton(dialog, old)) InvalidateRect(old, nullptr, TRUE);
  InvalidateRect(button, nullptr, TRUE);
}

// Moves the focus to the next (step 1) or previous (step -1) visible push button, round.
void MoveButtonFocus(HWND dialog, int step) {
  std::vector<HWND> buttons;
  for (HWND c : Children(dialog, false)) {
    WindowPtr w = Peek(c);
    if (w && w->visible && w->enabled && IsPushButton(dialog, c)) buttons.push_back(c);
  }
  if (buttons.empty()) return;
  const int n = static_cast<int>(buttons.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (buttons[static_cast<size_t>(i)] == GetFocus()) at = i;
  int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
  SetButtonFocus(dialog, buttons[static_cast<size_t>(next)]);
}

// Runs a modal dialog's loop: the owner is disabled, every message of the thread is dispatched
// (the program's other windows, timers and socket notifications go on), the dialog's own messages
// pass through IsDialogMessageA. Ends when the dialog ends or WM_QUIT arrives (put back for the
// program's own loop); the dialog is destroyed and the owner enabled again.
INT_PTR RunModal(HWND dlg, HWND parent) {
  bool parent_was_enabled = parent && IsWindowEnabled(parent);
  if (parent_was_enabled) EnableWindow(parent, FALSE);
  INT_PTR result = -1;
  for (;;) {
    WindowPtr w = Peek(dlg);
    if (!w) break;
    if (w->dlg_ended) {
      result = w->dlg_result;
      break;
    }
    MSG m;
    BOOL got = GetMessageA(&m, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT ends the dialog and goes back to the queue for the program's own loop.
      PostQuitMessage(static_cast<int>(m.wParam));
      if (WindowPtr now = Peek(dlg)) result = now->dlg_ended ? now->dlg_result : 0;
      break;
    }
    if (got < 0) break;
    if (!IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  if (parent_was_enabled && IsWindow(parent)) EnableWindow(parent, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

// ---- Message boxes: a dialog window of the dialog manager, with a static text and push buttons.

// The label of a box's button.
const char* BoxButtonText(int id) {
  switch (id) {
    case IDCANCEL:
      return "キャンセル";
    case IDABORT:
      return "中止";
    case IDRETRY:
      return "再試行";
    case IDIGNORE:
      return "無視";
    case IDYES:
      return "はい";
    case IDNO:
      return "いいえ";
    default:
      return "OK";
  }
}
constexpr int kBoxTextId = 0xFFFF;

// The box's dialog procedure: a button's command ends the box with its id. Escape and the close
// box send IDCANCEL: a box without a Cancel button answers OK to it when OK is its only button,
// and otherwise stays.
INT_PTR CALLBACK BoxDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return FALSE;  // the focus is set by the maker
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  if (GetDlgItem(dialog, id) && id != kBoxTextId) {
    EndDialog(dialog, id);
  } else if (id == IDCANCEL) {
    HWND ok = GetDlgItem(dialog, IDOK);
    if (ok && Children(dialog, false).size() == 2) EndDialog(dialog, IDOK);
  }
  return TRUE;
}

// How a box draws its text: as written ("&" is no prefix), tabs expanded, wrapped between words.
constexpr UINT kBoxTextFormat = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

// The size the text takes in the font wrapped at max_width, and the height of one of its lines.
SIZE MeasureBoxText(HGDIOBJ font, const std::string& text, int max_width, int* line_height) {
  SIZE size{0, 0};
  *line_height = 1;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return size;
  SelectObject(dc, font);
  TEXTMETRICA tm{};
  if (GetTextMetricsA(dc, &tm) && tm.tmHeight > 0) *line_height = tm.tmHeight;
  RECT r{0, 0, max_width, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | kBoxTextFormat);
  DeleteDC(dc);
  size.cx = r.right - r.left;
  size.cy = r.bottom - r.top;
  return size;
}

}  // namespace

int ShowMessageBoxWindow(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  EnsureClasses();
  const int* buttons = host::BoxButtons(type);
  int count = 0;
  while (count < 3 && buttons[count]) ++count;
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  const int row = count * kBoxButtonW + (count - 1) * kBoxButtonGap;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // The box never passes the usable area of the owner's display (the part its panels leave
  // free): the frame's own size, and that area, bound the text's room. A text taller than that
  // room is clipped at a whole line; the buttons stay in the area.
  RECT area{};
  host::Current().WorkArea(owner, &area);
  RECT border{0, 0, 0, 0};
  AdjustWindowRectEx(&border, style, FALSE, WS_EX_DLGMODALFRAME);
  const int frame_w = border.right - border.left, frame_h = border.bottom - border.top;
  const SIZE room = BoxTextRoom(area, frame_w, frame_h);
  int line_h = 1;
  SIZE text_size = MeasureBoxText(font, text, room.cx, &line_h);
  if (text_size.cy > room.cy) text_size.cy = std::max(line_h, room.cy / line_h * line_h);
  const int client_w = std::max<int>(text_size.cx, row) + 2 * kBoxMargin;
  const int client_h = kBoxMargin + static_cast<int>(text_size.cy) + kBoxMargin + kBoxButtonH + kBoxMargin;
  const int w = client_w + frame_w, h = client_h + frame_h;
  // Centred on the owner when it is shown, else in the area; wholly in the area either way, its
  // buttons inside should it be larger.
  const HWND on = owner && IsWindowVisible(owner) ? owner : nullptr;
  RECT around = area;
  if (on) GetWindowRect(on, &around);
  const POINT at = CentreBox(area, around, w, h, BoxKeeps::kButtons);
  HWND dlg = CreateWindowExA(WS_EX_DLGMODALFRAME, kDialogClass, caption.c_str(), style, at.x, at.y, w, h,
                             owner, nullptr, MainInstance(), nullptr);
  if (!dlg) return 0;
  WindowPtr dw = Peek(dlg);
  if (!dw || !dw->host_window) {
    // The host cannot show this window (no window of its own could be made).
    DestroyWindow(dlg);
    return 0;
  }
  // Centred as the display shows it, on the owner or in the area: the frame the desktop's window
  // manager gives it, or, where nothing frames it, the client area alone.
  host::Current().CentreFrame(dlg, area, on, BoxKeeps::kButtons);
  dw->is_dialog = true;
  dw->dlg_proc = BoxDialogProc;
  dw->font = reinterpret_cast<HFONT>(font);
  HWND label =
      CreateWindowExA(0, "STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | kStaticNoPrefix, kBoxMargin,
                      kBoxMargin, text_size.cx, text_size.cy, dlg,
                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kBoxTextId)), MainInstance(), nullptr);
  if (label) SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  const int def = host::DefaultButton(type);
  HWND focus = nullptr;
  int bx = (client_w - row) / 2;
  const int by = client_h - kBoxMargin - kBoxButtonH;
  for (int i = 0; i < count; ++i, bx += kBoxButtonW + kBoxButtonGap) {
    HWND b = CreateWindowExA(
        0, "BUTTON", BoxButtonText(buttons[i]), WS_CHILD | WS_VISIBLE, bx, by, kBoxButtonW, kBoxButtonH, dlg,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(buttons[i])), MainInstance(), nullptr);
    if (!b) {
      DestroyWindow(dlg);
      return 0;
    }
    SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (buttons[i] == def) focus = b;
  }
  ShowWindow(dlg, SW_SHOW);
  if (focus) SetButtonFocus(dlg, focus);
  INT_PTR r = RunModal(dlg, owner);
  return r > 0 ? static_cast<int>(r) : def;
}

}  // namespace orvane::user

using namespace orvane::user;

BOOL OrvaneRegisterDialogTemplate(HINSTANCE instance, LPCSTR name, const OrvaneDialogTemplate* tmpl) {
  if (!name || !tmpl || tmpl->control_count < 0 || (tmpl->control_count > 0 && !tmpl->controls)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto st = std::make_unique<StoredTemplate>();
  st->t = *tmpl;
  st->title = tmpl->title ? tmpl->title : "";
  st->font_face = tmpl->font_face ? tmpl->font_face : "";
  st->classes.reserve(static_cast<size_t>(tmpl->control_count));
  st->texts.reserve(static_cast<size_t>(tmpl->control_count));
  for (int i = 0; i < tmpl->control_count; ++i) {
    const OrvaneDialogControl& c = tmpl->controls[i];
    st->classes.emplace_back(c.class_name ? c.class_name : "STATIC");
    st->texts.emplace_back(c.text ? c.text : "");
  }
  for (int i = 0; i < tmpl->control_count; ++i) {
    OrvaneDialogControl c = tmpl->controls[i];
    c.class_name = st->classes[static_cast<size_t>(i)].c_str();
    c.text = st->texts[static_cast<size_t>(i)].c_str();
    st->controls.push_back(c);
  }
  st->t.title = st->title.c_str();
  st->t.font_face = st->font_face.c_str();
  st->t.controls = st->controls.data();
  std::lock_guard<std::mutex> l(g_lock);
  auto key = std::make_pair(Owner(instance), ResourceKey(name));
  if (Templates().count(key)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  Templates().emplace(key, std::move(st));
  return TRUE;
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  HWND dlg = MakeDialog(instance, name, parent, proc, param, true);
  if (!dlg) return -1;
  return RunModal(dlg, parent);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return MakeDialog(instance, name, parent, proc, param, false);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  WindowPtr w = Find(dialog);
  if (!w || !w->is_dialog) return FALSE;
  w->dlg_ended = true;
  w->dlg_result = result;
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
  if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_ESCAPE:
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return TRUE;
      case VK_RETURN: {
        // Return presses the button that has the focus, else the OK button.
        HWND focus = GetFocus();
        HWND pressed = IsPushButton(dialog, focus) ? focus : GetDlgItem(dialog, IDOK);
        int id = pressed ? GetDlgCtrlID(pressed) : IDOK;
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(pressed));
        return TRUE;
      }
      case VK_TAB:
        MoveButtonFocus(dialog, 1);
        return TRUE;
      case VK_LEFT:
      case VK_UP:
        MoveButtonFocus(dialog, -1);
        return TRUE;
      case VK_RIGHT:
      case VK_DOWN:
        MoveButtonFocus(dialog, 1);
        return TRUE;
      default:
        break;
    }
  }
  // The host gives mouse messages to the dialog's own window: the control under the pointer
  // gets them, in its own client coordinates.
  if (msg->hwnd == dialog && msg->message >= WM_LBUTTONDOWN && msg->message <= WM_MBUTTONUP) {
    POINT p{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
    for (HWND c : Children(dialog, false)) {
      WindowPtr w = Peek(c);
      if (!w || !w->visible || p.x < w->rect.left || p.x >= w->rect.right || p.y < w->rect.top ||
          p.y >= w->rect.bottom)
        continue;
      MSG routed = *msg;
      routed.hwnd = c;
      routed.lParam = MAKELPARAM(p.x - w->rect.left, p.y - w->rect.top);
      if (msg->message == WM_LBUTTONDOWN && IsPushButton(dialog, c)) SetButtonFocus(dialog, c);
      DispatchMessageA(&routed);
      return TRUE;
    }
  }
  DispatchMessageA(msg);
  return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    case WM_INITDIALOG:
      return TRUE;
    case WM_SETFOCUS: {
      // The dialog itself activated: the focus goes on to its control.
      WindowPtr w = Peek(dialog);
      HWND to = w ? w->dlg_focus : nullptr;
      if (to && IsWindow(to) && IsChild(dialog, to)) SetFocus(to);
      return 0;
    }
    case WM_PAINT: {
      // The dialog's face; the controls paint themselves on it.
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(dialog, &ps)) {
        SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
        PatBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, PATCOPY);
        EndPaint(dialog, &ps);
        // The controls share the dialog's picture: those under the painted part paint again over
        // the new face.
        for (HWND c : Children(dialog, false)) {
          WindowPtr w = Peek(c);
          if (w && w->visible && w->rect.left < ps.rcPaint.right && ps.rcPaint.left < w->rect.right &&
              w->rect.top < ps.rcPaint.bottom && ps.rcPaint.top < w->rect.bottom)
            InvalidateRect(c, nullptr, TRUE);
        }
      }
      return 0;
    }
    default:
      return DefWindowProcA(dialog, message, wparam, lparam);
  }
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!Find(dialog)) return nullptr;
  for (HWND c : Children(dialog, false)) {
    if (WindowPtr w = Peek(c); w && w->id == id) return c;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wparam, lparam) : 0;
}
