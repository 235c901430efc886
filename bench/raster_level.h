// The rasterizer's span level for a benchmark run: the run's argument (1 SSE2, as on processors
// without AVX2; 2 AVX2), held for the run and lifted after it. A level this processor lacks (or
// that ORVANE_HAL=plain switched off) skips the run.
#pragma once

#include <benchmark/benchmark.h>

#include "platform/ddraw/raster.h"

namespace orvane_bench {

class RasterLevel {
 public:
  explicit RasterLevel(benchmark::State& state) : ok_(orvane::raster::HasVectorLevel(Level(state))) {
    if (ok_)
      orvane::raster::LimitVectorLevel(Level(state));
    else
      state.SkipWithError("the vector level does not run here");
  }
  ~RasterLevel() { orvane::raster::LimitVectorLevel(2); }
  RasterLevel(const RasterLevel&) = delete;
  RasterLevel& operator=(const RasterLevel&) = delete;
  bool ok() const { return ok_; }

 private:
  static int Level(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
  bool ok_;
};

// Both levels, named in the benchmark's name (…/level:1, …/level:2).
inline void BothLevels(benchmark::internal::Benchmark* b) {
  b->ArgName("level")->Arg(1)->Arg(2);
}

}  // namespace orvane_bench
