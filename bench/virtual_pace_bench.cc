// How far ahead of real time the input script's virtual clock runs on a scenario cycle that never
// waits, beside the real clock on the same cycle in the same iteration. The engine program plays
// the game headless (core.opi, the title's pictures drawn as the game tests draw them), Begin is
// clicked at 5.1 s and the window is asked to close at 9 s; a run's wall time from its start to
// its exit gives its clock's milliseconds per wall millisecond (virtual_ms_per_wall_ms,
// real_ms_per_wall_ms), and the virtual run's wall time over the real run's is
// virtual_over_real_wall. The iteration time is the virtual run's wall time. Goal: on a quiet core
// the virtual run of a waitless cycle takes at most half the real clock's wall time
// (virtual_over_real_wall <= 0.5).
#include <benchmark/benchmark.h>

#include <string>

#include "tests/game/core_engine/engine_folder.h"

namespace {

constexpr double kCloseAtMs = 9000;
const std::string kBeginThenClose =
    "5000 move 400 430\n"
    "5050 press left 400 430\n"
    "5100 release left 400 430\n"
    "9000 close\n";

// The chapter's cycles: it jumps between two files, or sets a full-screen background (its
// picture looked up and loaded) at every pass.
enum Cycle { kTwoFiles, kPictureEachPass };

void BM_VirtualPace(benchmark::State& state, Cycle cycle) {
  orvane_test::EngineFolder folder("orvane_pace_");
  folder.Install();
  if (cycle == kTwoFiles) {
    folder.Write("scn/maid/start.scn", ":loop\n@goto target=other:there\n");
    folder.Write("scn/maid/other.scn", ":there\n@goto target=start:loop\n");
  } else {
    folder.Picture("scn/maid/room", orvane_test::Solid(800, 600, 0x808080));
    folder.Write("scn/maid/start.scn", ":loop\n@backSet file=room\n@goto target=loop\n");
  }
  double real_ms = 0, virtual_ms = 0;
  for (auto _ : state) {
    const orvane_test::EngineRun real = folder.Run(kBeginThenClose);
    const orvane_test::EngineRun virt = folder.Run("virtual-clock\n" + kBeginThenClose);
    if (real.status != 0 || virt.status != 0) {
      state.SkipWithError("a run did not end by the close");
      break;
    }
    real_ms += real.seconds * 1e3;
    virtual_ms += virt.seconds * 1e3;
    state.SetIterationTime(virt.seconds);
  }
  const double n = static_cast<double>(state.iterations());
  if (n == 0 || real_ms <= 0 || virtual_ms <= 0) return;
  state.counters["virtual_ms_per_wall_ms"] = kCloseAtMs * n / virtual_ms;
  state.counters["real_ms_per_wall_ms"] = kCloseAtMs * n / real_ms;
  state.counters["virtual_over_real_wall"] = virtual_ms / real_ms;
}
// Each iteration takes the real clock's 9 s and more: two of each cycle keep the program near 45 s.
BENCHMARK_CAPTURE(BM_VirtualPace, two_files, kTwoFiles)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VirtualPace, picture_each_pass, kPictureEachPass)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
