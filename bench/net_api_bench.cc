// A million numbers taken by an assembled script's RecvNetNumber loop, run as the task loop runs a
// task's turn, beside the same count through CNet::RecvData in a plain loop, over loopback. Both
// run in turn inside every iteration; "cpu_x" and "wall_x" are the ratios of their process CPU
// (the socket layer's poller included) and elapsed times (script / plain loop; both poll without
// waiting). Goal: cpu_x at most 1.5. Then the machine's own share of the loop, without the net.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/frame/api_frame.h"
#include "base/dapplication.h"
#include "base/dpump.h"
#include "bench/same_run.h"
#include "bench/script_run.h"
#include "shell/cmainwindow.h"
#include "shell/cnetmanager.h"
#include "tools/meiasm/meiasm.h"
#include "vm/dispatch.h"
#include "vm/script_context.h"
#include "vm/script_image.h"

namespace {

constexpr int32_t kNumbers = 1000000;
constexpr uint32_t kRecvNetNumber = 151;

int32_t g_port = 0;
DRef<CNet> g_listener;

bool Setup() {
  static bool ready = [] {
    static DApplication app;
    app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr);
    DSetApplication(&app);
    if (!MainWindow().Create() || !NetManager().Init()) return false;
    InstallApiBuiltins();
    for (g_port = 47000; g_port < 65000; ++g_port) {
      NetManager().Bind(&g_listener, g_port, 5);
      if (g_listener) return true;
    }
    return false;
  }();
  return ready;
}

std::string Payload() {
  std::string s(static_cast<size_t>(kNumbers) * 4, '\0');
  for (int32_t i = 0; i < kNumbers; ++i) {
    const uint32_t v = static_cast<uint32_t>(i);
    for (int k = 0; k < 4; ++k) s[static_cast<size_t>(i) * 4 + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// A thread that connects, sends the payload (a blocking send, which waits without holding up
// the engine's own socket calls) and closes.
std::thread Sender(const std::string& payload) {
  return std::thread([&payload] {
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
    ws::sockaddr_in a{};
    a.sin_family = ws::AF_INET;
    a.sin_port = ws::htons(static_cast<uint16_t>(g_port));
    a.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    if (ws::connect(s, reinterpret_cast<ws::sockaddr*>(&a), sizeof(a)) != 0) std::abort();
    ws::send(s, payload.data(), static_cast<int>(payload.size()), 0);  // a short count shows as lost numbers
    ws::closesocket(s);
  });
}

DRef<CNet> AcceptOne() {
  while (!g_listener->IsAcceptWaiting()) DPumpMessages();
  DRef<CNet> n;
  NetManager().Accept(*g_listener, &n, false);
  n->SetWaitMode(0);
  return n;
}

// count = 0; repeat count += RecvNetNumber(value) until not (count < n).
DRef<ScriptImageInfo> RecvLoop() {
  using meiasm::G;
  meiasm::Builder b;
  b.Globals(5);
  b.Method("main");
  b.Export(0);
  b.OpSetInt(G(2), 0);
  b.OpSetInt(G(3), kNumbers);
  b.Bind("loop");
  b.CallBuiltin(kRecvNetNumber, {G(1)});
  b.OpAdd(G(2), G(2), G(0));
  b.OpLt(G(4), G(2), G(3));
  b.OpJumpIfNonZero(G(4), meiasm::Label{"loop"});
  b.OpHalt();
  return orvane_bench::LoadImage(b);
}

using orvane_bench::Split;

// One round: the script's loop, then the plain loop; gives what went wrong, or null.
const char* Round(ScriptContext* ctx, const std::string& payload, Split& script, Split& plain) {
  script.Time([&] {
    std::thread t = Sender(payload);
    DRef<CNet> n = AcceptOne();
    CurrentObjects().net = DRef<void>::Convert(n);
    orvane_bench::RunTurnFromStart(ctx);
    t.join();
    CurrentObjects().net.Release();
    n->Close();
  });
  if (ctx->SlotOrNull(2)->ToInt() != kNumbers) return "numbers lost";
  int32_t count = 0;
  plain.Time([&] {
    std::thread t = Sender(payload);
    DRef<CNet> n = AcceptOne();
    uint8_t b[4];
    while (count < kNumbers) {
      if (n->RecvData(b, 4)) ++count;
    }
    t.join();
    benchmark::DoNotOptimize(b);
    n->Close();
  });
  return count == kNumbers ? nullptr : "plain numbers lost";
}

// One untimed round first: the first transfer of a process makes the kernel take fresh pages for
// its socket buffers (in a virtual machine each one a fault to the host), which the side that
// runs first would pay.
void BM_ScriptRecvNetNumber(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no net");
  static const std::string payload = Payload();
  DRef<ScriptImageInfo> info = RecvLoop();
  if (!info) return state.SkipWithError("image");
  ScriptContext* ctx = ScriptContext::Create(info, 1024, &CallBuiltin, nullptr);
  Split script, plain;
  Split warm_script, warm_plain;
  const char* why = Round(ctx, payload, warm_script, warm_plain);
  for (auto _ : state) {
    if (!why) why = Round(ctx, payload, script, plain);
  }
  if (why) state.SkipWithError(why);
  ScriptContext::Destroy(ctx);
  state.SetItemsProcessed(state.iterations() * kNumbers);
  orvane_bench::Ratios(state, script, plain, "script", "plain");
}
BENCHMARK(BM_ScriptRecvNetNumber)->Unit(benchmark::kMillisecond)->Iterations(3);

// The machine's own share of that loop: the same image with RecvNetNumber replaced by a built-in
// that only sets its argument and result (no net), run by the task loop. Per turn: four
// instructions and a built-in call.
bool CountingRecv(ScriptContext* ctx) {
  static uint32_t next = 0;
  ctx->GetArg(1)->SetInt(static_cast<int32_t>(next++));
  ctx->result()->SetBool(true);
  return false;
}
void BM_ScriptLoopWithoutNet(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no net");
  DRef<ScriptImageInfo> info = RecvLoop();
  if (!info) return state.SkipWithError("image");
  ScriptContext* ctx = ScriptContext::Create(info, 1024, &CallBuiltin, nullptr);
  SetVmBuiltin(kRecvNetNumber, &CountingRecv);
  for (auto _ : state) orvane_bench::RunTurnFromStart(ctx);
  InstallApiBuiltins();
  if (ctx->SlotOrNull(2)->ToInt() != kNumbers) state.SkipWithError("the loop did not run");
  ScriptContext::Destroy(ctx);
  state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_ScriptLoopWithoutNet)->Unit(benchmark::kMillisecond);

}  // namespace
