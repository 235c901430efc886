// The software mixer, its source list and its three sinks (host device, real-time null, manual).
#include "platform/dsound/mixer.h"

#include <pthread.h>
#include <soxr.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/host/host.h"
#include "platform/hostpath.h"
#include "platform/kernel/kernel.h"
#include "platform/system_library.h"

namespace orvane::audio {

// The mixer's view of a source's list links.
class MixerAccess {
 public:
  static MixSource*& Prev(MixSource* s) { return s->prev_; }
  static MixSource*& Next(MixSource* s) { return s->next_; }
  static bool& Linked(MixSource* s) { return s->linked_; }
};

namespace {

enum class Sink { kNone, kHost, kNull, kManual };

constexpr unsigned kDefaultRate = 44100;
constexpr unsigned kMaxBlock = 4096;   // frames summed per pass
constexpr unsigned kManualBlock = 64;  // frames per pass of a manual step
constexpr unsigned kMaxAwaiting = 64;  // buffers awaiting an answer at once

// Everything the mixer keeps; made once and never destroyed, so that a sink thread still running
// at process exit never touches a destroyed object.
struct State {
  std::recursive_mutex lock;             // guards everything below and every source's state
  std::condition_variable_any answered;  // signalled when an awaited answer comes
  MixSource* head = nullptr;             // the sources, in the order added
  MixSource* tail = nullptr;
  Sink sink = Sink::kNone;
  unsigned rate = kDefaultRate;
  std::int32_t acc[kMaxBlock * 2];     // the sums of one pass
  const void* awaiting[kMaxAwaiting];  // buffers whose owner has not yet answered
  unsigned awaiting_count = 0;
  // The null sink's thread.
  pthread_t null_thread{};
  std::atomic<bool> null_stop{false};
  std::int16_t null_out[kMaxBlock * 2];
};

State& S() {
  static State* state = new State;
  return *state;
}

// Sums `frames` (at most kMaxBlock) frames of every source into out, saturating. Lock held.
void RenderLocked(State& s, std::int16_t* out, unsigned frames) {
  std::memset(s.acc, 0, sizeof(std::int32_t) * 2 * frames);
  for (MixSource* src = s.head; src;) {
    MixSource* next = MixerAccess::Next(src);  // a source may unlink itself while mixing
    src->Mix(s.acc, frames, s.rate);
    src = next;
  }
  for (unsigned i = 0; i < frames * 2; ++i) {
    std::int32_t v = s.acc[i];
    out[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
}

// The host device's pull: fills whole requests in passes of kMaxBlock frames.
void HostRender(std::int16_t* out, unsigned frames) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  while (frames > 0) {
    unsigned n = frames < kMaxBlock ? frames : kMaxBlock;
    RenderLocked(s, out, n);
    out += n * 2;
    frames -= n;
  }
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The null sink: mixes in real time and drops the result, so buffers play, end and notify on
// time when no device opens.
void* NullSinkMain(void*) {
  State& s = S();
  double start = Now();
  std::uint64_t done = 0;  // frames mixed since start
  while (!s.null_stop.load(std::memory_order_acquire)) {
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    std::uint64_t due = static_cast<std::uint64_t>((Now() - start) * s.rate);
    std::lock_guard<std::recursive_mutex> l(s.lock);
    while (done < due) {
      std::uint64_t left = due - done;
      unsigned n = left < kMaxBlock ? static_cast<unsigned>(left) : kMaxBlock;
      RenderLocked(s, s.null_out, n);
      done += n;
    }
  }
  return nullptr;
}

// Stops whatever sink runs (lock not held: a host device's close waits for its callback).
void StopSinkUnlocked() {
  State& s = S();
  Sink was;
  {
    std::lock_guard<std::recursive_mutex> l(s.lock);
    was = s.sink;
    s.sink = Sink::kNone;
    s.awaiting_count = 0;
    s.answered.notify_all();
  }
  if (was == Sink::kHost) {
    host::Current().CloseAudio();
  } else if (was == Sink::kNull) {
    s.null_stop.store(true, std::memory_order_release);
    pthread_join(s.null_thread, nullptr);
    s.null_stop.store(false, std::memory_order_release);
  }
}

// libsoxr, opened with the first resampler; null when it is missing.
// A line of the mixer's that the user must see: in the log and, in UTF-8, on stderr.
void SayInLogAndOnStderr(const std::string& line) {
  OutputDebugStringA(line.c_str());
  std::string utf8;
  orvane::Cp932ToUtf8(line, &utf8, true);
  std::fputs(utf8.c_str(), stderr);
}

struct SoxrLib {
  decltype(&soxr_create) create = nullptr;
  decltype(&soxr_delete) destroy = nullptr;
  decltype(&soxr_output) output = nullptr;
  decltype(&soxr_set_input_fn) set_input = nullptr;
  decltype(&soxr_clear) clear = nullptr;
  decltype(&soxr_set_io_ratio) set_ratio = nullptr;
  decltype(&soxr_quality_spec) quality = nullptr;
  decltype(&soxr_io_spec) io = nullptr;
  decltype(&soxr_runtime_spec) runtime = nullptr;
};

const SoxrLib* Soxr() {
  static const SoxrLib* const lib = []() -> const SoxrLib* {
    static SoxrLib l;
    SystemLibrary soxr("libsoxr.so.0", "libsoxr");
    soxr.Find("soxr_create", &l.create);
    soxr.Find("soxr_delete", &l.destroy);
    soxr.Find("soxr_output", &l.output);
    soxr.Find("soxr_set_input_fn", &l.set_input);
    soxr.Find("soxr_clear", &l.clear);
    soxr.Find("soxr_set_io_ratio", &l.set_ratio);
    soxr.Find("soxr_quality_spec", &l.quality);
    soxr.Find("soxr_io_spec", &l.io);
    soxr.Find("soxr_runtime_spec", &l.runtime);
    if (soxr.Ok()) return &l;
    // Said once, in the log and on stderr: sound still plays, but buffers at other rates than
    // the mixer's are interpolated, which aliases.
    const std::string line =
        "[Mixer] no band-limited resampler (" + soxr.Error() + "): other rates are interpolated\n";
    SayInLogAndOnStderr(line);
    return nullptr;
  }();
  return lib;
}

}  // namespace

Resampler::Resampler(int channels, double ratio, bool variable)
    : channels_(channels), ratio_(ratio), variable_(variable) {
  const SoxrLib* lib = Soxr();
  if (!lib || channels < 1 || !(ratio >= 1.0 / kMaxRatio && ratio <= kMaxRatio)) return;
  soxr_error_t error = nullptr;
  // 16-bit precision (its alias rejection is below what 16 bits resolve) with the library's wide
  // pass band for that precision: flat (within 0.01 dB) to about 91.6 % of the lower rate's half,
  // so a 22.05 kHz sound keeps its treble to 10 kHz at 44.1 kHz. A narrower band would dull every
  // sound the mixer converts. The filter that takes is twice as long as one with an 80 % band;
  // small transforms (at most 2^10 points) keep the input it reads ahead of its output near what
  // the shorter filter read with the library's default large ones (about 14 ms at 48 kHz, 19 ms
  // at 32 kHz, 23 ms at 22.05 kHz), so a stream's owner may still rewrite what lies a little way
  // past the cursor. One thread.
  const soxr_quality_spec_t quality = lib->quality(SOXR_16_BITQ, variable ? SOXR_VR : 0);
  const soxr_io_spec_t io = lib->io(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_runtime_spec_t runtime = lib->runtime(1);
  runtime.log2_min_dft_size = 8;
  runtime.log2_large_dft_size = 10;
  soxr_t s =
      variable ? lib->create(kMaxRatio, 1.0, static_cast<unsigned>(channels), &error, &io, &quality, &runtime)
               : lib->create(1.0, ratio, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
  if (error || !s) {
    if (s) lib->destroy(s);
    return;
  }
  if ((variable && lib->set_ratio(s, 1.0 / ratio, 0) != nullptr) ||
      lib->set_input(s, &Resampler::Input, this, static_cast<size_t>(kMaxPull)) != nullptr) {
    lib->destroy(s);
    return;
  }
  scratch_ = new float[static_cast<size_t>(kMaxPull) * static_cast<size_t>(channels)];
  state_ = s;
}

Resampler::~Resampler() {
  if (state_) Soxr()->destroy(static_cast<soxr_t>(state_));
  delete[] scratch_;
}

bool Resampler::Takes(double ratio) const {
  if (!state_) return false;
  if (variable_) return ratio >= 1.0 / kMaxRatio && ratio <= kMaxRatio;
  return ratio == ratio_;
}

bool Resampler::SameKind(const Resampler& other) const {
  return state_ && other.state_ && channels_ == other.channels_ && variable_ == other.variable_ &&
         (variable_ || ratio_ == other.ratio_);
}

void Resampler::Reset() {
  if (!state_) return;
  soxr_t s = static_cast<soxr_t>(state_);
  Soxr()->clear(s);
  Soxr()->set_input(s, &Resampler::Input, this, static_cast<size_t>(kMaxPull));
  if (variable_) Soxr()->set_ratio(s, 1.0 / ratio_, 0);
}

std::size_t Resampler::Input(void* self, const void** data, std::size_t requested) {
  Resampler* r = static_cast<Resampler*>(self);
  const long n = requested < static_cast<std::size_t>(kMaxPull) ? static_cast<long>(requested) : kMaxPull;
  r->source_(r->context_, r->scratch_, n);
  *data = r->scratch_;
  return static_cast<std::size_t>(n);
}

long Resampler::Pull(float* out, long out_frames, double ratio, Source source, void* context) {
  if (!Takes(ratio) || out_frames <= 0) return 0;
  soxr_t s = static_cast<soxr_t>(state_);
  if (variable_ && ratio != ratio_) {
    if (Soxr()->set_ratio(s, 1.0 / ratio, 0) != nullptr) return 0;
    ratio_ = ratio;
  }
  source_ = source;
  context_ = context;
  const size_t done = Soxr()->output(s, out, static_cast<size_t>(out_frames));
  source_ = nullptr;
  context_ = nullptr;
  return static_cast<long>(done);
}

void AddSource(MixSource* source) {
  EnsureSink();
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  if (MixerAccess::Linked(source)) return;
  MixerAccess::Linked(source) = true;
  MixerAccess::Prev(source) = s.tail;
  MixerAccess::Next(source) = nullptr;
  if (s.tail) {
    MixerAccess::Next(s.tail) = source;
  } else {
    s.head = source;
  }
  s.tail = source;
}

void RemoveSource(MixSource* source) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  if (!MixerAccess::Linked(source)) return;
  MixSource* prev = MixerAccess::Prev(source);
  MixSource* next = MixerAccess::Next(source);
  if (prev) {
    MixerAccess::Next(prev) = next;
  } else {
    s.head = next;
  }
  if (next) {
    MixerAccess::Prev(next) = prev;
  } else {
    s.tail = prev;
  }
  MixerAccess::Prev(source) = MixerAccess::Next(source) = nullptr;
  MixerAccess::Linked(source) = false;
}

void WithMixerLock(void (*f)(void* context), void* context) {
  std::lock_guard<std::recursive_mutex> l(S().lock);
  f(context);
}
void LockMixer() {
  S().lock.lock();
}
void UnlockMixer() {
  S().lock.unlock();
}

unsigned MixerRate() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  return s.rate;
}

void EnsureSink() {
  State& s = S();
  {
    std::lock_guard<std::recursive_mutex> l(s.lock);
    if (s.sink != Sink::kNone) return;
  }
  unsigned rate = 0;
  std::string reason;
  if (host::Current().OpenAudio(&rate, HostRender)) {
    if (rate >= 8000) {
      std::lock_guard<std::recursive_mutex> l(s.lock);
      s.rate = rate;
      s.sink = Sink::kHost;
      return;
    }
    // A device that does not give the rate the mixer needs is given back, not left running
    // beside the null sink.
    host::Current().CloseAudio();
    reason = "the device's rate of " + std::to_string(rate) + " Hz is below 8000 Hz";
  } else {
    reason = host::TakeAudioFailure();
  }
  std::lock_guard<std::recursive_mutex> l(s.lock);
  if (s.sink != Sink::kNone) return;
  s.rate = kDefaultRate;
  if (pthread_create(&s.null_thread, nullptr, NullSinkMain, nullptr) != 0) return;
  s.sink = Sink::kNull;
  // A host without devices (headless) has no reason to give: the log alone says where sound
  // goes. A device that failed is said once on stderr as well, in the host's words.
  const std::string line = "[Mixer] no audio device opens: sound goes to the null sink" +
                           (reason.empty() ? "" : " (" + reason + ")") + "\n";
  if (reason.empty()) {
    OutputDebugStringA(line.c_str());
  } else {
    SayInLogAndOnStderr(line);
  }
}

const char* SinkName() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  switch (s.sink) {
    case Sink::kHost:
      return "host";
    case Sink::kNull:
      return "null";
    case Sink::kManual:
      return "manual";
    default:
      return "none";
  }
}

void UseManualSink(unsigned rate) {
  StopSinkUnlocked();
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  s.rate = rate ? rate : kDefaultRate;
  s.sink = Sink::kManual;
}

void StopSink() {
  StopSinkUnlocked();
}

void StepManualSink(unsigned frames, std::vector<std::int16_t>* out) {
  State& s = S();
  std::unique_lock<std::recursive_mutex> l(s.lock);
  if (s.sink != Sink::kManual) return;
  std::int16_t block[kManualBlock * 2];
  while (frames > 0) {
    unsigned n = frames < kManualBlock ? frames : kManualBlock;
    RenderLocked(s, block, n);
    if (out) out->insert(out->end(), block, block + n * 2);
    frames -= n;
    if (s.awaiting_count > 0) {
      // The lock is released while waiting, so the owner can Unlock or Stop its buffer.
      bool answered = s.answered.wait_for(l, std::chrono::seconds(2), [&] { return s.awaiting_count == 0; });
      if (!answered) s.awaiting_count = 0;
    }
  }
}

void ExpectAnswer(const void* key) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  if (s.sink != Sink::kManual) return;
  for (unsigned i = 0; i < s.awaiting_count; ++i) {
    if (s.awaiting[i] == key) return;
  }
  if (s.awaiting_count < kMaxAwaiting) s.awaiting[s.awaiting_count++] = key;
}

void Answer(const void* key) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> l(s.lock);
  for (unsigned i = 0; i < s.awaiting_count; ++i) {
    if (s.awaiting[i] == key) {
      s.awaiting[i] = s.awaiting[--s.awaiting_count];
      if (s.awaiting_count == 0) s.answered.notify_all();
      return;
    }
  }
}

}  // namespace orvane::audio
