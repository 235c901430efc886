// The built-in ACM drivers: MS ADPCM, IMA ADPCM, A-law and u-law to 16-bit PCM. Every header
// is checked against its block size before a decoder is made, and a block decodes only its bytes.
#include <cstring>
#include <vector>

#include "platform/dsound/acm.h"

namespace orvane::acm {
namespace {

// Saturates to the 16-bit range, for example 40000 becomes 32767.
std::int16_t Clamp16(std::int64_t v) {
  return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}
// Little-endian read byte by byte, whatever the host's byte order and alignment.
std::int16_t ReadS16(const BYTE* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}
WORD ReadU16(const BYTE* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8));
}
void Put16(BYTE* p, std::int16_t v) {
  p[0] = static_cast<BYTE>(v & 0xFF);
  p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

// Same channels and rate at 16 bits. For example, 22050 Hz stereo gives nBlockAlign 4 and
// nAvgBytesPerSec 88200. cbSize stays 0.
WAVEFORMATEX Pcm16(const WAVEFORMATEX& src) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = src.nChannels;
  f.nSamplesPerSec = src.nSamplesPerSec;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(src.nChannels * 2);
  f.nAvgBytesPerSec = src.nSamplesPerSec * f.nBlockAlign;
  return f;
}

// The bytes behind the 18-byte record.
const BYTE* Extra(const WAVEFORMATEX& f) {
  // Callers must check cbSize before reading here; the extra bytes are taken to follow the record
  // in memory.
  return reinterpret_cast<const BYTE*>(&f) + sizeof(WAVEFORMATEX);
}

// Decoders of fixed-size blocks: each block of `block` source bytes gives `frames` frames.
class BlockDecoder : public Decoder {
 public:
  // out_ is the PCM size of one block. For example, an IMA mono block of 505 frames gives 1010
  // bytes.
  BlockDecoder(DWORD block, DWORD frames, DWORD channels)
      : block_(block), out_(frames * channels * 2), ch_(channels) {}
  DWORD OutputSize(DWORD source) override {
    // Counts whole blocks only. For example, 1000 source bytes in 256-byte blocks of 1010 PCM
    // bytes give 3 blocks, so 3030. A product above 32 bits is cut to the largest multiple of out_
    // that fits.
    std::uint64_t n = static_cast<std::uint64_t>(source / block_) * out_;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu / out_ * out_ : static_cast<DWORD>(n);
  }
  // For example, 2520 output bytes with out_ 1010 hold 2 blocks, so 512 source bytes of 256-byte
  // blocks.
  DWORD InputSize(DWORD output) override { return output / out_ * block_; }
  bool Convert(const BYTE* src, DWORD src_bytes, DWORD* src_used, BYTE* dst, DWORD dst_bytes,
               DWORD* dst_used) override {
    DWORD blocks = src_bytes / block_;
    // The block count is limited by both source and destination. A trailing partial block is left
    // out of src_used for the caller's next call.
    if (dst_bytes / out_ < blocks) blocks = dst_bytes / out_;
    for (DWORD i = 0; i < blocks; ++i) DecodeBlock(src + i * block_, dst + i * out_);
    *src_used = blocks * block_;
    *dst_used = blocks * out_;
    return true;
  }

 protected:
  virtual void DecodeBlock(const BYTE* in, BYTE* out) = 0;
  const DWORD block_;  // source bytes per block
  const DWORD out_;    // PCM bytes per block
  const DWORD ch_;
};

// ---- MS ADPCM: per channel a predictor index, a delta and two samples, then 4-bit codes
// (high nibble first, channels interleaved) predicted from the two previous samples.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr std::int32_t kMsMaxDelta = 0x00FFFFFF;  // keeps the products of a hostile stream in range

class MsAdpcmDecoder : public BlockDecoder {
 public:
  MsAdpcmDecoder(DWORD block, DWORD frames, DWORD channels, std::vector<std::int16_t> coefs)
      : BlockDecoder(block, frames, channels), frames_(frames), coefs_(std::move(coefs)) {}

 protected:
  // Block layout: ch predictor bytes, then ch deltas at ch, ch first samples at 3*ch, ch second
  // samples at 5*ch, and codes at 7*ch. The two-slot arrays rely on Parse allowing at most 2
  // channels.
  void DecodeBlock(const BYTE* in, BYTE* out) override {
    std::int32_t c1[2], c2[2], delta[2], s1[2], s2[2];
    const DWORD n_coef = static_cast<DWORD>(coefs_.size() / 2);
    for (DWORD c = 0; c < ch_; ++c) {
      DWORD pred = in[c];
      // Parse requires at least one pair, so index 0 always exists.
      if (pred >= n_coef) pred = 0;  // a damaged index decodes with the first pair
      c1[c] = coefs_[pred * 2];
      c2[c] = coefs_[pred * 2 + 1];
      delta[c] = ReadS16(in + ch_ + 2 * c);
      s1[c] = ReadS16(in + 3 * ch_ + 2 * c);
      s2[c] = ReadS16(in + 5 * ch_ + 2 * c);
    }
    for (DWORD c = 0; c < ch_; ++c) {
      // s2 is the older header sample, so it is output first. Parse guarantees at least 2 frames.
      Put16(out + 2 * c, static_cast<std::int16_t>(s2[c]));
      if (frames_ > 1) Put16(out + 2 * (ch_ + c), static_cast<std::int16_t>(s1[c]));
    }
    const BYTE* codes = in + 7 * ch_;
    for (DWORD k = 2; k < frames_; ++k) {
      for (DWORD c = 0; c < ch_; ++c) {
        DWORD i = (k - 2) * ch_ + c;
        // i counts nibbles across interleaved channels, and even counts take the high nibble. In
        // stereo, frame 2 left is the high nibble of codes[0] and right is the low nibble.
        int code = (i & 1) ? (codes[i / 2] & 0x0F) : (codes[i / 2] >> 4);
        // A 4-bit two's complement value: 15 becomes -1 and 8 becomes -8.
        int signed_code = code >= 8 ? code - 16 : code;
        std::int64_t predicted =
            (static_cast<std::int64_t>(s1[c]) * c1[c] + static_cast<std::int64_t>(s2[c]) * c2[c]) >> 8;
        std::int16_t sample = Clamp16(predicted + static_cast<std::int64_t>(signed_code) * delta[c]);
        // The adaptation is indexed by the unsigned nibble. Code 7 multiplies delta by 768/256 =
        // 3, and code 0 by 230/256. Delta never falls below 16.
        std::int64_t next = (static_cast<std::int64_t>(kMsAdapt[code]) * delta[c]) >> 8;
        delta[c] = static_cast<std::int32_t>(next < 16 ? 16 : next > kMsMaxDelta ? kMsMaxDelta : next);
        s2[c] = s1[c];
        s1[c] = sample;
        Put16(out + 2 * (k * ch_ + c), sample);
      }
    }
  }

 private:
  const DWORD frames_;
  const std::vector<std::int16_t> coefs_;  // pairs
};

class MsAdpcmDriver : public Driver {
 public:
  WORD Tag() const override { return WAVE_FORMAT_ADPCM; }
  // Runs the full Parse and discards its results, so Suggest refuses every header that Open would.
  bool Suggest(const WAVEFORMATEX& src, WAVEFORMATEX* pcm) override {
    DWORD frames;
    std::vector<std::int16_t> coefs;
    if (!Parse(src, &frames, &coefs)) return false;
    *pcm = Pcm16(src);
    return true;
  }
  // The pcm argument is not read; the output layout follows from src alone.
  std::unique_ptr<Decoder> Open(const WAVEFORMATEX& src, const WAVEFORMATEX&) override {
    DWORD frames;
    std::vector<std::int16_t> coefs;
    if (!Parse(src, &frames, &coefs)) return nullptr;
    return std::make_unique<MsAdpcmDecoder>(src.nBlockAlign, frames, src.nChannels, std::move(coefs));
  }

 private:
  // Checks the header: samples per block and coefficients inside cbSize, a block that holds
  // its header and the stated samples.
  static bool Parse(const WAVEFORMATEX& f, DWORD* frames, std::vector<std::int16_t>* coefs) {
    if (f.nChannels < 1 || f.nChannels > 2 || f.wBitsPerSample != 4 || f.nSamplesPerSec == 0) return false;
    // cbSize must hold the samples-per-block and coefficient count, and the block its 7-byte
    // header per channel.
    if (f.cbSize < 4 || f.nBlockAlign < 7 * f.nChannels) return false;
    const BYTE* x = Extra(f);
    DWORD spb = ReadU16(x);
    DWORD n = ReadU16(x + 2);
    // Each coefficient pair takes 4 bytes after the first 4.
    if (n < 1 || f.cbSize < 4 + 4 * n) return false;
    // Two samples come from the header and two per data byte per channel. For example, a mono
    // block of 256 bytes gives 2 + 249*2 = 500, and stereo 512 gives 2 + 498*2/2 = 500.
    DWORD most = 2 + (static_cast<DWORD>(f.nBlockAlign) - 7 * f.nChannels) * 2 / f.nChannels;
    if (spb < 2 || spb > most) return false;
    coefs->resize(2 * n);
    for (DWORD i = 0; i < 2 * n; ++i) (*coefs)[i] = ReadS16(x + 4 + 2 * i);
    *frames = spb;
    return true;
  }
};

// ---- IMA ADPCM: per channel a sample and a step index, then 4-bit codes (low nibble first; in
// stereo, groups of 4 bytes per channel in turn).
constexpr int kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

class ImaAdpcmDecoder : public BlockDecoder {
 public:
  ImaAdpcmDecoder(DWORD block, DWORD frames, DWORD channels)
      : BlockDecoder(block, frames, channels), frames_(frames) {}

 protected:
  void DecodeBlock(const BYTE* in, BYTE* out) override {
    for (DWORD c = 0; c < ch_; ++c) {
      // Per channel, a 4-byte header: sample, step index, and one byte that is not read. The
      // header sample is frame 0.
      std::int32_t sample = ReadS16(in + 4 * c);
      int index = in[4 * c + 2];
      if (index > 88) index = 0;  // a damaged index starts from the smallest step
      Put16(out + 2 * c, static_cast<std::int16_t>(sample));
      const BYTE* codes = in + 4 * ch_;
      for (DWORD k = 1; k < frames_; ++k) {
        DWORD j = k - 1;
        // Mono: code j sits in byte j/2. Stereo: each channel's 8 codes fill 4 bytes, channels
        // alternating. For example, j = 9 on channel 1 gives byte 8 + 4 + 0 = 12, odd, so the high
        // nibble.
        DWORD byte = ch_ == 1 ? j / 2 : (j / 8) * 8 + c * 4 + (j % 8) / 2;
        int code = (j & 1) ? (codes[byte] >> 4) : (codes[byte] & 0x0F);
        int step = kImaStep[index];
        // diff is step/8 plus step, step/2 and step/4 for bits 2, 1, 0. For example, step 7 with
        // code 5 gives 0 + 7 + 1 = 8.
        int diff = step >> 3;
        if (code & 4) diff += step;
        if (code & 2) diff += step >> 1;
        if (code & 1) diff += step >> 2;
        sample = Clamp16((code & 8) ? sample - diff : sample + diff);
        // The index moves by the code's magnitude bits and is clamped to the table's 0 to 88.
        index += kImaIndex[code & 7];
        index = index < 0 ? 0 : index > 88 ? 88 : index;
        Put16(out + 2 * (k * ch_ + c), static_cast<std::int16_t>(sample));
      }
    }
  }

 private:
  const DWORD frames_;
};

class ImaAdpcmDriver : public Driver {
 public:
  WORD Tag() const override { return WAVE_FORMAT_IMA_ADPCM; }
  bool Suggest(const WAVEFORMATEX& src, WAVEFORMATEX* pcm) override {
    DWORD frames;
    if (!Parse(src, &frames)) return false;
    *pcm = Pcm16(src);
    return true;
  }
  std::unique_ptr<Decoder> Open(const WAVEFORMATEX& src, const WAVEFORMATEX&) override {
    DWORD frames;
    if (!Parse(src, &frames)) return nullptr;
    return std::make_unique<ImaAdpcmDecoder>(src.nBlockAlign, frames, src.nChannels);
  }

 private:
  static bool Parse(const WAVEFORMATEX& f, DWORD* frames) {
    if (f.nChannels < 1 || f.nChannels > 2 || f.wBitsPerSample != 4 || f.nSamplesPerSec == 0) return false;
    // cbSize must hold the samples-per-block word, and the block must have data beyond its
    // headers.
    if (f.cbSize < 2 || f.nBlockAlign <= 4 * f.nChannels) return false;
    DWORD data = f.nBlockAlign - 4u * f.nChannels;
    // Stereo data comes in 8-byte groups, 4 bytes per channel.
    if (f.nChannels == 2 && data % 8 != 0) return false;
    DWORD spb = ReadU16(Extra(f));
    // One header sample plus two per data byte per channel. For example, mono 256 gives data 252
    // and 505 samples; stereo 512 gives data 504 and also 505.
    DWORD most = data * 2 / f.nChannels + 1;
    if (spb < 1 || spb > most) return false;
    *frames = spb;
    return true;
  }
};

// ---- G.711: one byte per sample, expanded to 16 bits.
std::int16_t ALawToLinear(BYTE a) {
  a ^= 0x55;
  // After the XOR, segment 0 is linear and higher segments are shifted up. For example, 0xD5
  // becomes 0x80, so t = 8, positive. The largest value is 504 << 6 = 32256.
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  if (seg == 0) {
    t += 8;
  } else {
    t = (t + 0x108) << (seg - 1);
  }
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

std::int16_t ULawToLinear(BYTE u) {
  u = static_cast<BYTE>(~u);
  // Complemented, with bias 0x84 added and then removed. For example, 0xFF gives 132 - 132 = 0,
  // and 0x80 gives 252 * 128 - 132 = 32124.
  int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

class G711Decoder : public BlockDecoder {
 public:
  // A block is one frame of channels bytes. For example, stereo takes 2 source bytes per 4 PCM
  // bytes.
  G711Decoder(DWORD channels, bool alaw) : BlockDecoder(channels, 1, channels), alaw_(alaw) {}

 protected:
  void DecodeBlock(const BYTE* in, BYTE* out) override {
    for (DWORD c = 0; c < ch_; ++c) Put16(out + 2 * c, alaw_ ? ALawToLinear(in[c]) : ULawToLinear(in[c]));
  }

 private:
  const bool alaw_;
};

class G711Driver : public Driver {
 public:
  explicit G711Driver(WORD tag) : tag_(tag) {}
  WORD Tag() const override { return tag_; }
  bool Suggest(const WAVEFORMATEX& src, WAVEFORMATEX* pcm) override {
    if (!Valid(src)) return false;
    *pcm = Pcm16(src);
    return true;
  }
  std::unique_ptr<Decoder> Open(const WAVEFORMATEX& src, const WAVEFORMATEX&) override {
    if (!Valid(src)) return nullptr;
    return std::make_unique<G711Decoder>(src.nChannels, tag_ == WAVE_FORMAT_ALAW);
  }

 private:
  static bool Valid(const WAVEFORMATEX& f) {
    // There are no extra bytes to check; nBlockAlign must equal the channel count at 8 bits.
    return f.nChannels >= 1 && f.nChannels <= 2 && f.wBitsPerSample == 8 && f.nBlockAlign == f.nChannels &&
           f.nSamplesPerSec > 0;
  }
  const WORD tag_;
};

}  // namespace

std::shared_ptr<Driver> MakeMsAdpcmDriver() {
  return std::make_shared<MsAdpcmDriver>();
}
std::shared_ptr<Driver> MakeImaAdpcmDriver() {
  return std::make_shared<ImaAdpcmDriver>();
}
// Only WAVE_FORMAT_ALAW decodes as A-law; any other tag passed here decodes as u-law.
std::shared_ptr<Driver> MakeG711Driver(WORD tag) {
  return std::make_shared<G711Driver>(tag);
}

}  // namespace orvane::acm
