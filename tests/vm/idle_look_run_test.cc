// The engine program headless on the input script's virtual clock: a script's finite work that
// never waits (hundreds of 0-ms event waits or yields in a row, each a look or two at the engine
// that takes no time) costs no more than 100 ms of virtual time, as on a fast machine's real clock,
// also under cursor moves every few ms, which the looks find and take on their way.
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
#include "tests/support/scratch_dir.h"
#include "tools/meiasm/meiasm.h"

namespace {

constexpr int kStartMs = 1000;  // the calls start here, or later
constexpr int kBoundMs = 100;   // what the calls may cost at most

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
        .builtin 237, g6, g7
        OpSetString g2, "cursor"
        OpSetInt g3, 0
        .builtin 112, g8         ; ConvStr
        OpMove g1, g0
        .builtin 58, g1, g2, g3  ; Message
        .builtin 112, g6
        OpMove g1, g0
        .builtin 58, g1, g2, g3
        .builtin 64              ; Exit
        OpReturn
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

}  // namespace
