// Inside the SDL host module only: the SDL windows of the top-level windows, for the module's
// files (host_sdl*.cc) that act on them.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/host/host.h"

namespace orvane::host {

// The host's hooks (the table the module hands to the platform library).
const HostHooks& SdlHost();
// The SDL window of a top-level window, or null.
SDL_Window* SdlWindowOf(HWND hwnd);
// The top-level window an SDL window shows, or null.
HWND SdlWindowHandle(SDL_Window* window);
// Tells the user layer (the program's own windows) where the display has a window's client area
// now (the host moved it, or the user did): the program asking for that place again is then no
// move of its own.
void SdlReportMoved(HWND hwnd, int x, int y);
// The pictures (host_sdl_present.cc): a present of a client surface's dirty part, an expose that
// shows the whole picture again (the background before the first), a window going away.
void SdlPresentSurface(HWND hwnd, const std::uint32_t* pixels, int w, int h, int pitch, const RECT& dirty);
void SdlPresentExpose(HWND hwnd);
void SdlPresentForget(HWND hwnd);
// Whether the window has shown a picture of its own yet.
bool SdlHasPicture(HWND hwnd);
// The display hooks (host_sdl_display.cc).
// On X, keeps a BadWindow answer about a window that already went away from ending the program.
void SdlTrapGoneWindows();
int SdlDesktopDepth();
void SdlSetFullscreen(HWND hwnd, bool on, int w, int h);
// Gives a renderer made after the window went full screen the scaling of the chosen mode.
void SdlApplyLogicalSize(SDL_Window* window, SDL_Renderer* renderer);
// Whether the window is in full screen (its picture scaled from the mode's size).
bool SdlIsFullscreen(SDL_Window* window);
// Gives an unmapped X window the place and size SDL holds for it (SDL leaves a window without a
// sizing border at its first size until it is mapped). Under a window manager the frame goes
// where its client area lands at that place.
void SdlPlaceBeforeMap(SDL_Window* window);
// A box the program centred (the CentreFrame hook): under a window manager on X, its client area
// is placed so that the manager's frame is centred on the owner's frame (or in the area), before
// the first map when the manager has told the frame's size by then, else at a poll once the
// manager has framed it (looked after for a few seconds after the box is shown). Without a manager
// its client area is centred on the owner's at once.
// A main window (no owner) centred in the area is also kept centred when its size changes:
// SdlKeepsCentred tells whether it still is where the centring put it (or is being put there), and
// SdlCentreAgain centres it again at its new size.
void SdlCentreFrame(HWND hwnd, const RECT& area, HWND on, user::BoxKeeps keeps);
void SdlCentreBeforeMap(SDL_Window* window);
void SdlCentrePoll();
// The program places the window itself from now on: the host's centring of it, keeping it
// centred, and placing it after its first map (SdlPlacePoll) all end.
void SdlEndCentringAndPlacing(SDL_Window* window);
bool SdlKeepsCentred(SDL_Window* window);
void SdlCentreAgain(HWND hwnd);
// The FrameExtents hook: the frame a window manager gives the window (asked for, and waited for a
// moment, before its first map); in full screen, and while it is put back after full screen, the
// one it had as a window.
bool SdlFrameExtents(HWND hwnd, RECT* extents);
// The window goes away: every record of its place goes too (centring, placing, its frame).
void SdlDropPlaceRecords(SDL_Window* window);
// Looks after windows placed before their first map under a window manager until the manager has
// framed them with their client area where the program put it (called at every poll).
void SdlPlacePoll();
// Whether the window is on an X display without a window manager: nothing frames it, and the X
// server shows its client area alone.
bool SdlUnframed(SDL_Window* window);
// Whether the window has the keyboard focus (on X, as the server has it now); with or_nobody also
// when no window has it (the focus on none, or following the pointer).
bool SdlHasKeyboardFocus(SDL_Window* window, bool or_nobody);
// Puts a window that left full screen on X back at its place (under a window manager, once the
// manager has framed it again), and tells the program where the window ended once that is no
// longer looked after (called at every poll).
void SdlFullscreenPoll();
// Whether the window left full screen on X and is still being put back: the places SDL reports
// meanwhile are ones it passes through.
bool SdlBackFromFullscreen(SDL_Window* window);
// A place and size the program gives such a window: it goes there as it is put back (false, and
// nothing done, for any other window).
bool SdlPlaceBackFromFullscreen(SDL_Window* window, int x, int y, int w, int h);
// The window goes away: its full-screen records go too.
void SdlDropFullscreenRecords(SDL_Window* window);
// The capture and cursor hooks (host_sdl_focus.cc).
void SdlCaptureMouse(HWND hwnd, bool on);
void SdlShowCursor(bool visible);
void SdlWarpCursor(HWND hwnd, int x, int y);
// The audio output (host_sdl_audio.cc).
bool SdlOpenAudio(unsigned* rate, void (*render)(std::int16_t* out, unsigned frames));
void SdlCloseAudio();
// Joysticks (host_sdl_input.cc): SDL's joystick events feed the DirectInput hub; true when the
// event was a joystick's.
void SdlJoystickInit();
void SdlJoystickQuit();
bool SdlJoystickEvent(const SDL_Event& e);

}  // namespace orvane::host
