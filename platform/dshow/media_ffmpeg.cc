// The media module over FFmpeg: each handle opens the file on its own and follows one stream (the
// best video or audio stream), so a movie's video and sound are read independently.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/dshow/media_module.h"

namespace {

using orvane::media_module::StreamInfo;
using orvane::media_module::Table;

// Frames past this size are refused before any allocation (hostile headers).
constexpr int kMaxDimension = 8192;

// Per-handle state: a privately opened demuxer, a decoder for the chosen stream, and converters
// built on demand. NextFrame and ReadAudio both pull frames through Decode, and Rewind clears the
// flags that Decode sets.
struct Stream {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int index = -1;
  int kind = 0;
  bool draining = false;  // the demuxer ended; the decoder is being flushed
  // Once set, Decode returns false at once until Rewind clears it.
  bool ended = false;
  // Tells Convert whether s->frame holds a decoded picture; each Decode call clears it first.
  bool have_frame = false;
  std::int64_t last_pts = -1;  // the previous frame's time (100 ns), -1 before the first
  // Video conversion.
  SwsContext* sws = nullptr;
  int sws_format = -1;
  std::vector<std::uint8_t> scratch;  // rows that cannot be written in place
  // Audio conversion: converted frames not yet handed out.
  SwrContext* swr = nullptr;
  // The output rate the current resampler was built for; a request at another rate rebuilds it.
  int swr_rate = 0;
  std::vector<std::int16_t> pending;
  // pending holds interleaved stereo, so one frame is two samples.
  std::size_t pending_pos = 0;  // in samples
};

// Also receives the half-built Stream from Open's failure paths, where some members are still
// null.
void Close(void* handle) {
  auto* s = static_cast<Stream*>(handle);
  if (!s) return;
  sws_freeContext(s->sws);
  swr_free(&s->swr);
  av_frame_free(&s->frame);
  av_packet_free(&s->packet);
  avcodec_free_context(&s->codec);
  avformat_close_input(&s->format);
  delete s;
}

// info is reset, then its status advances with each stage, so a failed open returns nullptr with
// the status of the stage reached: kCannotOpen, kNoStream or kUndecodable.
void* Open(const char* path, int kind, StreamInfo* info) {
  *info = StreamInfo{};
  av_log_set_level(AV_LOG_QUIET);
  auto* s = new Stream;
  s->kind = kind;
  if (avformat_open_input(&s->format, path, nullptr, nullptr) < 0 ||
      avformat_find_stream_info(s->format, nullptr) < 0) {
    Close(s);
    info->status = orvane::media_module::kCannotOpen;
    return nullptr;
  }
  info->status = orvane::media_module::kNoStream;
  // has_audio reports any audio stream in the file, even when a video handle is being opened.
  for (unsigned i = 0; i < s->format->nb_streams; ++i) {
    if (s->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) info->has_audio = true;
  }
  const AVCodec* decoder = nullptr;
  AVMediaType type = kind == orvane::media_module::kVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  s->index = av_find_best_stream(s->format, type, -1, -1, &decoder, 0);
  if (s->index < 0 || !decoder) {
    // A stream of the right type with no known decoder reports kUndecodable; no such stream at all
    // leaves kNoStream.
    if (s->index == AVERROR_DECODER_NOT_FOUND) info->status = orvane::media_module::kUndecodable;
    Close(s);
    return nullptr;
  }
  info->status = orvane::media_module::kUndecodable;
  AVStream* st = s->format->streams[s->index];
  s->codec = avcodec_alloc_context3(decoder);
  if (!s->codec || avcodec_parameters_to_context(s->codec, st->codecpar) < 0 ||
      avcodec_open2(s->codec, decoder, nullptr) < 0) {
    Close(s);
    return nullptr;
  }
  if (kind == orvane::media_module::kVideo) {
    // Sizes are refused here, before Convert derives any buffer size from them; 8192x8192 is the
    // largest accepted.
    if (s->codec->width <= 0 || s->codec->height <= 0 || s->codec->width > kMaxDimension ||
        s->codec->height > kMaxDimension) {
      Close(s);
      return nullptr;
    }
    info->width = s->codec->width;
    info->height = s->codec->height;
  } else {
    if (s->codec->sample_rate <= 0 || s->codec->ch_layout.nb_channels <= 0) {
      Close(s);
      return nullptr;
    }
    info->rate = s->codec->sample_rate;
    info->channels = s->codec->ch_layout.nb_channels;
  }
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->packet || !s->frame) {
    Close(s);
    return nullptr;
  }
  // Only the chosen stream is read.
  for (unsigned i = 0; i < s->format->nb_streams; ++i) {
    // The demuxer can then skip other streams' packets; Decode still filters them by index.
    if (static_cast<int>(i) != s->index) s->format->streams[i]->discard = AVDISCARD_ALL;
  }
  info->status = orvane::media_module::kOpened;
  return s;
}

// Decodes the next frame of the stream into s->frame; false at the end or on an error.
bool Decode(Stream* s) {
  s->have_frame = false;
  if (s->ended) return false;
  // Receive a frame; on EAGAIN feed one packet of the stream and try again.
  for (;;) {
    int r = avcodec_receive_frame(s->codec, s->frame);
    if (r == 0) {
      s->have_frame = true;
      return true;
    }
    if (r == AVERROR_EOF || (r != AVERROR(EAGAIN))) {
      s->ended = true;
      return false;
    }
    // After the flush packet nothing more can be fed, so a further EAGAIN ends the stream instead
    // of looping.
    if (s->draining) {
      s->ended = true;
      return false;
    }
    // Feed one packet of the stream.
    for (;;) {
      r = av_read_frame(s->format, s->packet);
      if (r < 0) {
        // End of file or a read error starts draining: the null packet makes the decoder release
        // its buffered frames on later receives.
        s->draining = true;
        avcodec_send_packet(s->codec, nullptr);
        break;
      }
      if (s->packet->stream_index != s->index) {
        av_packet_unref(s->packet);
        continue;
      }
      r = avcodec_send_packet(s->codec, s->packet);
      av_packet_unref(s->packet);
      if (r < 0 && r != AVERROR(EAGAIN)) {
        // A damaged packet: skip it and go on with the next.
        continue;
      }
      break;
    }
  }
}

// One unit is 100 ns, so one second is 10,000,000 units.
constexpr AVRational kHundredNs{1, 10000000};

// How long the decoded frame is shown, in 100 ns units: its packet's duration; else one frame
// at the stream's rate; else the gap since the previous frame; else 0.
std::int64_t FrameDuration(const Stream* s, std::int64_t pts) {
  const AVStream* st = s->format->streams[s->index];
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  const std::int64_t packet = s->frame->duration;
#else
  const std::int64_t packet = s->frame->pkt_duration;
#endif
  if (packet > 0 && st->time_base.num > 0 && st->time_base.den > 0) {
    // Example: duration 3003 in a 1/90000 time base gives 3003 × 10^7 / 90000 = 333,667 units.
    const std::int64_t d = av_rescale_q(packet, st->time_base, kHundredNs);
    if (d > 0) return d;
  }
  for (AVRational rate : {st->avg_frame_rate, st->r_frame_rate}) {
    if (rate.num > 0 && rate.den > 0) {
      // Example: a 25/1 rate inverts to 1/25 s, which is 400,000 units.
      const std::int64_t d = av_rescale_q(1, av_inv_q(rate), kHundredNs);
      if (d > 0) return d;
    }
  }
  // Example: a previous time of 400,000 and a current time of 800,000 give 400,000. The first
  // frame, or a time that did not increase, gives 0.
  return s->last_pts >= 0 && pts > s->last_pts ? pts - s->last_pts : 0;
}

int NextFrame(void* handle, std::int64_t* pts, std::int64_t* duration) {
  auto* s = static_cast<Stream*>(handle);
  if (!Decode(s)) return 0;
  AVStream* st = s->format->streams[s->index];
  std::int64_t t = s->frame->best_effort_timestamp;
  if (t == AV_NOPTS_VALUE) t = s->frame->pts;
  if (t == AV_NOPTS_VALUE) t = 0;
  // Times become relative to the stream's start, so the first frame lands near 0; anything
  // negative is clamped to 0.
  if (st->start_time != AV_NOPTS_VALUE) t -= st->start_time;
  *pts = av_rescale_q(t, st->time_base, kHundredNs);
  if (*pts < 0) *pts = 0;
  *duration = FrameDuration(s, *pts);
  // Stored after FrameDuration so that its fallback measures from the previous frame.
  s->last_pts = *pts;
  return 1;
}

bool Convert(void* handle, std::uint8_t* first_row, int stride, int format) {
  auto* s = static_cast<Stream*>(handle);
  if (!s->have_frame) return false;
  AVFrame* f = s->frame;
  // A frame whose size differs from what Open reported is refused, since the caller's buffer was
  // sized from those values.
  if (f->width != s->codec->width || f->height != s->codec->height) return false;
  // Format 4 selects RGB555, any other value RGB565; both use the two bytes per pixel that row
  // assumes.
  AVPixelFormat out = format == 4 ? AV_PIX_FMT_RGB555LE : AV_PIX_FMT_RGB565LE;
  s->sws = sws_getCachedContext(s->sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                f->height, out, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!s->sws) return false;
  // The converter writes whole vector widths: rows narrower than the rounded-up width, or
  // unaligned ones, are converted into a buffer of its own and copied row by row.
  const int row = f->width * 2;
  // Example: width 100 gives row 200 bytes, rounded up to 256.
  const int safe = FFALIGN(row, 64);
  const int pitch = stride < 0 ? -stride : stride;
  // A negative stride (bottom-up image) is checked by its magnitude and handed to the converter
  // with its sign.
  if (pitch >= safe && pitch % 16 == 0 && reinterpret_cast<std::uintptr_t>(first_row) % 16 == 0) {
    std::uint8_t* dst[4] = {first_row, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    return sws_scale(s->sws, f->data, f->linesize, 0, f->height, dst, strides) == f->height;
  }
  if (pitch < row) return false;
  s->scratch.resize(std::size_t(safe) * f->height + 64);
  std::uint8_t* base = s->scratch.data();
  // Moves to the next 64-byte boundary; the 64 spare bytes in the resize cover the largest shift.
  base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
  std::uint8_t* dst[4] = {base, nullptr, nullptr, nullptr};
  int strides[4] = {safe, 0, 0, 0};
  if (sws_scale(s->sws, f->data, f->linesize, 0, f->height, dst, strides) != f->height) return false;
  for (int y = 0; y < f->height; ++y) {
    // Only row bytes per line are copied, so the destination's padding is left untouched.
    std::memcpy(first_row + std::ptrdiff_t(y) * stride, base + std::size_t(y) * safe, std::size_t(row));
  }
  return true;
}

int ReadAudio(void* handle, std::int16_t* out, int max_frames, int rate) {
  auto* s = static_cast<Stream*>(handle);
  int given = 0;
  while (given < max_frames) {
    // Leftover frames from the previous conversion go out before any new decode, so a small
    // max_frames loses no audio.
    std::size_t avail = (s->pending.size() - s->pending_pos) / 2;
    if (avail > 0) {
      std::size_t n = std::min<std::size_t>(avail, static_cast<std::size_t>(max_frames - given));
      std::memcpy(out + std::size_t(given) * 2, s->pending.data() + s->pending_pos,
                  n * 2 * sizeof(std::int16_t));
      s->pending_pos += n * 2;
      given += static_cast<int>(n);
      continue;
    }
    if (!Decode(s)) break;
    AVFrame* f = s->frame;
    // Built lazily and rebuilt when the rate changes, converting the decoder's layout, format and
    // rate to interleaved 16-bit stereo at the requested rate.
    if (!s->swr || s->swr_rate != rate) {
      swr_free(&s->swr);
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&s->swr, &stereo, AV_SAMPLE_FMT_S16, rate, &s->codec->ch_layout,
                              s->codec->sample_fmt, s->codec->sample_rate, 0, nullptr) < 0 ||
          swr_init(s->swr) < 0) {
        swr_free(&s->swr);
        // A failed setup ends the stream, so later calls hand out only what is already pending.
        s->ended = true;
        break;
      }
      s->swr_rate = rate;
    }
    // An upper bound on output frames for this input, including samples the resampler still holds.
    int room = swr_get_out_samples(s->swr, f->nb_samples);
    if (room <= 0) continue;
    s->pending.resize(std::size_t(room) * 2);
    s->pending_pos = 0;
    std::uint8_t* dst[1] = {reinterpret_cast<std::uint8_t*>(s->pending.data())};
    int got =
        swr_convert(s->swr, dst, room, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
    // Shrinks pending to what was produced: for example, 1024 input frames at 48000 Hz converted
    // to 44100 Hz give about 940 frames, or about 1880 samples.
    s->pending.resize(got > 0 ? std::size_t(got) * 2 : 0);
  }
  return given;
}

bool Rewind(void* handle) {
  auto* s = static_cast<Stream*>(handle);
  // Buffered audio and frame state are dropped first, even if the seek then fails.
  s->pending.clear();
  s->pending_pos = 0;
  s->have_frame = false;
  s->last_pts = -1;
  // Seeks the chosen stream to its earliest point; if that fails, a seek over all streams to time
  // 0 is tried.
  if (av_seek_frame(s->format, s->index, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0 &&
      avformat_seek_file(s->format, -1, INT64_MIN, 0, 0, 0) < 0) {
    return false;
  }
  // Discards frames queued before the seek, so decoding can start again after draining.
  avcodec_flush_buffers(s->codec);
  if (s->swr) {
    // Dropping the resampler discards samples it still holds; the next read rebuilds it.
    swr_free(&s->swr);
    s->swr_rate = 0;
  }
  s->draining = false;
  s->ended = false;
  return true;
}

// Aggregate initialization fills Table's members in their declaration order.
const Table kTable = {Open, Close, NextFrame, Convert, ReadAudio, Rewind};

}  // namespace

// C linkage and default visibility keep the name unmangled and exported; every call returns the
// same static table.
extern "C" __attribute__((visibility("default"))) const Table* OrvaneMediaModule() {
  return &kTable;
}
