// The one software mixer: every sound of the process (DirectSound buffers, and later the MIDI
// synthesizer and movie sound) is a source that it pulls, sums into 16-bit stereo at its own rate
// and hands to one sink: the host's audio device, a real-time null sink, or a manual sink that a
// test steps by frames and reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#define ORVANE_AUDIO_API __attribute__((visibility("default")))

namespace orvane::audio {

// A sound the mixer pulls. Mix runs on the mixing thread with the mixer's lock held: it must
// neither allocate nor wait on any other lock, and it only adds to what is there.
class MixSource {
 public:
  virtual ~MixSource() = default;
  // Adds `frames` frames at `rate` Hz to acc (interleaved left, right; 32-bit sums, where a
  // full-scale 16-bit sample counts as itself).
  virtual void Mix(std::int32_t* acc, unsigned frames, unsigned rate) = 0;

 private:
  friend class MixerAccess;
  MixSource* prev_ = nullptr;  // neighbours in the mixer's list while linked
  MixSource* next_ = nullptr;
  bool linked_ = false;
};

// Adds a source (nothing when it is already added) and starts the sink if none runs yet.
ORVANE_AUDIO_API void AddSource(MixSource* source);
// Removes a source; once this returns the mixer no longer touches it.
ORVANE_AUDIO_API void RemoveSource(MixSource* source);
// Runs f with the mixer's lock held (the lock is recursive for the calling thread). Sources keep
// their playing state under this lock so that a Mix call never sees it half changed.
ORVANE_AUDIO_API void WithMixerLock(void (*f)(void* context), void* context);
// Takes and leaves the mixer's lock (for RAII helpers of the sources).
ORVANE_AUDIO_API void LockMixer();
ORVANE_AUDIO_API void UnlockMixer();

// The rate of the mixer's output in Hz (the sink's rate; 44100 before a sink runs).
ORVANE_AUDIO_API unsigned MixerRate();
// Starts the default sink when none runs: the host's audio device, else the real-time null sink
// (which writes one log line). Called by the sources' owners when sound is first needed.
ORVANE_AUDIO_API void EnsureSink();
// The name of the running sink: "none", "host", "null" or "manual".
ORVANE_AUDIO_API const char* SinkName();

// A band-limited sample-rate converter for one source (libsoxr, opened with the first one
// made). A fixed converter serves the one ratio it was made for; a variable one (for sources
// whose rate follows the 3D model) any ratio within kMaxRatio. Made, reset and destroyed outside
// the mixing pass (each allocates); Pull neither allocates nor takes a lock, so a source may call
// it from Mix.
class ORVANE_AUDIO_API Resampler {
 public:
  static constexpr double kMaxRatio = 16.0;
  // The most input frames one call of the source is asked for.
  static constexpr long kMaxPull = 256;
  // Writes the next `frames` input frames (interleaved floats) to dst.
  using Source = void (*)(void* context, float* dst, long frames);

  // `ratio` is output frames per input frame.
  Resampler(int channels, double ratio, bool variable);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // False when the converter could not be made (no library): the source then interpolates.
  bool Ok() const { return state_ != nullptr; }
  // Whether Pull takes that ratio.
  bool Takes(double ratio) const;
  // Whether this converter does the same work as `other` (channels, kind, and the ratio of a
  // fixed one), so that the two can stand in for each other.
  bool SameKind(const Resampler& other) const;
  // Forgets the input seen so far: the next input starts a new signal. Allocates.
  void Reset();
  // Writes out_frames frames converted at `ratio` to `out` (interleaved floats) and returns how
  // many. The input comes from `source`, which is asked only when the converter's filter needs
  // more than it holds, so the input taken never runs ahead of the output by more than the
  // filter's reach and one request. Returns 0 when the ratio is not taken.
  long Pull(float* out, long out_frames, double ratio, Source source, void* context);

 private:
  static std::size_t Input(void* self, const void** data, std::size_t requested);

  void* state_ = nullptr;
  int channels_;
  double ratio_;
  bool variable_;
  float* scratch_ = nullptr;  // kMaxPull frames: what the source writes for one request
  Source source_ = nullptr;   // set for the length of one Pull
  void* context_ = nullptr;
};

// ---- Tests: the manual sink. Stops whatever sink runs and mixes only when stepped, at `rate`.
ORVANE_AUDIO_API void UseManualSink(unsigned rate);
// Mixes `frames` frames and appends them to *out (interleaved left, right). When the mixing
// signals a notification that a buffer's owner must answer (its next Unlock or Stop of that
// buffer), the step waits for the answer, at most two seconds, before it goes on; so a test can
// step seconds at once while a stream's worker keeps its buffer filled.
ORVANE_AUDIO_API void StepManualSink(unsigned frames, std::vector<std::int16_t>* out);
// Stops the manual sink; the next EnsureSink starts the default one again.
ORVANE_AUDIO_API void StopSink();

// ---- For sources that signal notifications (DirectSound buffers). Under the manual sink, a
// source that signals one calls ExpectAnswer(key) during Mix, and its owner's answer calls
// Answer(key); both are cheap no-ops under the other sinks. key identifies the awaiting buffer.
ORVANE_AUDIO_API void ExpectAnswer(const void* key);
ORVANE_AUDIO_API void Answer(const void* key);

}  // namespace orvane::audio
