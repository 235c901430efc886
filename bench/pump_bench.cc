// The message pump that the task loop runs after every 100 script instructions, on an empty
// queue: one pump alone, and what it adds to a script's counting loop run by the task loop, beside
// the same loop without a pump in the same iteration ("cpu_x", process CPU). The host is the one
// the environment chooses (ORVANE_BACKEND): headless by default; under a display with
// ORVANE_BACKEND=sdl the SDL host, whose polls read the display connection.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/dapplication.h"
#include "base/dpump.h"
#include "bench/same_run.h"
#include "bench/script_run.h"
#include "shell/cmainwindow.h"
#include "vm/vm_services.h"

namespace {

constexpr int32_t kTurns = 1000000;

bool Setup() {
  static bool ready = [] {
    static DApplication app;
    app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr);
    DSetApplication(&app);
    return MainWindow().Create();
  }();
  return ready;
}

void BM_PumpEmptyQueue(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no window");
  for (auto _ : state) DPumpMessages();
}
BENCHMARK(BM_PumpEmptyQueue);

void BM_ScriptLoopWithPump(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no window");
  DRef<ScriptImageInfo> info = orvane_bench::LoadImage(orvane_bench::CountingLoop(kTurns));
  if (!info) return state.SkipWithError("image");
  ScriptContext* ctx = ScriptContext::Create(info, 1024, &CallBuiltin, nullptr);
  const VmServices saved = GetVmServices();
  VmServices pumped = saved;
  pumped.pump_messages = [] { DPumpMessages(); };
  orvane_bench::Split with, without;
  for (auto _ : state) {
    SetVmServices(pumped);
    with.Time([&] { orvane_bench::RunTurnFromStart(ctx); });
    SetVmServices(saved);
    without.Time([&] { orvane_bench::RunTurnFromStart(ctx); });
  }
  if (ctx->SlotOrNull(0)->ToInt() != kTurns) state.SkipWithError("the loop did not run");
  ScriptContext::Destroy(ctx);
  orvane_bench::Ratios(state, with, without, "with_pump", "without");
}
BENCHMARK(BM_ScriptLoopWithPump)->Unit(benchmark::kMillisecond);

}  // namespace
