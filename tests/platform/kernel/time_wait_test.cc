// Tests of the millisecond clock and its virtual stand-in, the timer resolution calls, Sleep, and
// the waits for several objects and for the message queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/mm/mmsystem.h"
#include "platform/win32.h"

namespace clk = orvane::clock;

namespace {

// After each test the real clock comes back and forced timer-caps failure is switched off, so
// neither leaks into later tests; the VirtualClock and Waits fixtures share this teardown.
class RealClock : public ::testing::Test {
 protected:
  void TearDown() override {
    clk::UseRealClock();
    clk::FailTimerCaps(false);
  }
};

using VirtualClock = RealClock;
using Waits = RealClock;

HANDLE Event(bool manual, bool set) {
  return CreateEventA(nullptr, manual ? TRUE : FALSE, set ? TRUE : FALSE, nullptr);
}

// Whether the event is still signalled (tested without consuming a manual event; an auto-reset
// one is set again).
bool IsSet(HANDLE e) {
  // A zero wait returns at once; for an auto-reset event a success also clears it, which does no
  // harm where each event is checked once before it is closed.
  return WaitForSingleObject(e, 0) == WAIT_OBJECT_0;
}

// Removes and dispatches every pending message of this thread, so posts left from earlier steps
// cannot satisfy the message waits.
void DrainQueue() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

TEST_F(RealClock, TimeGetTimeIsTheMonotonicClockInMilliseconds) {
  DWORD before = static_cast<DWORD>(orvane::MonotonicMs());
  DWORD t = timeGetTime();
  DWORD after = static_cast<DWORD>(orvane::MonotonicMs());
  // The unsigned differences place t between before and after, and they stay correct even if the
  // millisecond count wraps.
  EXPECT_LE(t - before, after - before);
  Sleep(20);
  EXPECT_GE(timeGetTime() - t, 20u);
}

TEST_F(RealClock, DevCapsAndPeriodsCountAndFailWhenAsked) {
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, 1u);
  EXPECT_GE(caps.wPeriodMax, 1000u);
  // A null TIMECAPS or a size smaller than the structure fails.
  EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), TIMERR_NOCANDO);
  EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);

  // Counts are compared with the value at the start, not with zero.
  int held = clk::HeldTimerPeriods();
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO);  // never begun
  ASSERT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(clk::HeldTimerPeriods(), held + 1);
  EXPECT_EQ(timeEndPeriod(2), TIMERR_NOCANDO);  // another period than the one held
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
  // Begin and end pair one to one: a second end after a single begin fails.
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
  EXPECT_EQ(clk::HeldTimerPeriods(), held);

  // With failure forced, both caps and begin fail, and the failed begin adds nothing to the held
  // count.
  clk::FailTimerCaps(true);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOCANDO);
  EXPECT_EQ(clk::HeldTimerPeriods(), held);
}

TEST_F(VirtualClock, SleepsAndTimedOutWaitsAdvanceItAcrossTheWrap) {
  clk::UseVirtualClock(0xFFFFFFFFu - 499);  // 2^32 - 500
  EXPECT_EQ(timeGetTime(), 0xFFFFFE0Cu);
  Sleep(300);
  EXPECT_EQ(timeGetTime(), 0xFFFFFF38u);
  HANDLE e = Event(false, false);
  // Timed-out waits advance the virtual clock by their time: 4294967096 + 150 + 100 = 4294967346,
  // which wraps to 4294967346 − 4294967296 = 50, and the 25 ms message wait then gives 75.
  EXPECT_EQ(WaitForSingleObject(e, 150), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(1, &e, FALSE, 100), WAIT_TIMEOUT);
  EXPECT_EQ(timeGetTime(), 50u);  // wrapped
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 25, QS_ALLEVENTS), WAIT_TIMEOUT);
  EXPECT_EQ(timeGetTime(), 75u);
  // A wait that succeeds takes no time; neither does a wait of 0.
  SetEvent(e);
  // The auto-reset event is already set, so the wait returns at once and consumes it, and the
  // following zero wait times out without moving the clock; only the explicit advance takes it to
  // 80.
  EXPECT_EQ(WaitForMultipleObjects(1, &e, FALSE, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  clk::AdvanceVirtualClock(5);
  EXPECT_EQ(timeGetTime(), 80u);
  CloseHandle(e);
}

TEST_F(VirtualClock, OtherThreadsSeeItButSleepForReal) {
  clk::UseVirtualClock(1000);
  // Real elapsed time is taken in nanoseconds, independent of the virtual clock.
  std::int64_t start = orvane::MonotonicNs();
  DWORD seen = 0;
  std::thread t([&] {
    Sleep(30);
    seen = timeGetTime();
  });
  t.join();
  // The other thread's Sleep(30) took real time yet read the unchanged virtual value, and the main
  // thread's clock also stayed at 1000.
  EXPECT_EQ(seen, 1000u);
  EXPECT_GE(orvane::MonotonicNs() - start, 30 * 1000000);
  EXPECT_EQ(timeGetTime(), 1000u);
}

TEST_F(Waits, WaitAnyGivesTheLowestSignalledIndexAndConsumesOnlyIt) {
  struct Case {
    const char* name;
    bool manual[3];
    bool set[3];
    DWORD result;
    bool left_set[3];  // afterwards
  };
  const Case cases[] = {
      {"none", {false, false, false}, {false, false, false}, WAIT_TIMEOUT, {false, false, false}},
      {"last", {false, false, false}, {false, false, true}, WAIT_OBJECT_0 + 2, {false, false, false}},
      {"two auto", {false, false, false}, {false, true, true}, WAIT_OBJECT_0 + 1, {false, false, true}},
      {"all auto", {false, false, false}, {true, true, true}, WAIT_OBJECT_0, {false, true, true}},
      {"manual first", {true, false, false}, {true, true, false}, WAIT_OBJECT_0, {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE h[3];
    for (int i = 0; i < 3; ++i) h[i] = Event(c.manual[i], c.set[i]);
    // With a zero timeout the wait polls once; only the reported event is reset, so later auto
    // events and any manual one stay set.
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), c.result);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(IsSet(h[i]), c.left_set[i]) << i;
    for (HANDLE e : h) CloseHandle(e);
  }
}

unsigned Quick(void*) {
  return 3;
}

TEST_F(Waits, BadArgumentsFailAndThreadsEndWaits) {
  HANDLE e = Event(false, false);
  // The second handle is forged, so the whole call fails with ERROR_INVALID_HANDLE even though the
  // first is valid.
  HANDLE bad[2] = {e, reinterpret_cast<HANDLE>(0x7777)};
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Counts outside the accepted range fail: 0 and 65 here, and 64 for the message wait, whose
  // queue takes the index after the handles.
  EXPECT_EQ(WaitForMultipleObjects(0, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(65, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(MsgWaitForMultipleObjects(64, bad, FALSE, 0, QS_ALLEVENTS), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, bad, TRUE, 0), WAIT_FAILED);

  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Quick, nullptr, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  HANDLE both[2] = {e, thread};
  // The thread handle becomes signalled once Quick returns, giving index 1 well before the 2000 ms
  // limit.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 2000), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);  // an ended thread stays so
  CloseHandle(thread);
  CloseHandle(e);
}

TEST_F(Waits, RealTimeOutsLastTheirTime) {
  HANDLE e = Event(true, false);
  std::int64_t start = orvane::MonotonicNs();
  // On the real clock the two 30 ms timeouts together last at least 60 ms.
  EXPECT_EQ(WaitForMultipleObjects(1, &e, FALSE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 30, QS_ALLEVENTS), WAIT_TIMEOUT);
  EXPECT_GE(orvane::MonotonicNs() - start, 60 * 1000000);
  CloseHandle(e);
}

TEST_F(Waits, SetEventFromAnotherThreadWakesTheWait) {
  HANDLE h[2] = {Event(false, false), Event(false, false)};
  std::thread t([&] {
    Sleep(30);
    SetEvent(h[1]);
  });
  // The other thread sets h[1] after about 30 ms, and the wait wakes with that index long before
  // its 2000 ms limit.
  EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 2000), WAIT_OBJECT_0 + 1);
  t.join();
  std::thread u([&] {
    Sleep(30);
    SetEvent(h[0]);
  });
  // The message wait wakes the same way for an event, here index 0.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, h, FALSE, 2000, QS_ALLINPUT), WAIT_OBJECT_0);
  u.join();
  for (HANDLE e : h) CloseHandle(e);
}

TEST_F(Waits, APostFromAnotherThreadWakesMessageWaits) {
  DrainQueue();
  const DWORD me = GetCurrentThreadId();
  HANDLE e = Event(false, false);
  std::thread t([&] {
    Sleep(30);
    PostThreadMessageA(me, WM_USER + 5, 0, 0);
  });
  // A posted message is reported as WAIT_OBJECT_0 plus the handle count, here 1 for one event.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 2000, QS_ALLEVENTS), WAIT_OBJECT_0 + 1);
  t.join();
  // The message was not taken, but the thread has not looked yet: a second wait sees it too.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
  // Once the queue was looked at, the same message no longer wakes a wait.
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  // A wake mask without posted messages ignores them.
  PostThreadMessageA(me, WM_USER + 6, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_KEY), WAIT_TIMEOUT);
  DrainQueue();

  std::thread u([&] {
    Sleep(30);
    PostThreadMessageA(me, WM_USER + 7, 0, 0);
  });
  // WaitMessage blocks until the other thread's post arrives.
  EXPECT_TRUE(WaitMessage());
  u.join();
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 7);
  // An event and input together: the event's index comes first.
  SetEvent(e);
  PostThreadMessageA(me, WM_USER + 8, 0, 0);
  // The first wait reports and consumes the auto-reset event; only the second then reports the
  // message at index 1.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLEVENTS), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLEVENTS), WAIT_OBJECT_0 + 1);
  DrainQueue();
  CloseHandle(e);
}

TEST_F(Waits, ADueTimerWakesAMessageWait) {
  DrainQueue();
  // A thread timer with no window fires every 20 ms; the wait below checks that at least 15 ms
  // passed before it woke.
  UINT_PTR id = SetTimer(nullptr, 0, 20, nullptr);
  ASSERT_NE(id, 0u);
  std::int64_t start = orvane::MonotonicNs();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 2000, QS_TIMER), WAIT_OBJECT_0);
  EXPECT_GE(orvane::MonotonicNs() - start, 15 * 1000000);
  // Killing the timer and draining its messages leaves the queue empty for later tests.
  KillTimer(nullptr, id);
  DrainQueue();
}

}  // namespace
