// The SDL host's display hooks: the desktop depth and full screen as a desktop-sized window whose
// renderer scales the client surface from the chosen mode's size, its aspect kept and centred.
// Under a window manager SDL's desktop full screen asks it for the whole screen; on an X display
// without one (a kiosk) nobody would act on that request, and SDL's own record of the window
// would no longer match it: there the window is moved over the display here, and put back where
// it was when full screen ends, and SDL learns both from the X server.
// A box the program centred (in the usable area, or on its owner) is placed here as the display
// shows it: under a window manager, so that the manager's frame is centred on the owner's frame
// rather than the client area alone; without one, where nothing frames windows, so that the
// client area is centred rather than a frame the program counts around it that nobody draws.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_sdl_internal.h"
#include "platform/user/box_layout.h"

namespace orvane::host {
namespace {

// The mode size of each window in full screen.
std::map<SDL_Window*, std::pair<int, int>> g_logical;
// Where each window in full screen had its client area as a window, read from the X server as it
// went full screen: where it goes back when full screen ends.
std::map<SDL_Window*, POINT> g_windowed;
// Windows that left full screen on X while they are put back (under a window manager, while it
// gives them their frame back): where their client area belongs and at what size, until when that
// is looked after.
struct Restore {
  int x, y, w, h;
  Uint32 until;
};
std::map<SDL_Window*, Restore> g_restore;
// Boxes whose frame is to be centred (CentreFrame): in a usable area, on what is seen of the window
// they belong to (or the area itself), what is kept in the area, and until when that is looked
// after once the box is shown (0 before).
struct Centring {
  RECT area, around;
  user::BoxKeeps keeps;
  Uint32 until;
};
std::map<SDL_Window*, Centring> g_centring;
// Main windows the program centred in a usable area, kept centred through changes of their size
// while they stay where the centring put them.
std::map<SDL_Window*, RECT> g_centred_main;
// Windows placed before their first map under a window manager: the client area's top-left
// corner the program asked for, until when it is looked after once the manager framed the window.
struct Placing {
  int x, y;
  Uint32 until;
};
std::map<SDL_Window*, Placing> g_placing;
// The frame a window manager last gave each window while it was framed as a window, neither in
// full screen nor getting its frame back from it (left, top, right, bottom): the frame it has as a
// window, also while the manager has taken it away or not yet given it back.
std::map<SDL_Window*, RECT> g_known_frame;

XErrorHandler g_previous_x_error = nullptr;

// A window of ours can go away while a request about it is on its way (a box or the menu closed,
// the game ending), and the server then answers BadWindow; Xlib's default handler would end the
// whole program for it. That answer is no fault of the run: it is dropped, and every other error
// goes to the handler that was there before.
int OnXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return g_previous_x_error ? g_previous_x_error(display, error) : 0;
}

// The frame a window manager put around a window: left, right, top, bottom; false without one.
bool FrameExtents(Display* display, Window xwindow, long extents[4]) {
  Atom atom = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool ok = XGetWindowProperty(display, xwindow, atom, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 4 && data;
  if (ok)
    for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<long*>(data)[i];
  if (data) XFree(data);
  return ok;
}

// Extents as FrameExtents gives them (left, right, top, bottom) as a RECT of the sides.
RECT SidesOf(const long frame[4]) {
  return RECT{static_cast<LONG>(frame[0]), static_cast<LONG>(frame[2]), static_cast<LONG>(frame[1]),
              static_cast<LONG>(frame[3])};
}

// Where the X server has a window's client area's top-left corner on the screen; false (and 0,0)
// when it cannot tell (the window gone).
bool ClientOrigin(Display* display, Window xwindow, POINT* at) {
  int x = 0, y = 0;
  Window child = 0;
  const bool known =
      XTranslateCoordinates(display, xwindow, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  *at = POINT{x, y};
  return known;
}

// The X display and window of an SDL window on X11, else false.
bool XWindowOf(SDL_Window* window, Display** display, Window* xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xwindow = info.info.x11.window;
  return *display != nullptr;
}

// Whether a window manager runs on the display: one that follows the desktop conventions names
// its check window on the root window, and that window names itself back.
bool HasWindowManager(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  auto child_of = [&](Window w, Window* out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                 &data) == Success &&
              type == XA_WINDOW && format == 32 && count == 1 && data;
    if (ok) *out = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return ok;
  };
  Window wm = None, again = None;
  return child_of(DefaultRootWindow(display), &wm) && wm != None && child_of(wm, &again) && again == wm;
}

// The client area's top-left corner that centres the window's frame, of these extents (left,
// right, top, bottom), as the centring asks.
POINT CentredClient(SDL_Window* window, const Centring& c, const long frame[4]) {
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  return user::CentreFramed(c.area, c.around, w, h, SidesOf(frame), c.keeps);
}

// What the X server shows of a window: its client area and the frame a window manager put around
// it (none without one), in screen coordinates.
RECT SeenFrame(Display* display, Window xwindow) {
  POINT at{};
  XWindowAttributes a{};
  ClientOrigin(display, xwindow, &at);
  XGetWindowAttributes(display, xwindow, &a);
  long frame[4] = {0, 0, 0, 0};
  FrameExtents(display, xwindow, frame);
  return RECT{static_cast<LONG>(at.x - frame[0]), static_cast<LONG>(at.y - frame[2]),
              static_cast<LONG>(at.x + a.width + frame[1]), static_cast<LONG>(at.y + a.height + frame[3])};
}

// The place a window is asked to go, also in its size hints as the user's own: a manager that
// reads the place from the hints rather than from the window finds the same one there.
void HintPlace(Display* display, Window xwindow, int x, int y) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  long supplied = 0;
  if (!XGetWMNormalHints(display, xwindow, hints, &supplied)) hints->flags = 0;
  hints->x = x;
  hints->y = y;
  hints->flags |= USPosition;
  XSetWMNormalHints(display, xwindow, hints);
  XFree(hints);
}

// Moves a window so that its client area's top-left corner goes to `at`. A manager places the
// frame where a window is asked to go (before it maps the window too), so the frame's size comes
// off.
void MoveFramedClient(Display* display, Window xwindow, POINT at, const long frame[4]) {
  HintPlace(display, xwindow, at.x - static_cast<int>(frame[0]), at.y - static_cast<int>(frame[2]));
  XMoveWindow(display, xwindow, at.x - static_cast<int>(frame[0]), at.y - static_cast<int>(frame[2]));
  XFlush(display);
}

// Asks the manager for the frame it will give a window, so that the answer may be there before
// the window is shown.
void RequestFrameExtents(Display* display, Window xwindow) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xwindow;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  XFlush(display);
}

// The frame extents of a window not shown yet: asked for, and a short wait for the manager's
// answer (it answers in its own time; none may come).
bool AwaitFrameExtents(Display* display, Window xwindow, long frame[4]) {
  if (FrameExtents(display, xwindow, frame)) return true;
  RequestFrameExtents(display, xwindow);
  for (int tries = 0; tries < 10; ++tries) {
    SDL_Delay(5);
    if (FrameExtents(display, xwindow, frame)) return true;
  }
  return false;
}

// Whether a window's client area lies where the centring of a main window puts it, in the area
// it was centred in, at its size now.
bool AtCentredPlace(SDL_Window* window, const RECT& area) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!XWindowOf(window, &display, &xwindow)) return false;
  long frame[4] = {0, 0, 0, 0};
  if (HasWindowManager(display) && !FrameExtents(display, xwindow, frame)) return false;
  const POINT at = CentredClient(window, Centring{area, area, user::BoxKeeps::kTitle, 0}, frame);
  POINT now{};
  ClientOrigin(display, xwindow, &now);
  return now.x == at.x && now.y == at.y;
}

}  // namespace

bool SdlFrameExtents(HWND hwnd, RECT* extents) {
  SDL_Window* window = SdlWindowOf(hwnd);
  Display* display = nullptr;
  Window xwindow = 0;
  XWindowAttributes a{};
  if (!window || !XWindowOf(window, &display, &xwindow) || !HasWindowManager(display) ||
      !XGetWindowAttributes(display, xwindow, &a) || a.override_redirect)
    return false;  // nothing frames it (a menu is never framed)
  auto known = g_known_frame.find(window);
  if (known != g_known_frame.end() && (SdlIsFullscreen(window) || g_restore.count(window))) {
    // The manager takes the frame away in full screen, and gives it back in its own time once full
    // screen ends (its extents read 0, or a stale value, meanwhile): the one it gave the window
    // before is the frame the window has as a window.
    *extents = known->second;
    return true;
  }
  if (SdlIsFullscreen(window)) return false;
  long frame[4] = {0, 0, 0, 0};
  const bool shown = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
  if (!(shown ? FrameExtents(display, xwindow, frame) : AwaitFrameExtents(display, xwindow, frame))) {
    if (known == g_known_frame.end()) return false;
    *extents = known->second;
    return true;
  }
  *extents = SidesOf(frame);
  if (!g_restore.count(window)) g_known_frame[window] = *extents;
  return true;
}

void SdlCentreFrame(HWND hwnd, const RECT& area, HWND on, user::BoxKeeps keeps) {
  SDL_Window* window = SdlWindowOf(hwnd);
  Display* display = nullptr;
  Window xwindow = 0;
  if (!window || !XWindowOf(window, &display, &xwindow)) return;
  // What is seen of the window the box belongs to (of the top-level window it lies in).
  Centring c{area, area, keeps, 0};
  SDL_Window* on_window = nullptr;
  for (int depth = 0; on && !on_window && depth < 16; ++depth, on = GetParent(on))
    on_window = SdlWindowOf(on);
  Display* on_display = nullptr;
  Window on_xwindow = 0;
  if (on_window && XWindowOf(on_window, &on_display, &on_xwindow))
    c.around = SeenFrame(on_display, on_xwindow);
  if (!on && !GetParent(hwnd)) g_centred_main[window] = area;
  g_placing.erase(window);  // the centring places it from now on
  if (!HasWindowManager(display)) {
    // Nothing frames the box: its client area, the window the X server shows, is centred, and the
    // program learns the place at once.
    const long none[4] = {0, 0, 0, 0};
    const POINT at = CentredClient(window, c, none);
    SDL_SetWindowPosition(window, at.x, at.y);
    SdlReportMoved(hwnd, at.x, at.y);
    return;
  }
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) {
    // Shown already (a main window whose size changed): centred at once, then looked after.
    c.until = SDL_GetTicks() + 3000;
    long frame[4] = {0, 0, 0, 0};
    if (FrameExtents(display, xwindow, frame))
      MoveFramedClient(display, xwindow, CentredClient(window, c, frame), frame);
    g_centring[window] = c;
    return;
  }
  g_centring[window] = c;
  RequestFrameExtents(display, xwindow);
}

bool SdlKeepsCentred(SDL_Window* window) {
  auto it = g_centred_main.find(window);
  if (it == g_centred_main.end()) return false;
  // Still being centred, or still where the centring put it: not moved since by the user.
  if (g_centring.count(window) || AtCentredPlace(window, it->second)) return true;
  g_centred_main.erase(it);
  return false;
}

void SdlCentreAgain(HWND hwnd) {
  SDL_Window* window = SdlWindowOf(hwnd);
  auto it = window ? g_centred_main.find(window) : g_centred_main.end();
  if (it == g_centred_main.end()) return;
  const RECT area = it->second;
  Display* display = nullptr;
  Window xwindow = 0;
  if (!XWindowOf(window, &display, &xwindow)) return;
  if (!HasWindowManager(display)) {
    // The program learns the place at the host's next poll: this runs while it sets the size.
    const long none[4] = {0, 0, 0, 0};
    const POINT at = CentredClient(window, Centring{area, area, user::BoxKeeps::kTitle, 0}, none);
    SDL_SetWindowPosition(window, at.x, at.y);
    return;
  }
  SdlCentreFrame(hwnd, area, nullptr, user::BoxKeeps::kTitle);
}

void SdlCentreBeforeMap(SDL_Window* window) {
  auto it = g_centring.find(window);
  Display* display = nullptr;
  Window xwindow = 0;
  if (it == g_centring.end() || !XWindowOf(window, &display, &xwindow)) return;
  it->second.until = SDL_GetTicks() + 3000;
  // Without the manager's answer the window is placed once the manager has framed it
  // (SdlCentrePoll).
  long frame[4] = {0, 0, 0, 0};
  if (AwaitFrameExtents(display, xwindow, frame))
    MoveFramedClient(display, xwindow, CentredClient(window, it->second, frame), frame);
}

void SdlCentrePoll() {
  for (auto it = g_centring.begin(); it != g_centring.end();) {
    SDL_Window* window = it->first;
    const Centring c = it->second;
    if (c.until == 0) {  // not shown yet
      ++it;
      continue;
    }
    Display* display = nullptr;
    Window xwindow = 0;
    bool done = SDL_TICKS_PASSED(SDL_GetTicks(), c.until) || !XWindowOf(window, &display, &xwindow);
    long frame[4] = {0, 0, 0, 0};
    XWindowAttributes a{};
    if (!done && XGetWindowAttributes(display, xwindow, &a) && a.map_state == IsViewable &&
        FrameExtents(display, xwindow, frame)) {
      // Framed and shown: done once the client area is where the centred frame puts it.
      const POINT at = CentredClient(window, c, frame);
      POINT now{};
      ClientOrigin(display, xwindow, &now);
      if (now.x == at.x && now.y == at.y)
        done = true;
      else
        MoveFramedClient(display, xwindow, at, frame);
    }
    it = done ? g_centring.erase(it) : std::next(it);
  }
}

void SdlEndCentringAndPlacing(SDL_Window* window) {
  g_centring.erase(window);
  g_centred_main.erase(window);
  g_placing.erase(window);
}

void SdlDropPlaceRecords(SDL_Window* window) {
  SdlEndCentringAndPlacing(window);
  g_known_frame.erase(window);
}

bool SdlUnframed(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  return XWindowOf(window, &display, &xwindow) && !HasWindowManager(display);
}

void SdlTrapGoneWindows() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::string(driver) != "x11") return;
  XErrorHandler previous = XSetErrorHandler(&OnXError);
  if (previous != &OnXError) g_previous_x_error = previous;
}

void SdlApplyLogicalSize(SDL_Window* window, SDL_Renderer* renderer) {
  auto it = g_logical.find(window);
  if (it != g_logical.end()) SDL_RenderSetLogicalSize(renderer, it->second.first, it->second.second);
}

bool SdlIsFullscreen(SDL_Window* window) {
  return g_logical.count(window) != 0;
}

int SdlDesktopDepth() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 32;
  int bits = SDL_BITSPERPIXEL(mode.format);
  return bits <= 16 && bits > 8 ? 16 : bits <= 8 ? 8 : 32;
}

void SdlSetFullscreen(HWND hwnd, bool on, int w, int h) {
  SDL_Window* window = SdlWindowOf(hwnd);
  if (Tracing())
    RecordTrace(std::string("fullscreen ") + (on ? "1 " : "0 ") + std::to_string(w) + "x" +
                std::to_string(h));
  if (!window) return;
  Display* display = nullptr;
  Window xwindow = 0;
  const bool by_hand = XWindowOf(window, &display, &xwindow) && !HasWindowManager(display);
  if (on) {
    if (!g_logical.count(window)) {
      // Where the client area is as a window: where the window was put back after an earlier full
      // screen while the manager still gives it its frame, else where the X server has it now,
      // with the frame it has there.
      auto back = g_restore.find(window);
      if (back != g_restore.end()) {
        g_windowed[window] = POINT{back->second.x, back->second.y};
        g_restore.erase(back);
      } else if (display) {
        ClientOrigin(display, xwindow, &g_windowed[window]);
        RECT frame{};
        SdlFrameExtents(hwnd, &frame);  // read now, and kept as the frame it has as a window
      }
    }
    g_logical[window] = {w, h};
    if (!by_hand) {
      SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_Rect bounds{};
      int index = SDL_GetWindowDisplayIndex(window);
      if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) == 0) {
        XMoveResizeWindow(display, xwindow, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                          static_cast<unsigned>(bounds.h));
        XRaiseWindow(display, xwindow);
        XFlush(display);
      }
    }
  } else if (g_logical.erase(window)) {
    // Back where the client area was as a window (the program's own record of the window may still
    // have the full-screen place here), at the program's client size.
    if (!by_hand) SDL_SetWindowFullscreen(window, 0);
    POINT origin{0, 0};
    RECT client{};
    ClientToScreen(hwnd, &origin);
    GetClientRect(hwnd, &client);
    auto windowed = g_windowed.find(window);
    if (windowed != g_windowed.end()) {
      origin = windowed->second;
      g_windowed.erase(windowed);
    }
    if (client.right > 0 && client.bottom > 0) {
      if (by_hand) {
        XMoveResizeWindow(display, xwindow, origin.x, origin.y, static_cast<unsigned>(client.right),
                          static_cast<unsigned>(client.bottom));
        XFlush(display);
      }
      SDL_SetWindowSize(window, client.right, client.bottom);
      if (display) {
        // A window manager gives the window its frame back in its own time, and a move asked for
        // before it has is placed by the frame SDL last read (none in full screen): the client
        // area would land a frame's size off. The window is put back once the manager has framed
        // it again, by the frame it had as a window (without a manager, at once). SDL reports
        // the places it passes through meanwhile late, and may leave out the last one: those are
        // not told to the program, which learns where the window ends instead (SdlFullscreenPoll).
        g_restore[window] = {origin.x, origin.y, client.right, client.bottom, SDL_GetTicks() + 3000};
      } else {
        SDL_SetWindowPosition(window, origin.x, origin.y);
      }
    }
  }
  if (SDL_Renderer* r = SDL_GetRenderer(window)) SDL_RenderSetLogicalSize(r, on ? w : 0, on ? h : 0);
}

bool SdlHasKeyboardFocus(SDL_Window* window, bool or_nobody) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!XWindowOf(window, &display, &xwindow))
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0 ||
           (or_nobody && SDL_GetKeyboardFocus() == nullptr);
  // The server's answer, not SDL's record: SDL learns of a change only at its next poll.
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus == xwindow || (or_nobody && (focus == None || focus == PointerRoot));
}

void SdlPlaceBeforeMap(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!XWindowOf(window, &display, &xwindow)) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  if (w <= 0 || h <= 0) return;
  long frame[4] = {0, 0, 0, 0};
  XWindowAttributes a{};
  const bool managed = XGetWindowAttributes(display, xwindow, &a) && !a.override_redirect;  // not a menu
  if (managed && !g_centring.count(window) && HasWindowManager(display)) {
    // A manager puts the frame where the window is asked to go: the client area goes where the
    // program put it once the frame's size comes off, and a manager that placed it otherwise is
    // answered once it framed the window (SdlPlacePoll).
    AwaitFrameExtents(display, xwindow, frame);
    g_placing[window] = Placing{x, y, 0};
  }
  HintPlace(display, xwindow, x - static_cast<int>(frame[0]), y - static_cast<int>(frame[2]));
  XMoveResizeWindow(display, xwindow, x - static_cast<int>(frame[0]), y - static_cast<int>(frame[2]),
                    static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFlush(display);
}

void SdlPlacePoll() {
  for (auto it = g_placing.begin(); it != g_placing.end();) {
    SDL_Window* window = it->first;
    Placing& p = it->second;
    Display* display = nullptr;
    Window xwindow = 0;
    const bool shown = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
    if (shown && p.until == 0) p.until = SDL_GetTicks() + 3000;
    bool done =
        (p.until && SDL_TICKS_PASSED(SDL_GetTicks(), p.until)) || !XWindowOf(window, &display, &xwindow);
    long frame[4] = {0, 0, 0, 0};
    XWindowAttributes a{};
    if (!done && shown && XGetWindowAttributes(display, xwindow, &a) && a.map_state == IsViewable &&
        FrameExtents(display, xwindow, frame)) {
      // Framed and shown: done once the client area is where the program put it.
      POINT now{};
      ClientOrigin(display, xwindow, &now);
      if (now.x == p.x && now.y == p.y)
        done = true;
      else
        MoveFramedClient(display, xwindow, POINT{p.x, p.y}, frame);
    }
    it = done ? g_placing.erase(it) : std::next(it);
  }
}

void SdlFullscreenPoll() {
  // Where the windows no longer looked after ended, told once the list is walked (the program's
  // answer to a move may change it).
  std::vector<std::pair<HWND, POINT>> ended;
  for (auto it = g_restore.begin(); it != g_restore.end();) {
    SDL_Window* window = it->first;
    const Restore r = it->second;
    Display* display = nullptr;
    Window xwindow = 0;
    bool done = SDL_TICKS_PASSED(SDL_GetTicks(), r.until) || !XWindowOf(window, &display, &xwindow);
    long frame[4] = {0, 0, 0, 0};
    Window root = 0;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0, border = 0, depth = 0;
    auto known = g_known_frame.find(window);
    const bool frameless = known != g_known_frame.end() && known->second.left == 0 &&
                           known->second.top == 0 && known->second.right == 0 && known->second.bottom == 0;
    if (!done && XGetGeometry(display, xwindow, &root, &gx, &gy, &gw, &gh, &border, &depth) &&
        static_cast<int>(gw) == r.w && static_cast<int>(gh) == r.h &&
        (!HasWindowManager(display) ||
         (FrameExtents(display, xwindow, frame) && (frame[0] || frame[2] || frameless)))) {
      // Framed again at its window size (without a manager, or under one that frames nothing:
      // back at that size): a place the window manager chose differently, or another the program
      // asked for meanwhile, is put right (a move places the frame, so the frame's size comes
      // off). The manager may place the frame once more after that, in its own time, so the place
      // is looked at until the deadline, not only once.
      POINT now{};
      ClientOrigin(display, xwindow, &now);
      if (now.x != r.x || now.y != r.y) MoveFramedClient(display, xwindow, POINT{r.x, r.y}, frame);
    }
    if (done) {
      it = g_restore.erase(it);
      // The program learns where the window ended: SDL may have told none of the moves, or only
      // one it passed through.
      HWND hwnd = SdlWindowHandle(window);
      POINT at{};
      if (hwnd && display && ClientOrigin(display, xwindow, &at)) ended.push_back({hwnd, at});
    } else {
      ++it;
    }
  }
  for (const auto& [hwnd, at] : ended)
    if (SdlWindowOf(hwnd)) SdlReportMoved(hwnd, at.x, at.y);
}

bool SdlBackFromFullscreen(SDL_Window* window) {
  return g_restore.count(window) != 0;
}

bool SdlPlaceBackFromFullscreen(SDL_Window* window, int x, int y, int w, int h) {
  auto it = g_restore.find(window);
  if (it == g_restore.end()) return false;
  it->second.x = x;
  it->second.y = y;
  if (w > 0 && h > 0 && (w != it->second.w || h != it->second.h)) {
    it->second.w = w;
    it->second.h = h;
    SDL_SetWindowSize(window, w, h);
  }
  return true;
}

void SdlDropFullscreenRecords(SDL_Window* window) {
  g_restore.erase(window);
  g_windowed.erase(window);
  g_logical.erase(window);
}

}  // namespace orvane::host
