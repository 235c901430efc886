// The message pump that the task loop runs after every 100 script instructions, on an empty
// queue: one pump alone, and what it adds to a script's counting loop run by the task loop, beside
// the same loop without a pump in the same iteration ("cpu_x", process CPU). The host is the one
// the environment chooses (ORVANE_BACKEND): headless by default; under a display with
// ORVANE_BACKEND=sdl the SDL host, whose polls read the display connection.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/dapplication.h"
#include "base/dpump.h"
#include "bench/same_run.h"
#include "shell/cmainwindow.h"
#include "tools/meiasm/meiasm.h"
#include "vm/dispatch.h"
#include "vm/script_context.h"
#include "vm/script_image.h"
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

// count = 0; repeat count += 1 until not (count < kTurns): three instructions a turn.
DRef<ScriptImageInfo> CountingLoop() {
  using meiasm::G;
  meiasm::Builder b;
  b.Globals(3);
  b.Method("main");
  b.Export(0);
  b.OpSetInt(G(0), 0);
  b.OpSetInt(G(1), kTurns);
  b.Bind("loop");
  b.OpAddConstInt(G(0), 1);
  b.OpLt(G(2), G(0), G(1));
  b.OpJumpIfNonZero(G(2), meiasm::Label{"loop"});
  b.OpHalt();
  DRef<ScriptImageInfo> info;
  info.Alloc(1);
  if (LoadScriptImageInfo(b.Build(), info.Get())) info.Release();
  return info;
}

void RunOnce(ScriptContext* ctx) {
  ctx->Stop();
  ctx->Start(0);
  uint32_t run_flags = 0;
  RunTaskTurn(ctx, run_flags);
}

void BM_ScriptLoopWithPump(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no window");
  DRef<ScriptImageInfo> info = CountingLoop();
  if (!info) return state.SkipWithError("image");
  ScriptContext* ctx = ScriptContext::Create(info, 1024, &CallBuiltin, nullptr);
  const VmServices saved = GetVmServices();
  VmServices pumped = saved;
  pumped.pump_messages = [] { DPumpMessages(); };
  orvane_bench::Split with, without;
  for (auto _ : state) {
    SetVmServices(pumped);
    with.Time([&] { RunOnce(ctx); });
    SetVmServices(saved);
    without.Time([&] { RunOnce(ctx); });
  }
  if (ctx->SlotOrNull(0)->ToInt() != kTurns) state.SkipWithError("the loop did not run");
  ScriptContext::Destroy(ctx);
  orvane_bench::Ratios(state, with, without, "with_pump", "without");
}
BENCHMARK(BM_ScriptLoopWithPump)->Unit(benchmark::kMillisecond);

}  // namespace
