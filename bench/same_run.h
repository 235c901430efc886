// Timing for benchmarks that run ours and a reference in the same iteration: each side's process
// CPU time and elapsed time, summed over the iterations, so their ratio comes from one run. The
// whole process is counted, so work a side hands to other threads (the socket layer's poller, a
// sender) is in its figure.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <string>

namespace orvane_bench {

// A clock's reading in milliseconds.
inline double Now(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Process CPU and elapsed milliseconds of a run, summed over the iterations.
struct Split {
  double cpu = 0, wall = 0;
  template <class F>
  void Time(F&& run) {
    const double c = Now(CLOCK_PROCESS_CPUTIME_ID), w = Now(CLOCK_MONOTONIC);
    run();
    cpu += Now(CLOCK_PROCESS_CPUTIME_ID) - c;
    wall += Now(CLOCK_MONOTONIC) - w;
  }
};

// The CPU of ours over the anchor's (0 when the anchor took none).
inline double CpuRatio(const Split& ours, const Split& anchor) {
  return anchor.cpu > 0 ? ours.cpu / anchor.cpu : 0;
}

// The counters of a pair: cpu_x and wall_x (ours over the anchor) and each side's CPU
// milliseconds per iteration, as <ours>_cpu_ms and <anchor>_cpu_ms.
inline void Ratios(benchmark::State& state, const Split& ours, const Split& anchor,
                   const std::string& ours_name, const std::string& anchor_name) {
  state.counters["cpu_x"] = CpuRatio(ours, anchor);
  state.counters["wall_x"] = anchor.wall > 0 ? ours.wall / anchor.wall : 0;
  const double n = static_cast<double>(state.iterations());
  state.counters[ours_name + "_cpu_ms"] = ours.cpu / n;
  state.counters[anchor_name + "_cpu_ms"] = anchor.cpu / n;
}

}  // namespace orvane_bench
