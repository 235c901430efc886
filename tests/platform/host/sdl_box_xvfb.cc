// Under Xvfb: a message box is a dialog window of the program's own. Each box type shows its
// Japanese text and its own buttons (read back from the box's window: ink where the text and the
// labels are), answers Return with its default button and a real click with the button clicked,
// and while it is up the program's timers and socket notifications are handled; a box without an
// owner (a failed start's, before the program has any window) shows the same. A popup menu is
// chosen from with real keys and clicks.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/winsock/winsock.h"
#include "tests/support/xwd_picture.h"

namespace {

using namespace ws;

constexpr UINT kSocketMessage = WM_USER + 2;
constexpr UINT_PTR kLookTimer = 1;
constexpr UINT_PTR kTickTimer = 2;
constexpr UINT_PTR kMenuTimer = 3;

// Runs xdotool (real input through the XTEST extension) with these arguments.
bool XTest(const std::string& arguments) {
  return std::system(("xdotool " + arguments).c_str()) == 0;
}

// Dark pixels inside a button of a picture, past its frame; 0 for a button outside the picture.
int ButtonInk(const orvane_test::XwdPicture& picture, const RECT& b) {
  if (b.left < 0 || b.top < 0 || b.right > picture.width || b.bottom > picture.height) return 0;
  int n = 0;
  for (int y = b.top + 5; y < b.bottom - 5; ++y)
    for (int x = b.left + 5; x < b.right - 5; ++x) {
      const std::uint32_t p = picture.At(x, y);
      n += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
    }
  return n;
}

// The box on screen now: the window holding the focused button, or null.
HWND g_owner_window = nullptr;
HWND CurrentBox() {
  HWND focus = GetFocus();
  HWND box = focus ? GetParent(focus) : nullptr;
  return box && box != g_owner_window ? box : nullptr;
}

// What one look at a box found.
struct Seen {
  std::string caption;
  std::vector<int> ids;        // its buttons, left to right
  int text_ink = 0;            // dark pixels inside its text
  std::vector<int> label_ink;  // dark pixels inside each button, past its frame
  std::vector<POINT> centres;  // each button's centre, screen coordinates
};

// Reads the box's window back and counts dark pixels over its controls; false while it has not
// shown a picture yet.
bool Look(HWND box, Seen* seen) {
  auto* native = static_cast<SDL_Window*>(orvane::host::NativeWindow(box));
  SDL_Renderer* renderer = native ? SDL_GetRenderer(native) : nullptr;
  if (!renderer) return false;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
  std::vector<Uint32> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), w * 4) != 0)
    return false;
  auto ink = [&](RECT r, int inset) {
    int n = 0;
    for (int y = r.top + inset; y < r.bottom - inset && y < h; ++y)
      for (int x = r.left + inset; x < r.right - inset && x < w; ++x) {
        Uint32 p = pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        n += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
      }
    return n;
  };
  *seen = Seen{};
  char caption[64] = {};
  GetWindowTextA(box, caption, sizeof caption);
  seen->caption = caption;
  // The buttons, left to right, and the text above them.
  std::vector<std::pair<LONG, HWND>> buttons;
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    if (HWND b = GetDlgItem(box, id)) {
      RECT r{};
      GetWindowRect(b, &r);
      buttons.push_back({r.left, b});
    }
  }
  std::sort(buttons.begin(), buttons.end());
  LONG top = h;
  for (const auto& [left, b] : buttons) {
    RECT r{};
    GetWindowRect(b, &r);
    POINT o{r.left, r.top};
    ScreenToClient(box, &o);
    RECT local{o.x, o.y, o.x + (r.right - r.left), o.y + (r.bottom - r.top)};
    top = std::min(top, local.top);
    seen->ids.push_back(GetDlgCtrlID(b));
    seen->label_ink.push_back(ink(local, 5));
    seen->centres.push_back({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  seen->text_ink = ink(RECT{0, 0, w, top}, 0);
  return seen->text_ink > 0;
}

// The test's owner window: counts its timer ticks and socket notifications, and notes whether a
// box was up when each came.
struct Owner {
  int ticks_under_box = 0;
  int sockets_under_box = 0;
  SOCKET accepted = INVALID_SOCKET;
  std::string answer_with;  // xdotool arguments that answer the box once it is seen
  Seen seen;
  bool looked = false;
  bool need_socket = false;
  int looks = 0;
  int menu_loops = 0;  // WM_ENTERMENULOOP and WM_EXITMENULOOP seen
  bool menu_input_sent = false;
  POINT menu_at{};
  UINT command = 0;
  // Called once the box has shown its picture, before the answer: false to look again later.
  std::function<bool(HWND box)> inspect;
} g_owner;

// One look at the box on screen, from a timer of the window (or of the thread): once the box
// shows its picture (and, when the test waits for them, a tick and a socket notification came
// under it) the answer is sent and the timer stops; after ten seconds without, the box goes and
// the test fails on what was not seen.
void LookAndAnswer(HWND timer_window, UINT_PTR timer) {
  HWND box = CurrentBox();
  bool ready = box && Look(box, &g_owner.seen);
  if (g_owner.need_socket && (g_owner.sockets_under_box == 0 || g_owner.ticks_under_box == 0)) ready = false;
  if (ready && !g_owner.looked && g_owner.inspect && !g_owner.inspect(box)) ready = false;
  if (!ready && ++g_owner.looks > 100) {
    KillTimer(timer_window, timer);
    if (box) EndDialog(box, 0);
    return;
  }
  if (ready && !g_owner.looked) {
    g_owner.looked = true;
    KillTimer(timer_window, timer);
    std::string answer = g_owner.answer_with;
    if (answer == "click") {
      // The button right of the default one (round), by a real click on its centre.
      const POINT& p = g_owner.seen.centres.back();
      answer = "mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1";
    }
    EXPECT_TRUE(XTest(answer)) << answer;
  }
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ENTERMENULOOP || message == WM_EXITMENULOOP) ++g_owner.menu_loops;
  if (message == WM_COMMAND) g_owner.command = LOWORD(wparam);
  if (message == WM_TIMER && wparam == kMenuTimer) {
    KillTimer(hwnd, kMenuTimer);
    std::string input = g_owner.answer_with;
    if (input == "click")
      input = "mousemove " + std::to_string(g_owner.menu_at.x + 30) + " " +
              std::to_string(g_owner.menu_at.y + 10) + " click 1";
    g_owner.menu_input_sent = XTest(input);
    return 0;
  }
  if (message == WM_TIMER && wparam == kTickTimer && CurrentBox()) ++g_owner.ticks_under_box;
  if (message == kSocketMessage) {
    if (CurrentBox()) ++g_owner.sockets_under_box;
    g_owner.accepted = accept(static_cast<SOCKET>(wparam), nullptr, nullptr);
  }
  if (message == WM_TIMER && wparam == kLookTimer) {
    LookAndAnswer(hwnd, kLookTimer);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// A box without an owner, as a failed start shows it before the program has made any window:
// the first case is the first window of the process (ctest runs this suite in a process of its
// own). A thread timer looks at the box and answers it.
TEST(SdlBoxUnowned, ShowsItsTextAndButtonsBeforeAnyOtherWindow) {
  ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
  ASSERT_EQ(std::system("command -v xdotool > /dev/null"), 0) << "xdotool is not installed (tools/deps.sh)";
  struct Case {
    const char* text;
    UINT type;
    std::vector<int> ids;
    const char* answer;
    int expected;
  } cases[] = {
      {"起動できませんでした。\ngame.mei: cannot open (No such file or directory)",
       MB_ICONHAND,
       {IDOK},
       "key Return",
       IDOK},
      {"終了しますか？", MB_YESNO, {IDYES, IDNO}, "click", IDNO},
  };
  g_owner_window = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_owner = Owner{};
    g_owner.answer_with = c.answer;
    const UINT_PTR timer =
        SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) { LookAndAnswer(nullptr, id); });
    ASSERT_NE(timer, 0u);
    const int r = MessageBoxA(nullptr, c.text, "Orvane", c.type);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(g_owner.looked) << "the box never showed a picture";
    EXPECT_EQ(g_owner.seen.caption, "Orvane");
    EXPECT_EQ(g_owner.seen.ids, c.ids);
    EXPECT_GT(g_owner.seen.text_ink, 100);  // Japanese text
    for (size_t i = 0; i < g_owner.seen.label_ink.size(); ++i) EXPECT_GT(g_owner.seen.label_ink[i], 10) << i;
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(CurrentBox(), nullptr);
  }
}

class SdlBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
    ASSERT_EQ(std::system("command -v xdotool > /dev/null"), 0) << "xdotool is not installed (tools/deps.sh)";
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "OrvaneBoxOwner";
    RegisterClassExA(&wc);
    owner_ = CreateWindowExA(0, "OrvaneBoxOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400,
                             300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    g_owner_window = owner_;
    g_owner = Owner{};
  }
  void TearDown() override {
    if (owner_) DestroyWindow(owner_);
  }

  // Shows a box over the owner; the owner's timer looks at it and answers it.
  int Ask(const char* text, const char* caption, UINT type, const std::string& answer) {
    g_owner.looked = false;
    g_owner.looks = 0;
    g_owner.answer_with = answer;
    SetTimer(owner_, kLookTimer, 100, nullptr);
    int r = MessageBoxA(owner_, text, caption, type);
    KillTimer(owner_, kLookTimer);
    return r;
  }

  HWND owner_ = nullptr;
};

TEST_F(SdlBox, EveryTypeShowsItsTextAndButtonsAndAnswersReturnAndClicks) {
  struct Case {
    UINT type;
    std::vector<int> ids;
    const char* answer;  // "key Return" or "click" (the rightmost button)
    int expected;
  } cases[] = {
      {MB_OK | MB_ICONHAND, {IDOK}, "key Return", IDOK},
      {MB_OKCANCEL, {IDOK, IDCANCEL}, "click", IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, "key Return", IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, "key Return", IDNO},
      {MB_YESNO, {IDYES, IDNO}, "click", IDNO},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, "key Tab key Return", IDNO},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, "key Left key Return", IDIGNORE},
      {MB_RETRYCANCEL | MB_ICONEXCLAMATION, {IDRETRY, IDCANCEL}, "key Escape", IDCANCEL},
      {MB_OK, {IDOK}, "key Escape", IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    int r = Ask("終了しますか？\n二行目の文章です。", "オルベイン", c.type, c.answer);
    ASSERT_TRUE(g_owner.looked) << "the box never showed a picture";
    EXPECT_EQ(g_owner.seen.ids, c.ids);
    EXPECT_GT(g_owner.seen.text_ink, 100);  // two lines of Japanese text
    for (size_t i = 0; i < g_owner.seen.label_ink.size(); ++i) EXPECT_GT(g_owner.seen.label_ink[i], 10) << i;
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(CurrentBox(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner_));  // the owner is enabled again
  }
}

// A box's text as written, read back from the X server (xwd): "&" drawn, a tab as room and no
// missing-glyph box, a wrapped line broken at a space, all of about 3,000 bytes drawn; a text taller
// than the screen is clipped in a box that stays on the screen with its buttons.
TEST_F(SdlBox, TextIsDrawnAsWrittenInABoxOnTheScreen) {
  // The box's font, as the test measures it.
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  auto ext = [&](const std::string& s) {
    SIZE size{};
    GetTextExtentPoint32A(dc, s.data(), static_cast<int>(s.size()), &size);
    return static_cast<int>(size.cx);
  };
  const int line = tm.tmHeight, stop = 8 * tm.tmAveCharWidth;
  // Two words that do not fit a box's line together: the line breaks at the space between them.
  std::string word = "m";
  while (ext(word) <= 270) word += "m";
  const int word_w = ext(word);
  DeleteDC(dc);
  std::string words = "&\n\tX\n" + word + " " + word + "\n";
  while (words.size() < 3000) words += "words of a long text ";
  words += "end";
  std::string tall;
  for (int i = 0; tall.size() < 3000 || i * line < 2 * GetSystemMetrics(SM_CYSCREEN); ++i)
    tall += "line " + std::to_string(i) + "\n";

  const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  for (const std::string* text : {&words, &tall}) {
    SCOPED_TRACE(text == &words ? "words" : "tall");
    orvane_test::XwdPicture picture;
    RECT label{}, box_rect{};
    std::vector<RECT> buttons;
    bool read = false;
    g_owner.inspect = [&](HWND box) {
      // Where the text and the buttons lie in the box's client area.
      auto local = [&](HWND control) {
        RECT r{};
        GetWindowRect(control, &r);
        POINT o{r.left, r.top};
        ScreenToClient(box, &o);
        return RECT{o.x, o.y, o.x + (r.right - r.left), o.y + (r.bottom - r.top)};
      };
      label = local(GetDlgItem(box, 0xFFFF));
      buttons = {local(GetDlgItem(box, IDOK))};
      // What the program has of the box on the screen: its client area (without a window manager,
      // the only part the X server shows; no caption is drawn above it there).
      POINT origin{0, 0};
      ClientToScreen(box, &origin);
      GetClientRect(box, &box_rect);
      box_rect = {origin.x, origin.y, origin.x + box_rect.right, origin.y + box_rect.bottom};
      // Read again until the X server holds the box's picture (its button's label drawn).
      read = orvane_test::ReadWithXwd("-name OrvaneTextBox", &picture) && ButtonInk(picture, buttons[0]) > 10;
      return read;
    };
    const int r = Ask(text->c_str(), "OrvaneTextBox", MB_OK, "key Return");
    g_owner.inspect = nullptr;
    EXPECT_EQ(r, IDOK);
    ASSERT_TRUE(read) << "xwd read no picture of the box";
    // Dark pixels of [x0, x1) x [y0, y1) of the text, in the text's own coordinates.
    auto ink = [&](int x0, int y0, int x1, int y1) {
      int n = 0;
      for (int y = label.top + y0; y < label.top + y1 && y < picture.height; ++y)
        for (int x = label.left + x0; x < label.left + x1 && x < picture.width; ++x) {
          const std::uint32_t p = picture.At(x, y);
          n += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
        }
      return n;
    };
    const int text_w = label.right - label.left, text_h = label.bottom - label.top;
    // The box and its buttons on the screen, by the X server's account and by the program's.
    EXPECT_GE(picture.x, 0);
    EXPECT_GE(picture.y, 0);
    EXPECT_LE(picture.x + picture.width, screen_w);
    EXPECT_LE(picture.y + picture.height, screen_h);
    EXPECT_EQ(box_rect.left, picture.x);  // the program has the box where the X server shows it
    EXPECT_EQ(box_rect.top, picture.y);
    EXPECT_GE(box_rect.top, 0);
    EXPECT_LE(box_rect.bottom, screen_h);
    for (const RECT& b : buttons) {
      EXPECT_LE(b.bottom, picture.height);
      EXPECT_LE(b.right, picture.width);
      EXPECT_GT(ButtonInk(picture, b), 10);  // its label drawn
    }
    // The last line of the text's room has ink: nothing was cut before it.
    EXPECT_GT(ink(0, text_h - line, text_w, text_h), 0);
    if (text == &words) {
      EXPECT_GT(ink(0, 0, stop, line), 0);         // "&" drawn, not taken as a prefix
      EXPECT_EQ(ink(0, line, stop, 2 * line), 0);  // the tab: room, no missing glyph
      EXPECT_GT(ink(stop, line, stop + 2 * tm.tmAveCharWidth + 2, 2 * line), 0);  // X at the stop
      EXPECT_GT(ink(0, 2 * line, word_w, 3 * line), 0);                           // a line of one word,
      EXPECT_EQ(ink(word_w + 2, 2 * line, text_w, 3 * line), 0);                  // broken at the space
      EXPECT_GT(ink(0, 3 * line, tm.tmAveCharWidth * 2, 4 * line), 0);            // the next word first
      EXPECT_LT(text_h, screen_h);
    } else {
      EXPECT_LT(text_h, static_cast<int>(std::count(tall.begin(), tall.end(), '\n')) * line);  // clipped
    }
  }
}

TEST_F(SdlBox, TimersAndSocketNotificationsAreHandledWhileABoxIsUp) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = inet_addr("127.0.0.1");
  int port = 0;
  for (int p = 41000 + getpid() % 8000; p < 50000 && !port; ++p) {
    at.sin_port = htons(static_cast<uint16_t>(p));
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) port = p;
  }
  ASSERT_NE(port, 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(WSAAsyncSelect(listener, owner_, kSocketMessage, FD_ACCEPT), 0);
  SetTimer(owner_, kTickTimer, 30, nullptr);
  // A peer connects while the box is up.
  std::thread peer([at] {
    usleep(300 * 1000);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    usleep(2000 * 1000);
    closesocket(s);
  });
  g_owner.need_socket = true;
  int r = Ask("通信を待っています。", "オルベイン", MB_OKCANCEL, "key Return");
  peer.join();
  KillTimer(owner_, kTickTimer);
  EXPECT_EQ(r, IDOK);
  EXPECT_GT(g_owner.ticks_under_box, 0);
  EXPECT_EQ(g_owner.sockets_under_box, 1);
  EXPECT_NE(g_owner.accepted, INVALID_SOCKET);
  if (g_owner.accepted != INVALID_SOCKET) closesocket(g_owner.accepted);
  closesocket(listener);
  WSACleanup();
}

// A popup menu: a command, a separator, a greyed command, a submenu of two.
TEST_F(SdlBox, PopupMenuChoosesWithKeysAndClicks) {
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(sub, MF_STRING, 21, "閉じる(&C)"));
  ASSERT_TRUE(AppendMenuA(sub, MF_STRING, 22, "情報(&D)"));
  HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 11, "開く(&A)"));
  ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING | MF_GRAYED, 12, "保存(&B)"));
  ASSERT_TRUE(AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "その他(&S)"));
  struct Case {
    const char* input;  // xdotool arguments, or "click" on the first row
    UINT expected;
  } cases[] = {
      {"key Return", 11},
      {"key Down key Return key Return", 21},  // the separator and the greyed item are skipped
      {"key Up key Right key Down key Return", 22},
      {"key Down key Return key Escape key Return", 11},  // back up, the first item again
      {"key Down key Return key Left key Down key Return key Down key Return", 22},
      {"key Escape", 0},
      {"click", 11},
  };
  RECT owner{};
  GetWindowRect(owner_, &owner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    g_owner.answer_with = c.input;
    g_owner.menu_loops = 0;
    g_owner.menu_input_sent = false;
    g_owner.menu_at = {owner.left + 20, owner.top + 20};
    SetTimer(owner_, kMenuTimer, 300, nullptr);
    UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD, owner.left + 20, owner.top + 20, 0, owner_, nullptr));
    KillTimer(owner_, kMenuTimer);
    EXPECT_TRUE(g_owner.menu_input_sent);
    EXPECT_EQ(chosen, c.expected);
    EXPECT_EQ(g_owner.menu_loops, 2);  // entered and left once
  }
  // Without TPM_RETURNCMD the command comes to the owner as WM_COMMAND.
  g_owner.answer_with = "key Return";
  g_owner.menu_input_sent = false;
  g_owner.command = 0;
  SetTimer(owner_, kMenuTimer, 300, nullptr);
  EXPECT_TRUE(TrackPopupMenu(menu, 0, owner.left + 20, owner.top + 20, 0, owner_, nullptr));
  KillTimer(owner_, kMenuTimer);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(g_owner.command, 11u);
  DestroyMenu(menu);
}

}  // namespace
