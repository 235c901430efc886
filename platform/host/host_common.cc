// The host choice, the defaults of hooks a host leaves out, the trace, scripted answers and the
// cp932 <-> UTF-8 conversion of texts at the host boundary.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/cp932.h"
#include "platform/host/host.h"
#include "platform/kernel/exit_status.h"

namespace orvane::host {
namespace {

// The SDL host's module, beside this library: its table, or null with the reason in *why.
const HostHooks* LoadSdlModule(std::string* why) {
  // Kept outside the lambda so that every later call with a non-null `why` gets the reason from
  // the one load attempt. SdlModuleHost asks first with null, and Choose may ask again for the
  // text.
  static std::string failure;
  // The lambda runs once per process. Its result, a table or null, is cached, so a failed dlopen
  // is never retried and a loaded module is never opened twice.
  static const HostHooks* const hooks = []() -> const HostHooks* {
    Dl_info self{};
    std::string dir;
    // dladdr names the file holding this function's code, so the SDL module is looked for beside
    // it. For example, "/opt/o/lib/libplatform.so" gives dir "/opt/o/lib/" and the path
    // "/opt/o/lib/libplatform_sdl.so". With no slash, dir stays empty and dlopen searches by the
    // bare name.
    if (dladdr(reinterpret_cast<void*>(&LoadSdlModule), &self) && self.dli_fname) {
      dir = self.dli_fname;
      size_t slash = dir.rfind('/');
      dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
    }
    std::string path = dir + "libplatform_sdl.so";
    // RTLD_NOW resolves every symbol here, so a module with unresolved symbols fails at load
    // rather than at its first call. RTLD_LOCAL keeps its symbols out of the global scope.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      // dlerror may give null; the path then stands as the reason.
      const char* error = dlerror();
      failure = error ? error : path;
      return nullptr;
    }
    using Entry = const HostHooks* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "OrvaneSdlHostHooks"));
    if (!entry) {
      failure = path + ": no host entry";
      return nullptr;
    }
    return entry();  // the module stays loaded for the rest of the run
  }();
  // `why` is written only on failure; on success it is left as the caller had it.
  if (!hooks && why) *why = failure;
  return hooks;
}

// A missing module yields an all-zero table, and its null name makes FindHost treat "sdl" as not
// found.
const HostHooks& SdlModuleHost() {
  static const HostHooks missing{};  // name null: FindHost reports the module missing
  const HostHooks* hooks = LoadSdlModule(nullptr);
  return hooks ? *hooks : missing;
}

struct HostEntry {
  const char* name;
  const HostHooks& (*make)();
};
const HostEntry kHosts[] = {{"headless", HeadlessHost}, {"sdl", SdlModuleHost}};

bool NoInit() {
  return true;
}
void Nothing() {}
void NoPoll(bool) {}
bool NoWindow(HWND, const char*, int, int, int, int, bool) {
  return false;
}
void NoWindowOp(HWND) {}
void NoTitle(HWND, const char*) {}
void NoShow(HWND, bool) {}
void NoRect(HWND, int, int, int, int) {}
// A negative or zero wait sleeps for 0 microseconds; 5 ms becomes usleep(5000).
void SleepWait(int ms) {
  usleep(static_cast<useconds_t>(ms > 0 ? ms : 0) * 1000);
}
void DefaultScreen(int* w, int* h) {
  *w = 1024;
  *h = 768;
}
// Reads the running host's ScreenSize, so a host without one gets {0, 0, 1024, 768}.
void WholeScreen(HWND, RECT* area) {
  int w = 0, h = 0;
  Current().ScreenSize(&w, &h);
  *area = RECT{0, 0, w, h};
}
int NoMessageBox(HWND, const char*, const char*, UINT) {
  return 0;
}
bool CancelFileDialog(bool, const char*, std::string*) {
  return false;
}
void NoBeep(UINT) {}
void* NoNativeWindow(HWND) {
  return nullptr;
}
void NoPresent(HWND, const std::uint32_t*, int, int, int, const RECT&) {}
int DefaultDepth() {
  return 32;
}
// Unlike the other defaults, this one is not silent: it records a "fullscreen" trace line with the
// window, 1 or 0, and the size. The text is built only while tracing.
void TraceFullscreen(HWND hwnd, bool on, int w, int h) {
  if (!Tracing()) return;
  char buf[96];
  std::snprintf(buf, sizeof buf, "fullscreen %p %d %dx%d", static_cast<void*>(hwnd), on ? 1 : 0, w, h);
  RecordTrace(buf);
}
void NoCentre(HWND, const RECT&, HWND, user::BoxKeeps) {}
bool NoFrame(HWND, RECT*) {
  return false;
}
void NoCapture(HWND, bool) {}
void NoCursor(bool) {}
void NoWarp(HWND, int, int) {}
bool NoAudio(unsigned*, void (*)(std::int16_t*, unsigned)) {
  return false;
}

// A copy of the host's table with every missing hook given its default.
HostHooks WithDefaults(const HostHooks& h) {
  // Works on a copy, so the host's own table stays as the host made it; name and BoxesAsWindows
  // carry over unchanged.
  HostHooks r = h;
  if (!r.Init) r.Init = NoInit;
  if (!r.Quit) r.Quit = Nothing;
  if (!r.CreateWindow) r.CreateWindow = NoWindow;
  if (!r.DestroyWindow) r.DestroyWindow = NoWindowOp;
  if (!r.SetTitle) r.SetTitle = NoTitle;
  if (!r.Show) r.Show = NoShow;
  if (!r.SetClientRect) r.SetClientRect = NoRect;
  if (!r.CentreFrame) r.CentreFrame = NoCentre;
  if (!r.FrameExtents) r.FrameExtents = NoFrame;
  if (!r.PollEvents) r.PollEvents = NoPoll;
  if (!r.WaitEvents) r.WaitEvents = SleepWait;
  if (!r.ScreenSize) r.ScreenSize = DefaultScreen;
  if (!r.WorkArea) r.WorkArea = WholeScreen;
  if (!r.MessageBox) r.MessageBox = NoMessageBox;
  if (!r.FileDialog) r.FileDialog = CancelFileDialog;
  if (!r.Beep) r.Beep = NoBeep;
  if (!r.NativeWindow) r.NativeWindow = NoNativeWindow;
  if (!r.PresentSurface) r.PresentSurface = NoPresent;
  if (!r.DesktopDepth) r.DesktopDepth = DefaultDepth;
  if (!r.SetFullscreen) r.SetFullscreen = TraceFullscreen;
  if (!r.CaptureMouse) r.CaptureMouse = NoCapture;
  if (!r.ShowCursor) r.ShowCursor = NoCursor;
  if (!r.WarpCursor) r.WarpCursor = NoWarp;
  if (!r.OpenAudio) r.OpenAudio = NoAudio;
  if (!r.CloseAudio) r.CloseAudio = Nothing;
  return r;
}

// Ends the process with the usage exit status after one stderr line naming the host.
[[noreturn]] void Fail(const char* why, const char* name) {
  std::fprintf(stderr, "orvane: %s '%s' (ORVANE_BACKEND is headless or sdl)\n", why, name);
  std::exit(kExitUsage);
}

const HostHooks& Choose() {
  // A function-local static, so the choice and the host's Init happen exactly once, on the first
  // Current/CurrentName/IsHeadless call, and every later call returns the same table.
  static const HostHooks chosen = [] {
    const char* env = std::getenv("ORVANE_BACKEND");
    // An empty ORVANE_BACKEND counts as unset, so DISPLAY and WAYLAND_DISPLAY decide instead.
    bool explicit_choice = env && *env;
    const char* name = explicit_choice ? env : nullptr;
    if (!name) {
      const char* x = std::getenv("DISPLAY");
      const char* w = std::getenv("WAYLAND_DISPLAY");
      name = ((x && *x) || (w && *w)) ? "sdl" : "headless";
    }
    const HostHooks* h = FindHost(name);
    // "sdl" is the only known name FindHost can still reject, when its module did not load. Only a
    // default choice falls back from it.
    if (!h && std::strcmp(name, "sdl") == 0) {
      // The SDL host's module is missing or broken.
      std::string why;
      LoadSdlModule(&why);
      // The user asked for sdl by name, so a missing module ends the run instead of silently going
      // headless.
      if (explicit_choice) Fail(("cannot load the host module (" + why + ") of host").c_str(), name);
      std::fprintf(stderr, "orvane: cannot load the SDL host module (%s), running headless\n", why.c_str());
      h = &HeadlessHost();
    }
    // Any other name not in kHosts, such as "x11", ends the process here.
    if (!h) Fail("unknown host", name);
    HostHooks r = WithDefaults(*h);
    // Init is called with defaults filled in, so a host without Init always starts. On failure
    // only a default choice falls back, and the headless Init result is not checked.
    if (!r.Init()) {
      if (explicit_choice) Fail("cannot start host", name);
      std::fprintf(stderr, "orvane: cannot start host '%s', running headless\n", name);
      r = WithDefaults(HeadlessHost());
      r.Init();
    }
    return r;
  }();
  return chosen;
}

// Guards the trace lines, both answer queues, the standing question answer and the audio failure
// reason.
std::mutex g_lock;
// Whether the trace is on; read without the lock by every place that records a line.
std::atomic<bool> g_tracing{false};
// The objects below are made on first use and never destroyed: a run that never needs them never
// touches them (nor their pages at start and exit), and code running during exit still finds them.
std::vector<std::string>& Trace() {
  static auto* made = new std::vector<std::string>;
  return *made;
}
std::deque<int>& BoxAnswers() {
  static auto* made = new std::deque<int>;
  return *made;
}
std::deque<std::string>& FileAnswers() {
  static auto* made = new std::deque<std::string>;
  return *made;
}
int g_question_answer = 0;  // 0: a question gives its default button

}  // namespace

const HostHooks* FindHost(const char* name) {
  if (!name) return nullptr;
  for (const auto& e : kHosts) {
    if (std::strcmp(e.name, name) != 0) continue;
    const HostHooks& h = e.make();
    // Only the first entry with a matching name is tried, and a table whose name is null counts as
    // no host.
    return h.name ? &h : nullptr;
  }
  return nullptr;
}

const HostHooks& Current() {
  return Choose();
}
const char* CurrentName() {
  return Choose().name;
}
bool IsHeadless() {
  return std::strcmp(Choose().name, "headless") == 0;
}

const int* BoxButtons(UINT type) {
  static const int kButtons[][3] = {
      {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0},
  };
  // The low bits of the type index the rows. MB_YESNO (4) gives {IDYES, IDNO, 0}, and any kind
  // above MB_RETRYCANCEL (5) uses MB_OK's row.
  UINT kind = type & MB_TYPEMASK;
  if (kind > 5) kind = 0;
  return kButtons[kind];
}

int DefaultButton(UINT type) {
  const int* buttons = BoxButtons(type);
  // MB_DEFBUTTON2 gives def 1, so MB_YESNO|MB_DEFBUTTON2 answers IDNO. MB_OK|MB_DEFBUTTON2 points
  // at an empty slot and answers IDOK, and MB_DEFBUTTON4 (def 3) also falls back to the first
  // button.
  UINT def = (type & MB_DEFMASK) >> 8;
  if (def > 2 || buttons[def] == 0) def = 0;
  return buttons[def];
}

void KeepTrace(bool on) {
  // Relaxed order suffices because the flag only gates recording; the lines themselves are guarded
  // by g_lock.
  g_tracing.store(on, std::memory_order_relaxed);
}

bool Tracing() {
  return g_tracing.load(std::memory_order_relaxed);
}

std::vector<std::string> TakeTrace() {
  std::lock_guard<std::mutex> l(g_lock);
  std::vector<std::string> r;
  // The swap hands over every recorded line and leaves the trace empty in a single locked step.
  r.swap(Trace());
  return r;
}

void RecordTrace(const std::string& line) {
  // Checked before locking, so an untraced run never takes the mutex.
  if (!Tracing()) return;
  std::lock_guard<std::mutex> l(g_lock);
  // A test that never reads the trace must not grow it without bound.
  std::vector<std::string>& trace = Trace();
  // At 100000 lines the oldest 50000 are dropped, keeping the newest half before the new line is
  // added.
  if (trace.size() >= 100000) trace.erase(trace.begin(), trace.begin() + 50000);
  trace.push_back(line);
}

namespace {
std::string& AudioFailure() {
  static auto* reason = new std::string;
  return *reason;
}
}  // namespace

void SetAudioFailure(const std::string& reason) {
  std::lock_guard<std::mutex> l(g_lock);
  AudioFailure() = reason;
}

std::string TakeAudioFailure() {
  std::lock_guard<std::mutex> l(g_lock);
  std::string reason;
  // The swap empties the stored reason, so a second Take without a new Set gives "".
  reason.swap(AudioFailure());
  return reason;
}

void PushMessageBoxAnswer(int id) {
  std::lock_guard<std::mutex> l(g_lock);
  BoxAnswers().push_back(id);
}

void PushFileDialogAnswer(const std::string& path) {
  std::lock_guard<std::mutex> l(g_lock);
  FileAnswers().push_back(path);
}

void SetQuestionAnswer(int id) {
  std::lock_guard<std::mutex> l(g_lock);
  g_question_answer = id;
}

void ResetHeadless() {
  std::lock_guard<std::mutex> l(g_lock);
  // The trace flag itself is left as it was; only the recorded lines go.
  Trace().clear();
  BoxAnswers().clear();
  FileAnswers().clear();
  g_question_answer = 0;
}

// Scripted answers, for the headless host.
bool TakeMessageBoxAnswer(int* id) {
  std::lock_guard<std::mutex> l(g_lock);
  // Answers come out first in, first out, each used once.
  if (BoxAnswers().empty()) return false;
  *id = BoxAnswers().front();
  BoxAnswers().pop_front();
  return true;
}

int UnscriptedAnswer(UINT type) {
  const UINT kind = type & MB_TYPEMASK;
  std::lock_guard<std::mutex> l(g_lock);
  // The standing answer applies only to MB_YESNO and MB_YESNOCANCEL. After
  // SetQuestionAnswer(IDNO), a yes/no box gives IDNO while an MB_OKCANCEL box still gives IDOK.
  if (g_question_answer != 0 && (kind == MB_YESNO || kind == MB_YESNOCANCEL)) return g_question_answer;
  return DefaultButton(type);
}

bool TakeFileDialogAnswer(std::string* path) {
  std::lock_guard<std::mutex> l(g_lock);
  if (FileAnswers().empty()) return false;
  *path = FileAnswers().front();
  FileAnswers().pop_front();
  return true;
}

bool IsCapturedWindow(HWND hwnd) {
  // Rejects a handle IsWindow refuses and any window GetParent reports a window for; of the rest,
  // only those without the dialog modal frame style are captured.
  if (!IsWindow(hwnd) || GetParent(hwnd)) return false;  // a child always has a parent
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
  return (ex_style & WS_EX_DLGMODALFRAME) == 0;
}

bool Inject(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // True only when PostMessageA reports the message queued.
  return PostMessageA(hwnd, message, wparam, lparam) != FALSE;
}

void* NativeWindow(HWND hwnd) {
  return Current().NativeWindow(hwnd);
}

std::string Cp932ToUtf8(const std::string& text) {
  std::string out;
  cp932::ToUtf8(text, &out, true);
  return out;
}
std::string Utf8ToCp932(const std::string& text) {
  std::string out;
  cp932::FromUtf8(text, &out, true);
  return out;
}

}  // namespace orvane::host
