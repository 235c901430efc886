// The engine program on the headless host with an input script: scripts whose tasks only yield,
// so that no turn reaches its 100th instruction and nothing waits, or that wait for their frame
// and yield, or that wait to receive from a net, still get the scripted close, on the virtual clock
// and on the real one. Without a close handler the close question comes (answered Yes on the
// headless host); with one, the handler sets the flag that main yields on. On the virtual clock a
// script that only yields reaches a late close well ahead of the real clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine_program.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/paced_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/script_text.h"
#include "tools/meiasm/meiasm.h"

namespace {

// What the headless host prints for the close question; stderr is UTF-8 (a u8 literal stays UTF-8).
const char* const kQuestion = reinterpret_cast<const char*>(u8"[Orvane] 終了しますか？");

struct Script {
  const char* name;
  std::string text;
  bool asks;  // no close handler: the close question is asked
};

// The scripts; the last connects to `port` on this machine, where a peer listens but never sends.
std::vector<Script> Scripts(uint16_t port) {
  return {
      {"one task", R"(
.method main
.export 0
loop:   .builtin 162            ; Yield
        OpJump loop
)",
       true},
      {"two tasks yielding to each other", R"(
.globals 3
.method main
.export 0
        OpSetString g1, ""
        OpSetString g2, "second"
        .builtin 84, g1, g2     ; CreateTaskName "", "second"
loop:   .builtin 162
        OpJump loop
.method second
again:  .builtin 162
        OpJump again
)",
       true},
      {"yields until the close handler sets a flag", R"(
.globals 5
.method main
.export 0
)" + std::string(orvane_test::kOnCloseHandler) + R"(        OpSetInt g4, 0
loop:   .builtin 162
        OpJumpIfZero g4, loop
        OpReturn
.method onclose
        OpSetInt g4, 1
        OpReturn
)",
       false},
      // Each turn waits for its frame (the frame timer pumps while it waits) and yields before its
      // 100th instruction: the scripted close must arrive through the frame wait's pumps.
      {"waits a frame and yields", R"(
.method main
.export 0
loop:   .builtin 18             ; WaitTime
        .builtin 162            ; Yield
        OpJump loop
)",
       true},
      // Each turn waits in the net's receive (the net's waits pump while they wait) for a line that
      // never comes: the scripted close must arrive through the net wait's pumps.
      {"waits to receive from a net and yields", R"(
.globals 4
.method main
.export 0
        OpSetString g1, "127.0.0.1"
        OpSetInt g2, )" + std::to_string(port) + R"(
        OpSetInt g3, 1
        .builtin 146, g1, g2, g3 ; ConnectNet, waiting for the connection
        .builtin 148, g0        ; SetNet
        .builtin 157, g3        ; SetNetModeWait 1
loop:   .builtin 153, g1        ; RecvNetString
        .builtin 162            ; Yield
        OpJump loop
)",
       true},
  };
}

// Plays y.mei in the folder with the input script (bounded: a script that never gets the close
// would run for ever).
orvane_test::FolderRun Play(const orvane_test::ScratchDir& dir, const std::string& input) {
  return orvane_test::PlayHeadless(dir, "y.mei", input);
}

TEST(YieldCloseRun, AScriptWhoseTasksOnlyYieldEndsByTheScriptedClose) {
  orvane_test::ScratchDir dir("orvane_yield_close_");
  orvane_test::CopyEngineProgram(dir.Dir());
  const struct {
    const char* name;
    const char* input;
  } clocks[] = {{"virtual clock", "virtual-clock\n200 close\n"}, {"real clock", "200 close\n"}};
  // A peer that listens on a free loopback port and never sends: the kernel takes the connection.
  const orvane_test::LoopbackListener peer(8);
  ASSERT_NE(peer.port(), 0);
  for (const Script& s : Scripts(peer.port())) {
    const auto image = meiasm::Assemble(s.text);
    dir.Write("y.mei", std::string(image.begin(), image.end()));
    for (const auto& clock : clocks) {
      SCOPED_TRACE(std::string(s.name) + ", " + clock.name);
      const orvane_test::FolderRun run = Play(dir, clock.input);
      const std::string err = dir.Read("err.txt");
      ASSERT_NE(run.status, -1);
      EXPECT_EQ(run.status, 0) << (run.status == 124 ? "still running after 30 s; " : "") << err;
      EXPECT_EQ(err.find(kQuestion) != std::string::npos, s.asks) << err;
    }
  }
}

// Every pass over tasks that only yield looks at the engine once, and looks that take no time move
// the virtual clock, a frame each once about a thousand came in a row: a close 9 s in comes within a
// quarter of the wall time that the real clock takes to it, for the same script in the same run.
TEST(YieldCloseRun, OnTheVirtualClockALateCloseComesWellAheadOfTheRealOne) {
  orvane_test::ScratchDir dir("orvane_yield_pace_");
  orvane_test::CopyEngineProgram(dir.Dir());
  // Two tasks that yield to each other.
  const auto image = meiasm::Assemble(Scripts(0)[1].text);
  dir.Write("y.mei", std::string(image.begin(), image.end()));
  const orvane_test::FolderRun real = Play(dir, "9000 close\n");
  EXPECT_EQ(real.status, 0) << dir.Read("err.txt");
  const orvane_test::FolderRun virtual_clock =
      orvane_test::PlayUntil([&] { return Play(dir, "virtual-clock\n9000 close\n"); },
                             [&](const orvane_test::FolderRun& r) { return r.seconds * 4 < real.seconds; });
  EXPECT_EQ(virtual_clock.status, 0) << dir.Read("err.txt");
  EXPECT_GT(real.seconds, 8.5);
  EXPECT_LT(virtual_clock.seconds * 4, real.seconds) << "the real clock's run took " << real.seconds << " s";
}

// The virtual clock is the same in every run of a script that opens no net: two runs of tasks that
// only yield, with a close handler that says how many passes main made, get the close after the
// same number of passes.
TEST(YieldCloseRun, TwoVirtualRunsMeetTheCloseAtTheSamePass) {
  orvane_test::ScratchDir dir("orvane_yield_same_");
  orvane_test::CopyEngineProgram(dir.Dir());
  const auto image = meiasm::Assemble(R"(
.globals 6
.method main
.export 0
)" + std::string(orvane_test::kOnCloseHandler) +
                                      R"(        OpSetString g1, ""
        OpSetString g2, "second"
        .builtin 84, g1, g2     ; CreateTaskName "", "second"
        OpSetInt g5, 0
loop:   OpAddConstInt g5, 1
        .builtin 162            ; Yield
        OpJump loop
.method second
again:  .builtin 162
        OpJump again
.method onclose
        .builtin 112, g5        ; ConvStr
        OpMove g1, g0
        OpSetString g2, "passes"
        OpSetInt g3, 0
        .builtin 58, g1, g2, g3 ; Message
        .builtin 64             ; Exit: every task ends
        OpReturn
)");
  dir.Write("y.mei", std::string(image.begin(), image.end()));
  std::string said[2];
  for (std::string& s : said) {
    const orvane_test::FolderRun run = Play(dir, "virtual-clock\n2500 move 1 1\n9000 close\n");
    EXPECT_EQ(run.status, 0) << dir.Read("err.txt");
    s = dir.Read("err.txt");
  }
  EXPECT_EQ(said[0].rfind("[passes] ", 0), 0u) << said[0];
  EXPECT_EQ(said[0], said[1]);
}

}  // namespace
