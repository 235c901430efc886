// Decoding and converting a 640 x 480 clip: through the movie graph into a Draw-unit frame image
// (the renderer's own allocator, so the conversion writes into the image), side by side with a
// plain libavcodec + libswscale loop over the same file into a buffer of the same layout;
// GraphVsPlain runs both in turn and reports their ratio. PacedPlayVsPlain plays the clip in real
// time as a game does (the mixer's clock paces the graph, the frame timer the main thread) and
// counts the streaming thread's sleeps.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/dapplication.h"
#include "base/dpump.h"
#include "base/dwindow.h"
#include "bench/same_run.h"
#include "display/draw/screen.h"
#include "media/movie/movie.h"
#include "platform/dsound/mixer.h"
#include "platform/user/user.h"
#include "shell/cframetimer.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 150;

// The clip, made once with the ffmpeg tool: 6 seconds of testsrc at 25 frames, MPEG-4 part 2.
const std::string& Clip() {
  static const std::string path = [] {
    char dir[] = "/tmp/movie_benchXXXXXX";
    if (!mkdtemp(dir)) return std::string();
    std::string p = std::string(dir) + "/clip.avi";
    std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=6 "
        "-c:v mpeg4 -q:v 3 " +
        p + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? p : std::string();
  }();
  return path;
}

// The engine's side: a window, the Draw unit's screen and the movie unit, made once.
struct Engine {
  bool ok = false;
  DApplication app;
  DWindow window;
  Screen screen;
  MovieManager movies;
  Engine() {
    setenv("ORVANE_BACKEND", "headless", 0);
    if (!app.Startup(GetModuleHandleA(nullptr), SW_SHOWNORMAL, nullptr)) return;
    DSetApplication(&app);
    window.Create("", "bench", WS_OVERLAPPEDWINDOW, 0, 0, 0, 100, 100);
    ok = screen.Init(window) && movies.Init(window);
  }
};

Engine* TheEngine() {
  static Engine* engine = new Engine;  // kept to the end of the run
  return engine->ok ? engine : nullptr;
}

// One play of the clip through the movie graph, every frame into the movie's frame image.
bool GraphOnce(Engine* e) {
  DRef<MovieGraph> movie = e->movies.Open(Clip().c_str(), &e->screen);
  if (!movie) return false;
  movie->Play(0);
  std::vector<std::int16_t> out;
  orvane::audio::StepManualSink(8000 * 7, &out);  // the clock past the end: every frame is due
  // The end arrives as the graph's notification message; GetMessageA blocks until it comes.
  MSG msg;
  while (movie->IsPlaying() && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return true;
}

// The same clip through a plain libavcodec + libswscale loop into a bottom-up image of the
// same layout. Paced, each decoded frame is converted at its time (25 frames per second from
// the start), with a sleep until then: what any player that sleeps between frames pays.
void PlainOnce(std::vector<std::uint8_t>& image, bool paced = false) {
  const int pitch = kW * 2;
  AVFormatContext* fmt = nullptr;
  avformat_open_input(&fmt, Clip().c_str(), nullptr, nullptr);
  avformat_find_stream_info(fmt, nullptr);
  const AVCodec* dec = nullptr;
  int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &dec, 0);
  AVCodecContext* ctx = avcodec_alloc_context3(dec);
  avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar);
  avcodec_open2(ctx, dec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* sws = nullptr;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long long shown = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (paced) {
        const long long due = start.tv_nsec + shown++ * 40000000LL;
        timespec at{start.tv_sec + static_cast<time_t>(due / 1000000000),
                    static_cast<long>(due % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
      }
      sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), kW, kH,
                                 AV_PIX_FMT_RGB565LE, SWS_BICUBIC, nullptr, nullptr, nullptr);
      std::uint8_t* dst[4] = {image.data() + std::size_t(pitch) * (kH - 1)};
      int strides[4] = {-pitch};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, strides);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  benchmark::DoNotOptimize(image.data());
}

void MovieGraphDecode(benchmark::State& state) {
  Engine* e = TheEngine();
  if (Clip().empty() || !e) {
    state.SkipWithError("no ffmpeg clip or no engine");
    return;
  }
  orvane::audio::UseManualSink(8000);
  for (auto _ : state) {
    if (!GraphOnce(e)) {
      state.SkipWithError("open failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  orvane::audio::StopSink();
}
BENCHMARK(MovieGraphDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainFfmpegDecode(benchmark::State& state) {
  if (Clip().empty()) {
    state.SkipWithError("no ffmpeg clip");
    return;
  }
  std::vector<std::uint8_t> image(std::size_t(kW) * 2 * kH);
  for (auto _ : state) PlainOnce(image);
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(PlainFfmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

double Now(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Both in turn within every iteration, so that the machine's load weighs on both alike: the
// ratios graph/plain of wall time and of the process's CPU time (goal: at most 1.1).
void GraphVsPlain(benchmark::State& state) {
  Engine* e = TheEngine();
  if (Clip().empty() || !e) {
    state.SkipWithError("no ffmpeg clip or no engine");
    return;
  }
  orvane::audio::UseManualSink(8000);
  std::vector<std::uint8_t> image(std::size_t(kW) * 2 * kH);
  double wall[2] = {}, cpu[2] = {};
  for (auto _ : state) {
    double w = Now(CLOCK_MONOTONIC), c = Now(CLOCK_PROCESS_CPUTIME_ID);
    if (!GraphOnce(e)) {
      state.SkipWithError("open failed");
      break;
    }
    double w2 = Now(CLOCK_MONOTONIC), c2 = Now(CLOCK_PROCESS_CPUTIME_ID);
    PlainOnce(image);
    double w3 = Now(CLOCK_MONOTONIC), c3 = Now(CLOCK_PROCESS_CPUTIME_ID);
    wall[0] += w2 - w, cpu[0] += c2 - c;
    wall[1] += w3 - w2, cpu[1] += c3 - c2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["graph_ms"] = wall[0] / n * 1e3;
  state.counters["plain_ms"] = wall[1] / n * 1e3;
  state.counters["wall_ratio"] = wall[1] > 0 ? wall[0] / wall[1] : 0;
  state.counters["cpu_ratio"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
  orvane::audio::StopSink();
}
BENCHMARK(GraphVsPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ---- Paced play.

// The threads of this process.
std::set<std::string> Threads() {
  std::set<std::string> tids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') tids.insert(e->d_name);
    }
    closedir(dir);
  }
  return tids;
}

// A thread's voluntary context switches (the times it slept) and its CPU milliseconds.
struct ThreadUse {
  double sleeps = 0, cpu_ms = 0, threads = 0;
};
ThreadUse UseOf(const std::string& tid) {
  ThreadUse use;
  std::ifstream status("/proc/self/task/" + tid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.sleeps = std::stod(line.substr(24));
  }
  std::ifstream schedstat("/proc/self/task/" + tid + "/schedstat");
  double run_ns = 0;
  if (schedstat >> run_ns) use.cpu_ms = run_ns / 1e6;
  return use;
}

// The main thread of a game whose script waits: frames of the frame timer at 60 per second,
// messages pumped after each, until `done` says so.
template <class Done>
void FrameLoop(CFrameTimer& timer, Done done) {
  timer.Restart();
  while (!done()) {
    timer.Wait();
    DPumpMessages();
  }
}

// One play of the clip in real time through the engine: the graph paced by the mixer's default
// sink (the real-time null sink here), the main thread on the frame loop until the end's
// notification. *stream gets what the threads the graph started (its streaming thread) used.
bool PacedOnce(Engine* e, CFrameTimer& timer, ThreadUse* stream) {
  const std::set<std::string> before = Threads();
  DRef<MovieGraph> movie = e->movies.Open(Clip().c_str(), &e->screen);
  if (!movie) return false;
  std::vector<std::string> started;
  for (const std::string& tid : Threads()) {
    if (!before.count(tid)) started.push_back(tid);
  }
  if (!movie->Play(0)) return false;
  const double start = orvane_bench::Now(CLOCK_MONOTONIC);
  bool late = false;
  FrameLoop(timer, [&] {
    late = orvane_bench::Now(CLOCK_MONOTONIC) - start > 30000;  // no end after 30 s
    return late || !movie->IsPlaying();
  });
  if (late) return false;
  *stream = {};
  for (const std::string& tid : started) {
    const ThreadUse use = UseOf(tid);
    stream->sleeps += use.sleeps;
    stream->cpu_ms += use.cpu_ms;
    stream->threads += 1;
  }
  return true;
}

// Paced play beside the plain loop over the same frames and beside the same engine idle for as
// long, all three in every iteration. cpu_x is what the process spends on the paced play beyond
// what it spends idle (the frame loop and the mixer's passes, which go on without a movie), over
// the plain loop's CPU (goal: at most 1.5); whole_cpu_x the paced play's whole CPU over the plain
// loop's; stream_cpu_x the streaming thread's CPU alone over the plain loop's; wakeups_per_frame
// the streaming thread's sleeps per frame of the clip (goal: at most 3), read from the kernel's
// counts of the one thread the graph started (stream_threads tells how many). The idle figure is
// subtracted, so a busy machine makes cpu_x vary: it wants several iterations. The plain loop
// paced the same way (asleep until each frame's time) is run too: stream_vs_paced_plain_x is the
// streaming thread's CPU over that loop's, the part of the cost that is the graph's own and not
// the price of sleeping between frames (caches gone cold, the wake-up itself).
void PacedPlayVsPlain(benchmark::State& state) {
  Engine* e = TheEngine();
  if (Clip().empty() || !e) {
    state.SkipWithError("no ffmpeg clip or no engine");
    return;
  }
  CFrameTimer timer;
  if (!timer.Init()) {
    state.SkipWithError("the frame timer did not start");
    return;
  }
  // The default sink runs throughout (a game's sounds keep it running), so its thread is not
  // taken for the graph's.
  orvane::audio::StopSink();
  orvane::audio::EnsureSink();
  std::vector<std::uint8_t> image(std::size_t(kW) * 2 * kH);
  orvane_bench::Split paced, idle, plain;
  double paced_plain_ms = 0;  // its thread's CPU: the mixer's passes go on meanwhile
  ThreadUse stream_total;
  for (auto _ : state) {
    ThreadUse stream;
    bool ok = true;
    const double wall = paced.wall;
    paced.Time([&] { ok = PacedOnce(e, timer, &stream); });
    if (!ok) {
      state.SkipWithError("the movie did not play to its end");
      break;
    }
    const double until = orvane_bench::Now(CLOCK_MONOTONIC) + (paced.wall - wall);
    idle.Time([&] { FrameLoop(timer, [&] { return orvane_bench::Now(CLOCK_MONOTONIC) >= until; }); });
    plain.Time([&] { PlainOnce(image); });
    const double c = orvane_bench::Now(CLOCK_THREAD_CPUTIME_ID);
    PlainOnce(image, true);
    paced_plain_ms += orvane_bench::Now(CLOCK_THREAD_CPUTIME_ID) - c;
    stream_total.sleeps += stream.sleeps;
    stream_total.cpu_ms += stream.cpu_ms;
    stream_total.threads += stream.threads;
  }
  timer.Term();
  orvane::audio::StopSink();
  const double n = static_cast<double>(state.iterations());
  orvane_bench::Split beyond = paced;
  beyond.cpu -= idle.cpu;
  orvane_bench::Ratios(state, beyond, plain, "beyond_idle", "plain");
  state.counters["whole_cpu_x"] = orvane_bench::CpuRatio(paced, plain);
  state.counters["idle_cpu_ms"] = idle.cpu / n;
  state.counters["wakeups_per_frame"] = stream_total.sleeps / n / kFrames;
  state.counters["stream_cpu_ms"] = stream_total.cpu_ms / n;
  state.counters["paced_plain_cpu_ms"] = paced_plain_ms / n;
  state.counters["stream_vs_paced_plain_x"] = paced_plain_ms > 0 ? stream_total.cpu_ms / paced_plain_ms : 0;
  state.counters["stream_threads"] = stream_total.threads / n;  // the graph's: 1
  state.counters["stream_cpu_x"] = plain.cpu > 0 ? stream_total.cpu_ms / plain.cpu : 0;
}
BENCHMARK(PacedPlayVsPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
