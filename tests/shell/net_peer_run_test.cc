// Scripts that meet a real peer in the engine program (`orvane` headless with an input script), on
// the virtual clock and on the real one: the peer answers in real time (300 ms apart), and the
// script must meet it by a net wait or by polling its net between yields, then end by itself long
// before the close scripted 9 s in. On the virtual clock the whole input script used to pass in a
// few milliseconds while the peer's news needed real time, so the close came first.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/engine_program.h"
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
      // Met, and ended by itself: no close question, well before the close's time.
      EXPECT_EQ(err, row.expected);
      EXPECT_LT(run.seconds, 6.0);
    }
  }
}

}  // namespace
