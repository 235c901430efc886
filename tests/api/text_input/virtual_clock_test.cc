// A headless run on the input script's virtual clock: long waits end at once with the time
// counted, presents and frame waits advance it by 60 frames a second, scripted input wakes a
// wait at its own time, and the window is asked to close after the last line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "api/text_input/input_script.h"
#include "base/dapplication.h"
#include "input_fixture.h"
#include "platform/clock.h"
#include "platform/dinput/dinput.h"
#include "platform/gdi/gdi.h"
#include "platform/host/host.h"
#include "platform/mm/mmsystem.h"
#include "platform/user/user.h"
#include "platform/winsock/winsock.h"
#include "shell/ceventwaiter.h"
#include "shell/cframetimer.h"
#include "shell/cinputmanager.h"
#include "shell/cmainwindow.h"
#include "shell/mouse_queue.h"
#include "tests/support/held_port.h"
#include "tests/support/raw_peer.h"
#include "tests/support/scratch_dir.h"

namespace {

enum : uint32_t { kWaitEvent = 65, kWaitKeyEvent = 103, kWaitMouseEvent = 104 };

class VirtualClockRun : public InputFrame {
 protected:
  void SetUp() override {
    InputFrame::SetUp();
    InputManager().ClearKey();  // the first poll acquires the keyboard
    Drain();
  }
  void TearDown() override {
    unsetenv("ORVANE_INPUT_SCRIPT");
    LoadInputScriptFromEnvironment();  // no script: nothing left scheduled
    orvane::host::KeepPresentedPicture(false);
    InputFrame::TearDown();
  }

  // Loads the script text as the engine does at start-up, then polls once as the machine's first
  // pump does (the script's time starts there).
  void Play(const std::string& text) {
    dir_.Write("in.txt", text);
    setenv("ORVANE_INPUT_SCRIPT", dir_.Path("in.txt").c_str(), 1);
    ASSERT_TRUE(LoadInputScriptFromEnvironment());
    unsetenv("ORVANE_INPUT_SCRIPT");
    ASSERT_TRUE(orvane::clock::IsVirtualClock());
    start_ = timeGetTime();
    PollInputScript();
  }

  // The messages left in the queue, as "message@ms" with the virtual time they were taken.
  std::vector<UINT> Drain() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) out.push_back(m.message);
    return out;
  }

  // Draws a pixel into the main window and presents it.
  void DrawAndPresent(int i) {
    HWND hwnd = MainWindow().GetHandle();
    HDC dc = GetDC(hwnd);
    PatBlt(dc, i % 640, 0, 1, 1, (i & 1) ? WHITENESS : BLACKNESS);
    ReleaseDC(hwnd, dc);
  }

  DWORD Since() const { return timeGetTime() - start_; }

  orvane_test::ScratchDir dir_{"virtual_clock_"};
  DWORD start_ = 0;
};

TEST_F(VirtualClockRun, TenMinutesOfWaitingPassAtOnceAndCount) {
  Play("virtual-clock\n700000 close\n");
  const DWORD t0 = timeGetTime();
  Int(1, 600000);
  Call(kWaitEvent, {1});
  EXPECT_EQ(Result()->ToInt(), 0);
  EXPECT_EQ(timeGetTime() - t0, 600000u);
  Sleep(1000);  // Sleep reads the same clock
  EXPECT_EQ(timeGetTime() - t0, 601000u);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(VirtualClockRun, PresentsAndFrameWaitsTakeSixtyFramesASecond) {
  // Frames paced by the frame timer: the presents between its waits add nothing.
  Play("virtual-clock\n100000 close\n");
  ASSERT_TRUE(FrameTimer().Init());
  DWORD t0 = timeGetTime();
  FrameTimer().Restart();
  for (int i = 0; i < 120; ++i) {
    DrawAndPresent(i);
    EXPECT_FALSE(FrameTimer().Wait()) << "frame " << i << " late";
  }
  EXPECT_EQ(timeGetTime() - t0, 2000u) << "presents paced by frame waits";
  FrameTimer().Term();

  // Presents with no wait between take a frame each.
  Play("virtual-clock\n100000 close\n");
  DrawAndPresent(0);
  t0 = timeGetTime();
  EXPECT_EQ(Since(), 0u) << "the first present follows no other";
  for (int i = 1; i <= 120; ++i) DrawAndPresent(i);
  EXPECT_EQ(timeGetTime() - t0, 2000u) << "presents without waits";
  for (int i = 1; i <= 3; ++i) DrawAndPresent(i);
  EXPECT_EQ(timeGetTime() - t0, 2050u) << "16, 17, 17";
  Sleep(5);
  t0 = timeGetTime();
  DrawAndPresent(0);
  EXPECT_EQ(timeGetTime() - t0, 0u) << "after a wait";
  DrawAndPresent(1);
  EXPECT_EQ(timeGetTime() - t0, 16u) << "a new run of frames";
}

TEST_F(VirtualClockRun, ScriptedInputWakesALongWaitAtItsOwnTime) {
  struct Case {
    const char* script;
    DWORD first_input;   // a message wait ends here
    uint32_t wait_flag;  // the built-in that makes the Event unit watch this input
    DWORD noticed_at;    // the Event unit's wait ends here
  } const cases[] = {
      // A click is in the mouse snapshot only at the end of the slice after the one it came in.
      {"virtual-clock\n4321 press left 10 20\n4400 release left 10 20\n60000 close\n", 4321, kWaitMouseEvent,
       4321 + CEventWaiter::kSliceMs},
      // The key poll after the wake sees the key at once; the move before it wakes nothing.
      {"virtual-clock\n3000 move 5 5\n7000 key-down 0x1C\n7100 key-up 0x1C\n60000 close\n", 3000,
       kWaitKeyEvent, 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Play(c.script);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(Since(), c.first_input);
    Drain();
    Play(c.script);
    Int(1, 1);
    Call(c.wait_flag, {1});
    Int(1, 10000);
    Call(kWaitEvent, {1});
    EXPECT_EQ(Result()->ToInt(), 1);
    EXPECT_EQ(Since(), c.noticed_at);
    Int(1, 0);
    Call(c.wait_flag, {1});
    Drain();
  }
}

TEST_F(VirtualClockRun, WaitsStopAtEveryEventOnTheWayAndTheCloseFollowsTheLastLine) {
  struct Case {
    const char* script;
    std::vector<UINT> messages;  // what the queue holds after a wait past the last line
  } const cases[] = {
      {"virtual-clock\n100 move 1 1\n200 press left 1 1\n", {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_CLOSE}},
      {"virtual-clock\n100 move 1 1\n150 close\n", {WM_MOUSEMOVE, WM_CLOSE}},
      {"virtual-clock\n", {WM_CLOSE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Play(c.script);
    Sleep(5000);  // a sleep is not woken by input, but delivers it on its way
    EXPECT_EQ(Since(), 5000u);
    std::vector<UINT> got;
    for (UINT m : Drain()) {
      if (m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_CLOSE) got.push_back(m);
    }
    EXPECT_EQ(got, c.messages);
  }

  // A message wait without a time limit goes on to the next event, and ends there.
  Play("virtual-clock\n2500 move 3 4\n9000 close\n");
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(Since(), 2500u);
  Drain();
  EXPECT_TRUE(WaitMessage());
  EXPECT_EQ(Since(), 9000u);
}

TEST_F(VirtualClockRun, LooksThatTakeNoTimeStillMoveTheClock) {
  using orvane::clock::kIdleLooksPerMs;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  MSG m;
  const struct {
    const char* name;
    bool wakes;  // a message look: scripted input on the way stops its move there
    void (*look)(HANDLE event, MSG* m);
  } looks[] = {
      {"Sleep(0)", false, [](HANDLE, MSG*) { Sleep(0); }},
      {"0-ms message wait", true,
       [](HANDLE, MSG*) { MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT); }},
      {"0-ms object wait", false, [](HANDLE e, MSG*) { WaitForSingleObject(e, 0); }},
      {"peek that finds nothing", true,
       [](HANDLE, MSG* m) { PeekMessageA(m, nullptr, WM_APP, WM_APP, PM_REMOVE); }},
  };
  for (const auto& l : looks) {
    SCOPED_TRACE(l.name);
    Play("virtual-clock\n60000 close\n");
    // kIdleLooksPerMs looks in a row take 1 ms; a wait that moves the clock starts the count again.
    for (DWORD i = 1; i < kIdleLooksPerMs; ++i) l.look(event, &m);
    EXPECT_EQ(Since(), 0u);
    l.look(event, &m);
    EXPECT_EQ(Since(), 1u);
    for (DWORD i = 1; i < kIdleLooksPerMs; ++i) l.look(event, &m);
    Sleep(2);
    for (DWORD i = 1; i < kIdleLooksPerMs; ++i) l.look(event, &m);
    EXPECT_EQ(Since(), 3u);
    // A thousand looks between two waits (a full-window page typed with a 0-ms wait a character,
    // hundreds of 0-ms waits) cost no more than 63 ms, as a program's finite work would on a fast
    // machine ...
    Sleep(1);
    for (DWORD i = 0; i < 1000; ++i) l.look(event, &m);
    EXPECT_GE(Since(), 4u + 1000 / kIdleLooksPerMs - 1);
    EXPECT_LE(Since(), 4u + 63);
    // ... while a stretch that goes on for many more has shown that it does not wait: from there
    // every look moves the clock by a frame of 60 per second (16 or 17 ms).
    for (DWORD i = 0; i < 1000; ++i) l.look(event, &m);
    DWORD before = Since();
    l.look(event, &m);
    EXPECT_GE(Since() - before, 16u);
    EXPECT_LE(Since() - before, 17u);
    before = Since();
    for (int i = 0; i < 3; ++i) l.look(event, &m);
    EXPECT_GE(Since() - before, 50u);  // three frames: 50 ms and a bit
    EXPECT_LE(Since() - before, 51u);
    // A loop of such looks sees the scripted close at the first look at or after its time (a
    // message look at its very time), and nothing before it.
    int n = 0;
    while (!PeekMessageA(&m, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE) && n < 100000) {
      ASSERT_LT(Since(), 60000u);
      l.look(event, &m);
      ++n;
    }
    if (l.wakes) {
      EXPECT_EQ(Since(), 60000u);
    } else {
      EXPECT_GE(Since(), 60000u);
      EXPECT_LE(Since(), 60000u + 17);
    }
    EXPECT_LT(n, 4000);
    Drain();
  }
  CloseHandle(event);

  // Scheduled events on the way (a capture, input the program has not looked at yet) change
  // nothing of where the later looks fall: the clock after every look of a long stretch is the
  // same with them and without them.
  std::vector<DWORD> plain, with_events;
  for (auto* times : {&plain, &with_events}) {
    Play(times == &plain ? "virtual-clock\n100000 close\n"
                         : "virtual-clock\n3 move 1 1\n40 key-down 30\n41 key-up 30\n"
                           "700 move 2 2\n2999 move 3 3\n100000 close\n");
    for (DWORD i = 0; i < 1500; ++i) {
      Sleep(0);
      times->push_back(Since());
    }
    Drain();
  }
  EXPECT_EQ(plain, with_events);
  EXPECT_GT(plain.back(), 3000u);

  // The clock's move after idle looks is no wait: a present after them still takes its frame.
  Play("virtual-clock\n100000 close\n");
  DrawAndPresent(0);
  for (DWORD i = 0; i < kIdleLooksPerMs; ++i) Sleep(0);
  EXPECT_EQ(Since(), 1u);
  DrawAndPresent(1);
  EXPECT_EQ(Since(), 17u);
}

// A message look whose move stops at scripted input is no idle look of the stretch: a program that
// looks and then takes what came, as the machine's pump does, pays for its own looks alone under
// cursor moves every few ms: a thousand of them cost no more than 63 ms, and past that, where each
// look moves the clock further than from one move to the next, the pump still ends at every look's
// own step instead of taking move after move to the input script's end.
TEST_F(VirtualClockRun, LooksThatFindScriptedInputAreNoIdleLooks) {
  const struct {
    const char* name;
    void (*look)(MSG* m);
  } looks[] = {
      {"0-ms message wait", [](MSG*) { MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT); }},
      {"peek that finds nothing", [](MSG* m) { PeekMessageA(m, nullptr, WM_APP, WM_APP, PM_REMOVE); }},
  };
  MSG m;
  for (const auto& l : looks) {
    DWORD alone[2] = {};  // what the looks cost without input: after 500 rounds, after 600
    for (DWORD every : {0u, 2u, 10u, 17u}) {
      SCOPED_TRACE(std::string(l.name) + ", moves every " + std::to_string(every) + " ms");
      std::string script = "virtual-clock\n";
      for (DWORD ms = every; every > 0 && ms < 20000; ms += every)
        script += std::to_string(ms) + " move " + std::to_string(ms % 640) + " 1\n";
      Play(script + "20000 close\n");
      // Rounds of a look and a pump that takes what came: two looks that find nothing a round.
      for (int round = 1; round <= 600; ++round) {
        l.look(&m);
        Drain();
        if (round % 100 != 0 || round < 500) continue;
        DWORD& cost = alone[round / 100 - 5];
        if (every == 0) cost = Since();
        EXPECT_LE(Since(), cost) << "after " << round << " rounds";
      }
      EXPECT_LE(alone[0], 63u);
      EXPECT_GT(alone[1], 1000u);  // the last 100 rounds move by frames
      Drain();
    }
  }
}

// The script machine's pumps stand for the instructions run since the last one: the first message
// look that finds nothing in a work scope is that share of an idle look (one instruction: 1/6400),
// on the grid of whole looks. Each row repeats a round of looks and is held to the clock of a
// stretch of whole looks, wherever its parts make whole looks: into the frames a stretch that never
// ends reaches, and on.
TEST_F(VirtualClockRun, APumpOfTheScriptMachineIsTheShareOfALookItsInstructionsAre) {
  using orvane::clock::kInstructionsPerIdleLook;
  using orvane::clock::WorkLook;
  constexpr DWORD kLooks = 2500;  // past the 1057th look, where every look is a frame
  MSG m;
  const auto peek = [&m] { PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_REMOVE); };
  // The clock after each of kLooks whole looks.
  Play("virtual-clock\n100000 close\n");
  std::vector<DWORD> whole = {0};
  for (DWORD i = 0; i < kLooks; ++i) {
    peek();
    whole.push_back(Since());
  }
  ASSERT_GT(whole.back(), 20000u);
  Drain();
  const struct {
    const char* name;
    DWORD parts;  // of a look, a round
    DWORD looks;  // how far the row goes
    std::function<void()> round;
  } rows[] = {
      {"a turn's pump: 100 instructions", 100, kLooks,
       [&] {
         WorkLook w(100);
         peek();
       }},
      {"a synchronous call's pump: 1 instruction", 1, 30,
       [&] {
         WorkLook w(1);
         peek();
       }},
      {"3000 instructions: a pump's share split between two looks", 3000, kLooks,
       [&] {
         WorkLook w(3000);
         peek();
       }},
      {"more than a look's instructions: a whole look", kInstructionsPerIdleLook, 200,
       [&] {
         WorkLook w(1000000);
         peek();
       }},
      {"no instructions: as one", 1, 3,
       [&] {
         WorkLook w(0);
         peek();
       }},
      {"a second empty look in the scope is a whole look", 3200 + kInstructionsPerIdleLook, kLooks,
       [&] {
         WorkLook w(3200);
         peek();
         peek();
       }},
      {"a look that finds a message takes no weight", 3200, kLooks,
       [&] {
         PostMessageA(nullptr, WM_APP, 0, 0);
         WorkLook w(3200);
         peek();
         peek();
       }},
      {"a 0-ms wait in the scope is a whole look and leaves the weight", 3200 + kInstructionsPerIdleLook,
       kLooks,
       [&] {
         WorkLook w(3200);
         Sleep(0);
         peek();
       }},
      // A synchronous call run from a window procedure inside the machine's pump: its own pump
      // takes its weight, and the outer pump's look that finds nothing after it still takes the
      // outer weight.
      {"nested scopes", 3200 + 3200, kLooks,
       [&] {
         WorkLook outer(3200);
         {
           WorkLook inner(3200);
           peek();
         }
         peek();
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Play("virtual-clock\n100000 close\n");
    std::uint64_t parts = 0;
    int compared = 0;
    while (parts < std::uint64_t{r.looks} * kInstructionsPerIdleLook) {
      r.round();
      parts += r.parts;
      if (parts % kInstructionsPerIdleLook != 0) continue;
      ASSERT_EQ(Since(), whole[parts / kInstructionsPerIdleLook]) << "after " << parts << " parts";
      ++compared;
    }
    EXPECT_GT(compared, 0);
    Drain();
  }

  // 5 million instructions in turns of 100 cost about 50 ms, where whole looks would take frames.
  Play("virtual-clock\n100000 close\n");
  for (int i = 0; i < 50000; ++i) {
    WorkLook w(100);
    peek();
  }
  EXPECT_GE(Since(), 48u);
  EXPECT_LE(Since(), 49u);
  Drain();
}

// A pump's look whose move stops at scripted input is taken back with its weight, which the next
// look of the pump that finds nothing takes: under cursor moves every few ms, rounds of the
// machine's pump (a look, then what came taken until a look finds nothing) cost what they cost
// without input, all the way into the frames.
TEST_F(VirtualClockRun, APumpThatFindsScriptedInputLeavesItsWeightToItsNextLook) {
  using orvane::clock::WorkLook;
  std::vector<DWORD> alone;
  for (DWORD every : {0u, 1u, 2u, 17u}) {
    SCOPED_TRACE("moves every " + std::to_string(every) + " ms");
    std::string script = "virtual-clock\n";
    for (DWORD ms = every; every > 0 && ms < 30000; ms += every)
      script += std::to_string(ms) + " move " + std::to_string(ms % 640) + " 1\n";
    Play(script + "30000 close\n");
    size_t at = 0;
    for (int round = 1; round <= 1200 * 64; ++round) {
      {
        WorkLook w(100);
        Drain();
      }
      if (round % 625 != 0) continue;
      if (every == 0) {
        alone.push_back(Since());
      } else {
        ASSERT_EQ(Since(), alone[at]) << "after " << round << " rounds";
      }
      ++at;
    }
    Drain();
  }
  EXPECT_LE(alone[79], 49u);       // 5 million instructions
  EXPECT_GT(alone.back(), 1000u);  // a stretch that never waits reaches frames
}

// Milliseconds of the monotonic clock, whatever clock the run uses.
double RealMs() {
  return static_cast<double>(orvane::MonotonicNs()) / 1e6;
}

// Notifications of the sockets' layer to the main window in these tests.
constexpr UINT kNetMessage = WM_APP + 7;

using orvane_test::WsLoopback;

// A blocking listener of the sockets' layer on a free loopback port.
ws::SOCKET ListenOnLoopback(uint16_t* port) {
  for (uint16_t p = static_cast<uint16_t>(47000 + getpid() % 4000); p < 60000; ++p) {
    const ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
    const ws::sockaddr_in a = WsLoopback(p);
    if (ws::bind(s, reinterpret_cast<const ws::sockaddr*>(&a), sizeof(a)) == 0 && ws::listen(s, 5) == 0) {
      *port = p;
      return s;
    }
    ws::closesocket(s);
  }
  return ws::INVALID_SOCKET;
}

// Whether a wait of the clock thread is virtual now: a sleep of 5 s passes at once and counts
// its time. While a net is live it would take those 5 s for real.
void ExpectVirtual() {
  const DWORD at = timeGetTime();
  const double start = RealMs();
  Sleep(5000);
  EXPECT_EQ(timeGetTime() - at, 5000u);
  EXPECT_LT(RealMs() - start, 2500);
}

// A net's peer answers in real time: while a net is live (here a listener) the virtual clock
// waits for real and never runs ahead of the real time that passed, delivering the scripted events
// at their times; once it is closed the clock is virtual again.
TEST_F(VirtualClockRun, WhileANetIsLiveTheClockRunsWithRealTime) {
  ws::WSADATA data;
  ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
  Play("virtual-clock\n300 move 3 4\n100000 close\n");
  uint16_t port = 0;
  const ws::SOCKET s = ListenOnLoopback(&port);
  ASSERT_NE(s, ws::INVALID_SOCKET);
  // A message wait without a limit: woken by the scripted move at its own time, after as long.
  double start = RealMs();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_GE(RealMs() - start, 290);
  EXPECT_EQ(Since(), 300u);
  Drain();
  // A sleep and a timed object wait take their time for real; the clock moves with it.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const struct {
    const char* name;
    void (*wait)(HANDLE event);
  } waits[] = {
      {"Sleep", [](HANDLE) { Sleep(150); }},
      {"object wait",
       [](HANDLE e) { EXPECT_EQ(WaitForSingleObject(e, 150), static_cast<DWORD>(WAIT_TIMEOUT)); }},
      {"message wait", [](HANDLE e) { MsgWaitForMultipleObjects(1, &e, FALSE, 150, QS_ALLINPUT); }},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    const DWORD before = Since();
    start = RealMs();
    w.wait(event);
    const double real = RealMs() - start;
    EXPECT_GE(real, 145);
    EXPECT_GE(Since() - before, 150u);
    EXPECT_LE(Since() - before, real + 2);
  }
  // Looks that take no time move the clock no faster than real time.
  const DWORD before = Since();
  start = RealMs();
  MSG m;
  for (int i = 0; i < 20000; ++i) PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_REMOVE);
  EXPECT_LE(Since() - before, RealMs() - start + 2);
  CloseHandle(event);
  // Closed: a long wait passes at once again.
  ws::closesocket(s);
  ExpectVirtual();
  ws::WSACleanup();
}

// A net that can bring no more news is no live net, though the program keeps it open: a socket
// that neither listens nor connects, a refused connect, a failed lookup (beside the socket made
// for it), a connection whose peer closed or reset it, told to the program or not (a blocking
// socket, which the program is never told of). Once the program has the news (and calls into the
// sockets' layer, whose lock the poller holds from posting the news to telling the clock), or
// once the poller has seen the end where nothing is told, the clock is virtual again.
TEST_F(VirtualClockRun, ANetThatEndedLeavesTheClockVirtualThoughItStaysOpen) {
  ws::WSADATA data;
  ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
  const HWND hwnd = MainWindow().GetHandle();
  // Takes the next notification `event` of socket s (or, with s 0, the lookup's answer), skipping
  // others; the message's lParam, or -1 when none came within about 10 s.
  auto news = [&](ws::SOCKET s, long event) -> LPARAM {
    MSG m;
    for (int i = 0; i < 200; ++i) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      while (PeekMessageA(&m, hwnd, kNetMessage, kNetMessage, PM_REMOVE)) {
        if (s == 0 || (m.wParam == s && LOWORD(m.lParam) == event)) return m.lParam;
      }
    }
    return -1;
  };
  // A wait of the clock thread that takes its time for real: a net is live.
  auto expect_live = [] {
    const double start = RealMs();
    Sleep(100);
    EXPECT_GE(RealMs() - start, 95);
  };
  // An async socket of the main window.
  auto async_socket = [&] {
    const ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
    EXPECT_EQ(ws::WSAAsyncSelect(s, hwnd, kNetMessage, ws::FD_READ | ws::FD_CONNECT | ws::FD_CLOSE), 0);
    return s;
  };
  // Connects socket s to a fresh listener, takes its connection and stops listening: s's peer,
  // whose end `close` makes; the clock runs with real time until then.
  auto peer_that_ends = [&](ws::SOCKET s, bool notified, void (*close)(ws::SOCKET peer)) {
    uint16_t port = 0;
    const ws::SOCKET listener = ListenOnLoopback(&port);
    ASSERT_NE(listener, ws::INVALID_SOCKET);
    const ws::sockaddr_in a = WsLoopback(port);
    const int rc = ws::connect(s, reinterpret_cast<const ws::sockaddr*>(&a), sizeof(a));
    if (notified) {
      ASSERT_TRUE(rc == 0 || ws::WSAGetLastError() == ws::WSAEWOULDBLOCK);
      if (rc != 0) {
        ASSERT_EQ(news(s, ws::FD_CONNECT), MAKELONG(ws::FD_CONNECT, 0));
      }
    } else {
      ASSERT_EQ(rc, 0);
    }
    const ws::SOCKET peer = ws::accept(listener, nullptr, nullptr);
    ws::closesocket(listener);
    ASSERT_NE(peer, ws::INVALID_SOCKET);
    expect_live();  // the connection alone
    EXPECT_EQ(ws::send(peer, "last line\n", 10, 0), 10);
    close(peer);
  };
  const struct {
    const char* name;
    // Makes the net and brings its end; returns the socket it leaves open, or INVALID_SOCKET
    // when the case cannot run here (the reason logged).
    std::function<ws::SOCKET()> end;
  } cases[] = {
      {"a socket that neither listens nor connects",
       [&] { return ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP); }},
      {"a refused connect",
       [&] {
         orvane_test::HeldPort held;
         EXPECT_NE(held.port(), 0);
         const ws::SOCKET s = async_socket();
         const ws::sockaddr_in a = WsLoopback(held.port());
         if (ws::connect(s, reinterpret_cast<const ws::sockaddr*>(&a), sizeof(a)) == 0) {
           ADD_FAILURE() << "a connect to a port that no one listens on succeeded";
         } else if (ws::WSAGetLastError() == ws::WSAEWOULDBLOCK) {
           EXPECT_EQ(news(s, ws::FD_CONNECT), MAKELONG(ws::FD_CONNECT, ws::WSAECONNREFUSED));
         } else {
           EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNREFUSED);
         }
         return s;
       }},
      {"a failed lookup",
       [&] {
         const ws::SOCKET s = async_socket();  // as the Net unit makes before it looks the name up
         static char answer[ws::MAXGETHOSTSTRUCT];
         EXPECT_NE(
             ws::WSAAsyncGetHostByName(hwnd, kNetMessage, "no-such-host.invalid", answer, sizeof(answer)),
             nullptr);
         const LPARAM got = news(0, 0);
         EXPECT_NE(got, -1) << "no answer to the lookup";
         if (got != -1 && HIWORD(got) == 0) {
           std::printf("skipped: this machine's resolver answers for no-such-host.invalid\n");
           ws::closesocket(s);
           return ws::INVALID_SOCKET;
         }
         return s;
       }},
      {"a connection whose peer closed",
       [&] {
         const ws::SOCKET s = async_socket();
         peer_that_ends(s, true, [](ws::SOCKET peer) { ws::closesocket(peer); });
         EXPECT_NE(news(s, ws::FD_CLOSE), -1);  // and the line is never read
         return s;
       }},
      {"a connection that its peer reset",
       [&] {
         const ws::SOCKET s = async_socket();
         peer_that_ends(s, true, [](ws::SOCKET peer) {
           const ws::linger l{1, 0};
           ws::setsockopt(peer, ws::SOL_SOCKET, ws::SO_LINGER, reinterpret_cast<const char*>(&l), sizeof(l));
           ws::closesocket(peer);
         });
         EXPECT_NE(news(s, ws::FD_CLOSE), -1);
         return s;
       }},
      {"a blocking connection whose peer closed, never read",
       [&] {
         const ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, ws::IPPROTO_TCP);
         peer_that_ends(s, false, [](ws::SOCKET peer) { ws::closesocket(peer); });
         // Nothing is told: the clock shows when the poller has seen the end. A wait that is
         // real takes its full second; the first that passes at once ends the wait here.
         for (int i = 0; i < 20; ++i) {
           const double start = RealMs();
           Sleep(1000);
           if (RealMs() - start < 500) break;
         }
         return s;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Play("virtual-clock\n100000 close\n");
    const ws::SOCKET s = c.end();
    if (s == ws::INVALID_SOCKET) continue;
    // The sockets' lock: taken after the poller's news, and the socket is still there.
    int error = 0, size = sizeof(error);
    EXPECT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&error), &size), 0);
    ExpectVirtual();
    ws::closesocket(s);
    Drain();
  }
  ws::WSACleanup();
}

TEST_F(VirtualClockRun, WithoutTheSettingTheClockStaysReal) {
  dir_.Write("in.txt", "100 close\n");
  setenv("ORVANE_INPUT_SCRIPT", dir_.Path("in.txt").c_str(), 1);
  ASSERT_TRUE(LoadInputScriptFromEnvironment());
  unsetenv("ORVANE_INPUT_SCRIPT");
  EXPECT_FALSE(orvane::clock::IsVirtualClock());
}

}  // namespace
