// The net's waits in the real programs (`orvane` headless, `mei-run`): a wait ends as soon as its
// net has failed or succeeded, also when the news came during a pump (a host name that does not
// resolve, for ConnectNet's own wait and for the event wait on the net), and a scripted close ends
// a script waiting for a peer on the virtual clock and on the real one (accepting when no peer
// comes, connecting to a peer whose queue is full, sending to a peer that never reads).
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/engine_program.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/scratch_dir.h"
#include "tools/meiasm/meiasm.h"

namespace {

// What the headless host prints for the close question; stderr is UTF-8 (a u8 literal stays UTF-8).
const char* const kQuestion = reinterpret_cast<const char*>(u8"[Orvane] 終了しますか？");

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
  struct Run {
    int status = -1;
    double seconds = 0;
    std::string err;
  };
  Run Start(const std::string& command) {
    Run r;
    const double start = Now();
    const int raw =
        std::system(("cd '" + dir_.Dir() + "' && timeout 30 " + command + " >out.txt 2>err.txt").c_str());
    r.seconds = Now() - start;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = dir_.Read("err.txt");
    return r;
  }

  orvane_test::ScratchDir dir_{"orvane_net_wait_"};
};

// A name the resolver refuses ends a script's wait on the net with the net in error as soon as
// the lookup has failed, in the runner and in the engine, instead of sleeping until some other
// message comes (none ever does there): ConnectNet's own wait, and the event wait on a net that
// ConnectNet started without waiting (woken by the net's event, which the failed lookup sets).
TEST_F(NetWaitRun, ConnectToANameThatDoesNotResolveEndsWithTheNetsError) {
  const char* const kHost = "no-such-host.invalid";
  // The resolver's own time bounds what the engine may take.
  const double start = Now();
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(kHost, nullptr, nullptr, &found);
  const double resolver = Now() - start;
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
      const Run r = Start(p.command);
      EXPECT_EQ(r.status, p.status) << (r.status == 124 ? "still waiting after 30 s; " : "") << r.err;
      EXPECT_NE(r.err.find("[net] net error"), std::string::npos) << r.err;
      EXPECT_LT(r.seconds, resolver + 1.5) << "the resolver took " << resolver << " s";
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
      // A line of 1 MiB sent again and again: the socket's buffers fill, and the send waits.
      {"sends to a peer that never reads", R"(
.globals 5
.method main
.export 0
        OpSetString g1, "127.0.0.1"
        OpSetInt g2, )" + std::to_string(silent.port()) +
                                               R"(
        OpSetInt g3, 1
        .builtin 146, g1, g2, g3 ; ConnectNet, waiting for the connection
        .builtin 148, g0         ; SetNet
        .builtin 157, g3         ; SetNetModeWait 1
        OpSetString g4, "x"
        OpSetInt g2, 20
grow:   OpAdd g4, g4, g4
        OpAddConstInt g2, -1
        OpJumpIfZero g2, send
        OpJump grow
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
      dir_.Write("in.txt", clock.input);
      const Run r = Start("env ORVANE_BACKEND=headless ORVANE_INPUT_SCRIPT=in.txt ./orvane n.mei");
      EXPECT_EQ(r.status, 0) << (r.status == 124 ? "still waiting after 30 s; " : "") << r.err;
      EXPECT_NE(r.err.find(kQuestion), std::string::npos) << r.err;
    }
  }
}

}  // namespace
