// Timing for benchmarks that run ours and a reference in the same iteration: each side's process
// CPU time and elapsed time, summed over the iterations, so their ratio comes from one run. The
// whole process is counted, so work a side hands to other threads (the socket layer's poller, a
// sender) is in its figure.
#pragma once

#include <time.h>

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

}  // namespace orvane_bench
