// Scripts that meet a real peer in the engine program (`orvane` headless with an input script), on
// the virtual clock and on the real one: the peer answers in real time (300 ms apart), and the
// script must meet it by a net wait or by polling its net between yields, then end by itself long
// before the close scripted 9 s in. On the virtual clock the whole input script used to pass in a
// few milliseconds while the peer's news needed real time, so the close came first.
// A net holds the virtual clock at real time only while it is live: once it has failed or its
// peer has closed, the rest of the run is virtual again, as fast and as repeatable as without one.
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/engine_program.h"
#include "tests/support/held_port.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/script_text.h"
#include "tools/meiasm/meiasm.h"

namespace {

// A loopback peer on a thread of its own, in one of two roles: it listens, and once the script has
// connected sends its chunks, each after its delay, then closes; or it connects after a delay to
// the port the script listens on and holds the connection. It gives up after 20 s.
class TimedPeer {
 public:
  struct Chunk {
    int after_ms;
    std::string bytes;
  };

  ~TimedPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // The port it listens on, or 0 when it cannot listen.
  uint16_t port() const { return listener_.port(); }
  // When it closed the connection it served (orvane::MonotonicMs), 0 before.
  std::int64_t closed_at_ms() const { return closed_at_ms_; }

  // Sends the chunks to the first peer that connects.
  void Serve(std::vector<Chunk> chunks) {
    thread_ = std::thread([this, chunks] {
      const std::int64_t until = orvane::MonotonicMs() + kGiveUpMs;
      int c = -1;
      while (c < 0 && !stop_ && orvane::MonotonicMs() < until) {
        if (listener_.Called(50)) c = listener_.Accept();
      }
      if (c < 0) return;
      for (const Chunk& chunk : chunks) {
        SleepMs(chunk.after_ms);
        if (send(c, chunk.bytes.data(), chunk.bytes.size(), MSG_NOSIGNAL) < 0) break;
      }
      close(c);
      closed_at_ms_ = orvane::MonotonicMs();
    });
  }

  // Connects after delay_ms to a port the script listens on (retrying until it listens), and holds
  // the connection until the peer ends.
  void ConnectLate(uint16_t port, int delay_ms) {
    thread_ = std::thread([this, port, delay_ms] {
      SleepMs(delay_ms);
      const std::int64_t until = orvane::MonotonicMs() + kGiveUpMs;
      while (!stop_ && orvane::MonotonicMs() < until) {
        const int c = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = orvane_test::LoopbackListener::Loopback(port);
        if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          while (!stop_ && orvane::MonotonicMs() < until) SleepMs(10);
          close(c);
          return;
        }
        close(c);
        SleepMs(10);
      }
    });
  }

  // A port that was free a moment ago, for the script to listen on.
  static uint16_t FreePort() { return orvane_test::LoopbackListener(1).port(); }

 private:
  static constexpr std::int64_t kGiveUpMs = 20000;
  static void SleepMs(int ms) { orvane::SleepForNs(std::int64_t{ms} * 1000000); }

  orvane_test::LoopbackListener listener_{4};
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> closed_at_ms_{0};
  std::thread thread_;
};

// The start of a script's main task: connects with the wait flag to 127.0.0.1:PORT and makes the
// net the current one.
std::string MainThatConnects(uint16_t port) {
  return R"(
.globals 6
.method main
.export 0
)" + orvane_test::ConnectWaiting(port);
}

// Calls a built-in (its line of text) and says in a box whether it gave nonzero: "[net] <yes>" or
// "[net] <no>".
std::string SayWhether(const std::string& call, const std::string& yes, const std::string& no) {
  return "        " + call + R"(
        OpMove g4, g0
        OpSetString g1, ")" +
         yes + R"("
        OpJumpIfNonZero g4, say
        OpSetString g1, ")" +
         no + R"("
say:    OpSetString g2, "net"
        OpSetInt g3, 0
        .builtin 58, g1, g2, g3  ; Message
)";
}

TEST(NetPeerRun, AScriptMeetsARealPeerOnBothClocks) {
  orvane_test::ScratchDir dir("orvane_net_peer_");
  orvane_test::CopyEngineProgram(dir.Dir());
  const struct {
    const char* name;
    const char* input;
  } clocks[] = {{"virtual clock", "virtual-clock\n9000 close\n"}, {"real clock", "9000 close\n"}};
  enum Role { kServes, kConnectsLate };
  const struct {
    const char* name;
    Role role;
    std::vector<TimedPeer::Chunk> chunks;  // what the peer sends once connected (kServes)
    std::string (*script)(uint16_t port);
    const char* expected;  // the boxes on stderr, in order: the run ends by itself
  } rows[] = {
      {"receives lines in wait mode as they come",
       kServes,
       {{300, "he"}, {300, "llo\nwo"}, {300, "rld\n"}, {300, "tail"}, {300, ""}},
       [](uint16_t port) {
         return MainThatConnects(port) +
                R"(
        .builtin 157, g3         ; SetNetModeWait 1
        OpSetInt g5, 4
next:   OpSetString g1, "nothing"
        .builtin 153, g1         ; RecvNetString, waiting for a line
        OpSetString g2, "line"
        OpSetInt g3, 0
        .builtin 58, g1, g2, g3  ; Message
        OpSubConstInt g5, 1
        OpJumpIfNonZero g5, next
)" + SayWhether(".builtin 150 ; IsNetError", "error", "fine") +
                "        OpHalt\n";
       },
       "[line] hello\n[line] world\n[line] tail\n[line] nothing\n[net] error\n"},
      {"receives without waiting between yields",
       kServes,
       {{300, "late\n"}},
       [](uint16_t port) {
         return MainThatConnects(port) +
                R"(
        OpSetInt g3, 0
        .builtin 157, g3         ; SetNetModeWait 0
poll:   .builtin 153, g1         ; RecvNetString, not waiting
        OpJumpIfNonZero g0, got
        .builtin 162             ; Yield
        OpJump poll
got:    OpSetString g2, "line"
        .builtin 58, g1, g2, g3  ; Message
        OpHalt
)";
       },
       "[line] late\n"},
      {"connects with wait to a live listener",
       kServes,
       {{300, ""}},
       [](uint16_t port) {
         return MainThatConnects(port) +
                SayWhether(".builtin 149 ; IsNetConnect", "connected", "not connected") + "        OpHalt\n";
       },
       "[net] connected\n"},
      {"accepts a peer that comes 300 ms late",
       kConnectsLate,
       {},
       [](uint16_t port) {
         return R"(
.globals 6
.method main
.export 0
        OpSetInt g1, )" +
                std::to_string(port) + R"(
        OpSetInt g2, 1
        .builtin 159, g1, g2     ; BindNet
        .builtin 148, g0         ; SetNet
        OpSetInt g3, 1
)" + SayWhether(".builtin 160, g5, g3 ; AcceptNet, waiting", "accepted", "none") +
                "        OpHalt\n";
       },
       "[net] accepted\n"},
  };
  for (const auto& row : rows) {
    for (const auto& clock : clocks) {
      SCOPED_TRACE(std::string(row.name) + ", " + clock.name);
      TimedPeer peer;
      ASSERT_NE(peer.port(), 0);
      uint16_t port = peer.port();
      if (row.role == kServes) {
        peer.Serve(row.chunks);
      } else {
        port = TimedPeer::FreePort();
        ASSERT_NE(port, 0);
        peer.ConnectLate(port, 300);
      }
      const auto image = meiasm::Assemble(row.script(port));
      ASSERT_FALSE(image.empty());
      dir.Write("n.mei", std::string(image.begin(), image.end()));
      const orvane_test::FolderRun run = orvane_test::PlayHeadless(dir, "n.mei", clock.input);
      ASSERT_NE(run.status, -1);
      const std::string& err = run.err;
      EXPECT_EQ(run.status, 0) << err;
      // Met, and ended by itself: every box in order, and no close question (the scripted close
      // would have asked it).
      EXPECT_EQ(err, row.expected);
    }
  }
}

// What the headless host prints for the close question; stderr is UTF-8 (a u8 literal stays UTF-8).
const std::string kQuestion = reinterpret_cast<const char*>(u8"[Orvane] 終了しますか？\n");

// The end of every script below, once its net is done: it waits for the key scripted at 1000 ms
// (on the virtual clock that wait goes straight there, so what follows starts at the same time in
// every run, whenever the net ended before), yields until it sees the key scripted at 1234 ms,
// says after how many passes ("[passes] N"), and yields on until the scripted close.
constexpr char kCountPassesUntilTheClose[] = R"(
        OpSetInt g1, 1
        .builtin 103, g1         ; WaitKeyEvent 1: the event wait ends at a key
        OpSetInt g1, 100000
        .builtin 65, g1          ; WaitEvent, until the key at 1000 ms
        OpSetInt g1, 0
        .builtin 103, g1         ; WaitKeyEvent 0
        OpSetInt g6, 0
        OpSetInt g7, 44          ; Z
count:  OpAddConstInt g6, 1
        .builtin 162             ; Yield
        .builtin 83              ; ClearKey: the keyboard is polled
        .builtin 60, g7          ; GetKeyState Z
        OpJumpIfZero g0, count
        OpSetString g2, "passes"
        OpSetInt g3, 0
        .builtin 58, g6, g2, g3  ; Message
spin:   .builtin 162             ; Yield, until the close
        OpJump spin
)";
constexpr char kKeys[] = "1000 key-down 0x1E\n1234 key-down 0x2C\n";

// The passes a run said, -1 when it said none.
int PassesSaid(const std::string& err) {
  const size_t at = err.find("[passes] ");
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 9);
}

// A net that failed (a refused connect, a name that does not resolve) or whose peer sent its lines
// and closed holds the virtual clock no more, though the Net unit keeps it: after it, a yield loop
// reaches the close scripted 9 s in within a quarter of the time that close takes on the real
// clock (plus the net's own time), and sees the key scripted after the net's end at the same pass
// in every run, and as a run without a net does. A listener left open keeps the clock at real
// time: its close comes after as much real time.
TEST(NetPeerRun, ANetThatEndedLeavesTheRestOfTheRunVirtual) {
  orvane_test::ScratchDir dir("orvane_net_end_");
  orvane_test::CopyEngineProgram(dir.Dir());
  const std::string virtual_input = std::string("virtual-clock\n") + kKeys + "9000 close\n";
  const auto play = [&](const std::string& script, const std::string& input) {
    const auto image =
        meiasm::Assemble(".globals 8\n.method main\n.export 0\n" + script + kCountPassesUntilTheClose);
    EXPECT_FALSE(image.empty());
    dir.Write("n.mei", std::string(image.begin(), image.end()));
    return orvane_test::PlayHeadless(dir, "n.mei", input);
  };
  // Ran to the scripted close, after saying `said` and its passes.
  const auto expect_to_the_close = [](const orvane_test::FolderRun& run, const std::string& said) {
    EXPECT_EQ(run.status, 0) << (run.status == 124 ? "still running after 30 s; " : "") << run.err;
    EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
    EXPECT_GE(PassesSaid(run.err), 1) << run.err;
    EXPECT_TRUE(run.err.ends_with(kQuestion)) << run.err;
  };

  orvane_test::HeldPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string is_error = SayWhether(".builtin 150 ; IsNetError", "error", "fine");
  const std::string refused = orvane_test::ConnectWaiting(refusing.port()) + is_error;

  // Without a net, on the virtual clock: the passes every run below must see.
  const orvane_test::FolderRun plain = play("", virtual_input);
  expect_to_the_close(plain, "");
  // The real clock's time to the close, with the refused connect.
  const orvane_test::FolderRun real = play(refused, std::string(kKeys) + "9000 close\n");
  expect_to_the_close(real, "[net] error\n");

  // The resolver's own time: a lookup that is slower than a few hundred ms here would still be
  // under way at the key the passes count from.
  const std::int64_t start = orvane::MonotonicMs();
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo("no-such-host.invalid", nullptr, nullptr, &found);
  const double resolver = static_cast<double>(orvane::MonotonicMs() - start) / 1e3;
  if (found) freeaddrinfo(found);

  enum Net { kRefused, kNoSuchHost, kPeerCloses };
  const struct {
    const char* name;
    Net net;
    const char* said;  // the boxes before the passes
  } rows[] = {
      {"a refused connect", kRefused, "[net] error\n"},
      {"a name that does not resolve", kNoSuchHost, "[net] error\n"},
      {"a peer that sends its lines and closes", kPeerCloses, "[line] one\n[line] two\n[net] error\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.net == kNoSuchHost && (lookup == 0 || resolver > 0.5)) {
      std::printf("skipped \"%s\": this machine's resolver %s\n", row.name,
                  lookup == 0 ? "answers for it" : "takes too long");
      continue;
    }
    int passes[2];
    for (int& p : passes) {
      TimedPeer peer;
      std::string script;
      double net_seconds = 0;  // the net's own time, at most
      if (row.net == kRefused) {
        script = refused;
      } else if (row.net == kNoSuchHost) {
        script = R"(
        OpSetString g1, "no-such-host.invalid"
        OpSetInt g2, 80
        OpSetInt g3, 1
        .builtin 146, g1, g2, g3 ; ConnectNet, waiting for the connection
        .builtin 148, g0         ; SetNet
)" + is_error;
        net_seconds = resolver;
      } else {
        ASSERT_NE(peer.port(), 0);
        peer.Serve({{0, "one\ntwo\n"}});
        script = orvane_test::ConnectWaiting(peer.port()) + R"(
        .builtin 157, g3         ; SetNetModeWait 1
next:   .builtin 153, g1         ; RecvNetString, waiting for a line
        .builtin 150             ; IsNetError: the peer closed and every line is taken
        OpJumpIfNonZero g0, ended
        OpSetString g2, "line"
        OpSetInt g3, 0
        .builtin 58, g1, g2, g3  ; Message
        OpJump next
ended:
)" + is_error;
      }
      const std::int64_t begun = orvane::MonotonicMs();
      const orvane_test::FolderRun run = play(script, virtual_input);
      if (row.net == kPeerCloses) {
        ASSERT_NE(peer.closed_at_ms(), 0) << "the peer was never called";
        net_seconds = static_cast<double>(peer.closed_at_ms() - begun) / 1e3;
      }
      expect_to_the_close(run, row.said);
      EXPECT_LT(run.seconds, real.seconds / 4 + net_seconds)
          << "the real clock took " << real.seconds << " s, the net " << net_seconds << " s";
      p = PassesSaid(run.err);
      EXPECT_NEAR(p, PassesSaid(plain.err), 2) << run.err;
    }
    EXPECT_NEAR(passes[0], passes[1], 2);
  }

  // A listener left open: the scripted close comes after as much real time.
  const uint16_t port = TimedPeer::FreePort();
  ASSERT_NE(port, 0);
  const orvane_test::FolderRun listening = play(R"(
        OpSetInt g1, )" + std::to_string(port) + R"(
        OpSetInt g2, 1
        .builtin 159, g1, g2     ; BindNet
        .builtin 148, g0         ; SetNet
)",
                                                std::string("virtual-clock\n") + kKeys + "2000 close\n");
  expect_to_the_close(listening, "");
  EXPECT_GE(listening.seconds, 1.9);
}

}  // namespace
