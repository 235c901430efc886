// The net's waits in the real programs (`orvane` headless, `mei-run`): a wait ends as soon as its
// net has failed or succeeded, also when the news came during a pump (a host name that does not
// resolve, for ConnectNet's own wait and for the event wait on the net), and a scripted close ends
// a script waiting for a peer on the virtual clock and on the real one (accepting when no peer
// comes, connecting to a peer whose queue is full, sending to a peer that never reads); a send in
// wait mode returns only once its bytes have left or its net has failed.
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/engine_program.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/script_text.h"
#include "tools/meiasm/meiasm.h"

namespace {

// What the headless host prints for the close question; stderr is UTF-8 (a u8 literal stays UTF-8).
const char* const kQuestion = reinterpret_cast<const char*>(u8"[Orvane] 終了しますか？");

// Statements that connect with the wait flag to 127.0.0.1:port, make the net the current one in
// wait mode and leave in g4 a line of "x" doubled `doublings` times (at least once). They use
// g1..g4.
std::string ConnectForALongLine(uint16_t port, int doublings) {
  return orvane_test::ConnectWaiting(port) + R"(
        .builtin 157, g3         ; SetNetModeWait 1
        OpSetString g4, "x"
        OpSetInt g2, )" +
         std::to_string(doublings) + R"(
grow:   OpAdd g4, g4, g4
        OpAddConstInt g2, -1
        OpJumpIfNonZero g2, grow
)";
}

// A scratch folder with copies of the engine and the runner, so that the engine's log and settings
// stay there.
class NetWaitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane_test::CopyEngineProgram(dir_.Dir());
    std::filesystem::copy_file(std::string(ORVANE_BINARY_DIR) + "/bin/mei-run", dir_.Path("mei-run"));
  }
  void WriteImage(const std::string& text) {
    const auto image = meiasm::Assemble(text);
    ASSERT_FALSE(image.empty());
    dir_.Write("n.mei", std::string(image.begin(), image.end()));
  }
  // Runs a command line in the scratch folder, bounded: a wait that never ends shows as 124.
  orvane_test::FolderRun Start(const std::string& command) { return orvane_test::RunInFolder(dir_, command); }
  // Plays n.mei in the engine program with the input script, bounded the same way.
  orvane_test::FolderRun Play(const std::string& input) {
    return orvane_test::PlayHeadless(dir_, "n.mei", input);
  }

  orvane_test::ScratchDir dir_{"orvane_net_wait_"};
};

// A name the resolver refuses ends a script's wait on the net with the net in error as soon as
// the lookup has failed, in the runner and in the engine, instead of sleeping until some other
// message comes (none ever does there): ConnectNet's own wait, and the event wait on a net that
// ConnectNet started without waiting (woken by the net's event, which the failed lookup sets).
TEST_F(NetWaitRun, ConnectToANameThatDoesNotResolveEndsWithTheNetsError) {
  const char* const kHost = "no-such-host.invalid";
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(kHost, nullptr, nullptr, &found);
  if (found) freeaddrinfo(found);
  if (lookup == 0) GTEST_SKIP() << "this machine's resolver answers for " << kHost;
  // Each script ends with IsNetError's answer in g4. The result is 40 plus that answer; the box
  // says it too, as both programs print boxes on stderr.
  const std::string connect = std::string(R"(
.globals 6
.method main
.export 0
        OpSetString g1, ")") + kHost +
                              R"("
        OpSetInt g2, 80
)";
  const std::string report = R"(
        OpSetString g1, "no error"
        OpJumpIfZero g4, say
        OpSetString g1, "net error"
say:    OpSetString g2, "net"
        OpSetInt g3, 0
        .builtin 58, g1, g2, g3  ; Message
        OpMove g0, g4
        OpAddConstInt g0, 40
        OpHalt
)";
  const struct {
    const char* name;
    std::string text;
  } scripts[] = {
      {"ConnectNet waiting", connect + R"(
        OpSetInt g3, 1
        .builtin 146, g1, g2, g3 ; ConnectNet, waiting for the connection
        .builtin 148, g0         ; SetNet
        .builtin 150             ; IsNetError
        OpMove g4, g0
)" + report},
      // The net's event is signalled once when the net is made: the first wait may end at once,
      // so the script waits again until the net shows its error.
      {"the event wait on the net", connect + R"(
        OpSetInt g3, 0
        .builtin 146, g1, g2, g3 ; ConnectNet, not waiting
        OpMove g5, g0
        .builtin 148, g5         ; SetNet
        .builtin 158, g5         ; WaitNetEvent: the event wait watches the net
wait:   OpSetInt g1, -1
        .builtin 65, g1          ; WaitEvent without a time limit
        .builtin 150             ; IsNetError
        OpMove g4, g0
        OpJumpIfZero g4, wait
)" + report},
  };
  const struct {
    const char* name;
    const char* command;
    int status;
  } programs[] = {
      {"mei-run", "./mei-run n.mei", 41},
      {"orvane headless", "env ORVANE_BACKEND=headless ./orvane n.mei", 0},
      {"orvane headless, scripted on the real clock",
       "env ORVANE_BACKEND=headless ORVANE_INPUT_SCRIPT=in.txt ./orvane n.mei", 0},
  };
  dir_.Write("in.txt", "20000 close\n");
  for (const auto& s : scripts) {
    WriteImage(s.text);
    for (const auto& p : programs) {
      SCOPED_TRACE(std::string(s.name) + ", " + p.name);
      const orvane_test::FolderRun r = Start(p.command);
      // Ended by itself with the net's error: not stopped while still waiting (124), nor ended
      // by the scripted close (which asks its question first).
      EXPECT_EQ(r.status, p.status) << (r.status == 124 ? "still waiting after 30 s; " : "") << r.err;
      EXPECT_NE(r.err.find("[net] net error"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(kQuestion), std::string::npos) << r.err;
    }
  }
}

// A scripted close reaches a script that waits for a peer, on both clocks: the close question is
// asked (no close handler) and the run ends with status 0.
TEST_F(NetWaitRun, AScriptedCloseEndsAWaitForAPeer) {
  orvane_test::LoopbackListener silent(8);  // takes the connection, never reads
  orvane_test::LoopbackListener full(0);    // its queue is full: a connect to it stays pending
  ASSERT_NE(silent.port(), 0);
  ASSERT_NE(full.port(), 0);
  ASSERT_TRUE(full.Fill());
  const struct {
    const char* name;
    std::string text;
  } scripts[] = {
      {"accepts, no peer comes", R"(
.globals 4
.method main
.export 0
        OpSetInt g1, 0
        OpSetInt g2, 1
        .builtin 159, g1, g2     ; BindNet on a free port
        .builtin 148, g0         ; SetNet
        OpSetInt g3, 1
        .builtin 160, g1, g3     ; AcceptNet, waiting
        OpHalt
)"},
      {"connects to a peer whose queue is full", R"(
.globals 4
.method main
.export 0
        OpSetString g1, "127.0.0.1"
        OpSetInt g2, )" + std::to_string(full.port()) +
                                                     R"(
        OpSetInt g3, 1
        .builtin 146, g1, g2, g3 ; ConnectNet, waiting for the connection
        OpHalt
)"},
      // A line of 1 MiB sent again and again: the socket's buffers fill, and the send waits. That
      // the send itself waits is shown below.
      {"sends to a peer that never reads", R"(
.globals 5
.method main
.export 0
)" + ConnectForALongLine(silent.port(), 20) + R"(
send:   .builtin 156, g4         ; SendNetString, waiting until it is sent
        OpJump send
)"},
  };
  const struct {
    const char* name;
    const char* input;
  } clocks[] = {{"virtual clock", "virtual-clock\n300 close\n"}, {"real clock", "300 close\n"}};
  for (const auto& s : scripts) {
    WriteImage(s.text);
    for (const auto& clock : clocks) {
      SCOPED_TRACE(std::string(s.name) + ", " + clock.name);
      const orvane_test::FolderRun r = Play(clock.input);
      EXPECT_EQ(r.status, 0) << (r.status == 124 ? "still waiting after 30 s; " : "") << r.err;
      EXPECT_NE(r.err.find(kQuestion), std::string::npos) << r.err;
    }
  }
}

// The most bytes the kernel can hold for a loopback connection that nobody reads, when the
// receiving socket's buffer is set to `receive_buffer` bytes (which the kernel doubles): the
// sending socket's buffer at the largest size the kernel lets it grow to, and the receiving one's.
uint64_t KernelHoldsAtMost(int receive_buffer) {
  std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
  uint64_t least = 0, initial = 0, most = 0;
  if (!(in >> least >> initial >> most)) return 0;
  return most + 2 * static_cast<uint64_t>(receive_buffer);
}

// A send in wait mode returns only once its bytes have left or its net has failed, on both clocks
// (the virtual one runs with real time while the net is live). The script sends a line longer than the kernel
// can hold for the peer, again and again until a send returns after the first scripted close, and says what
// that send gave. Its close handler notes the first close; the second ends every task.
// - The peer never reads: the line never leaves, so no send returns after the first close, and the
//   second ends the run while the send still waits.
// - The peer hangs up at the first close (the handler calls a second port of the peer, which then
//   stops listening, and the kernel resets the connection still in its queue): the net fails with
//   the line still unsent, and the send that waited gives false. That failure left the send
//   nothing to wait for, which is no success.
TEST_F(NetWaitRun, ASendInWaitModeReturnsOnceItsBytesLeftOrItsNetFailed) {
  constexpr int kReceiveBuffer = 64 << 10;
  const uint64_t holds = KernelHoldsAtMost(kReceiveBuffer);
  ASSERT_GT(holds, 0u) << "the kernel's socket buffer limits cannot be read";
  // The line: "x" doubled until it is longer than that by 1 MiB at least (a queue may run over its
  // size by a segment).
  int doublings = 0;
  while ((uint64_t{1} << doublings) < holds + (1u << 20)) ++doublings;
  const struct {
    const char* name;
    bool hang_up;
    const char* says;  // what the script says of the send that returned after the close, if any
  } rows[] = {
      {"the peer never reads", false, nullptr},
      {"the peer hangs up at the close", true, "[net] the send that waited gave false"},
  };
  const struct {
    const char* name;
    const char* input;
  } clocks[] = {{"real clock", "500 close\n1500 close\n"},
                {"virtual clock", "virtual-clock\n500 close\n1500 close\n"}};
  for (const auto& clock : clocks) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", " + clock.name);
      orvane_test::LoopbackListener silent(8, kReceiveBuffer);  // takes the connection, never reads
      orvane_test::LoopbackListener bell(8);                    // a call here: the test hangs up
      ASSERT_NE(silent.port(), 0);
      ASSERT_NE(bell.port(), 0);
      const std::string ring = row.hang_up ? R"(
        OpSetString g1, "127.0.0.1"
        OpSetInt g2, )" + std::to_string(bell.port()) +
                                                 R"(
        OpSetInt g3, 0
        .builtin 146, g1, g2, g3 ; ConnectNet, not waiting: the peer's bell
)"
                                           : "";
      WriteImage(R"(
.globals 8
.method main
.export 0
)" + std::string(orvane_test::kOnCloseHandler) +
                 R"(        OpSetInt g6, 0           ; 1 once the first close came
)" + ConnectForALongLine(silent.port(), doublings) +
                 R"(
        OpSetString g1, "sending"
        OpSetString g2, "net"
        OpSetInt g3, 0
        .builtin 58, g1, g2, g3  ; Message
send:   .builtin 156, g4         ; SendNetString, waiting until it is sent
        OpJumpIfZero g6, send
        OpMove g7, g0
        OpSetString g1, "the send that waited gave false"
        OpJumpIfZero g7, say
        OpSetString g1, "the send that waited gave true"
say:    OpSetString g2, "net"
        OpSetInt g3, 0
        .builtin 58, g1, g2, g3  ; Message
        OpHalt
.method onclose
        OpJumpIfNonZero g6, quit
        OpSetInt g6, 1
)" + ring + R"(
        OpReturn
quit:   .builtin 64              ; Exit: every task ends
        OpReturn
)");
      std::atomic<bool> over{false};
      std::thread peer([&] {
        while (!over && !bell.Called(50)) {
        }
        if (!over) silent.HangUp();
      });
      const orvane_test::FolderRun r = Play(clock.input);
      over = true;
      peer.join();
      EXPECT_EQ(r.status, 0) << (r.status == 124 ? "still waiting after 30 s; " : "") << r.err;
      EXPECT_NE(r.err.find("[net] sending"), std::string::npos) << r.err;
      if (row.says) {
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.err.find("[net] the send that waited"), std::string::npos) << r.err;
      }
      EXPECT_EQ(r.err.find(kQuestion), std::string::npos) << r.err;
    }
  }
}

}  // namespace
