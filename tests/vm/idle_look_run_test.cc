// The engine program headless on the input script's virtual clock: a script's finite work that
// never waits (hundreds of 0-ms event waits or yields in a row, each a look or two at the engine
// that takes no time, or millions of instructions of its own computation, in a turn, across turns
// between yields, or in the close handler's synchronous call) costs no more than 100 ms of virtual
// time, as on a fast machine's real clock, also under cursor moves every few ms, which the looks
// find and take on their way. A script that never waits still reaches a late close, well ahead of
// the real clock and after the same passes in every run.
//
// The script learns the time from the cursor: each scripted move goes to x = its own time in ms.
// It waits 1000 ms (the wait ends at 1000 at the earliest, where a move is scripted), reads x, makes
// its calls, reads x again and says both in a box (headless: "[cursor] <x>" on stderr).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/engine_program.h"
#include "tests/support/paced_run.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/script_text.h"
#include "tools/meiasm/meiasm.h"

namespace {

constexpr int kStartMs = 1000;  // the calls start here, or later
constexpr int kBoundMs = 100;   // what the calls may cost at most

// Statements that say two globals' values, `first` then `second`, in two boxes captioned `caption`
// (headless: "[caption] <value>" on stderr), then end every task.
std::string SayBothAndExit(const char* caption, const char* first, const char* second) {
  return std::string(R"(        OpSetString g2, ")") + caption + R"("
        OpSetInt g3, 0
        .builtin 112, )" +
         first + R"(         ; ConvStr
        OpMove g1, g0
        .builtin 58, g1, g2, g3  ; Message
        .builtin 112, )" +
         second + R"(
        OpMove g1, g0
        .builtin 58, g1, g2, g3
        .builtin 64              ; Exit: every task ends
)";
}

// The statements that end each script: the cursor's x read again into g6, then the x read before
// (g8) and this one said, and every task ended.
const std::string kSayCursorAndExit = R"(        .builtin 237, g6, g7     ; GetMousePos
)" + SayBothAndExit("cursor", "g8", "g6");

// The script: the 1000-ms wait, then `count` times the statement `call`, with the cursor's x read
// before and after and said in two boxes.
std::string ScriptText(const std::string& call, int count) {
  return R"(
.globals 10
.method main
.export 0
        OpSetInt g4, )" +
         std::to_string(kStartMs) + R"(
        .builtin 65, g4          ; WaitEvent 1000
        .builtin 237, g6, g7     ; GetMousePos
        OpMove g8, g6
        OpSetInt g4, 0
        OpSetInt g5, )" +
         std::to_string(count) + R"(
again:  )" +
         call + R"(
        OpSubConstInt g5, 1
        OpJumpIfNonZero g5, again
)" + kSayCursorAndExit +
         R"(        OpReturn
)";
}

// The times of the scripted moves: with `every` 0, 1000 ms and 1100, 1200, 1400, 1800, ... (so a
// failure shows how far the calls went); else every `every` ms from 1000 to 13 s.
std::vector<int> MoveTimes(int every) {
  std::vector<int> times;
  if (every == 0) {
    times.push_back(kStartMs);
    for (int after = kBoundMs; after < 16000; after *= 2) times.push_back(kStartMs + after);
  } else {
    for (int ms = kStartMs; ms < 13000; ms += every) times.push_back(ms);
  }
  return times;
}

std::string InputScript(const std::vector<int>& moves) {
  std::string text = "virtual-clock\n";
  for (int ms : moves) text += std::to_string(ms) + " move " + std::to_string(ms) + " 0\n";
  return text + "20000 close\n";
}

// The cursor's x values the boxes said, in order.
std::vector<int> SaidTimes(const std::string& err) {
  std::vector<int> times;
  for (size_t at = err.find("[cursor] "); at != std::string::npos; at = err.find("[cursor] ", at + 1))
    times.push_back(std::atoi(err.c_str() + at + 9));
  return times;
}

TEST(IdleLookRun, FiniteWorkWithoutWaitsCostsLittleVirtualTime) {
  orvane_test::ScratchDir dir("orvane_idle_look_");
  orvane_test::CopyEngineProgram(dir.Dir());
  const std::string wait0 = ".builtin 65, g4          ; WaitEvent 0";
  const std::string yield = ".builtin 162             ; Yield";
  const struct {
    const char* name;
    std::string call;
    int count;
    int every;  // cursor moves every so many ms (0: none during the calls)
  } cases[] = {
      {"100 WaitEvent(0)", wait0, 100, 0},
      {"400 WaitEvent(0)", wait0, 400, 0},
      {"500 yields", yield, 500, 0},
      {"80 WaitEvent(0), moves every 2 ms", wait0, 80, 2},
      {"80 WaitEvent(0), moves every 10 ms", wait0, 80, 10},
      {"80 WaitEvent(0), moves every 17 ms", wait0, 80, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = meiasm::Assemble(ScriptText(c.call, c.count));
    dir.Write("i.mei", std::string(image.begin(), image.end()));
    const std::vector<int> moves = MoveTimes(c.every);
    const orvane_test::FolderRun run = orvane_test::PlayHeadless(dir, "i.mei", InputScript(moves));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<int> said = SaidTimes(run.err);
    ASSERT_EQ(said.size(), 2u) << run.err;
    std::printf("%s: the cursor at %d before the calls, at %d after\n", c.name, said[0], said[1]);
    // The calls started at 1000 or later, before the second move; they ended before the move after
    // the one the cursor shows.
    EXPECT_EQ(said[0], kStartMs);
    const auto next = std::upper_bound(moves.begin(), moves.end(), said[1]);
    const int cost_below = next == moves.end() ? 20000 : *next - kStartMs;
    EXPECT_LE(cost_below, kBoundMs) << "the calls cost up to " << cost_below << " ms";
  }
}

// Statements that read the cursor's x into g8, run `instructions` instructions of computation
// (passes of three, counting g9 up), read x again into g6 and say both in boxes. They use g1..g9.
std::string ComputeAndSay(int instructions) {
  return R"(
        .builtin 237, g6, g7     ; GetMousePos
        OpMove g8, g6
        OpSetInt g5, )" +
         std::to_string(instructions / 3) + R"(
pass:   OpAddConstInt g9, 1
        OpSubConstInt g5, 1
        OpJumpIfNonZero g5, pass
)" + kSayCursorAndExit;
}

// Computation in one task's turn: after the 1000-ms wait.
std::string TurnScript(int instructions) {
  return R"(
.globals 10
.method main
.export 0
        OpSetInt g4, )" +
         std::to_string(kStartMs) + R"(
        .builtin 65, g4          ; WaitEvent 1000
)" + ComputeAndSay(instructions) +
         R"(        OpReturn
)";
}

// The same computation cut into turns of `per_turn` instructions between yields, beside a task
// that only yields.
std::string TurnsScript(int instructions, int per_turn) {
  return R"(
.globals 11
.method main
.export 0
        OpSetString g1, ""
        OpSetString g2, "second"
        .builtin 84, g1, g2      ; CreateTaskName "", "second"
        OpSetInt g4, )" +
         std::to_string(kStartMs) + R"(
        .builtin 65, g4          ; WaitEvent 1000
        .builtin 237, g6, g7     ; GetMousePos
        OpMove g8, g6
        OpSetInt g10, )" +
         std::to_string(instructions / per_turn) + R"(
turn:   OpSetInt g5, )" +
         std::to_string(per_turn / 3) +
         R"(
pass:   OpAddConstInt g9, 1
        OpSubConstInt g5, 1
        OpJumpIfNonZero g5, pass
        .builtin 162             ; Yield
        OpSubConstInt g10, 1
        OpJumpIfNonZero g10, turn
)" + kSayCursorAndExit +
         R"(        OpReturn
.method second
again:  .builtin 162
        OpJump again
)";
}

// Computation in the close handler, a synchronous call that pumps after every instruction: the
// close comes at 1000 ms, while main waits.
std::string CloseHandlerScript(int instructions) {
  return R"(
.globals 10
.method main
.export 0
)" + std::string(orvane_test::kOnCloseHandler) +
         R"(        OpSetInt g4, 50
wait:   .builtin 65, g4          ; WaitEvent 50
        OpJump wait
.method onclose
)" + ComputeAndSay(instructions) +
         R"(        OpReturn
)";
}

TEST(IdleLookRun, AScriptsOwnComputationCostsWhatItCostsOnAFastMachine) {
  orvane_test::ScratchDir dir("orvane_script_work_");
  orvane_test::CopyEngineProgram(dir.Dir());
  const struct {
    const char* name;
    std::string script;
    bool close;  // the close comes at 1000 ms
  } cases[] = {
      {"120,000 instructions in a turn", TurnScript(120000), false},
      {"1.2 million instructions in a turn", TurnScript(1200000), false},
      {"4.8 million instructions in a turn", TurnScript(4800000), false},
      {"1.2 million instructions in turns of 20,000 beside a task that yields", TurnsScript(1200000, 20000),
       false},
      {"1,200 instructions in the close handler", CloseHandlerScript(1200), true},
      {"12,000 instructions in the close handler", CloseHandlerScript(12000), true},
      {"120,000 instructions in the close handler", CloseHandlerScript(120000), true},
  };
  // A move every 4 ms from 1000 to 1100 ms (the cost to within 4 ms), then at 1200, 1400, 1800, ...
  // to 26.6 s (so a failure shows how far the computation went), and for the close handler the
  // close at 1000, after the move there.
  std::vector<int> moves;
  for (int ms = kStartMs; ms <= kStartMs + kBoundMs; ms += 4) moves.push_back(ms);
  for (int after = 2 * kBoundMs; after < 32000; after *= 2) moves.push_back(kStartMs + after);
  for (const auto& c : cases) {
    std::string input = "virtual-clock\n";
    for (int ms : moves) {
      input += std::to_string(ms) + " move " + std::to_string(ms) + " 0\n";
      if (ms == kStartMs && c.close) input += std::to_string(ms) + " close\n";
    }
    SCOPED_TRACE(c.name);
    const auto image = meiasm::Assemble(c.script);
    dir.Write("i.mei", std::string(image.begin(), image.end()));
    const orvane_test::FolderRun run = orvane_test::PlayHeadless(dir, "i.mei", input);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<int> said = SaidTimes(run.err);
    ASSERT_EQ(said.size(), 2u) << run.err;
    std::printf("%s: the cursor at %d before, at %d after (%.2f s of wall time)\n", c.name, said[0], said[1],
                run.seconds);
    // The computation started at 1000 and ended before the move after the one the cursor shows.
    EXPECT_EQ(said[0], kStartMs);
    const auto next = std::upper_bound(moves.begin(), moves.end(), said[1]);
    const int cost_below = next == moves.end() ? 90000 : *next - kStartMs;
    EXPECT_LE(cost_below, kBoundMs) << "the computation cost up to " << cost_below << " ms";
  }
}

// How many times the real clock's wall time a virtual run to the same close may take, at most. The
// sanitizers make every instruction several times dearer, while the real run still takes the
// close's time.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kVirtualWallAtMost = 0.5;
#else
constexpr double kVirtualWallAtMost = 0.25;
#endif

// Scripts that never wait, with a close handler that says main's passes and the pass at which the
// last key came: they reach a close 3 s in within a quarter of the real clock's wall time to it,
// and two virtual runs say the same.
TEST(IdleLookRun, AScriptThatNeverWaitsMeetsALateCloseSoonAndTheSameWay) {
  orvane_test::ScratchDir dir("orvane_waitless_");
  orvane_test::CopyEngineProgram(dir.Dir());
  const std::string on_close =
      ".method onclose\n" + SayBothAndExit("passes", "g5", "g6") + "        OpReturn\n";
  const std::string start = R"(
.globals 7
.method main
.export 0
)" + std::string(orvane_test::kOnCloseHandler) +
                            R"(        OpSetInt g5, 0
        OpSetInt g6, 0
)";
  const struct {
    const char* name;
    std::string text;
  } scripts[] = {
      {"a jump to itself", start + R"(
self:   OpJump self
)" + on_close},
      {"a key-peek loop", start + R"(
peek:   OpAddConstInt g5, 1
        .builtin 83              ; ClearKey: the keyboard is polled, its events readable
        .builtin 85, g1, g2      ; GetKeyEvent
        OpJumpIfZero g0, peek
        OpMove g6, g5
        OpJump peek
)" + on_close},
      {"tasks that only yield", start + R"(
        OpSetString g1, ""
        OpSetString g2, "second"
        .builtin 84, g1, g2      ; CreateTaskName "", "second"
loop:   OpAddConstInt g5, 1
        .builtin 162             ; Yield
        OpJump loop
.method second
again:  .builtin 162
        OpJump again
)" + on_close},
  };
  const std::string input = "500 key-down 30\n520 key-up 30\n1700 key-down 31\n1720 key-up 31\n3000 close\n";
  for (const auto& s : scripts) {
    SCOPED_TRACE(s.name);
    const auto image = meiasm::Assemble(s.text);
    dir.Write("w.mei", std::string(image.begin(), image.end()));
    const orvane_test::FolderRun real = orvane_test::PlayHeadless(dir, "w.mei", input);
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_GT(real.seconds, 2.9);
    std::string said[2];
    for (std::string& said_here : said) {
      const orvane_test::FolderRun run = orvane_test::PlayUntil(
          [&] { return orvane_test::PlayHeadless(dir, "w.mei", "virtual-clock\n" + input); },
          [&](const orvane_test::FolderRun& r) { return r.seconds < real.seconds * kVirtualWallAtMost; });
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_LT(run.seconds, real.seconds * kVirtualWallAtMost)
          << "the real clock's run took " << real.seconds << " s";
      std::printf("%s: %.2f s of wall time (real clock: %.2f s); said: %s", s.name, run.seconds, real.seconds,
                  run.err.c_str());
      said_here = run.err;
    }
    EXPECT_EQ(said[0].rfind("[passes] ", 0), 0u) << said[0];
    EXPECT_EQ(said[0], said[1]);
  }
}

}  // namespace
