// Tests of dialogs, menus, message boxes and file dialogs on the headless host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi/client_surface.h"
#include "platform/host/host.h"
#include "platform/user/box_layout.h"
#include "platform/win32.h"

namespace {

// The tests read the boxes and beeps in the host's trace.
const bool kTraced = (orvane::host::KeepTrace(true), true);

const OrvaneDialogControl kControls[] = {
    {"BUTTON", "OK", IDOK, WS_VISIBLE, 10, 40, 40, 14},
    {"STATIC", "テスト", 100, WS_VISIBLE, 10, 10, 80, 10},
};
const OrvaneDialogTemplate kTemplate = {"About", WS_POPUP | WS_CAPTION, 0, 0,   0,         120,
                                        60,      "MS UI Gothic",        9, 128, kControls, 2};

struct Registered {
  Registered() {
    OrvaneRegisterDialogTemplate(nullptr, "ABOUTBOX", &kTemplate);
    OrvaneRegisterDialogTemplate(nullptr, MAKEINTRESOURCEA(101), &kTemplate);
  }
};

INT_PTR g_end_with = 0;
HWND g_init_focus = nullptr;

INT_PTR CALLBACK EndsOnCommand(HWND dlg, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    g_init_focus = reinterpret_cast<HWND>(wparam);
    PostMessageA(GetDlgItem(dlg, IDOK), WM_LBUTTONUP, 0, 0);  // a click, once the loop runs
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
    EndDialog(dlg, g_end_with);
    return TRUE;
  }
  return FALSE;
}

TEST(UserDialog, ModalDialogRunsItsLoopUntilEndDialog) {
  static Registered once;
  for (INT_PTR end : {INT_PTR{1}, INT_PTR{-1}, INT_PTR{42}}) {
    g_end_with = end;
    EXPECT_EQ(DialogBoxParamA(nullptr, "aboutbox", nullptr, EndsOnCommand, 0), end);
    EXPECT_NE(g_init_focus, nullptr);
  }
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(101), nullptr, EndsOnCommand, 0), 42);
  EXPECT_EQ(DialogBoxParamA(nullptr, "missing", nullptr, EndsOnCommand, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(UserDialog, ModalLoopDispatchesOtherWindowsMessagesAndKeepsQuit) {
  static Registered once;
  static int others = 0;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) ++others;
    return DefWindowProcA(h, m, w, l);
  };
  wc.lpszClassName = "DialogOwner";
  RegisterClassExA(&wc);
  HWND owner =
      CreateWindowExA(0, "DialogOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  PostMessageA(owner, WM_USER, 0, 0);
  PostQuitMessage(3);
  g_end_with = 1;
  EXPECT_TRUE(IsWindowEnabled(owner));
  DialogBoxParamA(
      nullptr, "ABOUTBOX", owner, [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; },
      0);
  EXPECT_EQ(others, 1);
  EXPECT_TRUE(IsWindowEnabled(owner));  // enabled again after the dialog
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);  // handed back to the program's own loop
  DestroyWindow(owner);
}

TEST(UserDialog, ModelessDialogStaysUntilDestroyed) {
  static Registered once;
  HWND dlg = CreateDialogParamA(
      nullptr, "ABOUTBOX", nullptr,
      [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
  ASSERT_NE(dlg, nullptr);
  HWND ok = GetDlgItem(dlg, IDOK);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(SendDlgItemMessageA(dlg, IDOK, BM_SETCHECK, BST_CHECKED, 0), 0);
  EXPECT_EQ(SendDlgItemMessageA(dlg, IDOK, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendDlgItemMessageA(dlg, 999, BM_GETCHECK, 0, 0), 0);
  char text[16];
  GetWindowTextA(GetDlgItem(dlg, 100), text, sizeof(text));
  EXPECT_STREQ(text, "テスト");
  EXPECT_TRUE(DestroyWindow(dlg));
  EXPECT_FALSE(IsWindow(ok));
}

// Static text in a dialog: drawn whole however long, tabs expanded, "&" as written with
// SS_NOPREFIX (a message box's text) and a prefix otherwise. Read back from the dialog's picture.
TEST(UserDialog, StaticTextIsDrawnWholeWithTabsAndPrefixesAsItsStyleSays) {
  constexpr DWORD kNoPrefix = 0x80;
  static const OrvaneDialogControl kStatics[] = {
      {"STATIC", "", 200, WS_VISIBLE | kNoPrefix, 0, 0, 300, 540},
      {"STATIC", "&", 201, WS_VISIBLE, 0, 550, 100, 10},
      {"STATIC", "&", 202, WS_VISIBLE | kNoPrefix, 100, 550, 100, 10},
      {"STATIC", "\tX", 203, WS_VISIBLE, 0, 570, 200, 10},
  };
  static const OrvaneDialogTemplate kStaticTemplate = {"Statics", WS_POPUP,       0, 0,   0,        300,
                                                       590,       "MS UI Gothic", 9, 128, kStatics, 4};
  static const bool registered = OrvaneRegisterDialogTemplate(nullptr, "STATICS", &kStaticTemplate);
  ASSERT_TRUE(registered);
  // About 3,000 bytes of words, past any fixed buffer, below a line holding "&" and a tab.
  std::string text = "&\t&\n";
  while (text.size() < 3000) text += "words of a long text ";
  HWND dlg = CreateDialogParamA(
      nullptr, "STATICS", nullptr, [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; },
      0);
  ASSERT_NE(dlg, nullptr);
  SendDlgItemMessageA(dlg, 200, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  ShowWindow(dlg, SW_SHOW);
  UpdateWindow(dlg);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // The long text's lines, measured in the control's font at its width.
  HWND big = GetDlgItem(dlg, 200);
  RECT client{};
  GetClientRect(big, &client);
  HDC mdc = CreateCompatibleDC(nullptr);
  SelectObject(mdc, reinterpret_cast<HGDIOBJ>(SendMessageA(big, WM_GETFONT, 0, 0)));
  TEXTMETRICA tm{};
  GetTextMetricsA(mdc, &tm);
  RECT need{0, 0, client.right, 0};
  const int height =
      DrawTextA(mdc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  const long long stop = 8LL * tm.tmAveCharWidth;
  DeleteDC(mdc);
  ASSERT_GT(height, 20 * tm.tmHeight);
  ASSERT_LE(height, client.bottom);

  ClientSurfaceView view{};
  ASSERT_TRUE(ClientSurfaceLock(dlg, &view));
  // Black pixels of a control's part [x0, x1) x [y0, y1), in its client coordinates.
  auto ink = [&](int id, long long x0, long long y0, long long x1, long long y1) {
    RECT r{};
    GetWindowRect(GetDlgItem(dlg, id), &r);
    POINT o{r.left, r.top};
    ScreenToClient(dlg, &o);
    int n = 0;
    for (long long y = o.y + y0; y < o.y + y1 && y < view.height; ++y)
      for (long long x = o.x + x0; x < o.x + x1 && x < view.width; ++x)
        n += (view.pixels[y * (view.pitch / 4) + x] & 0xFFFFFF) == 0;
    return n;
  };
  EXPECT_GT(ink(200, 0, 0, stop, tm.tmHeight), 0);                        // "&" drawn
  EXPECT_EQ(ink(200, stop / 2, 0, stop, tm.tmHeight), 0);                 // then the tab's room, blank
  EXPECT_GT(ink(200, stop, 0, 2 * stop, tm.tmHeight), 0);                 // and "&" at the tab stop
  EXPECT_GT(ink(200, 0, height - tm.tmHeight, client.right, height), 0);  // the last line too
  EXPECT_EQ(ink(200, 0, height, client.right, client.bottom), 0);         // and nothing below
  EXPECT_EQ(ink(201, 0, 0, 150, 15), 0);                                  // a lone prefix shows nothing
  EXPECT_GT(ink(202, 0, 0, 150, 15), 0);                                  // as written: "&"
  EXPECT_EQ(ink(203, 0, 0, stop, 15), 0);                                 // a tab is room, no glyph
  EXPECT_GT(ink(203, stop, 0, 2 * stop, 15), 0);
  ClientSurfaceUnlock(dlg, nullptr);
  DestroyWindow(dlg);

  // Headless, a box's whole text is what the trace and stderr keep.
  orvane::host::ResetHeadless();
  orvane::host::TakeTrace();
  EXPECT_EQ(MessageBoxA(nullptr, text.c_str(), "長い", MB_OK), IDOK);
  std::vector<std::string> trace = orvane::host::TakeTrace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0], "messagebox '長い' '" + text + "' 0");
}

TEST(UserMenu, ItemStateIsKeptAndReportedAsBefore) {
  static const OrvaneMenuItem kFile[] = {{"開く", 40001, 0, nullptr, 0},
                                         {nullptr, 0, MF_SEPARATOR, nullptr, 0},
                                         {"終了", 40002, MF_GRAYED, nullptr, 0}};
  static const OrvaneMenuItem kBar[] = {{"ファイル", 0, MF_POPUP, kFile, 3}};
  static const bool registered = OrvaneRegisterMenu(nullptr, MAKEINTRESOURCEA(1), kBar, 1);
  (void)registered;
  HMENU bar = LoadMenuA(nullptr, MAKEINTRESOURCEA(1));
  ASSERT_NE(bar, nullptr);
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(EnableMenuItem(bar, 40002, MF_ENABLED), MF_GRAYED);  // found through the popup
  EXPECT_EQ(EnableMenuItem(bar, 40002, MF_GRAYED), 0u);
  EXPECT_EQ(CheckMenuItem(file, 0, MF_BYPOSITION | MF_CHECKED), 0u);
  EXPECT_EQ(CheckMenuItem(file, 40001, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(bar, 49999, MF_GRAYED), static_cast<DWORD>(-1));
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), MF_POPUP | (3u << 8));
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(file), -1);  // popups go with their menu
  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(2)), nullptr);
}

TEST(UserMessageBox, ScriptedAnswersThenTheDefaultButton) {
  orvane::host::ResetHeadless();
  orvane::host::PushMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "本当に終了しますか？", "確認", MB_YESNO | MB_ICONQUESTION), IDNO);
  struct Case {
    UINT type;
    int expected;
  } cases[] = {{MB_OK, IDOK},
               {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
               {MB_YESNO, IDYES},
               {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
               {MB_RETRYCANCEL, IDRETRY},
               {MB_YESNO | MB_DEFBUTTON3, IDYES}};
  for (const Case& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "t", nullptr, c.type), c.expected) << c.type;
  std::vector<std::string> trace = orvane::host::TakeTrace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0], std::string("messagebox '確認' '本当に終了しますか？' 36"));
  MessageBeep(MB_ICONHAND);
  EXPECT_EQ(orvane::host::TakeTrace().back(), "beep 16");
}

// Where a box goes in the usable area of a display (what its panels leave free), and how much
// text it holds there: a box that fits lies wholly inside; one that does not keeps its bottom
// edge, where its buttons are, inside.
TEST(UserMessageBox, BoxGoesWithinTheUsableArea) {
  using orvane::user::BoxKeeps;
  using orvane::user::CentreBox;
  const RECT screen{0, 0, 1280, 1024};
  struct Case {
    const char* name;
    RECT area, around;
    int w, h;
    POINT expected;
  } cases[] = {
      {"centred on the screen", screen, screen, 400, 200, {440, 412}},
      {"owner above a bottom panel", {0, 0, 1280, 994}, {100, 800, 740, 1000}, 548, 400, {146, 594}},
      {"owner under a top panel", {0, 60, 1280, 1024}, {0, 0, 640, 200}, 300, 300, {170, 60}},
      {"owner behind a left dock", {64, 0, 1280, 1024}, {0, 100, 200, 300}, 400, 100, {64, 150}},
      {"owner off the right edge", {0, 0, 1280, 994}, {1100, 0, 1700, 400}, 400, 100, {880, 150}},
      {"as tall as the area", {0, 30, 1280, 994}, screen, 548, 964, {366, 30}},
      {"taller than the area", {0, 100, 800, 300}, {0, 0, 800, 600}, 312, 260, {244, 40}},
      {"wider than the area", {0, 0, 300, 600}, {200, 0, 800, 600}, 400, 100, {-50, 250}},
      {"on a second display", {1280, 24, 2560, 1024}, {1280, 24, 2560, 1024}, 400, 200, {1720, 424}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const POINT at = CentreBox(c.area, c.around, c.w, c.h, BoxKeeps::kButtons);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
    EXPECT_LE(at.y + c.h, c.area.bottom);  // the buttons' edge is never under a bottom panel
    if (c.w <= c.area.right - c.area.left) {
      EXPECT_GE(at.x, c.area.left);
      EXPECT_LE(at.x + c.w, c.area.right);
    }
    if (c.h <= c.area.bottom - c.area.top) {
      EXPECT_GE(at.y, c.area.top);
    }
  }
  // The text's room: the whole width a box allows on a wide area, less on a narrow one; the
  // height what the frame, the margins and the button row leave.
  const SIZE wide = orvane::user::BoxTextRoom({0, 30, 1280, 994}, 6, 28);
  EXPECT_EQ(wide.cx, orvane::user::kBoxMaxTextW);
  EXPECT_EQ(wide.cy, 964 - 28 - 3 * 16 - 26);
  const SIZE narrow = orvane::user::BoxTextRoom({100, 0, 500, 300}, 6, 28);
  EXPECT_EQ(narrow.cx, 400 - 6 - 2 * 16);
  EXPECT_EQ(narrow.cy, 300 - 28 - 3 * 16 - 26);
}

// Where a centred dialog (DS_CENTER) and a popup menu go in the usable area: a dialog is moved
// just inside it, one larger than it keeping its top-left corner (its title) inside; a menu
// opens right of and below its point, left of or above it where that passes the area's edge and
// the other side has room, and is moved just inside otherwise. A client area in a window
// manager's frame goes where that frame is centred, in the area or on its owner's frame, kept in
// the area as a dialog (its title inside) or as a message box (its buttons inside).
TEST(UserLayout, DialogAndMenuGoWithinTheUsableArea) {
  struct Case {
    const char* name;
    RECT area;
    POINT at;
    int w, h;
    POINT expected;
  };
  auto check = [](const Case& c, POINT got) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_GE(got.x, c.area.left);  // the title and the menu's first item are always inside
    EXPECT_GE(got.y, c.area.top);
    if (c.w <= c.area.right - c.area.left) {
      EXPECT_LE(got.x + c.w, c.area.right);
    }
    if (c.h <= c.area.bottom - c.area.top) {
      EXPECT_LE(got.y + c.h, c.area.bottom);
    }
  };
  const Case dialogs[] = {
      {"fits where it is", {0, 30, 1280, 994}, {100, 100}, 300, 200, {100, 100}},
      {"owner above a bottom panel", {0, 0, 1280, 994}, {440, 900}, 300, 200, {440, 794}},
      {"owner under a top panel", {0, 60, 1280, 1024}, {170, -40}, 300, 200, {170, 60}},
      {"owner behind a left dock", {64, 0, 1280, 1024}, {0, 100}, 300, 200, {64, 100}},
      {"past a second display's right edge", {1280, 24, 2560, 1024}, {2400, 500}, 300, 200, {2260, 500}},
      {"taller than the area", {0, 100, 800, 300}, {244, 40}, 312, 260, {244, 100}},
      {"larger than the area", {0, 0, 300, 200}, {-50, -50}, 400, 300, {0, 0}},
  };
  for (const Case& c : dialogs) check(c, orvane::user::KeepInArea(c.area, c.at, c.w, c.h));
  const Case menus[] = {
      {"room right and below", {0, 0, 1280, 994}, {100, 100}, 120, 48, {100, 100}},
      {"above a bottom panel: flipped up", {0, 0, 1280, 994}, {304, 989}, 120, 48, {304, 941}},
      {"at the right edge: flipped left", {0, 0, 1280, 994}, {1250, 100}, 120, 48, {1130, 100}},
      {"in the corner: flipped both ways", {0, 0, 1280, 994}, {1250, 980}, 120, 48, {1130, 932}},
      {"point under a top panel", {0, 60, 1280, 1024}, {100, 20}, 120, 48, {100, 60}},
      {"point under a bottom panel", {0, 0, 1280, 994}, {100, 1000}, 120, 48, {100, 946}},
      {"room on neither side: shifted up", {0, 0, 1280, 400}, {100, 200}, 120, 300, {100, 100}},
      {"taller than the area", {0, 0, 1280, 200}, {100, 150}, 120, 300, {100, 0}},
      {"on a second display", {1280, 24, 2560, 1024}, {2500, 10}, 120, 48, {2380, 24}},
  };
  for (const Case& c : menus) check(c, orvane::user::PlaceMenu(c.area, c.at, c.w, c.h));

  using orvane::user::BoxKeeps;
  constexpr BoxKeeps kTitle = BoxKeeps::kTitle, kButtons = BoxKeeps::kButtons;
  const RECT title_bar{4, 27, 4, 4};  // left, top, right, bottom
  const RECT none{0, 0, 0, 0};
  const RECT wide{0, 0, 1280, 999}, second{1280, 80, 2560, 800}, low{0, 100, 800, 300}, tiny{0, 0, 200, 100},
      shallow{0, 0, 1280, 400};
  const RECT owner{100, 100, 740, 600};  // what is seen of the owner: its frame, or its client area
  struct Framed {
    const char* name;
    RECT area, around;
    int w, h;
    RECT frame;
    BoxKeeps keeps;
    POINT expected;  // the client area's top-left corner
  } framed[] = {
      {"no frame: the client centred", wide, wide, 220, 214, none, kTitle, {530, 392}},
      {"a title bar: the frame centred", wide, wide, 220, 214, title_bar, kTitle, {530, 404}},
      {"under a top panel, on a second display", second, second, 220, 214, title_bar, kTitle, {1810, 344}},
      {"frame taller than the area: its title inside", low, low, 300, 250, title_bar, kTitle, {250, 127}},
      {"frame larger than the area", tiny, tiny, 300, 250, title_bar, kTitle, {4, 27}},
      {"a box's frame on its owner's frame", wide, owner, 300, 100, title_bar, kButtons, {270, 311}},
      {"no frame: a box's client on its owner's", wide, owner, 301, 101, none, kButtons, {269, 299}},
      {"a box on an owner over a bottom panel", shallow, owner, 300, 100, title_bar, kButtons, {270, 296}},
      {"a box larger than the area: its buttons in", tiny, tiny, 300, 250, title_bar, kButtons, {-50, -154}},
  };
  for (const Framed& c : framed) {
    SCOPED_TRACE(c.name);
    const POINT got = orvane::user::CentreFramed(c.area, c.around, c.w, c.h, c.frame, c.keeps);
    EXPECT_EQ(got.x, c.expected.x);
    EXPECT_EQ(got.y, c.expected.y);
    if (c.keeps == BoxKeeps::kTitle) {
      EXPECT_GE(got.x - c.frame.left, c.area.left);  // the frame's corner, its title bar, inside
      EXPECT_GE(got.y - c.frame.top, c.area.top);
    } else {
      EXPECT_LE(got.y + c.h + c.frame.bottom, c.area.bottom);  // the frame's bottom, by the buttons, inside
    }
  }
}

TEST(UserFileDialog, ScriptedAnswerCancelAndTooSmallBuffer) {
  orvane::host::ResetHeadless();
  char file[16] = "start.mei";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof(file);
  EXPECT_FALSE(GetOpenFileNameA(&ofn));  // nothing scripted: cancelled
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(file, "start.mei");
  orvane::host::PushFileDialogAnswer("/g/表示.mei");
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_STREQ(file, "/g/表示.mei");
  EXPECT_EQ(ofn.nFileOffset, 3);
  EXPECT_EQ(ofn.nFileExtension, 8);
  orvane::host::PushFileDialogAnswer("/a/very/long/path/name.mei");
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
}

}  // namespace
