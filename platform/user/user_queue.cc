// Message queues and timers: sending, posting, peeking, waiting and dispatching window messages.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>

#include "platform/clock.h"
#include "platform/host/host.h"
#include "platform/kernel/kernel_object.h"
#include "platform/mm/mmsystem.h"
#include "platform/user/user_internal.h"

namespace orvane::user {
namespace {

// Milliseconds since the process started (the message time base).
DWORD NowMs() {
  auto ms = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000;
  };
  static const ULONGLONG start = ms();
  return static_cast<DWORD>(ms() - start);
}

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  TIMERPROC proc;
  DWORD thread;
  DWORD due;
};

// One thread's queue of posted messages and its quit request. Everything is guarded by g_lock;
// the two counts are also read without it by the owner's peeks, to tell an empty queue and a
// thread without timers without taking the lock.
struct Queue {
  std::deque<MSG> posted;
  bool quit = false;
  int quit_code = 0;
  MSG last{};       // last message taken: time and position
  DWORD fresh = 0;  // QS_ bits of input posted since the thread last looked at its queue
  // Posted messages plus the quit request; set by Counted after every change of either.
  std::atomic<std::size_t> waiting{0};
  std::atomic<std::size_t> timers{0};  // the thread's entries in Timers()

  void Counted() { waiting.store(posted.size() + (quit ? 1 : 0), std::memory_order_relaxed); }
};

// The kind of input a posted message is, for the wake masks of waits.
DWORD InputKind(UINT message) {
  if (message >= WM_KEYDOWN && message <= 0x0109u) return QS_KEY;
  if (message == WM_MOUSEMOVE) return QS_MOUSEMOVE;
  if (message >= WM_LBUTTONDOWN && message <= 0x020Eu) return QS_MOUSEBUTTON;
  return QS_POSTMESSAGE;
}

std::mutex g_lock;  // guards queues, timers and the cursor
// The objects below are made on first use and never destroyed: a run that never needs them never
// touches them (nor their pages at start and exit), and code running during exit still finds them.
std::condition_variable& Wake() {  // a message was posted or a timer set
  static auto* made = new std::condition_variable;
  return *made;
}
std::map<DWORD, Queue>& Queues() {
  static auto* made = new std::map<DWORD, Queue>;
  return *made;
}
std::vector<Timer>& Timers() {
  static auto* made = new std::vector<Timer>;
  return *made;
}
// What a thread's peeks need, looked up once per thread: its queue and id (map nodes never move
// and queues are never removed, so the pointer stays good for the thread's life) and, from its
// first look on, the host's poll (the host is chosen once for the process). In the static TLS
// block, so a peek reaches it without a call.
struct OwnQueue {
  Queue* queue;
  DWORD id;
  void (*poll)(bool at_once);
};
thread_local OwnQueue t_own __attribute__((tls_model("initial-exec"))) = {nullptr, 0, nullptr};
UINT_PTR g_next_thread_timer = 0x7FF0;
POINT g_cursor{0, 0};
std::atomic<void (*)(const MSG&)> g_posted_taken_hook{nullptr};
bool g_trace_messages = false;
std::mutex g_names_lock;
std::vector<std::string>& MessageNames() {
  static auto* made = new std::vector<std::string>;
  return *made;
}

void TraceMessage(HWND hwnd, UINT message) {
  if (!g_trace_messages || !host::Tracing()) return;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "msg %p 0x%x", static_cast<void*>(hwnd), message);
  host::RecordTrace(buf);
}

// Whether a message passes a PeekMessageA filter: a window (and its children), -1 for thread
// messages, NULL for all; a message range, 0-0 for all.
bool Matches(HWND msg_hwnd, UINT message, HWND filter, UINT lo, UINT hi) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (msg_hwnd) return false;
  } else if (filter && msg_hwnd != filter && !IsChild(filter, msg_hwnd)) {
    return false;
  }
  if (lo == 0 && hi == 0) return true;
  return message >= lo && message <= hi;
}

bool IsDue(const Timer& t, DWORD now) {
  return static_cast<LONG>(now - t.due) >= 0;
}

// The calling thread's queue, made on its first use (g_lock not held).
[[gnu::noinline]] Queue& FindOwn() {
  const DWORD me = GetCurrentThreadId();
  std::lock_guard<std::mutex> l(g_lock);
  t_own.queue = &Queues()[me];
  t_own.id = me;
  return *t_own.queue;
}
inline Queue& Own() {
  return t_own.queue ? *t_own.queue : FindOwn();
}

// Adds a timer and removes those that match, keeping each thread's count (g_lock held).
void AddTimer(const Timer& timer) {
  Timers().push_back(timer);
  Queues()[timer.thread].timers.fetch_add(1, std::memory_order_relaxed);
}
template <class Match>
std::size_t EraseTimers(Match match) {
  std::vector<Timer>& timers = Timers();
  std::size_t erased = 0;
  for (auto it = timers.begin(); it != timers.end();) {
    if (!match(*it)) {
      ++it;
      continue;
    }
    Queues()[it->thread].timers.fetch_sub(1, std::memory_order_relaxed);
    it = timers.erase(it);
    ++erased;
  }
  return erased;
}

bool Post(DWORD thread, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard<std::mutex> l(g_lock);
    Queue& q = Queues()[thread];
    q.posted.push_back(MSG{hwnd, message, wparam, lparam, NowMs(), g_cursor});
    q.fresh |= InputKind(message);
    q.Counted();
  }
  Wake().notify_all();
  kernel::NotifyWaiters();
  return true;
}

// The first matching posted message, else the quit request (Take's first step, for a queue
// that holds something).
[[gnu::noinline]] bool TakePosted(Queue& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT remove) {
  bool found = false;
  {
    std::lock_guard<std::mutex> l(g_lock);
    q.fresh = 0;  // what is in the queue now has been seen
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!Matches(it->hwnd, it->message, filter, lo, hi)) continue;
      *out = *it;
      if (remove & PM_REMOVE) q.posted.erase(it);
      q.last = *out;
      found = true;
      break;
    }
    if (!found && q.quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, NowMs(), g_cursor};
      if (remove & PM_REMOVE) q.quit = false;
      q.last = *out;
      q.Counted();
      return true;
    }
    q.Counted();
  }
  if (found) {
    auto hook = g_posted_taken_hook.load();
    if (hook && (remove & PM_REMOVE)) hook(*out);
  }
  return found;
}

// WM_PAINT for a window of the thread that waits for its paint (Take's second step, once the
// hint says some window may).
[[gnu::noinline]] bool TakePaint(Queue& q, DWORD me, MSG* out, HWND filter, UINT lo, UINT hi) {
  bool pending = false;
  MSG paint{};
  for (const WindowPtr& w : AllWindows()) {
    if (!w->has_update) continue;
    pending = true;  // this one or another thread's window still waits for its paint
    if (w->thread != me || !w->visible || !IsWindowVisible(w->handle)) continue;
    if (!Matches(w->handle, WM_PAINT, filter, lo, hi) || paint.hwnd) continue;
    paint.hwnd = w->handle;
  }
  if (pending) SetUpdateHint();
  if (!paint.hwnd) return false;
  std::lock_guard<std::mutex> l(g_lock);
  *out = MSG{paint.hwnd, WM_PAINT, 0, 0, NowMs(), g_cursor};
  q.last = *out;
  return true;
}

// WM_TIMER for the thread's first due timer (Take's last step, for a thread with timers).
[[gnu::noinline]] bool TakeTimer(Queue& q, DWORD me, MSG* out, HWND filter, UINT lo, UINT hi, UINT remove) {
  std::lock_guard<std::mutex> l(g_lock);
  DWORD now = 0;
  bool have_now = false;  // the clock is read once, and only when a timer of the thread may be due
  for (Timer& t : Timers()) {
    if (t.thread != me || !Matches(t.hwnd, WM_TIMER, filter, lo, hi)) continue;
    if (!have_now) now = NowMs(), have_now = true;
    if (!IsDue(t, now)) continue;
    *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, g_cursor};
    if (remove & PM_REMOVE) t.due = now + t.period;
    q.last = *out;
    return true;
  }
  return false;
}

// The calling thread's first look: its queue and the host's poll.
[[gnu::noinline]] void FirstLook() {
  Own();
  t_own.poll = host::Current().PollEvents;
}

// Finds the next message for the calling thread without waiting: posted messages (WM_QUIT in
// its turn), then WM_PAINT, then due timers. The host is polled first (at_once: see PollEvents).
// The script machine looks here after every 100 instructions, so an empty queue is told without
// a lock: the queue's counts are read first, and the lock is taken only for a queue that holds
// something or a thread that has timers.
//
// Those reads need no ordering of their own: every count is written under g_lock together with
// what it counts, and whatever a nonzero count leads to is read under the lock. A count read as
// 0 while another thread posts is a look just before that post, which the next look sees; a
// wait that follows an empty look checks the queue under the lock, so no post is slept through,
// and a look after such a wait is ordered after the post by the lock. Skipping the lock also
// skips `fresh = 0`, which changes nothing then: fresh only gets bits with a post, and only a
// look (which clears it first) takes messages out, so an empty queue has fresh 0.
inline bool Take(MSG* out, HWND filter, UINT lo, UINT hi, UINT remove, bool poll_at_once) {
  if (!t_own.poll) FirstLook();
  t_own.poll(poll_at_once);
  Queue& q = *t_own.queue;
  if (q.waiting.load(std::memory_order_relaxed) != 0 && TakePosted(q, out, filter, lo, hi, remove))
    return true;
  if (TakeUpdateHint() && TakePaint(q, t_own.id, out, filter, lo, hi)) return true;
  return q.timers.load(std::memory_order_relaxed) != 0 && TakeTimer(q, t_own.id, out, filter, lo, hi, remove);
}

// Milliseconds until the calling thread's next timer is due, or -1 without timers.
int NextTimerIn(DWORD me) {
  std::lock_guard<std::mutex> l(g_lock);
  DWORD now = NowMs();
  LONG best = -1;
  for (const Timer& t : Timers()) {
    if (t.thread != me) continue;
    LONG left = std::max<LONG>(static_cast<LONG>(t.due - now), 0);
    if (best < 0 || left < best) best = left;
  }
  return best;
}

struct QueueWait {
  DWORD me;
  DWORD mask;
};

// Whether the thread's queue has input of the mask that it has not looked at, a due timer or a
// window waiting for its paint.
bool QueueReady(void* context) {
  const QueueWait& w = *static_cast<QueueWait*>(context);
  {
    std::lock_guard<std::mutex> l(g_lock);
    if (Queues()[w.me].fresh & w.mask) return true;
    if (w.mask & QS_TIMER) {
      DWORD now = NowMs();
      for (const Timer& t : Timers()) {
        if (t.thread == w.me && IsDue(t, now)) return true;
      }
    }
  }
  if (w.mask & QS_PAINT) {
    for (const WindowPtr& win : AllWindows()) {
      if (win->has_update && win->thread == w.me && win->visible && IsWindowVisible(win->handle)) return true;
    }
  }
  return false;
}

int QueueDueIn(void* context) {
  const QueueWait& w = *static_cast<QueueWait*>(context);
  return (w.mask & QS_TIMER) ? NextTimerIn(w.me) : -1;
}

void PollHost(void*) {
  host::Current().PollEvents(true);
}

}  // namespace

void SetPostedTakenHook(void (*hook)(const MSG& msg)) {
  g_posted_taken_hook = hook;
}

void KillWindowTimers(HWND hwnd) {
  std::lock_guard<std::mutex> l(g_lock);
  EraseTimers([&](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace orvane::user

using namespace orvane::user;
namespace host = orvane::host;

namespace orvane::host {
void TraceMessages(bool on) {
  g_trace_messages = on;
}
void HostCursorMoved(int x, int y) {
  std::lock_guard<std::mutex> l(g_lock);
  g_cursor = {x, y};
}
}  // namespace orvane::host

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowPtr w = Find(hwnd);
  if (!w || !w->proc) return 0;
  TraceMessage(hwnd, message);
  return w->proc(hwnd, message, wparam, lparam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!hwnd) return Post(GetCurrentThreadId(), nullptr, message, wparam, lparam) ? TRUE : FALSE;
  WindowPtr w = Find(hwnd);
  if (!w) return FALSE;
  return Post(w->thread, hwnd, message, wparam, lparam) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  return Post(thread_id, nullptr, message, wparam, lparam) ? TRUE : FALSE;
}

void PostQuitMessage(int exit_code) {
  Queue& q = Own();
  {
    std::lock_guard<std::mutex> l(g_lock);
    q.quit = true;
    q.quit_code = exit_code;
    q.fresh |= QS_POSTMESSAGE;
    q.Counted();
  }
  Wake().notify_all();
  orvane::kernel::NotifyWaiters();
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT remove) {
  if (!msg) return FALSE;
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !Find(hwnd)) return FALSE;
  if (Take(msg, hwnd, lo, hi, remove, false)) return TRUE;
  // A look that found nothing took no time: on the virtual clock enough of them move it on, and
  // input the move delivered is there at once.
  return orvane::clock::NoteIdleLook() && Take(msg, hwnd, lo, hi, remove, false) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT lo, UINT hi) {
  if (!msg) return -1;
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !Find(hwnd)) return -1;
  Queue& q = Own();
  const DWORD me = t_own.id;
  const bool polled_host = !host::IsHeadless();
  bool waited = false;  // after a wait the host is polled at once: its event may have ended it
  for (;;) {
    if (Take(msg, hwnd, lo, hi, PM_REMOVE, waited)) return msg->message == WM_QUIT ? FALSE : TRUE;
    waited = true;
    int wait = NextTimerIn(me);
    // A host with its own events is polled every few milliseconds while we wait.
    if (polled_host && (wait < 0 || wait > 10)) wait = 10;
    if (polled_host) {
      host::Current().WaitEvents(wait);
      continue;
    }
    std::unique_lock<std::mutex> l(g_lock);
    auto ready = [&] { return !q.posted.empty() || q.quit; };
    if (wait < 0) {
      // Nothing can arrive but a post (or a new timer, which also wakes us).
      size_t timers = Timers().size();
      Wake().wait(l, [&] { return ready() || Timers().size() != timers; });
    } else {
      orvane::WaitForNs(Wake(), l, static_cast<std::int64_t>(wait) * 1000000, ready);
    }
  }
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure of a live timer is called: a posted WM_TIMER with any other lParam
    // must not become a call through an arbitrary address.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool known;
    {
      std::lock_guard<std::mutex> l(g_lock);
      known = std::any_of(Timers().begin(), Timers().end(), [&](const Timer& t) {
        return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
      });
    }
    if (known) proc(msg->hwnd, WM_TIMER, msg->wParam, NowMs());
    return 0;
  }
  if (!msg->hwnd) return 0;
  WindowPtr w = Peek(msg->hwnd);
  if (!w || !w->proc) return 0;
  SetCursorBeforeMouse(*msg);
  if (!(w = Peek(msg->hwnd))) return 0;
  TraceMessage(msg->hwnd, msg->message);
  LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  if (msg->message == WM_PAINT) {
    // A procedure that did not validate would get WM_PAINT forever: the paint round is over.
    if (WindowPtr again = Peek(msg->hwnd)) again->has_update = false;
  }
  return r;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  WPARAM ch = 0;
  if (m == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_RETURN:
        ch = 0x0D;
        break;
      case VK_BACK:
        ch = 0x08;
        break;
      case VK_ESCAPE:
        ch = 0x1B;
        break;
      case VK_TAB:
        ch = 0x09;
        break;
      default:
        break;
    }
  }
  if (ch) {
    Queue& q = Own();
    {
      std::lock_guard<std::mutex> l(g_lock);
      q.posted.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
      q.Counted();
    }
    Wake().notify_all();
  }
  return TRUE;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

LONG GetMessageTime() {
  Queue& q = Own();
  std::lock_guard<std::mutex> l(g_lock);
  return static_cast<LONG>(q.last.time);
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> l(g_lock);
  *point = g_cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  {
    std::lock_guard<std::mutex> l(g_lock);
    g_cursor = {x, y};
  }
  if (host::Tracing()) host::RecordTrace("SetCursorPos " + std::to_string(x) + " " + std::to_string(y));
  HWND target = GetCapture();
  if (!target) target = GetActiveWindow();
  if (target) {
    POINT p{x, y};
    ScreenToClient(target, &p);
    // The host moves its cursor over the top-level window, in that window's client coordinates.
    HWND root = target;
    for (HWND up = GetParent(root); up; up = GetParent(up)) root = up;
    POINT q{x, y};
    ScreenToClient(root, &q);
    host::Current().WarpCursor(root, q.x, q.y);
    PostMessageA(target, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  }
  return TRUE;
}

DWORD GetMessagePos() {
  Queue& q = Own();
  std::lock_guard<std::mutex> l(g_lock);
  const POINT& p = q.last.pt;
  return static_cast<DWORD>(MAKELONG(p.x, p.y));
}

UINT RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> l(g_names_lock);
  for (size_t i = 0; i < MessageNames().size(); ++i) {
    if (SameName(MessageNames()[i].c_str(), name)) return static_cast<UINT>(0xC000 + i);
  }
  if (MessageNames().size() >= 0x4000) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  MessageNames().emplace_back(name);
  return static_cast<UINT>(0xC000 + MessageNames().size() - 1);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, TIMERPROC proc) {
  if (hwnd && !Find(hwnd)) return 0;
  UINT period = std::max<UINT>(milliseconds, 10);
  DWORD me = hwnd ? Peek(hwnd)->thread : GetCurrentThreadId();
  UINT_PTR result;
  {
    std::lock_guard<std::mutex> l(g_lock);
    if (!hwnd) {
      bool known = id && std::any_of(Timers().begin(), Timers().end(),
                                     [&](const Timer& t) { return !t.hwnd && t.id == id; });
      if (!known) id = g_next_thread_timer++;
    }
    EraseTimers([&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    AddTimer(Timer{hwnd, id, period, proc, me, NowMs() + period});
    result = hwnd ? (id ? id : 1) : id;
  }
  Wake().notify_all();
  orvane::kernel::NotifyWaiters();
  return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard<std::mutex> l(g_lock);
  size_t n = EraseTimers([&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return n ? TRUE : FALSE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD ms,
                                DWORD wake_mask) {
  namespace kernel = orvane::kernel;
  if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (wait_all && count > 1) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<kernel::Object>> objects(count);
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = kernel::Lookup(handles[i]);
    if (!objects[i] || !objects[i]->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  QueueWait w{GetCurrentThreadId(), wake_mask};
  kernel::WaitCondition condition;
  condition.ready = QueueReady;
  condition.due_in = QueueDueIn;
  condition.context = &w;
  // A host with its own events (a real window system) gets them fetched while waiting.
  if (!host::IsHeadless()) condition.poll = PollHost;
  return kernel::WaitAny(objects.data(), count, ms, &condition);
}

BOOL WaitMessage() {
  return MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 ? TRUE : FALSE;
}
