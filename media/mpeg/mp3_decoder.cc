// Mp3Decoder core: frame headers, frame information with VBR headers, set-up and frame dispatch.
#include "media/mpeg/mp3_decoder.h"

#include <cmath>
#include <cstring>

#include "media/mpeg/mpeg_tables.h"

// True when at least four bytes are present and the first eleven bits are all set, which is the
// frame sync; the other header fields are left for ParseHeader to check.
bool Mp3IsFrameSync(const uint8_t* bytes, size_t length) {
  return length >= 4 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

// Big-endian read of four bytes, the byte order of the Xing and VBRI fields; the caller must make
// sure the four bytes exist.
uint32_t Mp3ReadBE32(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

namespace {

// Samples per channel in one frame, before any rate reduction. Layer III under MPEG-2/2.5 carries
// one granule, so it has 576 samples instead of 1152.
int SamplesPerFrame(int version, int layer) {
  if (layer == 1) return 384;
  if (layer == 2) return 1152;
  return version == 1 ? 1152 : 576;
}

// Frame length in bytes at bit rate r (bit/s) and rate f (Hz), without the padding slot.
int FrameLength(int version, int layer, int r, int f) {
  if (layer == 1) return (12 * r / f) * 4;
  // 128000 bit/s at 44100 Hz gives 144 * 128000 / 44100 = 417 (417.96 truncated); MPEG-2/2.5 layer
  // III halves this, so 64000 bit/s at 22050 Hz gives 417 / 2 = 208.
  if (layer == 2 || version == 1) return 144 * r / f;
  return (144 * r / f) / 2;
}

int PaddingSlot(int layer) {
  return layer == 1 ? 4 : 1;
}

// kBitRates row 0 holds MPEG-1 and row 1 is shared by MPEG-2 and MPEG-2.5.
int BitRateRow(int version) {
  return version == 1 ? 0 : 1;
}

}  // namespace

// The memset clears every buffer, history and counter, including input_rate_ and table_use_.
// DecodeFrame therefore refuses frames until InitFromFrame records a rate. Reset then restores the
// options, the scale table, the equalizer and the no-output routine.
void Mp3Decoder::Clear() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  Reset();
}

void Mp3Decoder::Reset() {
  options_ = Mp3DecodeOptions{0, 0, 24000};
  synth_n_ = 32;
  // n = 0 gives 65536, n = 3 gives 32768 and n = 63 gives 2^-5; each step of 3 halves the factor.
  for (int n = 0; n < 64; ++n) scale_[n] = static_cast<float>(std::pow(2.0, 16.0 - n / 3.0));
  eq_on_ = 0;
  for (float& g : eq_gain_) g = 1.0f;
  // Until SelectLayer picks a layer routine, a decoded frame writes no samples.
  layer_ = &Mp3Decoder::NoOutput;
}

bool Mp3Decoder::SetOptions(const Mp3DecodeOptions& options) {
  // The mask ~0xB lets through only bits 0, 1 and 3: conversion 9 (mix with 8-bit output) passes,
  // and 4 fails.
  if (options.reduction < 0 || options.reduction > 2 || (options.conversion & ~0xB) != 0) return false;
  options_ = options;
  return true;
}

void Mp3Decoder::GetOptions(Mp3DecodeOptions* options) const {
  *options = options_;
}

bool Mp3Decoder::SetEqualizer(const int32_t* values) {
  if (!values) {
    eq_on_ = 0;
    return true;
  }
  eq_on_ = 1;
  // Subbands 0-5 each take their own value; 6-7 take value 6, 8-11 take 7, 12-19 take 8 and 20-31
  // take 9, so each value covers a wider band than the one below it.
  for (int sb = 0; sb < 32; ++sb) {
    int v;
    if (sb < 6)
      v = sb;
    else if (sb < 8)
      v = 6;
    else if (sb < 12)
      v = 7;
    else if (sb < 20)
      v = 8;
    else
      v = 9;
    // Tenths of a decibel become an amplitude as 10^(v/200): 60, which is 6 dB, gives about 1.995.
    eq_gain_[sb] = static_cast<float>(std::pow(10.0, values[v] * 0.005));
  }
  return true;
}

// Reads four bytes without a length check; GetFrameInfo and DecodeFrame check the length before
// calling it.
bool Mp3Decoder::ParseHeader(const uint8_t* b, Mp3Header* h) {
  if (b[0] != 0xFF) {
    error_ = kMp3ErrorSync;
    return false;
  }
  const int nibble = b[1] >> 4;
  int version;
  // A high nibble of 0xF means MPEG-1 when bit 3 is set and MPEG-2 otherwise; 0xE means MPEG-2.5,
  // version 3.
  if (nibble == 0xF)
    version = (b[1] & 0x08) ? 1 : 2;
  else if (nibble == 0xE)
    version = 3;
  else {
    error_ = kMp3ErrorSync;
    return false;
  }
  const int layer_bits = (b[1] >> 1) & 3;
  const int bitrate_index = b[2] >> 4;
  const int sampling_index = (b[2] >> 2) & 3;
  // Refuses the reserved sampling index 3, free format (bit-rate index 0), bit-rate index 15 and
  // the reserved layer bits 0.
  if (sampling_index == 3 || bitrate_index == 0 || bitrate_index == 15 || layer_bits == 0) {
    error_ = kMp3ErrorHeader;
    return false;
  }
  h->version = version;
  // Layer bits 3, 2 and 1 stand for layers 1, 2 and 3.
  h->layer = 4 - layer_bits;
  // A clear protection bit means a 16-bit CRC follows the header.
  h->crc = (b[1] & 1) ? 0 : 1;
  h->bitrate_index = bitrate_index;
  h->sampling_index = sampling_index;
  h->padding = (b[2] >> 1) & 1;
  h->private_bit = b[2] & 1;
  h->mode = b[3] >> 6;
  h->mode_extension = (b[3] >> 4) & 3;
  h->copyright = (b[3] >> 3) & 1;
  h->original = (b[3] >> 2) & 1;
  h->emphasis = b[3] & 3;
  return true;
}

// The length uses the rate recorded at set-up, not the rate in this header, so every frame is
// measured at the stream's rate.
int Mp3Decoder::FrameBytes(const Mp3Header& h, int input_rate) {
  const int bitrate = mpeg::kBitRates[BitRateRow(h.version)][h.layer - 1][h.bitrate_index] * 1000;
  return FrameLength(h.version, h.layer, bitrate, input_rate) + h.padding * PaddingSlot(h.layer);
}

bool Mp3Decoder::FindSync(const uint8_t* bytes, uint32_t length, uint32_t* offset) {
  // A candidate needs four bytes from its start. When no position matches, the error is left as
  // kMp3ErrorShort.
  for (uint32_t i = 0; i + 4 <= length; ++i) {
    if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) {
      *offset = i;
      return true;
    }
  }
  error_ = kMp3ErrorShort;
  return false;
}

bool Mp3Decoder::GetFrameInfo(const uint8_t* bytes, uint32_t length, Mp3FrameInfo* info, bool record) {
  // Below 156 bytes the call refuses before parsing, so the header and any VBR tag fields read
  // below lie inside the range.
  if (length < 156) {
    error_ = kMp3ErrorShort;
    return false;
  }
  Mp3FrameInfo fi;
  if (!ParseHeader(bytes, &fi)) return false;
  const int row = BitRateRow(fi.version);
  const int rate = mpeg::kSampleRates[fi.version - 1][fi.sampling_index];
  const int bitrate = mpeg::kBitRates[row][fi.layer - 1][fi.bitrate_index] * 1000;

  // The VBR header stands after the side information of the first frame.
  int at = 4 + (fi.crc ? 2 : 0);
  // Side information takes 17 or 32 bytes under MPEG-1 and 9 or 17 bytes otherwise. MPEG-1 stereo
  // with a CRC therefore puts the tag at 4 + 2 + 32 = 38.
  if (fi.layer == 3) {
    const bool mono = fi.mode == 3;
    if (fi.version == 1)
      at += mono ? 17 : 32;
    else
      at += mono ? 9 : 17;
  }
  const uint8_t* tag = bytes + at;  // at most 38: the 156 bytes hold the header and its fields
  bool vbr = false;
  // Xing keeps its flags at +4, the frame count at +8 and the byte count at +12. At least one of
  // the two low flags must be set, and both fields are then read.
  if (std::memcmp(tag, "Xing", 4) == 0) {
    const uint32_t flags = Mp3ReadBE32(tag + 4);
    if (!(flags & 3)) {
      error_ = kMp3ErrorHeader;
      return false;
    }
    fi.vbr_frames = static_cast<int32_t>(Mp3ReadBE32(tag + 8));
    fi.vbr_bytes = static_cast<int32_t>(Mp3ReadBE32(tag + 12));
    vbr = true;
  } else if (std::memcmp(tag, "VBRI", 4) == 0) {
    fi.vbr_bytes = static_cast<int32_t>(Mp3ReadBE32(tag + 10));
    fi.vbr_frames = static_cast<int32_t>(Mp3ReadBE32(tag + 14));
    vbr = true;
  }

  // The reduction shifts the count, so 1152 >> 1 = 576.
  const int samples = SamplesPerFrame(fi.version, fi.layer) >> options_.reduction;
  const int pad = PaddingSlot(fi.layer);
  if (!vbr) {
    fi.frame_bytes = FrameLength(fi.version, fi.layer, bitrate, rate);
    fi.vbr_frame_bytes = 0;
    fi.max_frame_bytes = fi.frame_bytes + pad;
  } else {
    // Scans bit-rate indexes 1-14 for the table's smallest and largest rates. frame_bytes then
    // uses the smallest without padding, max_frame_bytes uses the largest plus a padding slot, and
    // vbr_frame_bytes is this frame's own length.
    int lo = 0x7FFFFFFF, hi = 0;
    for (int i = 1; i <= 14; ++i) {
      const int r = mpeg::kBitRates[row][fi.layer - 1][i];
      if (r < lo) lo = r;
      if (r > hi) hi = r;
    }
    fi.vbr_frame_bytes = FrameLength(fi.version, fi.layer, bitrate, rate) + fi.padding * pad;
    fi.frame_bytes = FrameLength(fi.version, fi.layer, lo * 1000, rate);
    fi.max_frame_bytes = FrameLength(fi.version, fi.layer, hi * 1000, rate) + pad;
  }
  // Output is mono when the stream is mono or when conversion bits 0-1 ask for one channel.
  fi.channels = (fi.mode == 3 || (options_.conversion & 3)) ? 1 : 2;
  if (options_.conversion & 8) {
    fi.bits = 8;
    // MPEG-1 layer III stereo at full rate gives 1152 * 2 * 2 = 4608 bytes of 16-bit output, or
    // 2304 bytes of 8-bit output.
    fi.pcm_bytes = samples * fi.channels;
  } else {
    fi.bits = 16;
    fi.pcm_bytes = samples * fi.channels * 2;
  }
  // DecodeFrame later uses these two values to measure frames and report the output size.
  if (record) {
    input_rate_ = rate;
    pcm_bytes_ = fi.pcm_bytes;
  }
  // The reported rate is reduced by the same shift, so 44100 >> 2 = 11025.
  fi.rate = rate >> options_.reduction;
  fi.bitrate = vbr ? 0 : bitrate;
  *info = fi;
  return true;
}

bool Mp3Decoder::InitFromFrame(const uint8_t* bytes, uint32_t length) {
  Mp3FrameInfo info;
  // The info call records input_rate_ before the layer set-up runs, because BandLimit divides by
  // that rate.
  if (!GetFrameInfo(bytes, length, &info, true)) return false;
  ClearSynthesis();
  version_ = info.version;
  lsf_ = info.version != 1;
  channels_ = info.mode == 3 ? 1 : 2;
  // Conversion applies only to a coded stereo stream; a mono stream is passed through unchanged.
  conversion_ = channels_ == 2 ? (options_.conversion & 3) : 0;
  out_channels_ = info.channels;
  out8_ = (options_.conversion & 8) ? 1 : 0;
  bool ok;
  switch (info.layer) {
    case 1:
      ok = InitLayer1(info);
      break;
    case 2:
      ok = InitLayer2(info);
      break;
    default:
      ok = InitLayer3(info);
      break;
  }
  // A failed layer set-up returns before SelectLayer, so the routine chosen earlier stays in
  // place.
  if (!ok) return false;
  SelectLayer(info);
  return true;
}

void Mp3Decoder::SelectLayer(const Mp3FrameInfo& info) {
  switch (info.layer) {
    case 1:
      layer_ = &Mp3Decoder::DecodeLayer1;
      break;
    case 2:
      layer_ = &Mp3Decoder::DecodeLayer2;
      break;
    default:
      layer_ = &Mp3Decoder::DecodeLayer3;
      // Main data held from an earlier stream must not feed the first frames of this one.
      ClearReservoir();
      break;
  }
}

void Mp3Decoder::ClearReservoir() {
  main_fill_ = 0;
  main_start_ = 0;
}

void Mp3Decoder::ClearLayer() {
  layer_ = &Mp3Decoder::NoOutput;
}

bool Mp3Decoder::DecodeFrame(Mp3DecodeRequest* request) {
  // DecodeFrame needs more than four bytes, a valid header, a recorded rate and the whole frame,
  // in that order. Each failure leaves its own error.
  if (request->input_bytes <= 4) {
    error_ = kMp3ErrorShort;
    return false;
  }
  Mp3Header& h = request->header;
  if (!ParseHeader(request->input, &h)) return false;
  if (input_rate_ <= 0) {  // never initialised
    error_ = kMp3ErrorShort;
    return false;
  }
  const int length = FrameBytes(h, input_rate_);
  if (request->input_bytes < static_cast<uint32_t>(length)) {
    error_ = kMp3ErrorShort;
    return false;
  }
  // The layer III routine uses this length to seat its reader and to size the frame's main data.
  frame_bytes_ = length;
  (this->*layer_)(h, request->input, request->output);
  // The consumed length and pcm_bytes_ are reported even when the layer routine wrote silence.
  request->input_bytes = static_cast<uint32_t>(length);
  request->output_bytes = static_cast<uint32_t>(pcm_bytes_);
  return true;
}

int Mp3Decoder::BandLimit(int subbands) const {
  // A subband is input_rate / 64 Hz wide, and the limit rounds to the nearest one: 24000 Hz at
  // 44100 Hz gives (1536000 + 22050) / 44100 = 35. The ceiling is 31 at full rate, 15 at half rate
  // and 8 at quarter rate, so the result here is 31.
  int limit = static_cast<int>((int64_t{options_.freq_limit} * 64 + input_rate_ / 2) / input_rate_);
  int ceiling = 32 >> options_.reduction;
  if (ceiling > 8) --ceiling;
  if (limit > ceiling) limit = ceiling;
  if (limit > subbands) limit = subbands;
  if (limit < 0) limit = 0;
  return limit;
}
