// Scenarios that would run away, played by the real engine program headless: a jump cycle that
// never waits still ends at the window's close request, on the real clock and on the input
// script's virtual one (there also at the script's end without a close line, and no later than the
// real clock's run), and a cell grid finer than its picture is refused by its word before any cell
// is made.
#include <gtest/gtest.h>

#include <string>

#include "tests/game/core_engine/engine_folder.h"
#include "tests/support/paced_run.h"

namespace {

// Begin is clicked once the title waits (logo 3.5 s, title fade 0.5 s); the chapter starts at once.
const std::string kBeginThenClose =
    "5000 move 400 430\n"
    "5050 press left 400 430\n"
    "5100 release left 400 430\n"
    "9000 close\n";
constexpr double kCloseAt = 9.0;

// How many times the real clock's run a virtual run of the same cycle may take, at most. The
// first thousand looks of a stretch are a program's finite work and move the clock little, so the
// cycle's first 64 ms of virtual time cost a thousand looks of wall time. The sanitizers make every
// look at the engine (256 scenario lines) several times dearer, while the real clock's run still
// takes the close's time: there a virtual run is held to twice it.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kVirtualAtMost = 2;
#else
constexpr double kVirtualAtMost = 1;
#endif

TEST(Runaway, JumpCycleEndsAtTheCloseRequest) {
  const struct {
    const char* name;
    const char* start;
    const char* other;  // a second file of the cycle, or null
  } cycles[] = {
      {"one file", ":loop\n@goto target=loop\n", nullptr},
      {"one file, rendering", ":loop\n@sprRender\n@goto target=loop\n", nullptr},
      {"two files", ":loop\n@goto target=other:there\n", ":there\n@goto target=start:loop\n"},
  };
  // On the virtual clock the cycle's looks at the engine move the time on, so the close comes; a
  // script without a close line ends with the window's close request after its last line. The
  // real clock comes first: its run takes the close's time, and the virtual runs of the same cycle
  // are measured against it.
  const struct {
    const char* name;
    std::string input;
    bool real_clock;
  } clocks[] = {
      {"real clock", kBeginThenClose, true},
      {"virtual clock", "virtual-clock\n" + kBeginThenClose, false},
      {"virtual clock, no close line",
       "virtual-clock\n" + kBeginThenClose.substr(0, kBeginThenClose.rfind("9000 close")) + "9000 move 1 1\n",
       false},
  };
  for (const auto& c : cycles) {
    double real_seconds = 0;
    for (const auto& clock : clocks) {
      SCOPED_TRACE(std::string(clock.name) + ", " + c.name);
      struct Played {
        orvane_test::EngineRun run;
        std::string err;
      };
      // Each run in a fresh folder: a run leaves its settings behind.
      const auto play = [&] {
        orvane_test::EngineFolder folder("orvane_runaway_");
        folder.Install();
        folder.Write("scn/maid/start.scn", c.start);
        if (c.other) folder.Write("scn/maid/other.scn", c.other);
        Played p{folder.Run(clock.input), ""};
        p.err = folder.Read("err.txt");
        return p;
      };
      const Played played = clock.real_clock ? play() : orvane_test::PlayUntil(play, [&](const Played& p) {
        return p.run.seconds < real_seconds * kVirtualAtMost;
      });
      const orvane_test::EngineRun& run = played.run;
      const std::string& err = played.err;
      // A close is the user's way out: a normal end.
      EXPECT_EQ(run.status, 0) << err;
      if (clock.real_clock) {
        // The run ends soon after the close's time.
        EXPECT_GT(run.seconds, kCloseAt - 0.5);
        EXPECT_LT(run.seconds, kCloseAt + 10);
        real_seconds = run.seconds;
      } else {
        // A cycle that never waits shows it: after its first thousand looks or so each look takes
        // a frame, so the close comes no later than the real clock's (under the sanitizers, within
        // twice it), on the same machine under the same load.
        EXPECT_LT(run.seconds, real_seconds * kVirtualAtMost)
            << "the real clock's run took " << real_seconds << " s";
      }
      // The engine's own question at the close is the only box: the game showed none.
      EXPECT_EQ(err.rfind("[Orvane] ", 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
  }
}

TEST(Runaway, GridFinerThanThePictureIsRefusedByItsWord) {
  orvane_test::EngineFolder folder("orvane_grid_");
  folder.Install();
  // A 40 x 20 picture shown in 4000000000 columns: a cell of 0 pixels would be the whole picture
  // on this engine, and 2^31 cells about 16 GiB.
  folder.Write("scn/maid/grid.bmp", orvane_test::Solid(40, 20, 0x808080));
  folder.Write("scn/maid/grid.spr", "@sprite file=grid anim=\"4000000000 loop\"\n");
  folder.Write("scn/maid/start.scn", "@backSet file=grid\n");
  // Without the sanitizers' reserved address space the run is capped, so a grid built anyway
  // fails for memory rather than taking the machine's.
#if defined(__SANITIZE_ADDRESS__)
  const long cap_kib = 0;
#else
  const long cap_kib = 3L * 1024 * 1024;
#endif
  const orvane_test::EngineRun run = folder.Run(kBeginThenClose, cap_kib);
  // The word error's box (printed in UTF-8) ends the game with the status of a fatal game error.
  const std::string err = folder.Read("err.txt");
  EXPECT_EQ(run.status, 4) << err;
  EXPECT_NE(err.find(reinterpret_cast<const char*>(u8"\n\n4000000000が認識できません。")), std::string::npos)
      << err;
  EXPECT_LT(run.peak_rss_kib, 200 * 1024) << "the engine grew to " << run.peak_rss_kib << " KiB";
  EXPECT_LT(run.seconds, kCloseAt + 10);
}

}  // namespace
