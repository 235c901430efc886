// The timer table with its stack of free ids, the dispatch pass, WaitFor and the stopwatch.
#include "game/timer.h"

#include "game/engine_api.h"
#include "game/error_report.h"
#include "platform/mm/mmsystem.h"

namespace {

struct DTimerEvent {
  TimerCallback callback;  // null: the slot is free
  uint32_t argument;       // handed to the callback
  uint32_t due;            // timeGetTime value at which the event fires
};

DTimerEvent g_events[kTimerEventCount];
// Entries from index g_used upward hold the free ids; the next id handed out is g_free[g_used].
uint32_t g_free_ids[kTimerEventCount];
int32_t g_used = 0;
bool g_changed = false;  // an event was added or the table reset since the last pass
uint32_t g_stopwatch_base = 0;
void (*g_redraw)() = nullptr;
int32_t g_redraw_count = 0;

// Redraw pacing: at most one redraw per frame of g_frame_ms (0: one after every pass that fired).
uint32_t g_frame_ms = 0;
bool g_redraw_pending = false;  // events fired since the last redraw
bool g_redrawn = false;         // g_last_redraw holds the time of a redraw
uint32_t g_last_redraw = 0;
// While a pass runs its callbacks: the time at which the frame of the pass's redraw ends, and
// whether a 0-ms event was put off to it.
bool g_dispatching = false;
uint32_t g_pass_frame_end = 0;
bool g_deferred = false;

constexpr uint32_t kKeyLeftControl = 0x1D;
constexpr uint32_t kKeyRightControl = 0x9D;

void FreeSlot(uint32_t id) {
  g_events[id].callback = nullptr;
  --g_used;
  g_free_ids[g_used] = id;
}

// The engine is closing: the play ends.
void LeaveWhenClosing() {
  if (g_engine.ovIsExit()) ThrowGameExit();
}

void PumpEngine() {
  DispatchTimerEvents();
  g_engine.ovClearEvent();
  LookAtEngine();
}

}  // namespace

void LookAtEngine() {
  g_engine.ovWaitEvent(0);
  LeaveWhenClosing();
}

void InitTimerEvents() {
  for (int i = 0; i < kTimerEventCount; ++i) {
    g_events[i] = DTimerEvent{nullptr, 0, 0};
    g_free_ids[i] = static_cast<uint32_t>(i);
  }
  g_used = 0;
  g_changed = true;
}

void ResetTimerGlobals() {
  InitTimerEvents();
  g_stopwatch_base = 0;
  g_redraw_count = 0;
  g_frame_ms = 0;
  g_redraw_pending = false;
  g_redrawn = false;
  g_last_redraw = 0;
}

void SetTimerFrameRate(int32_t fps) {
  g_frame_ms = fps > 0 ? static_cast<uint32_t>((1000 + fps - 1) / fps) : 0;
}

int32_t AddTimerEvent(TimerCallback callback, uint32_t argument, uint32_t delay) {
  if (g_used >= kTimerEventCount || !callback) FatalError("タイマーイベントをこれ以上登録できません。");
  uint32_t id = g_free_ids[g_used];
  ++g_used;
  if (g_dispatching && delay == 0 && g_frame_ms > 0) {
    // A 0-ms event registered by a callback (an animation with 0-ms cells) fires with the next
    // frame; due at once, it would fire again in every pass and keep the wait from ever sleeping.
    g_events[id] = DTimerEvent{callback, argument, g_pass_frame_end};
    g_deferred = true;
  } else {
    g_events[id] = DTimerEvent{callback, argument, timeGetTime() + delay};
    g_changed = true;
  }
  return static_cast<int32_t>(id);
}

void RemoveTimerEvent(int32_t id) {
  if (id < 0) return;
  if (id >= kTimerEventCount) FatalError("タイマーイベントIDが不正(%d)", id);
  // A free slot's id is already on the free stack; pushing it again would hand it out twice.
  if (!g_events[id].callback) return;
  FreeSlot(static_cast<uint32_t>(id));
}

uint32_t DispatchTimerEvents() {
  const uint32_t now = timeGetTime();
  const bool frame_over = g_frame_ms == 0 || !g_redrawn ||
                          static_cast<int32_t>(now - g_last_redraw) >= static_cast<int32_t>(g_frame_ms);
  g_pass_frame_end = (frame_over ? now : g_last_redraw) + g_frame_ms;
  g_deferred = false;
  uint32_t next = kLongestWaitSlice;
  {
    // A callback that ends the play leaves the pass through an exception.
    struct Dispatching {
      Dispatching() { g_dispatching = true; }
      ~Dispatching() { g_dispatching = false; }
    } dispatching;
    for (uint32_t id = 0; id < kTimerEventCount; ++id) {
      DTimerEvent& event = g_events[id];
      if (!event.callback) continue;
      const int32_t wait = static_cast<int32_t>(event.due - now);
      if (wait > 0) {
        if (static_cast<uint32_t>(wait) < next) next = static_cast<uint32_t>(wait);
        continue;
      }
      TimerCallback callback = event.callback;
      uint32_t argument = event.argument;
      FreeSlot(id);
      g_redraw_pending = true;
      callback(argument);
    }
  }
  if (g_redraw_pending && frame_over) {
    g_redraw_pending = false;
    g_redrawn = true;
    g_last_redraw = now;
    ++g_redraw_count;
    if (g_redraw) g_redraw();
  }
  // The wait wakes at the frame's end for a redraw put off to it or an event put off with it.
  if (g_redraw_pending || g_deferred) {
    const uint32_t frame_left = g_pass_frame_end - now;
    if (frame_left < next) next = frame_left;
  }
  if (g_changed) {
    g_changed = false;
    return 0;
  }
  return next;
}

void SetTimerRedraw(void (*redraw)()) {
  g_redraw = redraw;
}

int32_t TimerRedrawCount() {
  return g_redraw_count;
}

bool WaitFor(uint32_t time, WaitPredicate predicate, uint32_t argument) {
  const uint32_t start = timeGetTime();
  g_engine.ovClearEvent();
  if (predicate) {
    g_engine.ovClearKey();
    g_engine.ovClearMouse();
    g_engine.ovWaitKeyEvent(1);
    g_engine.ovWaitMouseEvent(1);
  }
  bool zero = true;
  for (;;) {
    uint32_t slice;
    bool time_up = false;
    if (time == kWaitForever) {
      slice = DispatchTimerEvents();
    } else {
      const uint32_t elapsed = timeGetTime() - start;
      const uint32_t remaining = elapsed > time ? 0 : time - elapsed;
      const uint32_t next = DispatchTimerEvents();
      slice = remaining < next ? remaining : next;
      time_up = remaining == 0;
    }
    g_engine.ovWaitEvent(zero ? 0 : static_cast<int32_t>(slice));
    zero = !zero;
    LeaveWhenClosing();
    if (predicate && predicate(argument)) return true;
    if (time_up) return false;
  }
}

bool IsSkipKeyHeld(uint32_t) {
  return g_engine.ovGetKeyState(kKeyLeftControl) || g_engine.ovGetKeyState(kKeyRightControl);
}

bool WaitOrSkip(uint32_t time) {
  return WaitFor(time, &IsSkipKeyHeld, 0);
}

uint32_t ResetStopwatch() {
  PumpEngine();
  g_stopwatch_base = timeGetTime();
  return g_stopwatch_base;
}

uint32_t GetStopwatchTime() {
  PumpEngine();
  return timeGetTime() - g_stopwatch_base;
}
