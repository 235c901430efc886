// The window and full-screen functions: built-ins, exports and their workers over DisplayOps.
#include "api/system/display_ops.h"

#include "api/builtin_installers.h"
#include "api/frame/api_frame.h"
#include "api/ov_api.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"

namespace {

// The single shared set of display callbacks, created on first use. Until SetDisplayOps installs a
// set, each member is in its default state, so every worker checks its callback before calling it.
DisplayOps& Ops() {
  static DisplayOps ops;
  return ops;
}

}  // namespace

// Replaces the whole callback set at once and returns the set it replaced, so a caller can put the
// old one back later.
DisplayOps SetDisplayOps(const DisplayOps& ops) {
  DisplayOps previous = Ops();
  Ops() = ops;
  return previous;
}
const DisplayOps& GetDisplayOps() {
  return Ops();
}

// Returns false when no set_window_size callback is installed, and otherwise returns that
// callback's answer.
bool DisplaySetWindowSize(int32_t width, int32_t height) {
  return Ops().set_window_size && Ops().set_window_size(width, height);
}
void DisplayGetWindowSize(int32_t* width, int32_t* height) {
  // Both sizes start at 0 and either output pointer may be null. A missing callback, or one that
  // writes nothing, therefore reports 0 by 0.
  int32_t w = 0, h = 0;
  if (Ops().get_window_size) Ops().get_window_size(&w, &h);
  if (width) *width = w;
  if (height) *height = h;
}
bool DisplayIsFullscreen() {
  return Ops().is_fullscreen && Ops().is_fullscreen();
}
bool DisplayCheckFullscreenSize(int32_t width, int32_t height) {
  return Ops().check_fullscreen_size && Ops().check_fullscreen_size(width, height);
}
void DisplaySetFullscreen(bool on) {
  if (Ops().set_fullscreen) Ops().set_fullscreen(on);
}
void DisplaySetFlipscreen(bool on) {
  if (Ops().set_flipscreen) Ops().set_flipscreen(on);
}

// The noexcept exports turn any exception into the failure value 0, or into no effect for the void
// exports, so no exception ever leaves an export.
int32_t ovSetWindowSize(int32_t width, int32_t height) noexcept {
  try {
    return DisplaySetWindowSize(width, height) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
void ovGetWindowSize(int32_t* width, int32_t* height) noexcept {
  try {
    DisplayGetWindowSize(width, height);
  } catch (...) {
  }
}
int32_t ovIsFullscreen() noexcept {
  try {
    return DisplayIsFullscreen() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
int32_t ovCheckFullscreenSize(int32_t width, int32_t height) noexcept {
  try {
    return DisplayCheckFullscreenSize(width, height) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
void ovSetFullscreen(int32_t flag) noexcept {
  try {
    DisplaySetFullscreen(flag != 0);
  } catch (...) {
  }
}
void ovSetFlipscreen(int32_t flag) noexcept {
  try {
    DisplaySetFlipscreen(flag != 0);
  } catch (...) {
  }
}

namespace {

bool BiSetWindowSize(ScriptContext* ctx) {
  const int32_t width = ctx->GetArg(1)->ToInt();
  const int32_t height = ctx->GetArg(2)->ToInt();
  // A failure is reported as a runtime error, and the built-in still returns false.
  if (!DisplaySetWindowSize(width, height))
    ReportRuntimeError("スクリーンサイズを変更できませんでした。", ctx);
  return false;
}
bool BiGetWindowSize(ScriptContext* ctx) {
  // These need no initial value, because DisplayGetWindowSize writes both of them on every path.
  int32_t w, h;
  DisplayGetWindowSize(&w, &h);
  ctx->GetArg(1)->SetInt(w);
  ctx->GetArg(2)->SetInt(h);
  return false;
}
bool BiIsFullscreen(ScriptContext* ctx) {
  ctx->result()->SetBool(DisplayIsFullscreen());
  return false;
}
bool BiCheckFullscreenSize(ScriptContext* ctx) {
  const int32_t width = ctx->GetArg(1)->ToInt();
  const int32_t height = ctx->GetArg(2)->ToInt();
  ctx->result()->SetBool(DisplayCheckFullscreenSize(width, height));
  return false;
}
bool BiSetFullscreen(ScriptContext* ctx) {
  DisplaySetFullscreen(ctx->GetArg(1)->ToInt() != 0);
  return false;
}
bool BiSetFlipscreen(ScriptContext* ctx) {
  DisplaySetFlipscreen(ctx->GetArg(1)->ToInt() != 0);
  return false;
}
bool BiUseGDI(ScriptContext* ctx) {
  ovUseGDI(ctx->GetArg(1)->ToInt());
  return false;
}

}  // namespace

// Registers the seven display built-ins, each wrapped in Guarded. All of them work through the
// installed DisplayOps.
ORVANE_START_CODE void InstallDisplayBuiltins() {
  SetVmBuiltin(169, Guarded<BiSetWindowSize>);
  SetVmBuiltin(283, Guarded<BiGetWindowSize>);
  SetVmBuiltin(168, Guarded<BiIsFullscreen>);
  SetVmBuiltin(230, Guarded<BiCheckFullscreenSize>);
  SetVmBuiltin(170, Guarded<BiSetFullscreen>);
  SetVmBuiltin(171, Guarded<BiSetFlipscreen>);
  SetVmBuiltin(102, Guarded<BiUseGDI>);
}
