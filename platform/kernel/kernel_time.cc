// The millisecond clock, the timer resolution, Sleep, and the virtual clock of tests.
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"
#include "platform/kernel/kernel_object.h"
#include "platform/mm/mmsystem.h"

namespace orvane::clock {
namespace {

constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

std::atomic<bool> g_virtual{false};
std::atomic<DWORD> g_virtual_now{0};
std::atomic<DWORD> g_clock_thread{0};  // thread id that drives the virtual clock
std::atomic<bool> g_fail_caps{false};
std::mutex g_periods_lock;
int g_periods[64] = {};  // held begins per period 1..63; longer periods share the last slot
int g_held = 0;

int Slot(UINT period) {
  return period < 64 ? static_cast<int>(period) : 63;
}

// A stretch of looks at the engine that took no time (a wait of 0 ms, a peek that found no
// message) on the clock thread since its clock last moved by a wait: how many, in parts of a look
// (a whole look is kInstructionsPerIdleLook parts; a look of the script machine's pump as many as
// the instructions it stands for), and where its looks have brought the clock so far: the whole
// ms of the grid (g_idle_at) and the rest below a ms (g_idle_rest, in kPartUnitsPerMs).
std::atomic<std::uint64_t> g_idle_parts{0};
DWORD g_idle_at = 0;
std::uint64_t g_idle_rest = 0;

// The grid's unit below a ms: a part's share of a step (16.16 ms), exact.
constexpr std::uint64_t kPartUnitsPerMs = std::uint64_t{65536} * kInstructionsPerIdleLook;

// The parts that the next message look on this thread which finds nothing stands for (0: a whole
// look), set by a WorkLook scope.
thread_local std::uint32_t t_work_parts = 0;

void ResetIdleLooks() {
  g_idle_parts = 0;
}

// Whether a net that can still bring news is open (bit 0), and the number of the run of live nets
// (the bits above): set by the sockets' layer from any thread, read by the clock thread. While a
// net is live, the clock thread's virtual clock runs with real time. Each new run of live nets
// (none before) has a number of its own, so the clock thread starts its pacing anew. One word, so
// that a reader never sees the flag of one run with the number of another, whoever sets it.
std::atomic<std::uint32_t> g_live_nets{0};
// Whether the clock thread paced by real time yet, the run of live nets it paces by, and since
// when (on either clock).
bool g_pacing = false;
std::uint32_t g_paced_run = 0;
DWORD g_paced_from_virtual = 0;
std::int64_t g_paced_from_real_ms = 0;

}  // namespace

void UseVirtualClock(DWORD start) {
  g_virtual_now = start;
  ResetIdleLooks();
  g_pacing = false;  // a live net from here starts a pacing of its own
  g_clock_thread = GetCurrentThreadId();
  g_virtual = true;
}

void UseRealClock() {
  g_virtual = false;
  SetVirtualSchedule(nullptr, nullptr);
  PaceVirtualPresents(false);
}

bool IsVirtualClock() {
  return g_virtual;
}

void AdvanceVirtualClock(DWORD ms) {
  g_virtual_now.fetch_add(ms);
  if (ms > 0) ResetIdleLooks();
}

void FailTimerCaps(bool on) {
  g_fail_caps = on;
}

int HeldTimerPeriods() {
  std::lock_guard l(g_periods_lock);
  return g_held;
}

bool VirtualWaitHere() {
  return g_virtual && g_clock_thread == GetCurrentThreadId();
}

namespace {

// The schedule and the present pacing belong to the clock thread: only it reads them.
bool (*g_next_due)(DWORD*) = nullptr;
bool (*g_deliver_due)() = nullptr;
std::atomic<bool> g_pace_presents{false};
bool g_presented = false;
bool g_waited = false;                 // the clock moved or a frame wait ran since the last present
std::uint32_t g_present_fraction = 0;  // 16.16 carry of the paced frames

// 1000/60 ms in 16.16 fixed point, as the frame timer's default interval.
constexpr std::uint32_t kPresentFrame = 1092267;

}  // namespace

void SetVirtualSchedule(bool (*next_due)(DWORD*), bool (*deliver_due)()) {
  g_next_due = next_due;
  g_deliver_due = deliver_due;
}

void PaceVirtualPresents(bool on) {
  g_pace_presents = on;
  g_presented = false;
}

bool NextScheduledEvent(DWORD* in_ms) {
  return VirtualWaitHere() && g_next_due && g_deliver_due && g_next_due(in_ms);
}

namespace {

// Moves the clock by ms through the scheduled events on the way, delivering each where it is due;
// with wake_on_input it stops right after an event that was user input (true). A move that is a
// wait ends a run of idle looks and marks the frame of the present pacing as waited.
bool Advance(DWORD ms, bool wake_on_input, bool is_wait) {
  DWORD left = ms;
  DWORD in = 0;
  if (ms > 0 && is_wait) ResetIdleLooks();
  // Each scheduled event within the time: the clock moves to it and it is delivered there.
  while (NextScheduledEvent(&in) && in <= left) {
    g_virtual_now.fetch_add(in);
    left -= in;
    if (in > 0 && is_wait) g_waited = true;
    const bool input = g_deliver_due();
    if (input && wake_on_input) return true;
    DWORD again = 0;
    // A source that keeps reporting an event due now without delivering it must not hold the
    // wait for ever.
    if (in == 0 && !input && NextScheduledEvent(&again) && again == 0) break;
  }
  g_virtual_now.fetch_add(left);
  if (ms > 0 && is_wait) g_waited = true;
  return false;
}

// The step of the n-th whole idle look of a stretch (a pump of the script machine is a share of a
// look, see IdleLook), in 16.16 ms: 1/kIdleLooksPerMs ms for the first kIdleLooksAtFirstStep
// looks, then twice as much after each further kIdleLooksPerDoubling, up to a frame of 60 per
// second. A program's finite work between two waits (a menu set up after a click, a full-window
// page typed with a 0-ms wait per character, hundreds of 0-ms waits or yields: up to 1024 looks;
// up to 6.5 million instructions of a script's own computation) so costs at most 64 ms, as it
// would on a fast machine, while a stretch that never waits (a scenario cycle, tasks that only
// yield) moves by whole frames from its 1057th look on.
std::uint32_t IdleStep(std::uint32_t n) {
  constexpr std::uint32_t kFirst = 65536 / kIdleLooksPerMs;
  if (n <= kIdleLooksAtFirstStep) return kFirst;
  const std::uint32_t doublings = (n - kIdleLooksAtFirstStep - 1) / kIdleLooksPerDoubling + 1;
  if (doublings >= 16) return kPresentFrame;
  const std::uint64_t step = std::uint64_t{kFirst} << doublings;
  return step < kPresentFrame ? static_cast<std::uint32_t>(step) : kPresentFrame;
}

// A look that took no time, standing for `parts` of a look (kInstructionsPerIdleLook: a whole
// one). The looks of a stretch move the clock on a grid of their own: each part of the n-th look
// adds 1/kInstructionsPerIdleLook of that look's step (IdleStep(n)), so the clock is where the
// stretch began plus the steps of the parts so far, and 64 looks of 100 parts each land where one
// whole look would. The scheduled events on the way are delivered at their times and leave the
// grid as it is, so where the program's later looks fall never depends on the script's captures
// or on input the program has not looked at yet. A look whose move stops at scripted input is no
// idle look: the program has input to read, so the look and its step are taken back, and dense
// input never makes the stretch long. While the clock runs with real time, a look moves it to the
// real time that passed instead.
bool IdleLook(bool wake_on_input, std::uint32_t parts) {
  if (PacedByRealTime()) return CatchUpWithRealTime(wake_on_input);
  std::uint64_t done = g_idle_parts.load();
  if (done == 0) {
    g_idle_at = g_virtual_now;
    g_idle_rest = 0;
  }
  // A stretch that never ends stays at whole frames: its count goes back to a look whose step is
  // a frame before the look's number would pass 32 bits.
  constexpr std::uint64_t kFrameLook = kIdleLooksAtFirstStep + 16 * kIdleLooksPerDoubling;
  if (done / kInstructionsPerIdleLook >= UINT32_MAX - 1)
    done = (kFrameLook - 1) * kInstructionsPerIdleLook + done % kInstructionsPerIdleLook;
  const std::uint64_t done_before = done;
  const DWORD at_before = g_idle_at;
  const std::uint64_t rest_before = g_idle_rest;
  // The parts in the look under way at its step, the rest in the next look at that one's.
  for (std::uint32_t left = parts; left > 0;) {
    const std::uint32_t in_look =
        kInstructionsPerIdleLook - static_cast<std::uint32_t>(done % kInstructionsPerIdleLook);
    const std::uint32_t part = left < in_look ? left : in_look;
    g_idle_rest +=
        std::uint64_t{part} * IdleStep(static_cast<std::uint32_t>(done / kInstructionsPerIdleLook) + 1);
    done += part;
    left -= part;
  }
  g_idle_parts = done;
  // Whole ms go into the grid's start, so nothing grows in a stretch that never ends.
  g_idle_at += static_cast<DWORD>(g_idle_rest / kPartUnitsPerMs);
  g_idle_rest %= kPartUnitsPerMs;
  const DWORD behind = g_idle_at - g_virtual_now;
  // Not a wait: presents between such looks still take their frames. An input event on the way
  // stops the move there; the next look that finds none catches up with the grid. (The first look
  // of a stretch never moves the clock, so a taken-back look never empties the stretch.)
  if (behind == 0 || behind >= 0x80000000u || !Advance(behind, wake_on_input, false)) return false;
  g_idle_parts = done_before;
  g_idle_at = at_before;
  g_idle_rest = rest_before;
  return true;
}

}  // namespace

void SetLiveNets(bool on) {
  std::uint32_t now = g_live_nets.load();
  // Nets that become live start a new run; a change that is none leaves the word as it is.
  while ((now & 1u) != (on ? 1u : 0u) &&
         !g_live_nets.compare_exchange_weak(now, on ? (now + 2u) | 1u : now & ~1u)) {
  }
}

bool PacedByRealTime() {
  return VirtualWaitHere() && (g_live_nets.load() & 1u) != 0;
}

namespace {

// Starts the clock thread's pacing by real time for the current run of live nets: the virtual
// and the real time it starts from.
void StartRealTimePacing() {
  g_pacing = true;
  g_paced_run = g_live_nets.load() >> 1;
  g_paced_from_virtual = g_virtual_now;
  g_paced_from_real_ms = MonotonicMs();
}

}  // namespace

// Moves the clock up to the real time that passed since the pacing began, through the scheduled
// events on the way (see Advance). The clock never runs ahead of real time here: a real peer's
// answer that takes 300 ms is met at 300 ms of virtual time.
bool CatchUpWithRealTime(bool wake_on_input) {
  if (!g_pacing || g_paced_run != (g_live_nets.load() >> 1)) StartRealTimePacing();
  ResetIdleLooks();  // once the nets have ended, idle looks start a stretch of their own
  const std::int64_t real = MonotonicMs() - g_paced_from_real_ms;
  const std::int64_t moved = static_cast<DWORD>(g_virtual_now - g_paced_from_virtual);
  const std::int64_t behind = real > moved ? real - moved : 0;
  return Advance(static_cast<DWORD>(behind < 0x7FFFFFFF ? behind : 0x7FFFFFFF), wake_on_input, true);
}

bool AdvanceForWait(DWORD ms, bool wake_on_input) {
  if (ms == INFINITE) return false;
  // With real time (a live net) the waits wait for real themselves (WaitAny): what is left is to
  // bring the clock up to the time that passed.
  if (PacedByRealTime()) return CatchUpWithRealTime(wake_on_input);
  if (Advance(ms, wake_on_input, true)) return true;
  return ms == 0 && IdleLook(wake_on_input, kInstructionsPerIdleLook);
}

bool NoteIdleLook() {
  if (!VirtualWaitHere()) return false;
  // The first such look of a work scope takes its weight; later ones are whole looks.
  const std::uint32_t work = t_work_parts;
  t_work_parts = 0;
  if (!IdleLook(true, work != 0 ? work : kInstructionsPerIdleLook)) return false;
  t_work_parts = work;  // taken back: the next look that finds nothing still stands for the work
  return true;
}

std::uint32_t BeginWorkLook(std::uint32_t instructions) {
  const std::uint32_t enclosing = t_work_parts;
  t_work_parts = instructions == 0                         ? 1
                 : instructions < kInstructionsPerIdleLook ? instructions
                                                           : kInstructionsPerIdleLook;
  return enclosing;
}

void EndWorkLook(std::uint32_t enclosing) {
  t_work_parts = enclosing;
}

void NoteFrameWait() {
  g_waited = true;
}

void VirtualPresent() {
  if (!g_pace_presents || !VirtualWaitHere()) return;
  if (PacedByRealTime()) {
    g_presented = false;  // presents take the real time they take; a new run of frames starts after
    return;
  }
  if (g_presented && !g_waited) {
    // Nothing waited since the last present: this one takes a frame.
    const std::uint64_t sum = std::uint64_t{g_present_fraction} + kPresentFrame;
    g_present_fraction = static_cast<std::uint32_t>(sum & 0xFFFF);
    AdvanceForWait(static_cast<DWORD>(sum >> 16));
  } else {
    g_present_fraction = 0;  // paced by waits: a new run of frames starts here
  }
  g_presented = true;
  g_waited = false;
}

}  // namespace orvane::clock

namespace clk = orvane::clock;

DWORD timeGetTime() {
  if (clk::IsVirtualClock()) return clk::g_virtual_now;
  return static_cast<DWORD>(static_cast<std::uint64_t>(orvane::MonotonicMs()));
}

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (!caps || size != sizeof(TIMECAPS) || clk::g_fail_caps) return TIMERR_NOCANDO;
  caps->wPeriodMin = clk::kPeriodMin;
  caps->wPeriodMax = clk::kPeriodMax;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  if (period < clk::kPeriodMin || period > clk::kPeriodMax || clk::g_fail_caps) return TIMERR_NOCANDO;
  std::lock_guard l(clk::g_periods_lock);
  ++clk::g_periods[clk::Slot(period)];
  ++clk::g_held;
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  if (period < clk::kPeriodMin || period > clk::kPeriodMax) return TIMERR_NOCANDO;
  std::lock_guard l(clk::g_periods_lock);
  int& slot = clk::g_periods[clk::Slot(period)];
  if (slot == 0) return TIMERR_NOCANDO;
  --slot;
  --clk::g_held;
  return TIMERR_NOERROR;
}

void Sleep(DWORD milliseconds) {
  if (clk::PacedByRealTime()) {
    // A real wait on nothing, cut at each scheduled event to deliver it at its time.
    orvane::kernel::WaitAny(nullptr, 0, milliseconds, nullptr);
    return;
  }
  if (milliseconds != INFINITE && clk::VirtualWaitHere()) {
    clk::AdvanceForWait(milliseconds);
    return;
  }
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) orvane::SleepForNs(INT64_C(1000000000) * 3600);
  }
  orvane::SleepForNs(static_cast<std::int64_t>(milliseconds) * 1000000);
}
