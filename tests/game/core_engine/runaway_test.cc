// Scenarios that would run away, played by the real engine program headless on the real clock:
// a jump cycle that never waits still ends at the window's close request.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/core_engine/engine_folder.h"

namespace {

// Begin is clicked once the title waits (logo 3.5 s, title fade 0.5 s); the chapter starts at once.
const std::string kBeginThenClose =
    "5000 move 400 430\n"
    "5050 press left 400 430\n"
    "5100 release left 400 430\n"
    "7000 close\n";
constexpr double kCloseAt = 7.0;

TEST(Runaway, JumpCycleEndsAtTheCloseRequest) {
  const struct {
    const char* name;
    const char* start;
    const char* other;  // a second file of the cycle, or null
  } cases[] = {
      {"one file", ":loop\n@goto target=loop\n", nullptr},
      {"one file, rendering", ":loop\n@sprRender\n@goto target=loop\n", nullptr},
      {"two files", ":loop\n@goto target=other:there\n", ":there\n@goto target=start:loop\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane_test::EngineFolder folder("orvane_runaway_");
    folder.Install();
    folder.Write("scn/maid/start.scn", c.start);
    if (c.other) folder.Write("scn/maid/other.scn", c.other);
    const orvane_test::EngineRun run = folder.Run(kBeginThenClose);
    // A close is the user's way out: a normal end.
    EXPECT_EQ(run.status, 0) << folder.Read("err.txt");
    EXPECT_GT(run.seconds, kCloseAt - 0.5);
    EXPECT_LT(run.seconds, kCloseAt + 10);
    // The engine's own question at the close is the only box: the game showed none.
    const std::string err = folder.Read("err.txt");
    EXPECT_EQ(err.rfind("[Orvane] ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

}  // namespace
