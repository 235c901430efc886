// The SDL2 host, built as its own module (libplatform_sdl.so) that the platform library loads
// when this host is chosen: one SDL window per top-level window, SDL events turned into window
// messages for the window they belong to, file dialogs through the desktop's chooser (zenity, or
// kdialog on a KDE desktop) when one is installed and SDL shows its windows on an X or Wayland
// display. "Window manager" here is always the desktop's (on X, the program that frames and
// places windows); the program's own windows, their records and messages, are the user layer's.
// Message boxes are the user layer's own dialog windows; SDL's box is only the way out when
// no window can be made. Under SDL's drivers that draw into memory nobody sees a window: boxes
// are not shown there at all, so that the caller's fallback answers them at once.
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/keymap.h"
#include "platform/host/host.h"
#include "platform/host/host_sdl_internal.h"

namespace orvane::host {
namespace {

std::map<HWND, SDL_Window*> g_windows;  // the top-level windows shown by SDL
// A window is mapped when the program shows it, at the size and place the program gave it by
// then, and shows its background until its first picture. A change of its size keeps a centred
// main window centred, and the move is told to the user layer at the next poll; where nothing
// frames windows, a centred main window has its client area centred.
struct Pending {
  bool mapped_once = false;  // mapped at least once
  bool report_move = false;  // the host moved it: tell the user layer
  // Where the user layer has the client area: as the program last put it, or as the host last
  // told it. A place the program asks for again is no move of its own: the display may have moved
  // on meanwhile (the user dragged the window, a manager framing it sent several places in a row),
  // and the host's report of that is on its way; moving the window back would undo it.
  int x = 0, y = 0;
};
std::map<HWND, Pending> g_pending;
// Tells the user layer (the program's own windows) where the display has a window's client area
// now.
void ReportMoved(HWND hwnd, int x, int y) {
  auto p = g_pending.find(hwnd);
  if (p != g_pending.end()) {
    p->second.x = x;
    p->second.y = y;
  }
  HostWindowMoved(hwnd, x, y);
}
bool g_blind = false;  // SDL draws into memory only: nobody sees a window
bool g_x11 = false;    // SDL shows the windows on an X display
// SDL shows the windows on an X or Wayland display, which a program started with the same
// environment (a file chooser) reaches too.
bool g_desktop_display = false;
DWORD g_thread = 0;  // the thread that made the first; only it polls SDL's events
void ReportMoves();
Uint32 g_buttons = 0;  // mouse buttons held (MK_ bits)

// The label of a box's button on SDL's own box.
const char* SdlButtonText(int id) {
  switch (id) {
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    default:
      return "OK";
  }
}

// SDL's video drivers that show nothing on a screen.
bool IsMemoryOnlyDriver(const char* driver) {
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
         std::strcmp(driver, "evdev") == 0;
}

bool SdlInit() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window surface stays SDL's own software framebuffer: with an accelerated one SDL would
  // replace the window by an OpenGL one at its first picture (a second X window, a flash).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "orvane: SDL's video does not start: %s\n", SDL_GetError());
    return false;
  }
  // When it reaches no display, SDL goes on with a driver that draws into memory only: windows
  // nobody can see, a game played blind. Such a driver is taken only when SDL_VIDEODRIVER asks
  // for it by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && IsMemoryOnlyDriver(driver) && !(asked && std::strstr(asked, driver))) {
    std::fprintf(stderr, "orvane: SDL reaches no display (DISPLAY=%s), only its \"%s\" driver\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "", driver);
    SDL_Quit();
    return false;
  }
  g_blind = driver && IsMemoryOnlyDriver(driver);
  g_x11 = driver && std::strcmp(driver, "x11") == 0;
  g_desktop_display = g_x11 || (driver && std::strcmp(driver, "wayland") == 0);
  SdlTrapGoneWindows();
  SdlJoystickInit();
  return true;
}

void SdlQuit() {
  SdlJoystickQuit();
  SDL_Quit();
}

bool SdlCreate(HWND hwnd, const char* title, int x, int y, int w, int h, bool visible) {
  if (g_windows.count(hwnd)) return false;
  if (!g_windows.empty() && GetCurrentThreadId() != g_thread)
    return false;  // SDL's events stay on one thread
  // A box (or another dialog with a modal frame) that nobody can see would wait for ever for its
  // answer: without a window of the host it takes the way out of a box that cannot be shown.
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
  if (g_blind && (ex_style & WS_EX_DLGMODALFRAME) != 0) return false;
  Uint32 flags = visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  // An owned tool window without a caption (a menu, or a list or a tip a program draws whole)
  // has no title bar and no place in a task bar. On X it is a popup menu, which the window
  // manager neither frames nor places; elsewhere (a Wayland popup needs a parent surface and a
  // grab for its keys) a window without a frame.
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  if (GetParent(hwnd) && (ex_style & WS_EX_TOOLWINDOW) && (style & WS_CAPTION) != WS_CAPTION) {
    flags |= SDL_WINDOW_SKIP_TASKBAR | (g_x11 ? SDL_WINDOW_POPUP_MENU : SDL_WINDOW_BORDERLESS);
  }
  SDL_Window* window = SDL_CreateWindow(title, x, y, w > 0 ? w : 1, h > 0 ? h : 1, flags);
  if (!window) {
    // The window then exists only for the program: said, so that a run with no window on the
    // screen is never silent.
    std::fprintf(stderr, "orvane: cannot make the window \"%s\": %s\n", title, SDL_GetError());
    return false;
  }
  if (g_windows.empty()) g_thread = GetCurrentThreadId();
  g_windows[hwnd] = window;
  g_pending[hwnd] = Pending{false, false, x, y};
  return true;
}

// An owned window (a menu, a dialog, a box) that goes away while it has the keyboard focus gives
// it back to its owner: without a window manager nobody else would, and the focus would be on no
// window at all, the program's keys lost.
void FocusBackToOwner(HWND hwnd, SDL_Window* window) {
  HWND owner = GetParent(hwnd);
  SDL_Window* owner_window = owner ? SdlWindowOf(owner) : nullptr;
  if (!owner_window || !IsWindowVisible(owner) || !(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) return;
  if (!SdlHasKeyboardFocus(window, false)) return;
  SDL_RaiseWindow(owner_window);
  SDL_SetWindowInputFocus(owner_window);
}

void SdlDestroy(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  if (it == g_windows.end()) return;
  FocusBackToOwner(hwnd, it->second);
  SdlPresentForget(hwnd);
  SdlDropFullscreenRecords(it->second);
  SdlDropPlaceRecords(it->second);
  SDL_DestroyWindow(it->second);
  g_windows.erase(it);
  g_pending.erase(hwnd);
}

void SdlTitle(HWND hwnd, const char* title) {
  if (SDL_Window* window = SdlWindowOf(hwnd)) SDL_SetWindowTitle(window, title);
}

void SdlShow(HWND hwnd, bool visible) {
  SDL_Window* window = SdlWindowOf(hwnd);
  if (!window) return;
  Pending& pending = g_pending[hwnd];
  if (!visible) {
    FocusBackToOwner(hwnd, window);
    SDL_HideWindow(window);
    return;
  }
  // An owned window (a dialog, a box's window) stays above its owner, as a transient window, and
  // takes the keyboard focus from it.
  HWND owner = GetParent(hwnd);
  SDL_Window* owner_window = owner ? SdlWindowOf(owner) : nullptr;
  if (owner_window) SDL_SetWindowModalFor(window, owner_window);
  if (!pending.mapped_once) {
    pending.mapped_once = true;
    ReportMoves();
    SdlPlaceBeforeMap(window);
    SdlCentreBeforeMap(window);
  }
  const bool take_focus = owner_window && SdlHasKeyboardFocus(owner_window, true);
  SDL_ShowWindow(window);
  if (!SdlHasPicture(hwnd)) SdlPresentExpose(hwnd);  // its background until its first picture
  if (owner_window) SDL_RaiseWindow(window);
  if (take_focus) SDL_SetWindowInputFocus(window);
}

void SdlRect(HWND hwnd, int x, int y, int w, int h) {
  SDL_Window* window = SdlWindowOf(hwnd);
  if (!window) return;
  // In full screen the host window covers the display whatever the window's rectangle; the
  // rectangle it has when full screen ends is put back then.
  if (SdlIsFullscreen(window)) return;
  auto p = g_pending.find(hwnd);
  if (SdlPlaceBackFromFullscreen(window, x, y, w, h)) {
    // Placed as the window is put back after full screen (under a window manager, once it has
    // framed the window again: a move now would be placed by a frame SDL has not read yet).
    if (p != g_pending.end()) {
      p->second.x = x;
      p->second.y = y;
    }
    return;
  }
  int cx, cy, cw, ch;
  SDL_GetWindowPosition(window, &cx, &cy);
  SDL_GetWindowSize(window, &cw, &ch);
  const bool main_window = p != g_pending.end() && !GetParent(hwnd) && w > 0 && h > 0;
  bool moved = cx != x || cy != y;
  if (p != g_pending.end()) {
    moved = moved && (p->second.x != x || p->second.y != y);
    p->second.x = x;
    p->second.y = y;
  }
  if (main_window && (cw != w || ch != h) && !moved && SdlKeepsCentred(window)) {
    // A main window the program centred, and nobody moved since, stays centred: the game's first
    // screen size is set after the window is shown at its first one. The user layer learns the
    // new place at the next poll.
    SDL_SetWindowSize(window, w, h);
    SdlCentreAgain(hwnd);
    p->second.report_move = true;
    return;
  }
  if (moved) {
    SdlEndCentringAndPlacing(window);  // the program's own place from now on
    SDL_SetWindowPosition(window, x, y);
  }
  if ((cw != w || ch != h) && w > 0 && h > 0) SDL_SetWindowSize(window, w, h);
}

WPARAM MouseKeys() {
  WPARAM mk = g_buttons;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) mk |= MK_SHIFT;
  if (mod & KMOD_CTRL) mk |= MK_CONTROL;
  return mk;
}

// The MK_ bit of an SDL mouse button; 0 for buttons the platform has no bit for.
Uint32 ButtonBit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return MK_LBUTTON;
    case SDL_BUTTON_RIGHT:
      return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE:
      return MK_MBUTTON;
    default:
      return 0;
  }
}

// The window an event belongs to (null when the event names none of ours).
HWND TargetOf(const SDL_Event& e) {
  Uint32 id = 0;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      id = e.window.windowID;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      id = e.key.windowID;
      break;
    case SDL_TEXTINPUT:
      id = e.text.windowID;
      break;
    case SDL_MOUSEMOTION:
      id = e.motion.windowID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      id = e.button.windowID;
      break;
    case SDL_MOUSEWHEEL:
      id = e.wheel.windowID;
      break;
    default:
      return nullptr;
  }
  return SdlWindowHandle(SDL_GetWindowFromID(id));
}

// DirectInput's keyboard hears the keys of the program's own window (enabled, without an owner):
// not those of a menu, a dialog or a box, which are theirs alone. A key it heard go down always
// comes up there, wherever the release goes, so that no key stays held.
std::bitset<256> g_hub_down;
bool IsGameWindow(HWND hwnd) {
  return IsWindowEnabled(hwnd) && !GetParent(hwnd);
}
void HubKey(std::uint8_t dik, bool down, bool game) {
  if (down && !game) return;
  if (!down && !g_hub_down[dik]) return;
  g_hub_down[dik] = down;
  dinput::HubKey(dik, down);
}

// The enabled window shown over a disabled one (a menu, a dialog or a box over its owner, the
// last one made when there are several; through a disabled one, such as a dialog under its own
// box, to the one over it), or null.
HWND ModalOver(HWND hwnd, int depth = 0) {
  HWND found = nullptr;
  for (const auto& [other, window] : g_windows) {
    if (other != hwnd && GetParent(other) == hwnd && IsWindowVisible(other)) found = other;
  }
  if (!found || IsWindowEnabled(found)) return found;
  return depth < 8 ? ModalOver(found, depth + 1) : nullptr;
}

// The window that takes the focus given to a window: an enabled window owned by a disabled one
// (a modal box over its owner) is raised and takes it instead.
HWND ModalFor(HWND hwnd) {
  if (IsWindowEnabled(hwnd)) return hwnd;
  HWND modal = ModalOver(hwnd);
  if (!modal) return hwnd;
  SDL_Window* window = SdlWindowOf(modal);
  SDL_RaiseWindow(window);
  SDL_SetWindowInputFocus(window);
  return modal;
}

// Input of a disabled window (an owner while its menu, dialog or box is up) never reaches it:
// keys go to the window over it, which the focus may not have reached yet; a click brings that
// window forward. True when the event is done with.
bool KeepFromDisabled(const SDL_Event& e, HWND* h) {
  if (IsWindowEnabled(*h)) return false;
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
      if (HWND modal = ModalOver(*h)) {
        *h = modal;
        return false;
      }
      return true;
    case SDL_MOUSEBUTTONDOWN:
      ModalFor(*h);
      return true;
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

void Translate(const SDL_Event& e) {
  HWND h = TargetOf(e);
  if (!h) return;
  if (e.type == SDL_MOUSEBUTTONUP) {
    // The buttons held are the host's, whoever gets the release.
    g_buttons &= ~ButtonBit(e.button.button);
  }
  const HWND target = h;
  if (KeepFromDisabled(e, &h)) {
    if (e.type == SDL_KEYUP)
      if (const keymap::Key* key = keymap::FromUsbUsage(static_cast<unsigned>(e.key.keysym.scancode)))
        HubKey(keymap::Dik(*key), false, false);
    return;
  }
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          PostMessageA(h, WM_CLOSE, 0, 0);
          break;
        case SDL_WINDOWEVENT_MOVED:
          // Not a place the window stays at while it is put back after full screen: the host
          // reports where it ends.
          if (!SdlBackFromFullscreen(SDL_GetWindowFromID(e.window.windowID)))
            ReportMoved(h, e.window.data1, e.window.data2);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          // In full screen the SDL window covers the desktop while the window keeps the mode's
          // client size; the renderer scales the picture (host_sdl_display.cc).
          SDL_Window* window = SDL_GetWindowFromID(e.window.windowID);
          if (SdlIsFullscreen(window)) break;
          // A window without a sizing border keeps the program's size: a size from the host (a
          // late event of full screen) is put back.
          RECT client{};
          GetClientRect(h, &client);
          const bool fixed = (static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)) & WS_THICKFRAME) == 0;
          if (fixed && (client.right != e.window.data1 || client.bottom != e.window.data2)) {
            if (client.right > 0 && client.bottom > 0) SDL_SetWindowSize(window, client.right, client.bottom);
            break;
          }
          HostWindowResized(h, e.window.data1, e.window.data2);
          break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
          SdlPresentExpose(h);
          InvalidateRect(h, nullptr, FALSE);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          HostFocusChanged(ModalFor(h), true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          HostFocusChanged(h, false);
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const keymap::Key* key = keymap::FromUsbUsage(static_cast<unsigned>(e.key.keysym.scancode));
      if (!key) break;
      bool down = e.type == SDL_KEYDOWN;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
      PostMessageA(h, msg, key->vk, keymap::KeyLParam(*key, down, e.key.repeat != 0));
      if (e.key.repeat == 0) HubKey(keymap::Dik(*key), down, h == target && IsGameWindow(h));
      break;
    }
    case SDL_TEXTINPUT: {
      std::string text = Utf8ToCp932(e.text.text);
      for (unsigned char c : text) PostMessageA(h, WM_CHAR, c, 1);
      break;
    }
    case SDL_MOUSEMOTION: {
      POINT p{e.motion.x, e.motion.y};
      POINT s = p;
      ClientToScreen(h, &s);
      HostCursorMoved(s.x, s.y);
      PostMessageA(h, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(p.x, p.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      UINT msg;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT:
          msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
          break;
        case SDL_BUTTON_RIGHT:
          msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
          break;
        case SDL_BUTTON_MIDDLE:
          msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
          break;
        default:
          return;
      }
      if (down) g_buttons |= ButtonBit(e.button.button);
      PostMessageA(h, msg, MouseKeys(), MAKELPARAM(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      int mx, my;
      SDL_GetGlobalMouseState(&mx, &my);
      PostMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), e.wheel.y * WHEEL_DELTA), MAKELPARAM(mx, my));
      break;
    }
    default:
      break;
  }
}

// Tells the user layer where the host put windows it moved on its own. (Its messages may make
// or destroy windows: the list is taken first.)
void ReportMoves() {
  std::vector<HWND> moved;
  for (auto& [hwnd, p] : g_pending)
    if (p.report_move) moved.push_back(hwnd), p.report_move = false;
  for (HWND hwnd : moved) {
    if (SDL_Window* window = SdlWindowOf(hwnd)) {
      int x = 0, y = 0;
      SDL_GetWindowPosition(window, &x, &y);
      ReportMoved(hwnd, x, y);
    }
  }
}

// A poll reads the display connection (a system call or more, about 2 us), and the script machine
// pumps messages after every 100 instructions: a poll that need not be at once is left out for a
// millisecond after the last, far inside a frame, so the pump then only looks at the queue.
constexpr std::int64_t kPollEveryNs = 1000000;
std::int64_t g_next_poll_ns = 0;

void SdlPoll(bool at_once) {
  if (g_windows.empty() || GetCurrentThreadId() != g_thread) return;
  const std::int64_t now = MonotonicNs();
  if (!at_once && now < g_next_poll_ns) return;
  g_next_poll_ns = now + kPollEveryNs;
  ReportMoves();
  SdlFullscreenPoll();
  SdlCentrePoll();
  SdlPlacePoll();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (!SdlJoystickEvent(e)) Translate(e);
  }
}

void SdlWait(int ms) {
  if (!g_windows.empty() && GetCurrentThreadId() == g_thread) {
    SDL_WaitEventTimeout(nullptr, ms);
  } else {
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
  }
}

void SdlScreen(int* w, int* h) {
  SDL_Rect r;
  if (SDL_GetDisplayBounds(0, &r) == 0 && r.w > 0 && r.h > 0) {
    *w = r.w;
    *h = r.h;
  } else {
    *w = 1024;
    *h = 768;
  }
}

// The usable bounds of the display of the window (or of the top-level window it lies in); SDL
// reads the desktop's work area, which leaves out its panels. The display's whole bounds when SDL
// knows no usable part of it, and on another thread than the windows' (SDL asks the display
// server for the work area on the connection that thread reads).
void SdlWorkArea(HWND near, RECT* area) {
  const bool windows_thread = g_windows.empty() || GetCurrentThreadId() == g_thread;
  SDL_Window* window = nullptr;
  for (int depth = 0; windows_thread && near && !window && depth < 16; ++depth, near = GetParent(near))
    window = SdlWindowOf(near);
  int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
  if (index < 0) index = 0;
  SDL_Rect r{};
  if ((!windows_thread || SDL_GetDisplayUsableBounds(index, &r) != 0 || r.w <= 0 || r.h <= 0) &&
      (SDL_GetDisplayBounds(index, &r) != 0 || r.w <= 0 || r.h <= 0)) {
    int w = 0, h = 0;
    SdlScreen(&w, &h);
    r = SDL_Rect{0, 0, w, h};
  }
  *area = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
}

int SdlMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (g_blind) return 0;  // nobody would see it: the caller answers for it
  const int* ids = BoxButtons(type);
  int def = DefaultButton(type);
  SDL_MessageBoxButtonData buttons[3];
  int n = 0;
  bool has_cancel = false;
  for (int i = 0; i < 3 && ids[i]; ++i, ++n) {
    buttons[i].buttonid = ids[i];
    buttons[i].text = SdlButtonText(ids[i]);
    buttons[i].flags = 0;
    if (ids[i] == def) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (ids[i] == IDCANCEL) {
      buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      has_cancel = true;
    }
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  UINT icon = type & MB_ICONMASK;
  if (icon == MB_ICONHAND)
    flags = SDL_MESSAGEBOX_ERROR;
  else if (icon == MB_ICONEXCLAMATION)
    flags = SDL_MESSAGEBOX_WARNING;
  SDL_MessageBoxData data{};
  data.flags = flags;
  data.window = owner ? SdlWindowOf(owner) : nullptr;
  data.title = caption;
  data.message = text;
  data.numbuttons = n;
  data.buttons = buttons;
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) return 0;
  if (chosen < 0) return has_cancel ? IDCANCEL : def;  // closed without a button
  return chosen;
}

// A program of that name on the PATH, or an empty string.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The desktop's file chooser and its arguments: kdialog on a KDE desktop that has it, else
// zenity, else kdialog; false when neither is installed.
bool ChooserCommand(bool save, const char* initial, std::vector<std::string>* argv) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const bool kde = desktop && std::strstr(desktop, "KDE");
  std::string kdialog = FindProgram("kdialog");
  std::string zenity = kde && !kdialog.empty() ? std::string() : FindProgram("zenity");
  const std::string start = initial ? initial : "";
  if (!zenity.empty()) {
    *argv = {zenity, "--file-selection"};
    if (save) argv->insert(argv->end(), {"--save", "--confirm-overwrite"});
    argv->push_back("--filename=" + start);
    return true;
  }
  if (kdialog.empty()) return false;
  *argv = {kdialog, save ? "--getsavefilename" : "--getopenfilename"};
  if (!start.empty()) argv->push_back(start);
  return true;
}

bool SdlFileDialog(bool save, const char* initial, std::string* chosen) {
  // A chooser opens only where the program's windows are shown: under SDL's other drivers (memory
  // only, the console's frame buffer) it could open on no display the user sees the program on,
  // and would only complain on stderr, or, with DISPLAY naming another display, wait there for an
  // answer nobody knows is asked. A cancel then, as when no chooser is installed.
  if (!g_desktop_display) return false;
  std::vector<std::string> command;
  if (!ChooserCommand(save, initial, &command)) return false;
  std::vector<char*> args;
  for (std::string& a : command) args.push_back(a.data());
  args.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return false;
  *chosen = out;
  return true;
}

}  // namespace

void SdlReportMoved(HWND hwnd, int x, int y) {
  ReportMoved(hwnd, x, y);
}

const HostHooks& SdlHost() {
  static const HostHooks hooks = [] {
    HostHooks h{};
    h.name = "sdl";
    h.Init = SdlInit;
    h.Quit = SdlQuit;
    h.CreateWindow = SdlCreate;
    h.DestroyWindow = SdlDestroy;
    h.SetTitle = SdlTitle;
    h.Show = SdlShow;
    h.SetClientRect = SdlRect;
    h.CentreFrame = SdlCentreFrame;
    h.FrameExtents = SdlFrameExtents;
    h.PollEvents = SdlPoll;
    h.WaitEvents = SdlWait;
    h.ScreenSize = SdlScreen;
    h.WorkArea = SdlWorkArea;
    h.MessageBox = SdlMessageBox;
    h.FileDialog = SdlFileDialog;
    h.BoxesAsWindows = true;
    h.NativeWindow = [](HWND hwnd) -> void* { return SdlWindowOf(hwnd); };
    h.PresentSurface = SdlPresentSurface;
    h.DesktopDepth = SdlDesktopDepth;
    h.SetFullscreen = SdlSetFullscreen;
    h.CaptureMouse = SdlCaptureMouse;
    h.ShowCursor = SdlShowCursor;
    h.WarpCursor = SdlWarpCursor;
    h.OpenAudio = SdlOpenAudio;
    h.CloseAudio = SdlCloseAudio;
    return h;
  }();
  return hooks;
}

SDL_Window* SdlWindowOf(HWND hwnd) {
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : it->second;
}

HWND SdlWindowHandle(SDL_Window* window) {
  if (!window) return nullptr;
  for (const auto& [hwnd, w] : g_windows)
    if (w == window) return hwnd;
  return nullptr;
}

}  // namespace orvane::host

// The module's entry: the platform library finds the host's hooks here.
extern "C" __attribute__((visibility("default"))) const orvane::host::HostHooks* OrvaneSdlHostHooks() {
  return &orvane::host::SdlHost();
}
