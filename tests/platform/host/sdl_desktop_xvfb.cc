// Under Xvfb, read from the X server's side, without and with a window manager (jwm): a popup
// menu is a window the manager neither frames nor moves (its parent is the root, it has no frame
// extents, it lies where the program put it) while the manager frames the program's own window,
// and real keys choose from it; a box of a text taller than the screen keeps its buttons in the
// desktop's usable area (without a manager the test names that area itself, with panels above and
// below; jwm names its own, without its tray) and answers a real click on one; with the owner
// against the bottom of that area, the menu opened at its corner and a centred dialog lie within
// the area, the dialog centred in it: with a manager its frame as the X server has it (the
// manager's title bar and borders), without one its client area, the X server's window; when the
// menu and when the box close, the server's keyboard focus is back on the owner's window and a
// key reaches the owner.
//
// Each suite runs in a process of its own (ctest runs them so): the window manager is started
// before the SDL host starts, as on a desktop.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/host/host.h"
#include "platform/win32.h"

// After GoogleTest's headers: Xlib's macros (None, Bool ...) would rename names of theirs.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr UINT_PTR kLookTimer = 1;

// Runs xdotool (real input through the XTEST extension) with these arguments.
bool XTest(const std::string& arguments) {
  return std::system(("xdotool " + arguments).c_str()) == 0;
}

// The test's own connection to the X server.
Display* X() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

// The X window that shows a top-level window, or 0.
Window XWindowOf(HWND hwnd) {
  auto* native = static_cast<SDL_Window*>(orvane::host::NativeWindow(hwnd));
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!native || !SDL_GetWindowWMInfo(native, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// What the X server says of a window.
struct XSeen {
  bool viewable = false;
  bool parent_is_root = false;  // not reparented into a manager's frame
  bool frame_extents = false;   // a manager told the size of a frame it gave it
  RECT rect{};                  // on the screen
  RECT frame{};                 // the manager's frame around it on the screen, else rect
};
XSeen Look(Window w) {
  XSeen seen;
  Display* d = X();
  XSync(d, False);
  XWindowAttributes a{};
  if (!w || !XGetWindowAttributes(d, w, &a)) return seen;
  seen.viewable = a.map_state == IsViewable;
  Window root = 0, parent = 0, *children = nullptr, child = 0;
  unsigned count = 0;
  // The window's ancestor that is a child of the root is the manager's frame (the window itself
  // when nobody reparented it).
  Window top = w;
  for (Window at = w; XQueryTree(d, at, &root, &parent, &children, &count); at = parent) {
    if (children) XFree(children);
    if (at == w) seen.parent_is_root = parent == root;
    if (parent == root || parent == 0) {
      top = at;
      break;
    }
  }
  XWindowAttributes f{};
  if (XGetWindowAttributes(d, top, &f))
    seen.frame = RECT{f.x, f.y, f.x + f.width + 2 * f.border_width, f.y + f.height + 2 * f.border_width};
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                         &format, &items, &left, &data) == Success) {
    seen.frame_extents = type != None;
    if (data) XFree(data);
  }
  int x = 0, y = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  seen.rect = RECT{x, y, x + a.width, y + a.height};
  return seen;
}

// The desktop's usable area as named on the root window (_NET_WORKAREA), or false.
bool WorkArea(RECT* area) {
  Display* d = X();
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False,
                         XA_CARDINAL, &type, &format, &items, &left, &data) == Success &&
      type == XA_CARDINAL && format == 32 && items >= 4) {
    const long* v = reinterpret_cast<const long*>(data);
    *area = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                 static_cast<LONG>(v[1] + v[3])};
    found = true;
  }
  if (data) XFree(data);
  return found;
}

Window XFocus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(X(), &focus, &revert);
  return focus;
}

// Dispatches the thread's messages until the condition holds, for at most ms milliseconds.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0;; waited += 10) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (done()) return true;
    if (waited >= ms) return false;
    usleep(10 * 1000);
  }
}

// What the owner window heard, and what its timer saw of the window over it.
struct Heard {
  HWND owner = nullptr;
  WPARAM last_key = 0;
  int looks = 0;
  bool seen = false;  // the window over the owner was looked at and answered
  int looks_after = 0;
  XSeen over;           // the menu's or the box's window
  POINT program_at{};   // where the program put its client area
  RECT program_rect{};  // and its window, with the frame it counts
  RECT button{};        // the box's rightmost button, on the screen by the X server's account
  std::string answer;   // xdotool arguments that answer the menu
  // When set, the window over the owner is answered once this holds of what the X server and the
  // program say of it (where a manager may still move it), or after three seconds; the last look
  // is what is kept.
  std::function<bool(const XSeen&, POINT program_at)> settled;
  int settle_looks = 0;
} g_heard;

// The menu or box over the owner: the window that has the program's focus (the menu), or the one
// whose button has it (a box).
HWND WindowOver() {
  HWND focus = GetFocus();
  if (!focus || focus == g_heard.owner) return nullptr;
  HWND parent = GetParent(focus);
  return parent && parent != g_heard.owner ? parent : focus;
}

// One look, from the owner's timer while the menu's or the box's loop runs: once its window is
// viewable, it is read from the X server and answered. After ten seconds without, it is closed
// with Escape; when the answer has not closed it within five, with Return (an answer the tests
// do not expect).
void LookAndAnswer(HWND owner) {
  if (g_heard.seen) {
    if (++g_heard.looks_after > 50) {
      KillTimer(owner, kLookTimer);
      XTest("key Return");
    }
    return;
  }
  HWND over = WindowOver();
  XSeen seen = over ? Look(XWindowOf(over)) : XSeen{};
  if (!seen.viewable) {
    if (++g_heard.looks > 100) {
      KillTimer(owner, kLookTimer);
      XTest("key Escape");
    }
    return;
  }
  POINT o{0, 0};
  ClientToScreen(over, &o);
  g_heard.over = seen;
  g_heard.program_at = o;
  GetWindowRect(over, &g_heard.program_rect);
  if (g_heard.settled && !g_heard.settled(seen, o) && ++g_heard.settle_looks < 30) return;
  g_heard.seen = true;
  if (HWND cancel = GetDlgItem(over, IDCANCEL)) {
    // The box: its Cancel button where the X server shows it, clicked there. (The pointer first,
    // alone: SDL takes a press only once the pointer has entered its window.)
    RECT r{};
    GetWindowRect(cancel, &r);
    r = RECT{r.left - o.x + seen.rect.left, r.top - o.y + seen.rect.top, r.right - o.x + seen.rect.left,
             r.bottom - o.y + seen.rect.top};
    g_heard.button = r;
    const std::string at =
        std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
    XTest("mousemove " + at);
    usleep(300 * 1000);
    XTest("click 1");
    return;
  }
  XTest(g_heard.answer);
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN) g_heard.last_key = wparam;
  if (message == WM_TIMER && wparam == kLookTimer) {
    LookAndAnswer(hwnd);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

class SdlDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(X(), nullptr) << "no X server";
    ASSERT_EQ(std::system("command -v xdotool > /dev/null"), 0) << "xdotool is not installed (tools/deps.sh)";
    ASSERT_STREQ(orvane::host::CurrentName(), "sdl");
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "OrvaneDesktopOwner";
    RegisterClassExA(&wc);
    owner_ = CreateWindowExA(0, "OrvaneDesktopOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200,
                             400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    g_heard = Heard{};
    g_heard.owner = owner_;
    owner_x_ = XWindowOf(owner_);
    ASSERT_NE(owner_x_, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Look(owner_x_).viewable; }, 5000)) << "the owner is not viewable";
    // A manager frames the program's window: the test knows it runs with one.
    EXPECT_EQ(Look(owner_x_).parent_is_root, !managed_);
    // The owner takes the focus (a manager gives it on a click).
    XTest("mousemove --window " + std::to_string(owner_x_) + " 20 20 click 1");
    ASSERT_TRUE(PumpUntil([&] { return XFocus() == owner_x_; }, 5000)) << "the owner never had the focus";
  }
  void TearDown() override {
    if (owner_) DestroyWindow(owner_);
  }

  // After the menu or the box: the server's focus is back on the owner's window, and a key
  // reaches the owner.
  void ExpectFocusBack() {
    EXPECT_TRUE(PumpUntil([&] { return XFocus() == owner_x_; }, 3000)) << "the focus is on " << XFocus();
    g_heard.last_key = 0;
    XTest("key z");
    EXPECT_TRUE(PumpUntil([] { return g_heard.last_key == 'Z'; }, 3000)) << "a key did not reach the owner";
  }

  void MenuIsUnframedAndGivesTheFocusBack() {
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 11, "開く(&A)"));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 12, "閉じる(&B)"));
    POINT at{40, 40};
    ClientToScreen(owner_, &at);
    g_heard.answer = "key Down key Return";
    SetTimer(owner_, kLookTimer, 100, nullptr);
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, owner_, nullptr));
    KillTimer(owner_, kLookTimer);
    DestroyMenu(menu);
    ASSERT_TRUE(g_heard.seen) << "the menu was never viewable";
    EXPECT_TRUE(g_heard.over.parent_is_root) << "the menu was put in a frame";
    EXPECT_FALSE(g_heard.over.frame_extents) << "a manager gave the menu a frame";
    EXPECT_EQ(g_heard.over.rect.left, g_heard.program_at.x);  // where the program put it
    EXPECT_EQ(g_heard.over.rect.top, g_heard.program_at.y);
    EXPECT_EQ(chosen, 12u);  // the keys reached it
    ExpectFocusBack();
  }

  void LongBoxKeepsItsButtonsInTheUsableArea() {
    const int screen_h = GetSystemMetrics(SM_CYSCREEN), screen_w = GetSystemMetrics(SM_CXSCREEN);
    RECT area{};
    ASSERT_TRUE(WorkArea(&area)) << "the desktop names no usable area";
    ASSERT_TRUE(area.top > 0 || area.bottom < screen_h) << "the usable area is the whole screen";
    std::string tall;
    for (int i = 0; i < 200; ++i) tall += "line " + std::to_string(i) + "\n";
    SetTimer(owner_, kLookTimer, 100, nullptr);
    const int r = MessageBoxA(owner_, tall.c_str(), "Orvane", MB_OKCANCEL);
    KillTimer(owner_, kLookTimer);
    ASSERT_TRUE(g_heard.seen) << "the box was never viewable";
    const RECT& box = g_heard.over.rect;
    const RECT& b = g_heard.button;
    auto text = [](const RECT& r) {
      return std::to_string(r.left) + "," + std::to_string(r.top) + ".." + std::to_string(r.right) + "," +
             std::to_string(r.bottom);
    };
    SCOPED_TRACE("area " + text(area) + ", box " + text(box) + ", button " + text(b));
    EXPECT_GT(box.bottom - box.top, screen_h / 2);  // a long box
    EXPECT_GE(box.top, area.top);
    EXPECT_LE(box.bottom, area.bottom);
    EXPECT_GE(b.left, area.left);
    EXPECT_LE(b.right, std::min<LONG>(area.right, screen_w));
    EXPECT_GE(b.top, area.top);
    EXPECT_LE(b.bottom, area.bottom);
    EXPECT_EQ(r, IDCANCEL);  // the click on the button answered it
    ExpectFocusBack();
  }

  // The owner low on the screen, a short client area whose top is 10 pixels above the bottom
  // panel: the menu opened at that corner (where F10 opens the window's menu) and a centred dialog
  // (DS_CENTER, as the About box is) each lie wholly in the usable area, the menu flipped above the
  // point and the dialog centred in the area, not on the whole screen (with a manager, the frame
  // it adds, title bar and all, is what is centred).
  void MenuAndCentredDialogStayInTheUsableArea() {
    RECT area{};
    ASSERT_TRUE(WorkArea(&area)) << "the desktop names no usable area";
    ASSERT_LT(area.bottom, GetSystemMetrics(SM_CYSCREEN)) << "no panel at the bottom";
    RECT frame{0, 0, 400, 20};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    MoveWindow(owner_, 300, area.bottom - 10 + frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    // Once the X server shows the client area where the program has it (a manager may have kept
    // the window off the panel), that corner is near enough the panel for a menu to need flipping.
    POINT corner{};
    ASSERT_TRUE(PumpUntil(
        [&] {
          corner = POINT{0, 0};
          ClientToScreen(owner_, &corner);
          const RECT seen = Look(owner_x_).rect;
          return seen.left == corner.x && seen.top == corner.y;
        },
        3000))
        << "the X server has the owner at " << Look(owner_x_).rect.top << ", the program at " << corner.y;
    ASSERT_GT(corner.y, area.bottom - 40) << "the owner's client area is not near the panel";
    auto text = [](const RECT& r) {
      return std::to_string(r.left) + "," + std::to_string(r.top) + ".." + std::to_string(r.right) + "," +
             std::to_string(r.bottom);
    };
    auto expect_inside = [&](const RECT& r) {
      EXPECT_GE(r.left, area.left);
      EXPECT_GE(r.top, area.top);
      EXPECT_LE(r.right, area.right);
      EXPECT_LE(r.bottom, area.bottom);
    };

    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 11, "開く(&A)"));
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 12, "閉じる(&B)"));
    g_heard.answer = "key Escape";
    SetTimer(owner_, kLookTimer, 100, nullptr);
    TrackPopupMenu(menu, TPM_RETURNCMD, corner.x, corner.y, 0, owner_, nullptr);
    KillTimer(owner_, kLookTimer);
    DestroyMenu(menu);
    ASSERT_TRUE(g_heard.seen) << "the menu was never viewable";
    {
      const RECT shown = g_heard.over.rect, placed = g_heard.program_rect;
      SCOPED_TRACE("area " + text(area) + ", menu " + text(shown) + ", placed at " + text(placed));
      expect_inside(shown);
      EXPECT_EQ(placed.left, corner.x);
      EXPECT_EQ(placed.bottom, corner.y);  // flipped above the point
    }

    const OrvaneDialogControl controls[] = {{"BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE, 90, 122, 50, 14}};
    OrvaneDialogTemplate centred{};  // the About box's size, with an OK button
    centred.title = "centred";
    centred.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME;
    centred.cx = 147;
    centred.cy = 143;
    centred.controls = controls;
    centred.control_count = 1;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    OrvaneRegisterDialogTemplate(instance, "centred", &centred);  // the same if already registered
    // With a manager, the centre of its frame (title bar and borders, as the X server has it) is
    // the area's, and the program has its client area where the server does.
    auto in_middle = [area](const RECT& r) {
      return std::abs((r.left + r.right) / 2 - (area.left + area.right) / 2) <= 2 &&
             std::abs((r.top + r.bottom) / 2 - (area.top + area.bottom) / 2) <= 2;
    };
    g_heard = Heard{};
    g_heard.owner = owner_;
    g_heard.answer = "key Return";
    if (managed_) {
      g_heard.settled = [in_middle](const XSeen& seen, POINT program_at) {
        return in_middle(seen.frame) && program_at.x == seen.rect.left && program_at.y == seen.rect.top;
      };
    }
    SetTimer(owner_, kLookTimer, 100, nullptr);
    const INT_PTR r = DialogBoxParamA(
        instance, "centred", owner_,
        [](HWND dialog, UINT message, WPARAM wparam, LPARAM) -> INT_PTR {
          if (message == WM_INITDIALOG) return TRUE;
          if (message == WM_COMMAND && LOWORD(wparam) == IDOK) return EndDialog(dialog, IDOK);
          return FALSE;
        },
        0);
    KillTimer(owner_, kLookTimer);
    ASSERT_TRUE(g_heard.seen) << "the dialog was never viewable";
    const RECT shown = g_heard.over.rect, framed = g_heard.over.frame, placed = g_heard.program_rect;
    SCOPED_TRACE("area " + text(area) + ", dialog " + text(shown) + " framed " + text(framed) +
                 ", placed at " + text(placed));
    expect_inside(shown);
    expect_inside(framed);  // the manager's title bar too
    expect_inside(placed);  // its frame too, as the program counts it
    // Centred in the area. Without a manager the panels differ in height, so the screen's centre
    // lies well away from the area's.
    EXPECT_NEAR((placed.left + placed.right) / 2, (area.left + area.right) / 2, 8);
    EXPECT_EQ(g_heard.program_at.x, shown.left) << "the program has the client area elsewhere";
    EXPECT_EQ(g_heard.program_at.y, shown.top) << "the program has the client area elsewhere";
    if (managed_) {
      EXPECT_TRUE(in_middle(framed)) << "the manager's frame is not centred in the area";
    } else {
      // Nothing frames the window: the X server's window, the client area, is what is centred,
      // not the caption the program counts above it.
      EXPECT_EQ(framed.top, shown.top);
      EXPECT_TRUE(in_middle(shown)) << "the client area is not centred in the area";
    }
    EXPECT_EQ(r, IDOK);
    ExpectFocusBack();
  }

  bool managed_ = false;
  HWND owner_ = nullptr;
  Window owner_x_ = 0;
};

// No window manager; the desktop's usable area leaves out panels of 80 pixels at the top and 224
// at the bottom, as named on the root window.
class SdlDesktopWithoutManager : public SdlDesktop {
 protected:
  static void SetUpTestSuite() {
    if (Display* d = X()) {
      const long area[4] = {0, 80, 1280, 720};
      XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
      XSync(d, False);
    }
  }
};

// jwm runs, started before the SDL host; it names the usable area (without its tray) itself.
class SdlDesktopWithManager : public SdlDesktop {
 protected:
  static void SetUpTestSuite() {
    wm_ = fork();
    if (wm_ == 0) {
      execlp("jwm", "jwm", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  static void TearDownTestSuite() {
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
  }
  void SetUp() override {
    managed_ = true;
    // The manager names its check window on the root window once it runs. (Waited for without
    // the program's messages: the SDL host starts at their first use.)
    Display* d = X();
    ASSERT_NE(d, nullptr) << "no X server";
    bool up = false;
    for (int tries = 0; !up && tries < 200; ++tries) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      up = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0,
                              1, False, XA_WINDOW, &type, &format, &items, &left, &data) == Success &&
           items == 1;
      if (data) XFree(data);
      if (!up) usleep(50 * 1000);
    }
    ASSERT_TRUE(up) << "jwm did not start (tools/deps.sh installs it)";
    SdlDesktop::SetUp();
  }
  static pid_t wm_;
};
pid_t SdlDesktopWithManager::wm_ = -1;

TEST_F(SdlDesktopWithoutManager, MenuIsUnframedAndGivesTheFocusBack) {
  MenuIsUnframedAndGivesTheFocusBack();
}
TEST_F(SdlDesktopWithoutManager, LongBoxKeepsItsButtonsInTheUsableArea) {
  LongBoxKeepsItsButtonsInTheUsableArea();
}
TEST_F(SdlDesktopWithoutManager, MenuAndCentredDialogStayInTheUsableArea) {
  MenuAndCentredDialogStayInTheUsableArea();
}
TEST_F(SdlDesktopWithManager, MenuIsUnframedAndGivesTheFocusBack) {
  MenuIsUnframedAndGivesTheFocusBack();
}
TEST_F(SdlDesktopWithManager, LongBoxKeepsItsButtonsInTheUsableArea) {
  LongBoxKeepsItsButtonsInTheUsableArea();
}
TEST_F(SdlDesktopWithManager, MenuAndCentredDialogStayInTheUsableArea) {
  MenuAndCentredDialogStayInTheUsableArea();
}

}  // namespace
