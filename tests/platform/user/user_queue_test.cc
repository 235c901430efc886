// Tests of message queues: order of posted messages, WM_QUIT, WM_PAINT and timers, threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/win32.h"

namespace {

// Holds messages at WM_USER and above, WM_PAINT and WM_TIMER in the order the procedure saw them.
// Creation and other system messages are left out so that the counts stay stable.
std::vector<UINT> g_dispatched;
// When false, Proc returns 0 on WM_PAINT without calling DefWindowProcA, so the window's update
// region is left as it was.
bool g_validate_paint = true;

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= WM_USER || message == WM_PAINT || message == WM_TIMER) g_dispatched.push_back(message);
  // Returning before DefWindowProcA skips the default paint handling.
  if (message == WM_PAINT && !g_validate_paint) return 0;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

class UserQueue : public ::testing::Test {
 protected:
  // SetUp dispatches whatever creation queued before clearing the record, and turns paint
  // validation back on after a test that switched it off.
  void SetUp() override {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "UserQueueTest";
    RegisterClassExA(&wc);
    hwnd_ =
        CreateWindowExA(0, "UserQueueTest", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    Drain();
    g_dispatched.clear();
    g_validate_paint = true;
  }
  // Drains after destroying, so messages still queued for the window are dispatched during this
  // test and not during the next one.
  void TearDown() override {
    DestroyWindow(hwnd_);
    Drain();
  }
  // Drain dispatches everything waiting, including generated paints and due timers, until a peek
  // finds nothing.
  static void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  HWND hwnd_;
};

// A quit request posted between two messages is still returned after both of them.
TEST_F(UserQueue, PostedMessagesComeInOrderAndQuitAfterThem) {
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  PostQuitMessage(7);
  PostMessageA(hwnd_, WM_USER + 2, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2);
  // GetMessageA returns FALSE for WM_QUIT, and the code given to PostQuitMessage arrives in
  // wParam.
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 7u);
  // The quit request is taken only once, so the queue is empty afterwards.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UserQueue, FiltersAndNoRemoveLeaveOtherMessages) {
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  PostMessageA(hwnd_, WM_USER + 5, 0, 0);
  MSG m;
  // A filter on WM_USER + 5 alone reaches past the earlier WM_USER + 1, and PM_NOREMOVE leaves
  // both messages queued.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 5, WM_USER + 5, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 5);
  // The range WM_USER + 5 to WM_USER + 9 removes that same message, leaving WM_USER + 1 as the
  // only one.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  // A filter handle that names no window makes GetMessageA return -1 rather than block.
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x7), 0, 0), -1);  // a bad window filter
}

TEST_F(UserQueue, PaintComesOnlyWhenNothingElseWaitsAndNeverSpins) {
  g_validate_paint = false;  // a procedure that forgets to validate
  ShowWindow(hwnd_, SW_SHOW);
  PostMessageA(hwnd_, WM_USER + 1, 0, 0);
  // The posted message is dispatched before the paint, even though the window became invalid
  // first. The paint comes once, although the procedure left the window unvalidated.
  Drain();
  ASSERT_EQ(g_dispatched.size(), 2u);
  EXPECT_EQ(g_dispatched[0], WM_USER + 1);
  EXPECT_EQ(g_dispatched[1], WM_PAINT);
  MSG m;
  // Nothing is generated again, so a loop that does not validate does not spin on WM_PAINT.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(UserQueue, TimerMessagesRepeatUntilKilled) {
  // For a window timer, SetTimer returns the id it was given.
  ASSERT_EQ(SetTimer(hwnd_, 5, 10, nullptr), 5u);
  MSG m;
  for (int i = 0; i < 2; ++i) {
    // GetMessageA blocks until a tick is due. Two ticks show that the timer repeats at its 10 ms
    // period.
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, 5u);
  }
  EXPECT_TRUE(KillTimer(hwnd_, 5));
  // The second kill fails because the timer is already gone.
  EXPECT_FALSE(KillTimer(hwnd_, 5));
}

// A thread timer has no window. SetTimer picks its id, and dispatching its WM_TIMER calls the
// given procedure.
TEST_F(UserQueue, ThreadTimerCallsItsProcedure) {
  // Static so that the lambda, which captures nothing, converts to a TIMERPROC and can still reach
  // the counter.
  static int calls = 0;
  calls = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  DispatchMessageA(&m);
  EXPECT_EQ(calls, 1);
  KillTimer(nullptr, id);
  DispatchMessageA(&m);  // the timer is gone: its procedure is not called again
  MSG forged{nullptr, WM_TIMER, 1, 0x1234, 0, {0, 0}};
  DispatchMessageA(&forged);  // an address that is no timer's procedure is never called
  EXPECT_EQ(calls, 1);
}

// The owner blocks in GetMessageA on an empty queue until the other thread's post wakes it.
TEST_F(UserQueue, PostFromAnotherThreadWakesTheWaitingThread) {
  HWND h = hwnd_;
  std::thread poster([h] { PostMessageA(h, WM_USER + 3, 1, 2); });
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 3);
  EXPECT_EQ(m.hwnd, h);
  // Joined only after the message arrived, so the wait above is not helped by the join.
  poster.join();
}

// A peek of an empty queue takes no lock; whatever is put in the queue after it, from any
// thread and by any way, must be seen by the next peek.
TEST_F(UserQueue, WhatArrivesAfterAnEmptyPeekIsSeenByTheNextPeek) {
  const HWND h = hwnd_;
  const DWORD me = GetCurrentThreadId();
  // Runs the function on a new thread and joins it, so the put is complete before the peeks that
  // follow.
  auto elsewhere = [](const std::function<void()>& f) { std::thread(f).join(); };
  struct Case {
    const char* what;
    std::function<WPARAM()> put;  // gives the wParam the message must carry
    UINT message;
    HWND timer_window;  // of a WM_TIMER case, to kill the timer afterwards
  } cases[] = {
      {"a post to the window from another thread",
       [&] {
         elsewhere([&] { PostMessageA(h, WM_USER + 1, 11, 0); });
         return 11;
       },
       WM_USER + 1, nullptr},
      {"a thread message from another thread",
       [&] {
         elsewhere([&] { PostThreadMessageA(me, WM_USER + 2, 12, 0); });
         return 12;
       },
       WM_USER + 2, nullptr},
      {"the quit request",
       [] {
         PostQuitMessage(13);
         return 13;
       },
       WM_QUIT, nullptr},
      {"the character of a typed key",
       [&] {
         // A WM_KEYDOWN of VK_RETURN, translated, queues a WM_CHAR carrying carriage return.
         MSG key{h, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
         TranslateMessage(&key);
         return 0x0D;
       },
       WM_CHAR, nullptr},
      {"a due timer of the window, set from another thread",
       [&] {
         // The window timer is set from another thread but must reach the window's queue in this
         // thread.
         elsewhere([&] { SetTimer(h, 21, 10, nullptr); });
         // Twice the 10 ms period, so the timer is due at the next peek.
         Sleep(20);
         return 21;
       },
       WM_TIMER, h},
      {"a due timer that was set twice",
       [&] {
         // Setting the same id twice must leave a single timer, since one KillTimer below must
         // succeed and the queue must then be empty.
         SetTimer(h, 22, 10, nullptr);
         SetTimer(h, 22, 10, nullptr);
         Sleep(20);
         return 22;
       },
       WM_TIMER, h},
      {"a due thread timer whose id was another thread's timer",
       [&] {
         UINT_PTR id = 0;
         // Another thread's thread timer provides an id, which this thread then reuses for its own
         // short timer. The 100000 ms period keeps the other timer from firing during the test.
         elsewhere([&] { id = SetTimer(nullptr, 0, 100000, nullptr); });
         SetTimer(nullptr, id, 10, nullptr);
         Sleep(20);
         return id;
       },
       WM_TIMER, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MSG m;
    // Each case starts from an empty peek, which is the peek the put must not be hidden behind.
    ASSERT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    const WPARAM wparam = c.put();
    // Both a non-removing peek and a removing peek must see the same message, so the first peek
    // must not consume it.
    for (UINT remove : {PM_NOREMOVE, PM_REMOVE}) {
      ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, remove));
      EXPECT_EQ(m.message, c.message);
      EXPECT_EQ(m.wParam, wparam);
    }
    // Timers repeat, so each one is killed before the final empty check. timer_window chooses
    // between a window timer and a thread timer.
    if (c.message == WM_TIMER) {
      EXPECT_TRUE(KillTimer(c.timer_window, wparam));
    }
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  }
}

TEST_F(UserQueue, ALoopOfPeeksTakesEveryPostOfAnotherThread) {
  // The owner peeks while another thread posts: each message is taken once, in order, and a peek
  // never finds the queue empty while a post it was told of (done before it looked) waits.
  constexpr WPARAM kPosts = 5000;
  const HWND h = hwnd_;
  // Counts the posts that have returned, published for the owner thread.
  std::atomic<WPARAM> posted{0};
  std::thread poster([&] {
    for (WPARAM i = 0; i < kPosts; ++i) {
      PostMessageA(h, WM_USER + 4, i, 0);
      // The release store after each post pairs with the owner's acquire load, so every post
      // counted in told was complete before the peek that follows the load.
      posted.store(i + 1, std::memory_order_release);
    }
  });
  std::vector<WPARAM> taken;
  bool missed = false;
  while (taken.size() < kPosts && !missed) {
    const WPARAM told = posted.load(std::memory_order_acquire);
    MSG m;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      taken.push_back(m.wParam);
    } else {
      // An empty peek with fewer messages taken than posts already counted means a finished post
      // was not seen, so the loop stops.
      missed = taken.size() < told;
    }
  }
  poster.join();
  EXPECT_FALSE(missed) << "an empty peek after " << taken.size() << " messages, with a post waiting";
  EXPECT_EQ(taken.size(), kPosts);
  // The wParams must run 0, 1, 2 and so on, showing the posts were neither reordered nor repeated.
  for (WPARAM i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i);
}

// SendMessageA runs the procedure at once, without the queue, so the record already holds the
// message on return.
TEST_F(UserQueue, SendCallsTheProcedureDirectlyAndRegisteredIdsAreShared) {
  SendMessageA(hwnd_, WM_USER + 9, 0, 0);
  ASSERT_EQ(g_dispatched.size(), 1u);
  UINT a = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
  // Registered message ids lie in the range that starts at 0xC000.
  EXPECT_GE(a, 0xC000u);
  // Names are compared without case, so both spellings share one id.
  EXPECT_EQ(RegisterWindowMessageA("mswheel_rollmsg"), a);
  EXPECT_NE(RegisterWindowMessageA("Other"), a);
  // An empty name registers nothing and returns 0.
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST_F(UserQueue, InjectedInputArrivesAsPostedMessages) {
  // Inject puts a message in the window's queue as input, where a peek takes it like any posted
  // message.
  ASSERT_TRUE(orvane::host::Inject(hwnd_, WM_KEYDOWN, VK_ESCAPE, 1));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_KEYDOWN);
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_ESCAPE));
  EXPECT_TRUE(TranslateMessage(&m));
}

// A key-down of Return, Backspace, Escape or Tab makes its control character. A key-up, a letter
// or an arrow makes none in these cases.
TEST_F(UserQueue, TranslateMessageTypesTheControlCharacters) {
  struct Case {
    UINT message;
    WPARAM vk;
    WPARAM ch;  // 0: no WM_CHAR
  } cases[] = {
      {WM_KEYDOWN, VK_RETURN, 0x0D}, {WM_KEYDOWN, VK_BACK, 0x08}, {WM_KEYDOWN, VK_ESCAPE, 0x1B},
      {WM_KEYDOWN, VK_TAB, 0x09},    {WM_KEYUP, VK_RETURN, 0},    {WM_KEYDOWN, 'A', 0},
      {WM_KEYDOWN, VK_LEFT, 0},
  };
  for (const Case& c : cases) {
    // A message already waiting comes after the character the key makes.
    ASSERT_TRUE(orvane::host::Inject(hwnd_, c.message, c.vk, 0x001C0001));
    ASSERT_TRUE(orvane::host::Inject(hwnd_, WM_USER + 1, 0, 0));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // TranslateMessage returns TRUE for each key message here, including those that make no
    // character.
    EXPECT_TRUE(TranslateMessage(&m));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // The character is queued ahead of the WM_USER + 1 that was already waiting.
    if (c.ch) {
      EXPECT_EQ(m.message, WM_CHAR) << c.vk;
      EXPECT_EQ(m.wParam, c.ch);
      EXPECT_EQ(m.lParam, 0x001C0001);
      EXPECT_EQ(m.hwnd, hwnd_);
      ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    }
    EXPECT_EQ(m.message, WM_USER + 1) << c.vk;
  }
  // A zero-filled message gives no queue entry and is not a key message, so TranslateMessage
  // returns FALSE.
  MSG none{};
  EXPECT_FALSE(PeekMessageA(&none, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(TranslateMessage(&none));
}

}  // namespace
