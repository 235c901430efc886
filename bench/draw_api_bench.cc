// A script frame moving 200 images through the built-ins (SetImage, SetImagePos for each, then
// RenderSpriteScreen), beside the same frame by direct Draw-unit calls in the same run: the
// built-in layer's overhead (goal: under 10 %).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "api/draw/draw_api.h"
#include "api/ov_api.h"
#include "base/dapplication.h"
#include "base/dwindow.h"
#include "imaging/dimg_tables.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"

namespace {

// A single shared World starts a headless 640 by 480 screen and a script context holding 200 16 by
// 16 images in slots 8 onward. Both benchmarks move the same images along the same paths every
// frame. One goes through the built-in call hook for each image; the other calls the Draw unit's
// sprite objects directly, so the gap between them is the built-in layer.
constexpr int kImages = 200;

struct World {
  DApplication app;
  DWindow window;
  ScriptContext* ctx = nullptr;
  std::vector<DRef<ImageHandle>> handles;
  bool ok = false;

  // Each failing step returns with ok still false, and both benchmarks then skip. The backend
  // variable is set only when it is not already present.
  World() {
    setenv("ORVANE_BACKEND", "headless", 0);
    DimgInitMathTables();
    InstallApiBuiltins();
    if (!app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr)) return;
    DSetApplication(&app);
    if (!window.Create("", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 0, 640, 480)) return;
    window.SetClientSize(640, 480);
    if (!DrawScreen().Init(window)) return;
    DrawScreen().GetSpriteList().SetLevelCount(2);
    DRef<ScriptImageInfo> image;
    image.Alloc(1);
    image->code = {0};
    // Slots 1 and 2 carry SetImagePos's x and y; slot 8 + i holds image i.
    image->globals = kImages + 8;
    image->SetData("", 0);
    ctx = ScriptContext::Create(image, 64, &CallBuiltin, &ReportVmErrorCode);
    ctx->Start(0);
    ApiHandle* bg = ovCreateImage(640, 480, 0, 0);
    ovFillImage(bg, 4, 8, 12);
    // handles[0] is the background and handles[i + 1] is sprite i, which the direct benchmark
    // relies on.
    handles.push_back(ApiHandleAs<ImageHandle>(bg, kScriptImage, "bench"));
    ovDestroyImage(bg);
    for (int i = 0; i < kImages; ++i) {
      ApiHandle* h = ovCreateImage(16, 16, 1, 0);
      ovFillImage(h, uint8_t(i % 32), uint8_t((i * 7) % 32), 31);
      SetObjectValue(ctx->SlotOrNull(uint32_t(8 + i)), kScriptImage,
                     DRef<void>::Convert(ApiHandleAs<ImageHandle>(h, kScriptImage, "bench")));
      handles.push_back(ApiHandleAs<ImageHandle>(h, kScriptImage, "bench"));
      ovDestroyImage(h);
    }
    ok = true;
  }
  // Pushes the slot references last first, then a 0, and calls the hook with built-in number n. It
  // then drops everything above the starting height, so repeated calls do not grow the stack.
  void Call(uint32_t n, std::initializer_list<uint32_t> slots) {
    const uint32_t top = ctx->stack_top();
    for (auto it = std::rbegin(slots); it != std::rend(slots); ++it) ctx->PushSlotRef(*it);
    ctx->Push(0);
    ctx->hook()(ctx, n);
    ctx->Drop(ctx->stack_top() - top);
  }
};

World& TheWorld() {
  // Created once and never destroyed, so both benchmarks share one screen and context.
  static World* w = new World;
  return *w;
}

// Positions wrap below 620 and 460, keeping a 16-pixel image inside 640 by 480; for frame 1, image
// 20: (740 + 3) % 620 = 123.
int32_t X(int frame, int i) {
  return (i * 37 + frame * 3) % 620;
}
int32_t Y(int frame, int i) {
  return (i * 23 + frame * 2) % 460;
}

void BM_DrawFrame_Builtins(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no screen");
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kImages; ++i) {
      w.ctx->SlotOrNull(1)->SetInt(X(frame, i));
      w.ctx->SlotOrNull(2)->SetInt(Y(frame, i));
      w.Call(77, {uint32_t(8 + i)});  // SetImage
      w.Call(25, {1, 2});             // SetImagePos
    }
    w.Call(46, {});  // RenderSpriteScreen
    ++frame;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawFrame_Builtins)->Unit(benchmark::kMicrosecond);

void BM_DrawFrame_DirectDrawUnit(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("no screen");
  SpriteList& list = DrawScreen().GetSpriteList();
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kImages; ++i) {
      DrawImage* image = DrawOf(w.handles[size_t(i + 1)]);
      image->SetPos(X(frame, i), Y(frame, i));
      image->SetUpdate();
    }
    // Update, render and present the list, then clear its dirty marks before the next frame.
    list.Update();
    list.Render();
    DrawScreen().Present();
    list.ClearDirty();
    ++frame;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawFrame_DirectDrawUnit)->Unit(benchmark::kMicrosecond);

}  // namespace
