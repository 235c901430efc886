// The software mixer summing 8, 32 and 128 voices at mixed rates into 44.1 kHz stereo, beside
// SDL2 doing the same mix with one SDL_AudioStream per voice (its band-limited resampler) and
// SDL_MixAudioFormat. Three of every four voices are at another rate than the mix. BM_MixerVsSdl
// times both in turn within each iteration and reports ours/sdl, the time ratio (goal: at most 1).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/mixer.h"

namespace {

constexpr unsigned kMixRate = 44100;
constexpr unsigned kBlock = 1024;  // frames per pass, as an audio callback asks
constexpr unsigned kRates[4] = {22050, 44100, 11025, 48000};

// One second of a tone per voice: mono for even voices, stereo for odd ones.
std::vector<int16_t> Tone(unsigned rate, int channels, int voice) {
  std::vector<int16_t> s(static_cast<size_t>(rate) * channels);
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<int16_t>(3000 * std::sin(0.01 * static_cast<double>(i) * (voice + 1)));
  }
  return s;
}

// Our mixer with `voices` looping DirectSound buffers, stepped through the manual sink.
class OurMix {
 public:
  explicit OurMix(int voices) {
    orvane::audio::UseManualSink(kMixRate);
    DirectSoundCreate(nullptr, &ds_, nullptr);
    ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    for (int v = 0; v < voices; ++v) {
      int ch = 1 + (v & 1);
      unsigned rate = kRates[v % 4];
      std::vector<int16_t> pcm = Tone(rate, ch, v);
      WAVEFORMATEX f{
          WAVE_FORMAT_PCM, static_cast<WORD>(ch), rate, rate * 2 * ch, static_cast<WORD>(2 * ch), 16, 0};
      DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, static_cast<DWORD>(pcm.size() * 2), 0, &f, {}};
      IDirectSoundBuffer* b = nullptr;
      ds_->CreateSoundBuffer(&d, &b, nullptr);
      void* p;
      DWORD n;
      b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
      std::memcpy(p, pcm.data(), n);
      b->Unlock(p, n, nullptr, 0);
      b->Play(0, 0, DSBPLAY_LOOPING);
      buffers_.push_back(b);
    }
    out_.reserve(kBlock * 2);
  }
  ~OurMix() {
    for (IDirectSoundBuffer* b : buffers_) b->Release();
    ds_->Release();
    orvane::audio::StopSink();
  }
  void Pass() {
    out_.clear();
    orvane::audio::StepManualSink(kBlock, &out_);
    benchmark::DoNotOptimize(out_.data());
  }

 private:
  IDirectSound* ds_ = nullptr;
  std::vector<IDirectSoundBuffer*> buffers_;
  std::vector<int16_t> out_;
};

// SDL2's mix of the same voices.
class SdlMix {
 public:
  explicit SdlMix(int voices) : out_(kBlock * 2), piece_(kBlock * 2) {
    for (int v = 0; v < voices; ++v) {
      int ch = 1 + (v & 1);
      unsigned rate = kRates[v % 4];
      Voice voice{SDL_NewAudioStream(AUDIO_S16SYS, static_cast<Uint8>(ch), static_cast<int>(rate),
                                     AUDIO_S16SYS, 2, kMixRate),
                  Tone(rate, ch, v), 0, ch};
      vs_.push_back(std::move(voice));
    }
  }
  ~SdlMix() {
    for (Voice& v : vs_) SDL_FreeAudioStream(v.stream);
  }
  void Pass() {
    std::memset(out_.data(), 0, out_.size() * 2);
    for (Voice& v : vs_) {
      // Feed the stream until it holds a block, looping over the voice's PCM.
      while (SDL_AudioStreamAvailable(v.stream) < static_cast<int>(kBlock * 4)) {
        size_t n = 512 * static_cast<size_t>(v.channels);
        if (v.at + n > v.pcm.size()) v.at = 0;
        SDL_AudioStreamPut(v.stream, v.pcm.data() + v.at, static_cast<int>(n * 2));
        v.at += n;
      }
      SDL_AudioStreamGet(v.stream, piece_.data(), kBlock * 4);
      SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out_.data()), reinterpret_cast<const Uint8*>(piece_.data()),
                         AUDIO_S16SYS, kBlock * 4, SDL_MIX_MAXVOLUME);
    }
    benchmark::DoNotOptimize(out_.data());
  }

 private:
  struct Voice {
    SDL_AudioStream* stream;
    std::vector<int16_t> pcm;
    size_t at = 0;
    int channels;
  };
  std::vector<Voice> vs_;
  std::vector<int16_t> out_, piece_;
};

void BM_Mixer(benchmark::State& state) {
  OurMix mix(static_cast<int>(state.range(0)));
  for (auto _ : state) mix.Pass();
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_SdlAudioStream(benchmark::State& state) {
  SdlMix mix(static_cast<int>(state.range(0)));
  for (auto _ : state) mix.Pass();
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_MixerVsSdl(benchmark::State& state) {
  OurMix ours(static_cast<int>(state.range(0)));
  SdlMix sdl(static_cast<int>(state.range(0)));
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  };
  double t_ours = 0, t_sdl = 0;
  for (auto _ : state) {
    const double a = now();
    ours.Pass();
    const double b = now();
    sdl.Pass();
    const double c = now();
    t_ours += b - a;
    t_sdl += c - b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = t_ours / n * 1e6;
  state.counters["sdl_us"] = t_sdl / n * 1e6;
  state.counters["ours/sdl"] = t_sdl > 0 ? t_ours / t_sdl : 0;
}

}  // namespace

BENCHMARK(BM_Mixer)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(BM_SdlAudioStream)->Arg(8)->Arg(32)->Arg(128);
BENCHMARK(BM_MixerVsSdl)->Arg(8)->Arg(32)->Arg(128);
