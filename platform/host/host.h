// Hosts of the user layer: the one table of hooks a host fills, the host choice, and what the
// headless host keeps for tests (message-box answers, injected input, a trace of what happened).
//
// The user layer (platform/user/user_*.cc) checks handles and keeps every window's state; a host
// only shows what the user layer decides and turns its own events into posted messages.
// ORVANE_BACKEND=headless|sdl chooses the host (default sdl when DISPLAY or WAYLAND_DISPLAY is
// set, else headless); an unknown name is reported on stderr and the process ends with status 2.
// The SDL host is a module of its own that only an sdl run loads; when it is missing or cannot
// start, a default choice falls back to headless with one line on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/box_layout.h"
#include "platform/user/user.h"

#define ORVANE_HOST_API __attribute__((visibility("default")))

namespace orvane::host {

// The hooks of one host, grouped by concern. A hook left null gets the default named beside it.
struct HostHooks {
  const char* name;

  // -- Life: Init prepares the host (false: the host cannot run); Quit undoes it. Default: nothing.
  bool (*Init)();
  void (*Quit)();

  // -- Top-level windows. CreateWindow gives the host's window for a new top-level window with a
  // client area of w x h (false: the window exists only in the user layer). Default: false.
  bool (*CreateWindow)(HWND hwnd, const char* title_utf8, int x, int y, int w, int h, bool visible);
  // The following act on a window CreateWindow accepted. Default: nothing.
  void (*DestroyWindow)(HWND hwnd);
  void (*SetTitle)(HWND hwnd, const char* title_utf8);
  void (*Show)(HWND hwnd, bool visible);
  void (*SetClientRect)(HWND hwnd, int x, int y, int w, int h);
  // The program placed a box, not shown yet, centred on the window `on` (null: in the usable area
  // `area`) and kept in that area as user::CentreBox does, counting the frame it reckons for the
  // box itself. A host then centres what its display shows of the box on what it shows of `on`
  // (or in the area), the same way: where the desktop's window manager frames windows, the
  // manager's frames, as soon as the host learns the box's frame size (before the box is first
  // shown, or once the manager has framed it; a move of the box by the program ends that); where
  // nothing frames them, the client areas alone, at once. Default: nothing.
  void (*CentreFrame)(HWND hwnd, const RECT& area, HWND on, user::BoxKeeps keeps);
  // The frame the desktop's window manager draws around a top-level window: the widths of its
  // left, top, right and bottom sides, in those fields of `extents`. False where nothing frames
  // the window, or where the manager has not told them (before the window is first shown it is
  // asked, and its answer waited for a moment). The window's place as the user sees it, saves and
  // gets back is that frame's. Default: false.
  bool (*FrameExtents)(HWND hwnd, RECT* extents);

  // -- Events: PollEvents turns every waiting host event into posted messages (called by the
  // queue before it looks for messages, on the thread that made the host's window); a host whose
  // poll is costly may leave out a poll that is not at_once when it polled less than a
  // millisecond before. WaitEvents waits at most ms milliseconds for a host event. Defaults:
  // nothing, and a plain sleep.
  void (*PollEvents)(bool at_once);
  void (*WaitEvents)(int ms);

  // -- The screen's size in pixels. Default: 1024 x 768.
  void (*ScreenSize)(int* w, int* h);
  // -- The usable area of the display a window is on (the first display for null): the part of
  // it that windows may cover, without the desktop's panels and docks, in screen coordinates.
  // Default: the whole screen.
  void (*WorkArea)(HWND near, RECT* area);

  // -- User interaction. MessageBox shows a box (UTF-8 text) and gives the button id, 0 when it
  // cannot. FileDialog asks for a file and gives its UTF-8 host path, or false for a cancel.
  // Beep makes the sound of a message-box type. Defaults: 0, cancel, nothing.
  int (*MessageBox)(HWND owner, const char* text_utf8, const char* caption_utf8, UINT type);
  bool (*FileDialog)(bool save, const char* initial_utf8, std::string* chosen_utf8);
  void (*Beep)(UINT type);
  // Whether message boxes are the user layer's own dialog windows shown by this host; the
  // MessageBox hook is then only the way out when no window can be made. Default: false.
  bool BoxesAsWindows;

  // -- The host's own window of a top-level window (SDL_Window* for sdl), for tests of a real
  // host. Default: null.
  void* (*NativeWindow)(HWND hwnd);
  // -- Pictures. PresentSurface shows the dirty part (client coordinates) of a top-level window's
  // client surface: pixels 0x00RRGGBB, top-down, pitch in bytes. Default: nothing.
  void (*PresentSurface)(HWND hwnd, const std::uint32_t* pixels, int w, int h, int pitch, const RECT& dirty);
  // -- Display. DesktopDepth gives the desktop's bits per pixel (16, 24 or 32). Default: 32.
  // SetFullscreen shows hwnd's top-level window over the whole screen with its client surface
  // scaled from a w x h picture (on), or back as a window (off). Default: nothing.
  int (*DesktopDepth)();
  void (*SetFullscreen)(HWND hwnd, bool on, int w, int h);
  // -- Mouse capture and the cursor. CaptureMouse keeps the host's mouse events coming to the
  // window also from outside it (on) or stops that (off); ShowCursor shows or hides the host's
  // cursor over the program's windows. Defaults: nothing.
  void (*CaptureMouse)(HWND hwnd, bool on);
  void (*ShowCursor)(bool visible);
  // WarpCursor moves the host's cursor to a client position (x, y) of a top-level window.
  // Default: nothing.
  void (*WarpCursor)(HWND hwnd, int x, int y);
  // -- Audio output. OpenAudio opens the host's sound device for 16-bit stereo frames, stores
  // its rate and then calls render from its own thread for every block it plays; false when no
  // device opens. CloseAudio stops it: render is not called once it returns. Defaults: false,
  // nothing.
  bool (*OpenAudio)(unsigned* rate, void (*render)(std::int16_t* out, unsigned frames));
  void (*CloseAudio)();
};

// Why the host's audio device did not open, in the host's words: a host whose OpenAudio fails
// for a reason (not merely having no device) sets it; the mixer takes it when it falls back to
// its null sink. Take gives "" when none was set, and forgets it.
ORVANE_HOST_API void SetAudioFailure(const std::string& reason);
ORVANE_HOST_API std::string TakeAudioFailure();

// The running host's hooks (defaults filled in), chosen on first use.
ORVANE_HOST_API const HostHooks& Current();
// The host of that name, or null for an unknown name.
ORVANE_HOST_API const HostHooks* FindHost(const char* name);
// The running host's name: "headless" or "sdl".
ORVANE_HOST_API const char* CurrentName();
// Whether the running host is the headless one: no window system, nothing shown, no events of its
// own to fetch.
ORVANE_HOST_API bool IsHeadless();

// The buttons of a message-box type, left to right: three ids, 0 after the last (IDOK, 0, 0 for
// MB_OK; IDYES, IDNO, IDCANCEL for MB_YESNOCANCEL ...). An unknown type has MB_OK's.
ORVANE_HOST_API const int* BoxButtons(UINT type);
// The default button of a message-box type (IDOK for MB_OK, IDYES for MB_YESNO, the second
// button with MB_DEFBUTTON2 ...): what a box answers when nobody chooses.
ORVANE_HOST_API int DefaultButton(UINT type);

// ---- What happened, for tests: while switched on, every host records one line per host-visible
// event, such as "create 0x1 'title' 640x480", "show 0x1 1", "title 0x1 'text'",
// "messagebox 'caption' 'text' 16", "beep 16", "filedialog open" (text in cp932 bytes as given).
// Off by default: a run that never reads the trace neither formats nor keeps its lines. A test
// that reads it switches it on (switching it off keeps the lines recorded so far).
ORVANE_HOST_API void KeepTrace(bool on);
// Whether the trace is on. A place that records a line builds its text only when it is, so an
// untraced run pays one load of a flag.
ORVANE_HOST_API bool Tracing();
ORVANE_HOST_API std::vector<std::string> TakeTrace();
// With on (and the trace on), every message that reaches a window procedure through
// SendMessageA or DispatchMessageA is recorded too, as "msg 0x1 0x81" (window, message).
ORVANE_HOST_API void TraceMessages(bool on);
// Adds a line to the trace; nothing while the trace is off.
ORVANE_HOST_API void RecordTrace(const std::string& line);

// ---- Headless host scripting.
// Answers for the next message boxes, in order; without one a box gives its default button.
ORVANE_HOST_API void PushMessageBoxAnswer(int id);
// Answers for the next file dialogs: a cp932 path, or an empty string for a cancel. Without one,
// a file dialog is cancelled.
ORVANE_HOST_API void PushFileDialogAnswer(const std::string& path);
// Posts a message to the window's queue as the host does with its input (a NULL window posts to
// the calling thread's queue).
ORVANE_HOST_API bool Inject(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Without a scripted answer, every yes/no question (MB_YESNO, MB_YESNOCANCEL) gives `id`
// instead of its default button; 0 goes back to the default button (as ResetHeadless does).
ORVANE_HOST_API void SetQuestionAnswer(int id);
// Forgets every scripted answer, the standing question answer and the trace.
ORVANE_HOST_API void ResetHeadless();
// While ORVANE_CAPTURE names a file, the host keeps the last picture presented (the whole
// client surface of the window presented last) and writes it there at exit. This writes that
// picture now as binary PPM (P6); false when nothing was presented (errno ENODATA) or the file
// fails (errno says why).
ORVANE_HOST_API bool WriteCapture(const char* path);
// Writes the picture kept for ORVANE_CAPTURE to that file now, once: the write at exit then does
// nothing. True when written or when ORVANE_CAPTURE names no file; false with why when nothing was
// presented ("ORVANE_CAPTURE: <file>: nothing was presented") or the file cannot
// be written ("ORVANE_CAPTURE: <file>: cannot write (<the system's reason>)"). A program that
// ends through its own main calls it while its log is open, so the failure is said there and
// gives its exit status; a process that ends otherwise has it written at exit, on stderr only.
ORVANE_HOST_API bool WriteExitCapture(std::string* failure);
// The host keeps the last picture presented also while on (the input script's captures);
// switching it on forgets a picture kept before.
ORVANE_HOST_API void KeepPresentedPicture(bool on);
// Whether a picture is kept.
ORVANE_HOST_API bool HasPresentedPicture();
// For the hosts: whether presents of this top-level window are the ones a capture keeps. Only
// the program's main window's are (a top-level window without an owner and without a dialog's
// modal frame): a box, a dialog or a menu drawn over it never stands for its frame.
ORVANE_HOST_API bool IsCapturedWindow(HWND hwnd);
// For the hosts: a whole client surface was presented (pixels 0x00RRGGBB, top-down, pitch in
// bytes); kept as the last picture while a capture wants it. Every host calls it on present.
ORVANE_HOST_API void KeepPresented(const std::uint32_t* pixels, int w, int h, int pitch);

// The host window of a top-level window, for tests of a real host (SDL_Window*), else null.
ORVANE_HOST_API void* NativeWindow(HWND hwnd);

// ---- For the hosts: the user layer's side. The user moved or resized a top-level window's
// host window (client-area position and size); the user layer updates its rectangle and
// sends WM_MOVE / WM_SIZE.
ORVANE_HOST_API void HostWindowMoved(HWND hwnd, int x, int y);
ORVANE_HOST_API void HostWindowResized(HWND hwnd, int w, int h);
// The mouse moved to this screen position (GetMessagePos reports it).
ORVANE_HOST_API void HostCursorMoved(int x, int y);
// The host's keyboard focus came to (gained) or left the top-level window: the user layer
// activates it (WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS) or deactivates the application
// (WM_CANCELMODE to a capture, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS). Tests call it to
// stand for a host.
ORVANE_HOST_API void HostFocusChanged(HWND hwnd, bool gained);
// The next scripted answers of the headless host; false when none is left.
ORVANE_HOST_API bool TakeMessageBoxAnswer(int* id);
// What a box answers when no scripted answer is left: the standing question answer for a yes/no
// question, else the default button.
ORVANE_HOST_API int UnscriptedAnswer(UINT type);
ORVANE_HOST_API bool TakeFileDialogAnswer(std::string* path);
// cp932 <-> UTF-8 at the host boundary (unconvertible bytes become '?').
ORVANE_HOST_API std::string Cp932ToUtf8(const std::string& text);
ORVANE_HOST_API std::string Utf8ToCp932(const std::string& text);

// The headless host's table. The SDL host lives in its own module, libplatform_sdl.so beside
// libplatform.so, loaded when that host is chosen; its entry OrvaneSdlHostHooks gives its table.
const HostHooks& HeadlessHost();

}  // namespace orvane::host
