// DirectSound on the software mixer, read back through the manual sink: exact copies, sums,
// duplicates, notifications, format checks, lost buffers and the 3D model.
#include "platform/dsound/dsound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/mixer.h"

#if !defined(__SANITIZE_ADDRESS__)
// malloc and calloc of the whole test counted while switched on (the sanitizer brings its own).
namespace {
std::atomic<bool> g_count_allocations{false};
std::atomic<int> g_allocations{0};
}  // namespace
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* malloc(size_t size) {
  if (g_count_allocations.load(std::memory_order_relaxed)) ++g_allocations;
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  if (g_count_allocations.load(std::memory_order_relaxed)) ++g_allocations;
  return __libc_calloc(count, size);
}
#endif

namespace {

using orvane::audio::StepManualSink;
using orvane::audio::UseManualSink;

WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.wBitsPerSample = bits;
  f.nSamplesPerSec = rate;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// The fit of a tone of `hz` (whole hertz, 1 kHz unless given) to channel ch of the first 44,100
// interleaved stereo frames at 44.1 kHz (a whole number of periods: the tone is one bin, without
// leakage): its level relative to `amplitude`, and how far below it the rest lies in dB.
struct Tone {
  double level, below_db;
};
Tone FitTone(const std::vector<int16_t>& out, int ch, double amplitude, int hz = 1000) {
  const int16_t* x = out.data() + ch;
  double sc = 0, cc = 0;
  for (int i = 0; i < 44100; ++i) {
    const double w = 2 * M_PI * hz * i / 44100.0;
    sc += x[2 * i] * std::sin(w);
    cc += x[2 * i] * std::cos(w);
  }
  sc *= 2.0 / 44100, cc *= 2.0 / 44100;
  double rest = 0;
  for (int i = 0; i < 44100; ++i) {
    const double w = 2 * M_PI * hz * i / 44100.0;
    const double e = x[2 * i] - sc * std::sin(w) - cc * std::cos(w);
    rest += e * e;
  }
  return {std::hypot(sc, cc) / amplitude, 10 * std::log10((sc * sc + cc * cc) / 2 / (rest / 44100))};
}

class DsoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane::audio::SetDsoundFaults({});
    UseManualSink(8000);
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  }
  void TearDown() override {
    for (IDirectSoundBuffer* b : made_) b->Release();
    ds_->Release();
    orvane::audio::StopSink();
  }
  // A secondary buffer holding the bytes.
  IDirectSoundBuffer* Make(WAVEFORMATEX f, const std::vector<uint8_t>& bytes, DWORD flags = 0) {
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = flags;
    d.dwBufferBytes = static_cast<DWORD>(bytes.size());
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    if (!b) return nullptr;
    void* p1;
    DWORD n1;
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::memcpy(p1, bytes.data(), n1);
    b->Unlock(p1, n1, nullptr, 0);
    made_.push_back(b);
    return b;
  }
  static std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
  }
  static std::vector<int16_t> Step(unsigned frames) {
    std::vector<int16_t> out;
    StepManualSink(frames, &out);
    return out;
  }
  IDirectSound* ds_ = nullptr;
  std::vector<IDirectSoundBuffer*> made_;
};

TEST_F(DsoundTest, ExactCopiesAndSaturatingSums) {
  // 16-bit stereo at the mixer's rate comes out unchanged; 8-bit mono as (v - 128) << 8 on both
  // sides; the two together add and saturate.
  IDirectSoundBuffer* a = Make(Pcm(2, 16, 8000), Bytes16({1000, -2000, 32767, -32768, 5, 7}));
  IDirectSoundBuffer* b = Make(Pcm(1, 8, 8000), {0x80, 0xFF, 0x00, 0x80});
  a->Play(0, 0, 0);
  EXPECT_EQ(Step(4), (std::vector<int16_t>{1000, -2000, 32767, -32768, 5, 7, 0, 0}));
  DWORD status = 1;
  a->GetStatus(&status);
  EXPECT_EQ(status, 0u) << "a non-looping buffer that ended is not playing";
  b->Play(0, 0, 0);
  EXPECT_EQ(Step(4), (std::vector<int16_t>{0, 0, 32512, 32512, -32768, -32768, 0, 0}));
  a->SetCurrentPosition(0);
  b->SetCurrentPosition(0);
  a->Play(0, 0, 0);
  b->Play(0, 0, 0);
  EXPECT_EQ(Step(3), (std::vector<int16_t>{1000, -2000, 32767, -256, -32763, -32761}));
}

TEST_F(DsoundTest, LoopingResumeAndRates) {
  IDirectSoundBuffer* a = Make(Pcm(1, 16, 8000), Bytes16({1, 2, 3}));
  a->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(Step(4), (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 1, 1}));
  DWORD status = 0, play = 9;
  a->GetStatus(&status);
  EXPECT_EQ(status, DWORD{DSBSTATUS_PLAYING | DSBSTATUS_LOOPING});
  a->Stop();
  a->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 2u);
  a->Play(0, 0, 0);  // goes on from the cursor
  EXPECT_EQ(Step(3), (std::vector<int16_t>{2, 2, 3, 3, 0, 0}));
  // Half the mixer's rate: the two frames play for four output frames through the band-limited
  // converter (its spectrum is checked in the mixer's tests), both sides alike, then the
  // buffer has ended.
  IDirectSoundBuffer* h = Make(Pcm(1, 16, 4000), Bytes16({0, 100}));
  h->Play(0, 0, 0);
  const std::vector<int16_t> half = Step(5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(half[2 * i], half[2 * i + 1]) << i;
  EXPECT_GT(half[2] + half[4] + half[6], 100);
  EXPECT_EQ(half[8], 0);
  EXPECT_EQ(half[9], 0);
  h->GetStatus(&status);
  EXPECT_EQ(status, 0u);
}

// Sounds at another rate are converted band-limited, over the whole pass band: a tone looped in a
// buffer at another rate and mixed at 44.1 kHz keeps its level, and what is left after the tone
// is taken out (aliases of the images above 44.1 kHz, and the noise) stays far below it. A 1 kHz
// tone at 48 kHz (both sample sizes, mono and stereo, plain and 3D) comes out flat and 85 dB clean
// (linear interpolation leaves images about 64 dB below the tone); a tone at 90 % of the lower
// rate's half (the source's own for the rates below the mix) loses at most 1 dB, where a pass band
// of 80 % took 10 kHz at 22.05 kHz 7.8 dB down.
TEST_F(DsoundTest, OtherRatesAreConvertedWithoutAliases) {
  UseManualSink(44100);
  const struct Case {
    DWORD rate;
    int hz;  // whole hertz, the first at or above 90 % of the lower half-rate where not 1 kHz
    WORD bits, channels;
    DWORD flags;  // a 3D buffer's rate follows its model: its converter takes any ratio
    double max_loss_db, min_below_db;
  } cases[] = {
      {48000, 1000, 16, 1, 0, 0.09, 85}, {48000, 1000, 16, 2, 0, 0.09, 85},
      {48000, 1000, 8, 1, 0, 0.09, 40},  {48000, 1000, 16, 1, DSBCAPS_CTRL3D, 0.09, 85},
      {48000, 19845, 16, 1, 0, 1, 85},   {22050, 9923, 16, 2, 0, 1, 85},
      {11025, 4962, 16, 1, 0, 1, 85},    {32000, 14400, 16, 1, 0, 1, 85},
      {8000, 3600, 8, 1, 0, 1, 40},      {22050, 9923, 16, 1, DSBCAPS_CTRL3D, 1, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz at " + std::to_string(c.rate) + " Hz, " +
                 std::to_string(c.bits) + "-bit, " + std::to_string(c.channels) + " channels, flags " +
                 std::to_string(c.flags));
    const double amplitude = c.bits == 16 ? 30000.0 : 120.0;
    std::vector<uint8_t> bytes;  // one second: a whole number of periods, so the loop is seamless
    for (DWORD i = 0; i < c.rate; ++i) {
      const double v = amplitude * std::sin(2 * M_PI * c.hz * static_cast<double>(i) / c.rate);
      for (int ch = 0; ch < c.channels; ++ch) {
        if (c.bits == 16) {
          const int16_t s = static_cast<int16_t>(std::lrint(v));
          bytes.push_back(static_cast<uint8_t>(s & 0xFF));
          bytes.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        } else {
          bytes.push_back(static_cast<uint8_t>(128 + std::lrint(v)));
        }
      }
    }
    IDirectSoundBuffer* b = Make(Pcm(c.channels, c.bits, c.rate), bytes, c.flags);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<int16_t> out;
    StepManualSink(4410, nullptr);  // past the start
    StepManualSink(44100, &out);
    b->Stop();
    for (int ch = 0; ch < 2; ++ch) {
      const Tone t = FitTone(out, ch, c.bits == 16 ? amplitude : amplitude * 256, c.hz);
      EXPECT_GE(20 * std::log10(t.level), -c.max_loss_db) << "channel " << ch;
      EXPECT_LE(t.level, 1.01) << "channel " << ch;
      EXPECT_GT(t.below_db, c.min_below_db) << "channel " << ch;
    }
  }
}

// A stream at another rate played for minutes: its owner rewrites each half of a looping buffer
// as soon as the cursor has left it, every time with other pulses on the left and the next
// stretch of a 1 kHz tone on the right. The converter must read no further ahead of the cursor
// than its filter reaches, or it plays the half before it is rewritten: every pulse comes out
// where the cursor put it, at its own height, and the tone stays clean to the end.
TEST_F(DsoundTest, ConversionKeepsToTheCursorOfALongStream) {
  UseManualSink(44100);
  constexpr unsigned kHalfOut = 2205;        // output frames per half buffer (50 ms)
  constexpr unsigned kHalves = 4 * 60 * 20;  // four minutes
  constexpr unsigned kAt = kHalfOut - kHalfOut / 2;
  constexpr double kPulse = 4000, kTone = 20000;
  for (const DWORD rate : {48000u, 32000u}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    const DWORD half = rate / 20;
    // Half n holds a pulse of height kPulse * (1 + n % 3) at its start: a stale half has another.
    auto write_half = [&](IDirectSoundBuffer* b, unsigned n) {
      std::vector<int16_t> s(2 * half);
      for (DWORD i = 0; i < half; ++i) {
        s[2 * i + 1] = static_cast<int16_t>(std::lrint(kTone * std::sin(2 * M_PI * 1000.0 * i / rate)));
      }
      s[0] = static_cast<int16_t>(kPulse * (1 + n % 3));
      void* p1;
      DWORD n1;
      ASSERT_EQ(b->Lock((n % 2) * half * 4, half * 4, &p1, &n1, nullptr, nullptr, 0), DS_OK);
      std::memcpy(p1, s.data(), n1);
      b->Unlock(p1, n1, nullptr, 0);
    };
    IDirectSoundBuffer* b = Make(Pcm(2, 16, rate), std::vector<uint8_t>(half * 8));
    write_half(b, 0);
    write_half(b, 1);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<int16_t> out, last;
    StepManualSink(kHalfOut / 2, nullptr);  // from here each step holds one pulse, at kAt
    double previous = 0;
    int bad = 0;
    for (unsigned n = 1; n <= kHalves; ++n) {
      out.clear();
      StepManualSink(kHalfOut, &out);
      write_half(b, n + 1);  // the half the cursor has just left
      unsigned at = 0;
      for (unsigned i = 1; i < kHalfOut; ++i) {
        if (std::abs(out[2 * i]) > std::abs(out[2 * at])) at = i;
      }
      const double peak = out[2 * at];
      const double expected = previous * (1 + n % 3) / (1 + (n - 1) % 3);
      if (at != kAt || (n > 1 && std::abs(peak - expected) > 0.02 * expected)) {
        if (++bad <= 3) ADD_FAILURE() << "half " << n << ": pulse at " << at << " of height " << peak;
      }
      previous = peak;
      if (n > kHalves - 20) last.insert(last.end(), out.begin(), out.end());  // one second
    }
    EXPECT_EQ(bad, 0);
    const Tone t = FitTone(last, 1, kTone);
    EXPECT_NEAR(t.level, 1.0, 0.01);
    EXPECT_GT(t.below_db, 85.0);
    b->Stop();
  }
}

// The mixing pass never allocates, also where the conversion restarts at a new cursor (a seek, a
// stop and play, or a 3D buffer whose Doppler shift comes and goes, so that it leaves and rejoins
// its converter): the used converter gives way to a spare cleared beforehand, outside the pass.
TEST_F(DsoundTest, RestartedConversionAllocatesNothingInTheMixingPass) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator is not counted";
#else
  UseManualSink(44100);
  IDirectSoundBuffer* plain = Make(Pcm(2, 16, 48000), std::vector<uint8_t>(48000 * 4, 1));
  IDirectSoundBuffer* three_d = Make(Pcm(1, 16, 32000), std::vector<uint8_t>(32000 * 2, 1), DSBCAPS_CTRL3D);
  IDirectSoundBuffer* doppler = Make(Pcm(1, 16, 44100), std::vector<uint8_t>(44100 * 2, 1), DSBCAPS_CTRL3D);
  IDirectSound3DBuffer* moving = nullptr;
  ASSERT_EQ(doppler->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&moving)), S_OK);
  ASSERT_EQ(moving->SetPosition(0, 0, 2, DS3D_IMMEDIATE), DS_OK);
  for (IDirectSoundBuffer* b : {plain, three_d, doppler}) ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  StepManualSink(4410, nullptr);
  for (int i = 0; i < 8; ++i) {
    for (IDirectSoundBuffer* b : {plain, three_d}) {
      ASSERT_EQ(b->SetCurrentPosition(static_cast<DWORD>(i) * 4000), DS_OK);
      if (i % 2) {
        b->Stop();
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
      }
    }
    // Approaching on even rounds (converted), still on odd ones (the mixer's own rate: copied).
    ASSERT_EQ(moving->SetVelocity(0, 0, i % 2 ? 0.0f : -34.33f, DS3D_IMMEDIATE), DS_OK);
    g_allocations = 0;
    g_count_allocations = true;
    StepManualSink(2048, nullptr);
    g_count_allocations = false;
    EXPECT_EQ(g_allocations.load(), 0) << "restart " << i;
  }
  moving->Release();
#endif
}

TEST_F(DsoundTest, DuplicatesSharePcmNotCursorOrStatus) {
  IDirectSoundBuffer* a = Make(Pcm(1, 16, 8000), Bytes16({10, 20, 30, 40}));
  IDirectSoundBuffer* d = nullptr;
  ASSERT_EQ(ds_->DuplicateSoundBuffer(a, &d), DS_OK);
  made_.push_back(d);
  void* p1;
  DWORD n1;
  ASSERT_EQ(a->Lock(2, 2, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  int16_t v = 99;
  std::memcpy(p1, &v, 2);
  a->Unlock(p1, n1, nullptr, 0);
  a->Play(0, 0, 0);
  Step(2);
  DWORD pa, pd, sd;
  a->GetCurrentPosition(&pa, nullptr);
  d->GetCurrentPosition(&pd, nullptr);
  d->GetStatus(&sd);
  EXPECT_EQ(pa, 4u);
  EXPECT_EQ(pd, 0u);
  EXPECT_EQ(sd, 0u);
  a->Stop();
  d->Play(0, 0, 0);
  EXPECT_EQ(Step(2), (std::vector<int16_t>{10, 10, 99, 99}));
}

TEST_F(DsoundTest, NotificationsAtPlayStartAndWhenReachedOrPassed) {
  IDirectSoundBuffer* a =
      Make(Pcm(1, 16, 8000), Bytes16(std::vector<int16_t>(200, 1)), DSBCAPS_CTRLPOSITIONNOTIFY);
  IDirectSoundNotify* n = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&n)), S_OK);
  HANDLE e0 = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE e1 = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY pos[2] = {{0, e0}, {200, e1}};
  ASSERT_EQ(n->SetNotificationPositions(2, pos), DS_OK);
  DSBPOSITIONNOTIFY bad = {400, e0};
  EXPECT_EQ(n->SetNotificationPositions(1, &bad), DSERR_INVALIDPARAM);
  a->Play(0, 0, DSBPLAY_LOOPING);
  EXPECT_EQ(WaitForSingleObject(e0, 0), WAIT_OBJECT_0) << "the start offset is signalled at Play";
  a->Unlock(nullptr, 0, nullptr, 0);  // the owner's answer
  EXPECT_EQ(n->SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL) << "only while stopped";
  // An owner thread answers each notification; the step waits for each answer, so one step of
  // many frames sees byte 200 (frame 100) passed, then the wrap to 0, in that order.
  std::vector<int> order;
  std::thread owner([&] {
    HANDLE events[2] = {e1, e0};
    for (int i = 0; i < 2; ++i) {
      if (WaitForSingleObject(events[i], 3000) != WAIT_OBJECT_0) return;
      order.push_back(i);
      a->Unlock(nullptr, 0, nullptr, 0);
    }
  });
  Step(64);
  EXPECT_TRUE(order.empty());
  Step(136);
  owner.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  a->Stop();
  n->Release();
  CloseHandle(e0);
  CloseHandle(e1);
}

TEST_F(DsoundTest, FormatAndSizeChecks) {
  struct Case {
    WAVEFORMATEX f;
    DWORD bytes;
    DWORD flags;
    HRESULT want;
  } cases[] = {
      {Pcm(1, 16, 22050), 100, 0, DS_OK},
      {Pcm(2, 8, 44100), 100, 0, DS_OK},
      {Pcm(3, 16, 22050), 120, 0, DSERR_INVALIDPARAM},
      {Pcm(1, 12, 22050), 100, 0, DSERR_INVALIDPARAM},
      {Pcm(1, 16, 99), 100, 0, DSERR_INVALIDPARAM},
      {Pcm(1, 16, 200001), 100, 0, DSERR_INVALIDPARAM},
      {Pcm(1, 16, 22050), 2, 0, DSERR_INVALIDPARAM},
      {Pcm(1, 16, 22050), DSBSIZE_MAX + 1u, 0, DSERR_INVALIDPARAM},
      {Pcm(2, 16, 22050), 100, DSBCAPS_CTRL3D, DSERR_INVALIDPARAM},
      {Pcm(1, 16, 22050), 100, DSBCAPS_CTRL3D, DS_OK},
      {Pcm(1, 16, 22050), 100, DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, DSERR_INVALIDPARAM},
  };
  WAVEFORMATEX bad_align = Pcm(2, 16, 22050);
  bad_align.nBlockAlign = 2;
  WAVEFORMATEX bad_avg = Pcm(2, 16, 22050);
  bad_avg.nAvgBytesPerSec = 1;
  WAVEFORMATEX adpcm = Pcm(1, 16, 22050);
  adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
  for (const WAVEFORMATEX& f : {bad_align, bad_avg, adpcm}) {
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 100, 0, const_cast<WAVEFORMATEX*>(&f), {}};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
  }
  for (const Case& c : cases) {
    WAVEFORMATEX f = c.f;
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), c.flags, c.bytes, 0, &f, {}};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), c.want)
        << f.nChannels << " " << f.wBitsPerSample << " " << f.nSamplesPerSec << " " << c.bytes;
    if (b) b->Release();
  }
}

TEST_F(DsoundTest, LostBuffersAndLocationFaults) {
  IDirectSoundBuffer* a = Make(Pcm(1, 16, 8000), Bytes16({5, 5, 5, 5}));
  a->Play(0, 0, DSBPLAY_LOOPING);
  orvane::audio::LoseBuffer(a);
  EXPECT_EQ(Step(1), (std::vector<int16_t>{0, 0}));
  DWORD status = 0;
  a->GetStatus(&status);
  EXPECT_EQ(status, DWORD{DSBSTATUS_BUFFERLOST});
  void* p1;
  DWORD n1;
  EXPECT_EQ(a->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DSERR_BUFFERLOST);
  EXPECT_EQ(a->Play(0, 0, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(a->Restore(), DS_OK);
  EXPECT_EQ(a->Play(0, 0, 0), DS_OK);
  orvane::audio::DsoundFaults faults;
  faults.fail_locations = DSBCAPS_LOCHARDWARE;
  orvane::audio::SetDsoundFaults(faults);
  WAVEFORMATEX f = Pcm(1, 16, 8000);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_LOCHARDWARE, 8, 0, &f, {}};
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_ALLOCATED);
  d.dwFlags = DSBCAPS_LOCSOFTWARE;
  EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  b->Release();
}

// The 3D model by its formulas: distance roll-off, pan from the azimuth, deferred settings.
TEST_F(DsoundTest, ThreeDGainPanAndDeferredCommit) {
  DSBUFFERDESC pd{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
  made_.push_back(primary);
  IDirectSound3DListener* l = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&l)), S_OK);
  IDirectSoundBuffer* a = Make(Pcm(1, 16, 8000), Bytes16({16384, 16384}), DSBCAPS_CTRL3D);
  IDirectSound3DBuffer* a3 = nullptr;
  ASSERT_EQ(a->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&a3)), S_OK);
  float left, right, rate;
  struct Case {
    float x, y, z, rolloff, min;
    float left, right;
  } cases[] = {
      {0, 0, 0.5f, 1, 1, 1, 1},             // inside the minimum distance
      {0, 0, 4, 1, 1, 0.25f, 0.25f},        // 1 / (1 + 1 x 3)
      {0, 0, 4, 2, 1, 1 / 7.0f, 1 / 7.0f},  // 1 / (1 + 2 x 3)
      {0, 0, 4, 1, 2, 0.5f, 0.5f},          // 2 / (2 + 2)
      {3, 0, 0, 1, 1, 0, 1 / 3.0f},         // hard right
      {-3, 0, 0, 1, 1, 1 / 3.0f, 0},        // hard left
      {1, 5, 1, 1, 1, 0.19245f * (1 - 0.70711f),
       0.19245f},  // 45 degrees right; the height adds distance only
  };
  for (const Case& c : cases) {
    a3->SetPosition(c.x, c.y, c.z, DS3D_DEFERRED);
    a3->SetMinDistance(c.min, DS3D_DEFERRED);
    l->SetRolloffFactor(c.rolloff, DS3D_DEFERRED);
    l->CommitDeferredSettings();
    orvane::audio::GetBufferMix(a, &left, &right, &rate);
    EXPECT_NEAR(left, c.left, 2e-3) << c.x << "," << c.y << "," << c.z;
    EXPECT_NEAR(right, c.right, 2e-3) << c.x << "," << c.y << "," << c.z;
  }
  // Cones: the direction from the source to the listener against the cone's orientation; full
  // gain inside half the inside angle, the outside volume beyond half the outside angle, and
  // decibels in between. The source stands at distance 2 (gain 0.5).
  struct Cone {
    float ox, oy, oz;
    DWORD inside, outside;
    LONG volume;
    float gain;
  } cones[] = {
      {0, 0, -1, 60, 240, -2000, 0.5f},  // facing the listener
      {0, 0, 1, 60, 240, -2000, 0.05f},  // facing away
      {1, 0, 0, 60, 240, -2000, 0.5f * static_cast<float>(std::pow(10.0, -2.0 / 3.0))},  // 90 degrees
  };
  a3->SetPosition(0, 0, 2, DS3D_DEFERRED);
  a3->SetMinDistance(1, DS3D_DEFERRED);
  l->SetRolloffFactor(1, DS3D_DEFERRED);
  for (const Cone& c : cones) {
    a3->SetConeOrientation(c.ox, c.oy, c.oz, DS3D_DEFERRED);
    a3->SetConeAngles(c.inside, c.outside, DS3D_DEFERRED);
    a3->SetConeOutsideVolume(c.volume, DS3D_DEFERRED);
    l->CommitDeferredSettings();
    orvane::audio::GetBufferMix(a, &left, &right, &rate);
    EXPECT_NEAR(left, c.gain, 2e-3) << c.ox << "," << c.oz;
    EXPECT_NEAR(right, c.gain, 2e-3) << c.ox << "," << c.oz;
  }
  a3->SetConeAngles(360, 360, DS3D_IMMEDIATE);
  // Deferred: nothing changes before the commit; the getters show applied values.
  a3->SetPosition(0, 0, 8, DS3D_DEFERRED);
  D3DVECTOR p;
  a3->GetPosition(&p);
  EXPECT_EQ(p.z, 2.0f);
  l->CommitDeferredSettings();
  a3->GetPosition(&p);
  EXPECT_EQ(p.z, 8.0f);
  // DISABLE bypasses the model; the mix is the plain copy.
  a3->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE);
  a->Play(0, 0, 0);
  EXPECT_EQ(Step(1), (std::vector<int16_t>{16384, 16384}));
  // Doppler: a source coming closer at a tenth of the speed of sound plays faster.
  a3->SetMode(DS3DMODE_NORMAL, DS3D_DEFERRED);
  a3->SetVelocity(0, 0, -34.33f, DS3D_DEFERRED);
  l->CommitDeferredSettings();
  orvane::audio::GetBufferMix(a, &left, &right, &rate);
  EXPECT_NEAR(rate, 8000 / 0.9, 1);
  a3->Release();
  l->Release();
}

}  // namespace

namespace {

// Without a manual sink the headless host plays into the real-time null sink: buffers end on time.
TEST(DsoundNullSinkTest, BuffersPlayInRealTime) {
  orvane::audio::StopSink();
  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  EXPECT_STREQ(orvane::audio::SinkName(), "null");
  ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
  WAVEFORMATEX f = Pcm(1, 16, 8000);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 800, 0, &f, {}};  // 50 ms
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  b->Play(0, 0, 0);
  DWORD status = DSBSTATUS_PLAYING;
  for (int i = 0; i < 200 && (status & DSBSTATUS_PLAYING); ++i) {
    Sleep(10);
    b->GetStatus(&status);
  }
  EXPECT_EQ(status, 0u);
  b->Release();
  ds->Release();
  orvane::audio::StopSink();
}

}  // namespace
