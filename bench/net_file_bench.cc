// The Net unit's line and data taking over loopback beside a raw recv loop on the same bytes, and
// the File unit's ReadText over a 10 MB file beside std::getline. Each benchmark runs ours and its
// anchor in turn inside every iteration and prints the ratios of their times (ours / anchor;
// below 1: ours is faster): "cpu_x" of the process's CPU time (the socket layer's poller and the
// sender thread included, on both sides), "wall_x" of the elapsed time. Waiting for the next
// bytes, the Net side sleeps on the net's event and the window's messages, as the unit's own
// waits do; the anchor sleeps in its blocking recv. Goal: cpu_x at most 2.0 for each.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "base/dapplication.h"
#include "base/dpump.h"
#include "bench/same_run.h"
#include "shell/cfilemanager.h"
#include "shell/cmainwindow.h"
#include "shell/cnetmanager.h"
#include "vm/script_loader.h"

// The raw side uses the system's sockets directly (after the WinSock header).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using orvane_bench::Now;
using orvane_bench::Split;

void Ratios(benchmark::State& state, const Split& ours, const Split& anchor) {
  orvane_bench::Ratios(state, ours, anchor, "ours", "anchor");
}

constexpr int kLines = 1000000;
constexpr size_t kDataBytes = 100u << 20;

std::string LinePayload() {
  std::string s;
  s.reserve(kLines * 17);
  for (int i = 0; i < kLines; ++i) {
    char line[32];
    std::snprintf(line, sizeof(line), "line %010d\n", i);
    s += line;
  }
  return s;
}

int32_t g_port = 0;
DRef<CNet> g_listener;

bool Setup() {
  static bool ready = [] {
    static DApplication app;
    app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr);
    DSetApplication(&app);
    if (!MainWindow().Create() || !NetManager().Init()) return false;
    for (g_port = 46000; g_port < 65000; ++g_port) {
      NetManager().Bind(&g_listener, g_port, 5);
      if (g_listener) return true;
    }
    return false;
  }();
  return ready;
}

// A thread that connects to the listener, sends the payload and closes.
std::thread Sender(const std::string& payload) {
  return std::thread([&payload] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(g_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) std::abort();
    size_t sent = 0;
    while (sent < payload.size()) {
      ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(fd);
  });
}

// Sleeps until the net's event is set or a message comes (at most 100 ms), then handles the
// messages: the wait of the unit's own receives, without its task check.
void WaitFor(CNet& n) {
  HANDLE h = n.GetEvent().GetHandle();
  MsgWaitForMultipleObjects(1, &h, FALSE, 100, QS_ALLINPUT);
  DPumpMessages();
}

DRef<CNet> AcceptOne() {
  while (!g_listener->IsAcceptWaiting()) WaitFor(*g_listener);
  DRef<CNet> n;
  NetManager().Accept(*g_listener, &n, false);
  n->SetWaitMode(0);
  return n;
}

// The anchor: the same bytes through a raw blocking recv loop that finds the line ends. Returns
// the lines counted (0 when not counting).
size_t RawReceive(const std::string& payload, bool count_lines) {
  static int lfd = -1;
  static sockaddr_in a{};
  if (lfd < 0) {
    lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(lfd, 1);
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  }
  std::string buf(65536, '\0');
  std::thread t([&] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) std::abort();
    size_t sent = 0;
    while (sent < payload.size()) {
      ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  int fd = ::accept(lfd, nullptr, nullptr);
  size_t lines = 0;
  ssize_t n;
  while ((n = ::recv(fd, buf.data(), buf.size(), 0)) > 0) {
    if (!count_lines) continue;
    for (const char* p = buf.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', buf.data() + n - p)));) {
      ++lines;
      ++p;
    }
  }
  ::close(fd);
  t.join();
  return lines;
}

// One round of the line benchmark: ours, then the raw loop; gives what went wrong, or null.
const char* LineRound(const std::string& payload, Split& ours, Split& raw) {
  int lines = 0;
  ours.Time([&] {
    std::thread t = Sender(payload);
    DRef<CNet> n = AcceptOne();
    while (!n->IsError()) {
      DString s = n->RecvString();
      if (s) {
        ++lines;
      } else {
        WaitFor(*n);
      }
    }
    t.join();
    n->Close();
  });
  if (lines != kLines) return "lines lost";
  size_t raw_lines = 0;
  raw.Time([&] { raw_lines = RawReceive(payload, true); });
  return raw_lines == static_cast<size_t>(kLines) ? nullptr : "raw lines lost";
}

// The same for raw data taken 64 KiB at a time.
const char* DataRound(const std::string& payload, Split& ours, Split& raw) {
  static std::string chunk(65536, '\0');
  size_t got = 0;
  ours.Time([&] {
    std::thread t = Sender(payload);
    DRef<CNet> n = AcceptOne();
    while (got < kDataBytes && !n->IsError()) {
      if (n->RecvData(chunk.data(), 65536)) {
        got += 65536;
      } else {
        WaitFor(*n);
      }
    }
    t.join();
    n->Close();
  });
  if (got != kDataBytes) return "data lost";
  raw.Time([&] { RawReceive(payload, false); });
  return nullptr;
}

// Memory a round frees stays with the process for the next round. The net's receive store grows
// by fresh blocks up to about 2 MiB on a connection whose reads drain the socket (up to 1 MiB
// unread); the allocator maps blocks that large on their own and unmaps them when freed (or trims
// them off the heap's top), so every round would touch fresh pages again, about 460 of them. On a
// virtual machine each first touch is a fault to the host (55-70 us a page where this was
// measured, against well under 1 us on bare hardware): about 30 ms, more than the whole raw loop,
// charged to some rounds and not others by how far the sender got ahead. With large blocks taken
// from the heap and the heap never trimmed, the untimed round pays those first touches once; the
// raw loop's buffer is heap memory reused from round to round already.
[[maybe_unused]] const bool g_freed_memory_stays = [] {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// Runs one untimed round, then the timed ones. The first transfer of a process makes the kernel
// take fresh pages for its socket buffers (in a virtual machine each one a fault to the host: here
// about 90 ms of the sender's CPU for 100 MB, against 7 ms afterwards); whichever side runs first
// pays it, and it says nothing about either loop.
template <const char* (*Round)(const std::string&, Split&, Split&)>
void RunRounds(benchmark::State& state, const std::string& payload) {
  Split ours, raw;
  {
    Split warm_ours, warm_raw;
    if (const char* why = Round(payload, warm_ours, warm_raw)) return state.SkipWithError(why);
  }
  for (auto _ : state) {
    if (const char* why = Round(payload, ours, raw)) return state.SkipWithError(why);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
  Ratios(state, ours, raw);
}

void BM_NetRecvString(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no net");
  static const std::string payload = LinePayload();
  RunRounds<LineRound>(state, payload);
}
BENCHMARK(BM_NetRecvString)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NetRecvData(benchmark::State& state) {
  if (!Setup()) return state.SkipWithError("no net");
  static const std::string payload(kDataBytes, 'd');
  RunRounds<DataRound>(state, payload);
}
BENCHMARK(BM_NetRecvData)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Files: 10 MB of lines.

const std::string& TextFile() {
  static std::string path = [] {
    std::string p = "/tmp/orvane_bench_text_" + std::to_string(getpid());
    std::ofstream out(p, std::ios::binary);
    std::string line(79, 'x');
    for (size_t total = 0; total < (10u << 20); total += 80) out << line << '\n';
    return p;
  }();
  return path;
}

void BM_FileReadText(benchmark::State& state) {
  static bool started = FileManager().Start();
  benchmark::DoNotOptimize(started);
  Split ours, getline;
  for (auto _ : state) {
    size_t lines = 0, std_lines = 0;
    ours.Time([&] {
      DRef<CScriptFile> f;
      FileManager().Open(&f, TextFile().c_str(), DRef<DDataFile>(), 1);
      while (f->ReadText(true)) ++lines;
    });
    getline.Time([&] {
      std::ifstream in(TextFile(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) ++std_lines;
    });
    if (lines != std_lines) state.SkipWithError("lines differ");
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (10 << 20));
  Ratios(state, ours, getline);
}
BENCHMARK(BM_FileReadText)->Unit(benchmark::kMillisecond);

}  // namespace
