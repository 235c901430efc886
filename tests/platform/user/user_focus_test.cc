// Tests of activation and focus messages, mouse capture and the cursor, headless message boxes
// on stderr, and the shell's requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/host/host.h"
#include "platform/user/shellapi.h"
#include "platform/win32.h"

namespace {

// The shell launches of the headless host are read in its trace.
const bool kTraced = (orvane::host::KeepTrace(true), true);

// Each message that Proc handles is appended here as a short string. The tests clear it after
// their setup steps, so only the messages of the step under test are compared.
std::vector<std::string> g_messages;

// Proc first records the activation, focus, capture, cursor and mouse-move messages as strings,
// then passes every message on to DefWindowProcA. The default handling, such as setting the arrow
// cursor on WM_SETCURSOR, therefore still runs after the record is made.
LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATEAPP:
      // WM_ACTIVATEAPP carries its flag in the whole wParam, while WM_ACTIVATE carries it in the
      // low word, hence the two different tests.
      g_messages.push_back(wparam ? "activateapp 1" : "activateapp 0");
      break;
    case WM_ACTIVATE:
      g_messages.push_back(LOWORD(wparam) ? "activate 1" : "activate 0");
      break;
    case WM_SETFOCUS:
      g_messages.push_back("setfocus");
      break;
    case WM_KILLFOCUS:
      g_messages.push_back("killfocus");
      break;
    case WM_CANCELMODE:
      g_messages.push_back("cancelmode");
      break;
    case WM_CAPTURECHANGED:
      g_messages.push_back("capturechanged");
      break;
    case WM_SETCURSOR:
      // The low word of lParam is the hit-test code and the high word is the mouse message that
      // led to the cursor request, the same pair that is built by hand with MAKELONG further down.
      g_messages.push_back("setcursor " + std::to_string(LOWORD(lparam)) + " " +
                           std::to_string(HIWORD(lparam)));
      break;
    case WM_MOUSEMOVE:
      g_messages.push_back("mousemove");
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Each test gets a hidden 50x50 popup of class FocusTest and an empty record.
class Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "FocusTest";
    // The result is not checked. The class is registered again for each test, and a repeat
    // registration of the same name only fails, so the first registration serves the later tests.
    RegisterClassExA(&wc);
    hwnd_ = CreateWindowExA(0, "FocusTest", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // Cleared after creation so that messages sent while the window is made are not compared by
    // any test.
    g_messages.clear();
  }
  // The queue is emptied without dispatching, so messages posted for this window do not reach the
  // procedure during the next test.
  void TearDown() override {
    DestroyWindow(hwnd_);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  HWND hwnd_;
};

// The first show of the hidden popup activates the application, then the window, then gives it
// focus. A host focus loss undoes this in the reverse order, window before application, and then
// kills the focus.
TEST_F(Focus, FirstShowActivatesAndHostFocusChangesMoveActivationAndFocus) {
  ShowWindow(hwnd_, SW_SHOW);
  EXPECT_EQ(g_messages, (std::vector<std::string>{"activateapp 1", "activate 1", "setfocus"}));
  EXPECT_EQ(GetFocus(), hwnd_);
  g_messages.clear();
  ShowWindow(hwnd_, SW_SHOW);  // already shown: nothing
  EXPECT_TRUE(g_messages.empty());

  // HostFocusChanged reports that the host lost focus. Besides the messages, it leaves both the
  // focus and the foreground window null, as the next two checks show.
  orvane::host::HostFocusChanged(hwnd_, false);
  EXPECT_EQ(g_messages, (std::vector<std::string>{"activate 0", "activateapp 0", "killfocus"}));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  g_messages.clear();
  orvane::host::HostFocusChanged(hwnd_, true);
  EXPECT_EQ(g_messages, (std::vector<std::string>{"activateapp 1", "activate 1", "setfocus"}));
}

// The same box sequence runs twice: once removing the box by hiding it, once by destroying it.
TEST_F(Focus, AnOwnedWindowHiddenOrDestroyedGivesActivationAndFocusBackToItsOwner) {
  ShowWindow(hwnd_, SW_SHOW);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "hidden");
    // A box over its owner: the owner disabled while the box is up, enabled before it goes.
    HWND box =
        CreateWindowExA(0, "FocusTest", "", WS_POPUP, 10, 10, 20, 20, hwnd_, nullptr, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    EnableWindow(hwnd_, FALSE);
    ShowWindow(box, SW_SHOW);
    // The owned box takes both foreground and focus when shown, even though its owner is the
    // window that had them.
    EXPECT_EQ(GetForegroundWindow(), box);
    EXPECT_EQ(GetFocus(), box);
    EnableWindow(hwnd_, TRUE);
    g_messages.clear();
    if (destroy)
      DestroyWindow(box);
    else
      ShowWindow(box, SW_HIDE);
    // The checks hold right after the box goes, before any message is pumped, so the hand-back
    // happens inside ShowWindow or DestroyWindow.
    EXPECT_EQ(GetForegroundWindow(), hwnd_);
    EXPECT_EQ(GetFocus(), hwnd_);
    // The box hears that it lost both, unless it is gone.
    const std::vector<std::string> want =
        destroy ? std::vector<std::string>{"activate 1", "setfocus"}
                : std::vector<std::string>{"activate 0", "activate 1", "killfocus", "setfocus"};
    EXPECT_EQ(g_messages, want);
    // Destroying the already hidden box must not move the focus away from the owner, as the next
    // check confirms.
    if (!destroy) DestroyWindow(box);
    EXPECT_EQ(GetFocus(), hwnd_);
  }
}

// Losing the host focus must end a mouse capture and tell the window, with WM_CANCELMODE first and
// WM_CAPTURECHANGED second.
TEST_F(Focus, CaptureIsCancelledWhenTheFocusGoes) {
  ShowWindow(hwnd_, SW_SHOW);
  // SetCapture returns the previous holder of the capture, which is null because nothing held it.
  EXPECT_EQ(SetCapture(hwnd_), nullptr);
  EXPECT_EQ(GetCapture(), hwnd_);
  g_messages.clear();
  orvane::host::HostFocusChanged(hwnd_, false);
  // Guards the two indexed reads. The activation and focus messages that follow the first two
  // entries are not compared.
  ASSERT_GE(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], "cancelmode");
  EXPECT_EQ(g_messages[1], "capturechanged");  // DefWindowProcA keeps the capture: it is ended for it
  EXPECT_EQ(GetCapture(), nullptr);
  // Focus is given back, so the next capture is taken by a focused window.
  orvane::host::HostFocusChanged(hwnd_, true);
  SetCapture(hwnd_);
  DestroyWindow(hwnd_);
  EXPECT_EQ(GetCapture(), nullptr);  // a destroyed window holds no capture
  // hwnd_ is replaced with a fresh window, so TearDown destroys a live window and not the handle
  // destroyed above.
  hwnd_ = CreateWindowExA(0, "FocusTest", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

// The window is never shown here and holds no capture at the start.
TEST_F(Focus, WmSetCursorPrecedesMouseMessagesOutsideACapture) {
  // The mouse move is posted rather than sent, so it passes through dispatch, which sends
  // WM_SETCURSOR ahead of it.
  PostMessageA(hwnd_, WM_MOUSEMOVE, 0, 0);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(g_messages, (std::vector<std::string>{"setcursor 1 512", "mousemove"}));
  // DefWindowProcA shows the arrow over a client area; NULL hides the cursor.
  SetCursor(nullptr);
  // With the cursor hidden just before, this hand-made request with the client hit-test must make
  // DefWindowProcA put the arrow back.
  SendMessageA(hwnd_, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), MAKELONG(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  g_messages.clear();
  // While the window holds the capture, the same posted move is dispatched with no WM_SETCURSOR in
  // front of it.
  SetCapture(hwnd_);
  PostMessageA(hwnd_, WM_MOUSEMOVE, 0, 0);
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(g_messages, (std::vector<std::string>{"mousemove"}));
  // Released so that no capture is left over for the next test.
  ReleaseCapture();
}

// The headless MessageBoxA shows nothing. It writes the caption in brackets, a space, the text and
// a newline to stderr.
TEST(HeadlessHost, MessageBoxesAlsoGoToStderrInUtf8) {
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "テキスト", "題名", MB_OK);
  std::string err = testing::internal::GetCapturedStderr();
  const char8_t* utf8 = u8"[題名] テキスト\n";  // a u8 literal stays UTF-8
  EXPECT_EQ(err, reinterpret_cast<const char*>(utf8));
}

// A standing question answer replaces the default button of yes/no boxes only; a scripted answer
// still comes first, and a reset brings the default back.
TEST(HeadlessHost, StandingQuestionAnswer) {
  // Cleared first so that answers left over from earlier tests do not change the rows.
  orvane::host::ResetHeadless();
  orvane::host::SetQuestionAnswer(IDNO);
  // Captured only to keep the box texts out of the test output. The capture is discarded at the
  // end.
  testing::internal::CaptureStderr();
  const struct {
    UINT type;
    int want;
  } rows[] = {{MB_YESNO, IDNO}, {MB_YESNOCANCEL, IDNO}, {MB_OK, IDOK}, {MB_OKCANCEL, IDOK}};
  for (const auto& r : rows) EXPECT_EQ(MessageBoxA(nullptr, "q", "c", r.type), r.want) << r.type;
  // A pushed answer is taken ahead of the standing one, for the one box that follows.
  orvane::host::PushMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDYES);
  orvane::host::ResetHeadless();
  // After the reset the standing answer is gone, and the yes/no default button IDYES comes back.
  EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO), IDYES);
  testing::internal::GetCapturedStderr();
}

// The headless ShellExecuteA records each accepted request in the host trace instead of starting
// anything. As in Win32, a result above 32 means success and a smaller one is an error code.
TEST(ShellExecute, HeadlessRecordsRequestsAndRefusesOtherVerbs) {
  // Empties the trace, so that only this test's requests are compared at the end.
  orvane::host::TakeTrace();
  EXPECT_GT(
      reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "https://example.org/", nullptr, nullptr, 1)),
      32);
  // A null verb is accepted and recorded as 'open'.
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, nullptr, "/bin/true", "a \"b c\"", nullptr, 1)),
            32);
  // Any verb other than open is refused with SE_ERR_NOASSOC and leaves no record.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "print", "x", nullptr, nullptr, 1)),
            SE_ERR_NOASSOC);
  // An empty file name is refused as not found.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, 1)), SE_ERR_FNF);
  // A file that does not exist is refused before anything is recorded, relative to the directory too.
  EXPECT_EQ(
      reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "/nonexistent/tool", nullptr, nullptr, 1)),
      SE_ERR_FNF);
  // A relative file name is looked up in the given directory, so a missing directory makes the
  // same name fail here and succeed with /bin below.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "true", nullptr, "/nonexistent", 1)),
            SE_ERR_FNF);
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "true", nullptr, "/bin", 1)), 32);
  // Only the three accepted requests appear. Each line quotes the verb, the file and the
  // parameters as given, and the directory is not part of it.
  EXPECT_EQ(orvane::host::TakeTrace(),
            (std::vector<std::string>{"shellexecute 'open' 'https://example.org/' ''",
                                      "shellexecute 'open' '/bin/true' 'a \"b c\"'",
                                      "shellexecute 'open' 'true' ''"}));
}

// Parameter text is split into words. Spaces and tabs separate the words. Double quotes group text
// and can open or close in mid-word, as in x"y z"w giving xy zw. A doubled quote gives one literal
// quote, and an unclosed quote runs to the end.
TEST(ShellExecute, ParametersSplitLikeACommandLine) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"  a\tb  ", {"a", "b"}},
      {"\"one two\" three", {"one two", "three"}},
      {"say \"\"hi\"\"", {"say", "\"hi\""}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"open", {"open"}},
      {"表示 ;rm -rf", {"表示", ";rm", "-rf"}},  // no shell: these are plain words
  };
  // The text is streamed on failure to name the failing case.
  for (const Case& c : cases) EXPECT_EQ(orvane::cp932::SplitArguments(c.text), c.args) << c.text;
}

}  // namespace
