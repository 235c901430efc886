// Script images and runs for the benches: an image assembled with meiasm's builder, a run of a
// context from its start as the task loop runs a task's turn, and the counting loop that several
// benches time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/dref.h"
#include "tools/meiasm/meiasm.h"
#include "vm/dispatch.h"
#include "vm/script_context.h"
#include "vm/script_image.h"

namespace orvane_bench {

// The builder's image, loaded; empty, with the reason on stderr, when it does not load.
inline DRef<ScriptImageInfo> LoadImage(const meiasm::Builder& b) {
  const std::vector<uint8_t> bytes = b.Build();
  DRef<ScriptImageInfo> info;
  info.Alloc(1);
  if (const char* why = LoadScriptImageInfo(bytes, info.Get())) {
    std::fprintf(stderr, "image: %s\n", why);
    info.Release();
  }
  return info;
}

// Starts the context again at address 0 and runs one turn of it, as the task loop does; gives
// RunTaskTurn's answer (the task is to end).
inline bool RunTurnFromStart(ScriptContext* ctx) {
  ctx->Stop();
  ctx->Start(0);
  uint32_t run_flags = 0;
  return RunTaskTurn(ctx, run_flags);
}

// g0 = 0; repeat g0 += 1 until not (g0 < g2), g2 = n: three instructions a turn, the test at the
// bottom as compilers place it. g1 holds the comparison; g0 ends at n.
inline meiasm::Builder CountingLoop(int32_t n) {
  using meiasm::G;
  meiasm::Builder b;
  b.Globals(3);
  b.OpSetInt(G(0), 0);
  b.OpSetInt(G(2), n);
  b.Bind("loop");
  b.OpAddConstInt(G(0), 1);
  b.OpLt(G(1), G(0), G(2));
  b.OpJumpIfNonZero(G(1), meiasm::Label{"loop"});
  b.OpHalt();
  return b;
}

}  // namespace orvane_bench
