// The timed-input file of headless runs: its text form, good lines and every kind of bad one.
#include "api/text_input/input_script.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "api/files/api_path.h"
#include "base/ddatafile.h"
#include "tests/api/tss/tss_fixture.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_dir.h"
#include "vm/script_loader.h"

namespace {

using E = InputScriptEvent;

// Leading blanks, a CRLF ending, a tab as separator, hex and decimal key codes and the extreme
// coordinate and time values all parse, and equal times on consecutive lines are accepted.
TEST(InputScript, ParsesEveryLineForm) {
  std::vector<E> events;
  std::string error;
  ASSERT_TRUE(
      ParseInputScript("# comment\n\n  100 close\r\n"
                       "100 move 10 -5\n"
                       "200\tpress left 320 240\n"
                       "200 release right 0 32767\n"
                       "250 press middle -32768 1\n"
                       "300 key-down 0x1C\n"
                       "300 key-up 44\n"
                       "2147483647 key-down 255\n",
                       &events, &error))
      << error;
  // The comment line and the blank line yield no events, so eight event lines give eight events.
  ASSERT_EQ(events.size(), 8u);
  // Expected fields for one parsed event; button holds kLeft as filler where the kind takes no
  // button.
  struct Want {
    uint32_t at;
    E::Kind kind;
    E::Button button;
    int x, y, dik;
  } const want[] = {
      {100, E::kClose, E::kLeft, 0, 0, 0},        {100, E::kMove, E::kLeft, 10, -5, 0},
      {200, E::kPress, E::kLeft, 320, 240, 0},    {200, E::kRelease, E::kRight, 0, 32767, 0},
      {250, E::kPress, E::kMiddle, -32768, 1, 0}, {300, E::kKeyDown, E::kLeft, 0, 0, 0x1C},
      {300, E::kKeyUp, E::kLeft, 0, 0, 0x2C},     {2147483647u, E::kKeyDown, E::kLeft, 0, 0, 255},
  };
  // Events must come out in file order, one per event line.
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].at_ms, want[i].at);
    EXPECT_EQ(events[i].kind, want[i].kind);
    // Only press and release lines carry a button, so the button of every other kind is left
    // unchecked.
    if (want[i].kind == E::kPress || want[i].kind == E::kRelease) {
      EXPECT_EQ(events[i].button, want[i].button);
    }
    EXPECT_EQ(events[i].x, want[i].x);
    EXPECT_EQ(events[i].y, want[i].y);
    EXPECT_EQ(events[i].dik, want[i].dik);
  }
}

TEST(InputScript, RejectsBadLinesWithTheLineNumberAndNoEvents) {
  struct Case {
    const char* line;
    const char* error;
  } const cases[] = {
      {"close", "line 2: time must be milliseconds 0..2147483647"},
      {"-1 close", "line 2: time must be milliseconds 0..2147483647"},
      {"2147483648 close", "line 2: time must be milliseconds 0..2147483647"},
      {"99999999999999999999999 close", "line 2: time must be milliseconds 0..2147483647"},
      {"1x close", "line 2: time must be milliseconds 0..2147483647"},
      {"10", "line 2: missing event after the time"},
      {"10 open", "line 2: unknown event \"open\""},
      {"10 close now", "line 2: \"close\" takes no arguments"},
      {"4 close", "line 2: time goes backwards"},
      {"10 move 1", "line 2: expected client coordinates X Y (-32768..32767)"},
      {"10 move 1 2 3", "line 2: expected client coordinates X Y (-32768..32767)"},
      {"10 move 1 32768", "line 2: expected client coordinates X Y (-32768..32767)"},
      {"10 move a 2", "line 2: expected client coordinates X Y (-32768..32767)"},
      {"10 press 1 2", "line 2: expected a button: left, right or middle"},
      {"10 press up 1 2", "line 2: expected a button: left, right or middle"},
      {"10 release left", "line 2: expected client coordinates X Y (-32768..32767)"},
      {"10 key-down 0", "line 2: expected one DIK code 1..255"},
      {"10 key-down 256", "line 2: expected one DIK code 1..255"},
      {"10 key-up 0x100", "line 2: expected one DIK code 1..255"},
      {"10 key-up 0x", "line 2: expected one DIK code 1..255"},
      {"10 key-up 0x1g", "line 2: expected one DIK code 1..255"},
      {"10 key-up -1", "line 2: expected one DIK code 1..255"},
      {"10 key-up", "line 2: expected one DIK code 1..255"},
      {"10 key-up 1 2", "line 2: expected one DIK code 1..255"},
  };
  // Fresh outputs per case, so a leftover event from an earlier case cannot hide a non-empty
  // result.
  for (const Case& c : cases) {
    std::vector<E> events;
    std::string error;
    // The following "9 close" checks that parsing stops at the first bad line, and "4 close" fails
    // only because the line before it is at 5.
    EXPECT_FALSE(ParseInputScript(std::string("5 close\n") + c.line + "\n9 close\n", &events, &error))
        << c.line;
    EXPECT_EQ(error, c.error) << c.line;
    EXPECT_TRUE(events.empty()) << c.line;
  }
}

// Settings lines take no time, capture lines take a time and one plain name, and the folder may be
// named after the captures that use it.
TEST(InputScript, SettingsAndCaptures) {
  InputScript script;
  std::string error;
  ASSERT_TRUE(ParseInputScript(
      "virtual-clock\n10 capture a.ppm\ncapture-folder shots\n20 capture b\ntrace-files\n", &script, &error))
      << error;
  EXPECT_TRUE(script.virtual_clock);
  EXPECT_TRUE(script.trace_files);
  EXPECT_EQ(script.capture_folder, "shots");
  EXPECT_EQ(script.capture_folder_line, 3);
  ASSERT_EQ(script.events.size(), 2u);
  EXPECT_EQ(script.events[0].kind, E::kCapture);
  EXPECT_EQ(script.events[0].name, "a.ppm");
  EXPECT_EQ(script.events[0].line, 2);
  EXPECT_EQ(script.events[1].at_ms, 20u);
  EXPECT_EQ(script.events[1].name, "b");
  // A second parse into the same script resets the settings rather than keeping those of the
  // earlier text.
  ASSERT_TRUE(ParseInputScript("5 close\n", &script, &error));
  EXPECT_FALSE(script.virtual_clock);
  EXPECT_FALSE(script.trace_files);

  struct Case {
    const char* text;
    const char* error;
  } const cases[] = {
      {"virtual-clock now\n", "line 1: \"virtual-clock\" takes no arguments"},
      {"5 virtual-clock\n", "line 1: \"virtual-clock\" is a setting: written without a time"},
      {"trace-files all\n", "line 1: \"trace-files\" takes no arguments"},
      {"1 trace-files\n", "line 1: \"trace-files\" is a setting: written without a time"},
      {"capture-folder\n", "line 1: expected one folder after \"capture-folder\""},
      {"capture-folder a b\n", "line 1: expected one folder after \"capture-folder\""},
      {"capture-folder a\n\ncapture-folder a\n", "line 3: the capture folder is already named on line 1"},
      {"capture-folder d\n5 capture\n", "line 2: expected one file name after \"capture\""},
      {"capture-folder d\n5 capture a b\n", "line 2: expected one file name after \"capture\""},
      {"capture-folder d\n5 capture ../a\n",
       "line 2: a capture name is one plain file name (no \"/\", \"\\\", \".\" or \"..\")"},
      {"capture-folder d\n5 capture sub/a\n",
       "line 2: a capture name is one plain file name (no \"/\", \"\\\", \".\" or \"..\")"},
      {"capture-folder d\n5 capture a\\b.ppm\n",
       "line 2: a capture name is one plain file name (no \"/\", \"\\\", \".\" or \"..\")"},
      {"capture-folder d\n5 capture ..\n",
       "line 2: a capture name is one plain file name (no \"/\", \"\\\", \".\" or \"..\")"},
      {"capture-folder d\n5 capture .\n",
       "line 2: a capture name is one plain file name (no \"/\", \"\\\", \".\" or \"..\")"},
      {"1 close\n5 capture a\n7 capture b\n",
       "line 2: no \"capture-folder\" line names the folder for captures"},
  };
  // The script still holds one event from the earlier parse, so an empty event list shows that a
  // failed parse clears it.
  for (const Case& c : cases) {
    EXPECT_FALSE(ParseInputScript(c.text, &script, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(script.events.empty()) << c.text;
    EXPECT_FALSE(script.virtual_clock) << c.text;
  }
  // The explicit length of 31 keeps the NUL and the trailing "b\n" in the string; the NUL inside
  // the capture name is refused like a path separator.
  EXPECT_FALSE(ParseInputScript(std::string("capture-folder d\n5 capture a\0b\n", 31), &script, &error));
  EXPECT_EQ(error, "line 2: a capture name is one plain file name (no \"/\", \"\\\", \".\" or \"..\")");
}

// Input sizes and bytes that a fixed buffer or an integer parse would mishandle.
TEST(InputScript, ReadsLongLinesAndOddBytesWithoutOverrun) {
  std::vector<E> events;
  std::string error;
  // A very long comment, a last line without a newline, and a NUL inside a line.
  EXPECT_TRUE(ParseInputScript("#" + std::string(1 << 20, 'x') + "\n7 close", &events, &error)) << error;
  EXPECT_EQ(events.size(), 1u);
  EXPECT_FALSE(ParseInputScript(std::string("7 clo\0se\n", 9), &events, &error));
  EXPECT_EQ(error.rfind("line 1:", 0), 0u) << error;
  // A hundred thousand nines overflow any integer type; the parse must reject the coordinate with
  // the usual message rather than wrap it.
  EXPECT_FALSE(ParseInputScript("7 move " + std::string(100000, '9') + " 1\n", &events, &error));
  EXPECT_EQ(error, "line 1: expected client coordinates X Y (-32768..32767)");
}

// Mouse lines reach the main window's queue as a pointer's messages, each at its own time.
class InputScriptDelivery : public shell_test::ShellTest {};

// The script is loaded before the window exists, and each poll posts the events whose time has
// come to the main window.
TEST_F(InputScriptDelivery, MouseLinesBecomeTheMainWindowsMessagesAtTheirTimes) {
  EngineUnits() = shell_test::FakeTable(true);
  orvane_test::ScratchDir dir("input_script_");
  dir.Write("in.txt", "10 move 5 6\n20 press left 7 8\n20 press right 7 8\n30 release left 9 10\n");
  // The third setenv argument overwrites any existing value; the variable is unset straight after
  // loading so later tests do not load this script.
  setenv("ORVANE_INPUT_SCRIPT", dir.Path("in.txt").c_str(), 1);
  const bool loaded = LoadInputScriptFromEnvironment();
  unsetenv("ORVANE_INPUT_SCRIPT");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(MainWindow().Create());
  HWND hwnd = MainWindow().GetHandle();
  MSG m;
  // Drains the messages posted while the window was created, so that taken() sees only the
  // script's messages.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  auto taken = [&] {
    std::vector<std::string> out;
    // The message range from WM_MOUSEMOVE to WM_MBUTTONUP keeps only mouse messages and leaves any
    // others queued.
    while (PeekMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MBUTTONUP, PM_REMOVE)) {
      EXPECT_EQ(m.hwnd, hwnd);
      // The casts to int16_t sign-extend the packed coordinates, so negative client positions
      // would print with their sign.
      out.push_back(std::to_string(m.message) + " " + std::to_string(m.wParam) + " " +
                    std::to_string(static_cast<int16_t>(LOWORD(m.lParam))) + "," +
                    std::to_string(static_cast<int16_t>(HIWORD(m.lParam))));
    }
    return out;
  };
  orvane::clock::UseVirtualClock(1000);
  // The script's time starts at this poll, at virtual 1000; after 9 ms the event at 10 is still
  // not due, and one more millisecond makes it due.
  PollInputScript();  // the first poll starts the script's time
  orvane::clock::AdvanceVirtualClock(9);
  PollInputScript();
  EXPECT_TRUE(taken().empty());
  orvane::clock::AdvanceVirtualClock(1);
  PollInputScript();
  EXPECT_EQ(taken(), std::vector<std::string>{std::to_string(WM_MOUSEMOVE) + " 0 5,6"});
  // At 35 ms the events at 20, 20 and 30 are all due and arrive together in file order; wParam
  // follows the held buttons: left gives 1, adding right gives 1|2 = 3, releasing left leaves 2.
  orvane::clock::AdvanceVirtualClock(25);
  PollInputScript();
  EXPECT_EQ(taken(), (std::vector<std::string>{std::to_string(WM_LBUTTONDOWN) + " 1 7,8",
                                               std::to_string(WM_RBUTTONDOWN) + " 3 7,8",
                                               std::to_string(WM_LBUTTONUP) + " 2 9,10"}));
}

// With trace-files every open gets one log line: disk files by cp932 name and host path, archive
// members by name; without the line nothing is traced.
TEST(InputScriptTrace, EveryOpenGivesOneLineWithNamePlaceAndResult) {
  // Each file gives one case: a plain disk file, a cp932 name that needs converting, and a mounted
  // archive.
  orvane_test::ScratchDir dir("input_trace_");
  dir.Write("in.txt", "x");
  dir.Write("\xE8\xA1\xA8.txt", "y");  // the UTF-8 host name of a cp932 name with a 0x5C trail byte
  dir.Write("data.dat", tss_api_test::Archive({{"member.txt", "z"}}));
  dir.Write("trace.txt", "trace-files\n");
  const std::string program_directory = GetProgramDirectory();
  // Relative names resolve against the program's directory, so it points at the scratch folder
  // here and is restored at the end.
  SetProgramDirectory((dir.Dir() + "/").c_str());
  setenv("ORVANE_INPUT_SCRIPT", dir.Path("trace.txt").c_str(), 1);
  ASSERT_TRUE(LoadInputScriptFromEnvironment());
  unsetenv("ORVANE_INPUT_SCRIPT");
  orvane_test::LogCapture log;
  // Disk opens name the cp932 path as opened (resolved against the program's directory).
  const std::string d = dir.Dir() + "/";
  // One case per open: the name passed, whether the archive must be mounted first, whether the
  // open succeeds and the exact log line.
  struct Case {
    const char* name;
    bool mounted;
    bool opens;
    std::string line;
  } const cases[] = {
      {"in.txt", false, true, "[trace-files] \"" + d + "in.txt\" \"" + d + "in.txt\" opened\n"},
      {"missing.txt", false, false,
       "[trace-files] \"" + d + "missing.txt\" \"" + d + "missing.txt\" not found\n"},
      {"表.txt", false, true, "[trace-files] \"" + d + "表.txt\" \"" + d + "\xE8\xA1\xA8.txt\" opened\n"},
      {"member.txt", true, true, "[trace-files] \"member.txt\" archive opened\n"},
      {"sub\\none.txt", true, false, "[trace-files] \"sub/none.txt\" archive not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The archive is mounted once, before the first case that needs it, and stays mounted for the
    // cases after it.
    if (c.mounted && !MountedDataFile()) {
      MountedDataFile().Alloc(1);
      ASSERT_TRUE(MountedDataFile()->MountFile(DString(dir.Path("data.dat").c_str())));
      log.Text();
    }
    // Only the log text added by this one open is compared, so each open must add exactly one
    // line.
    const std::string before = log.Text();
    DFile file;
    EXPECT_EQ(ApiOpenPath(c.name, file), c.opens);
    EXPECT_EQ(log.Text().substr(before.size()), c.line);
  }
  MountedDataFile().Release();

  // Without the line: no trace.
  unsetenv("ORVANE_INPUT_SCRIPT");
  // With the variable unset, loading still succeeds and turns tracing off again.
  ASSERT_TRUE(LoadInputScriptFromEnvironment());
  const std::string before = log.Text();
  DFile file;
  EXPECT_TRUE(ApiOpenPath("in.txt", file));
  // The same open that was traced before now leaves the log untouched.
  EXPECT_EQ(log.Text(), before);
  SetProgramDirectory(program_directory.c_str());
}

}  // namespace
