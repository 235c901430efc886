// Opening a ten-minute MP3 file without a VBR header from the disk (128 kbit/s at 44.1 kHz, one
// bit rate, about 23,000 frames): finding its audio and describing it from its first frame, which
// walks every frame header to tell a file of one bit rate from one whose rate changes. Beside it,
// the anchor: the same file read whole from the disk in 64 KiB reads, the least any walk that
// looks at every header pays. Reports ours/anchor as cpu_x and wall_x, each side's milliseconds
// per iteration, and the frames of the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/dfile.h"
#include "bench/same_run.h"
#include "media/mpeg/mp3_stream.h"

namespace {

using orvane_bench::Split;

constexpr int kFrames = 600 * 44100 / 1152;  // ten minutes

// The file: frames of a 128 kbit/s 44.1 kHz stereo stream (417 bytes, padded to 418 where an
// encoder pads them to keep the rate), each a header and zeros, written once per process.
const std::string& TenMinuteFile() {
  static const std::string path = [] {
    std::string p = "/tmp/orvane_bench_walk_" + std::to_string(getpid()) + ".mp3";
    std::vector<uint8_t> bytes;
    int behind = 0;  // 144 * 128000 % 44100 bytes a frame, in 44100ths of a byte
    for (int i = 0; i < kFrames; ++i) {
      const size_t at = bytes.size();
      behind += 144 * 128000 % 44100;
      const bool pad = behind >= 44100;
      if (pad) behind -= 44100;
      bytes.resize(at + 417 + (pad ? 1 : 0));
      bytes[at] = 0xFF, bytes[at + 1] = 0xFB, bytes[at + 2] = pad ? 0x92 : 0x90, bytes[at + 3] = 0x00;
    }
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    std::atexit([] { std::remove(TenMinuteFile().c_str()); });
    return p;
  }();
  return path;
}

// Ours: the open of the file as the audio reader does it. Returns the frames the total tells.
uint64_t OpenAndDescribe() {
  DFile source, view;
  if (!source.Open(TenMinuteFile().c_str(), DFile::kRead) || !Mp3Stream::FindAudio(source, view)) return 0;
  uint8_t first[156];
  if (view.Read(first, sizeof(first)) != sizeof(first)) return 0;
  Mp3Stream s;
  if (!s.Create() || !s.ReadFirstFrame(first, &view)) return 0;
  return s.GetTotalPcmBytes() / s.GetPcmBytesPerFrame();
}

// The anchor: every byte of the file read in 64 KiB reads.
size_t ReadWhole() {
  const int fd = ::open(TenMinuteFile().c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<uint8_t> block(64 * 1024);
  size_t total = 0;
  ssize_t n;
  while ((n = ::read(fd, block.data(), block.size())) > 0) total += static_cast<size_t>(n);
  ::close(fd);
  return total;
}

void BM_Mp3OpenWalk(benchmark::State& state) {
  TenMinuteFile();
  Split ours, anchor;
  uint64_t frames = 0;
  for (auto _ : state) {
    ours.Time([&] { frames = OpenAndDescribe(); });
    size_t bytes = 0;
    anchor.Time([&] { bytes = ReadWhole(); });
    benchmark::DoNotOptimize(bytes);
  }
  if (frames < kFrames - 1) state.SkipWithError("the file was not described");
  state.counters["frames"] = static_cast<double>(frames);
  orvane_bench::Ratios(state, ours, anchor, "ours", "read");
  state.counters["ours_wall_ms"] = ours.wall / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Mp3OpenWalk)->Unit(benchmark::kMillisecond);

}  // namespace
