// Conformance of the MPEG audio decoder: vectors encoded in the test (sox signals, lame,
// twolame, a small layer I writer) decoded by our decoder and by libmpg123 as the reference.
// Each channel must reach 80 dB SNR or an rms error below one LSB (2^-15 of full scale).
#include <gtest/gtest.h>
#include <mpg123.h>

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/mpeg/mp3_decoder.h"
#include "media/mpeg/mpeg_tables.h"
#include "tests/media/mpeg_vectors.h"

#if defined(__SANITIZE_ADDRESS__)
#define MPEG_REDUCED_MATRIX 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MPEG_REDUCED_MATRIX 1
#endif
#endif
#ifndef MPEG_REDUCED_MATRIX
#define MPEG_REDUCED_MATRIX 0
#endif

namespace {

using namespace mpeg_vectors;

// Layer I frames written in the test: random allocations, scale factors and samples behind
// valid headers (subband 31 unallocated: it is beyond the decoder's band limit; or, with
// only_top, subband 31 alone).
std::string WriteLayer1(const std::string& name, uint8_t b1, uint8_t b2, uint8_t b3, int frames,
                        bool only_top = false) {
  const std::string out = VectorDir() + "/" + name;
  if (Exists(out)) return out;
  std::mt19937 rng(static_cast<uint32_t>(b2 * 131 + b3));
  std::vector<uint8_t> file;
  Mp3Decoder probe;
  probe.Clear();
  std::vector<uint8_t> hdr(156, 0);
  hdr[0] = 0xFF, hdr[1] = b1, hdr[2] = b2, hdr[3] = b3;
  Mp3FrameInfo fi;
  if (!probe.GetFrameInfo(hdr.data(), 156, &fi, false)) return "";
  const int nch = fi.mode == 3 ? 1 : 2;
  const int bound = fi.mode == 1 ? 4 * (fi.mode_extension + 1) : 32;
  int top = 8;  // allocations drawn below top; lowered until a frame fits
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> frame(fi.frame_bytes, 0);
    size_t bitpos = 0;
    auto put = [&](uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i, ++bitpos)
        if (bitpos < frame.size() * 8 && ((v >> i) & 1))
          frame[bitpos >> 3] |= static_cast<uint8_t>(0x80 >> (bitpos & 7));
    };
    put(0xFF, 8), put(b1, 8), put(b2, 8), put(b3, 8);
    int alloc[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
      const int n = sb < bound ? nch : 1;
      for (int ch = 0; ch < n; ++ch) {
        int a = sb == 31 ? 0 : static_cast<int>(rng() % (sb < 12 ? top : (top + 1) / 2));
        if (only_top) a = sb == 31 ? 7 : 0;
        alloc[ch][sb] = a;
        if (sb >= bound) alloc[1][sb] = a;
        put(a, 4);
      }
    }
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < nch; ++ch)
        if (alloc[ch][sb]) put(8 + rng() % 40, 6);
    for (int blk = 0; blk < 12; ++blk)
      for (int sb = 0; sb < 32; ++sb) {
        const int n = sb < bound ? nch : 1;
        for (int ch = 0; ch < n; ++ch)
          if (alloc[ch][sb]) {
            const int bits = alloc[ch][sb] + 1;
            put(rng() % ((1u << bits) - 1), bits);  // the all-ones code is forbidden
          }
      }
    if (bitpos > frame.size() * 8) {
      if (--top < 2) return "";
      --f;
      continue;
    }
    file.insert(file.end(), frame.begin(), frame.end());
  }
  FILE* fp = std::fopen(out.c_str(), "wb");
  if (!fp) return "";
  std::fwrite(file.data(), 1, file.size(), fp);
  std::fclose(fp);
  return out;
}

struct Decoded {
  int channels = 0;
  int rate = 0;
  std::vector<float> pcm;  // interleaved, 16-bit scale
};

// Our decoder over a whole file, frame after frame, as the MPEG audio stream drives it.
// With a reduction, at half or quarter rate.
Decoded DecodeOurs(const std::vector<uint8_t>& data, Mp3Decoder* d, int reduction = 0) {
  Decoded r;
  Mp3FrameInfo fi;
  if (!d->SetOptions(Mp3DecodeOptions{reduction, 0, 24000})) return r;
  if (data.size() < 156 || !d->GetFrameInfo(data.data(), 156, &fi, false)) return r;
  if (!d->SetOptions(Mp3DecodeOptions{reduction, 0, fi.rate})) return r;
  if (!d->InitFromFrame(data.data(), static_cast<uint32_t>(data.size()))) return r;
  r.channels = fi.channels;
  r.rate = fi.rate;
  std::vector<uint8_t> out(fi.pcm_bytes);
  size_t off = 0;
  while (off + 4 < data.size()) {
    Mp3DecodeRequest rq;
    rq.input = data.data() + off;
    rq.input_bytes = static_cast<uint32_t>(data.size() - off);
    rq.output = out.data();
    if (!d->DecodeFrame(&rq)) break;
    off += rq.input_bytes;
    const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
    for (uint32_t i = 0; i < rq.output_bytes / 2; ++i) r.pcm.push_back(s[i]);
  }
  return r;
}

// libmpg123's float decode of the same bytes, gapless off, scaled to 16 bits and clipped; with
// down_sample 1 or 2 its own half- or quarter-rate synthesis.
Decoded DecodeReference(const std::vector<uint8_t>& data, int rate, int channels, int down_sample = 0) {
  Decoded r;
  static const bool init = mpg123_init() == MPG123_OK;
  if (!init) return r;
  int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return r;
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (down_sample && mpg123_param(mh, MPG123_DOWN_SAMPLE, down_sample, 0) != MPG123_OK) {
    mpg123_delete(mh);
    return r;
  }
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels, MPG123_ENC_FLOAT_32);
  mpg123_open_feed(mh);
  mpg123_feed(mh, data.data(), data.size());
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    size_t done = 0;
    const int rc = mpg123_read(mh, buf.data(), buf.size(), &done);
    const float* f = reinterpret_cast<const float*>(buf.data());
    for (size_t i = 0; i < done / 4; ++i) r.pcm.push_back(std::clamp(f[i] * 32768.0f, -32768.0f, 32767.0f));
    if (rc == MPG123_NEW_FORMAT) continue;
    if (rc != MPG123_OK) break;
  }
  mpg123_delete(mh);
  r.channels = channels;
  r.rate = rate;
  return r;
}

struct Vector {
  std::string name;
  std::string path;
};

void ExpectConforms(const Vector& v, Mp3Decoder* d) {
  SCOPED_TRACE(v.name);
  ASSERT_FALSE(v.path.empty()) << "could not make the vector (sox, lame, twolame installed?)";
  const std::vector<uint8_t> data = ReadFile(v.path);
  ASSERT_GT(data.size(), 1000u);
  const Decoded ours = DecodeOurs(data, d);
  ASSERT_GT(ours.channels, 0);
  const Decoded ref = DecodeReference(data, ours.rate, ours.channels);
  ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
  ASSERT_GT(ours.pcm.size(), static_cast<size_t>(ours.rate) / 2 * ours.channels);
  for (int ch = 0; ch < ours.channels; ++ch) {
    double err = 0, sig = 0;
    size_t n = 0;
    for (size_t i = ch; i < ours.pcm.size(); i += ours.channels, ++n) {
      const double e = ours.pcm[i] - ref.pcm[i];
      err += e * e;
      sig += double(ref.pcm[i]) * ref.pcm[i];
    }
    const double snr = 10 * std::log10(sig / std::max(err, 1e-30));
    const double rms = std::sqrt(err / n);
    EXPECT_TRUE(snr >= 80.0 || rms < 1.0)
        << "channel " << ch << ": SNR " << snr << " dB, rms " << rms << " LSB";
  }
}

std::vector<Vector> Layer3Vectors() {
  std::vector<Vector> v;
  auto lame = [&](const std::string& name, const std::string& opts, const std::string& kind, int rate,
                  int channels) {
    const std::string lp = std::to_string(rate * 4 / 10 / 1000.0).substr(0, 5);
    v.push_back({name, Encode(name + ".mp3", "lame -t --quiet --lowpass " + lp + " " + opts,
                              Signal(kind, rate, channels))});
  };
  if (MPEG_REDUCED_MATRIX) {
    lame("l3_44k_joint", "-b 128 -m j", "clicks", 44100, 2);
    lame("l3_48k_mono", "-b 64 -m m", "noise", 48000, 1);
    lame("l3_22k_stereo", "-b 32 -m s", "clicks", 22050, 2);
    lame("l3_8k_joint", "-b 16 -m j", "noise", 8000, 2);
    return v;
  }
  for (int b : {32, 64, 128, 192, 320})
    lame("l3_cbr" + std::to_string(b), "-b " + std::to_string(b), "clicks", 44100, 2);
  for (const char* m : {"s", "j", "f", "m"})
    lame(std::string("l3_mode_") + m, std::string("-b 112 -m ") + m, "noise", 44100, 2);
  lame("l3_vbr2", "-V 2", "clicks", 44100, 2);
  lame("l3_vbr6_48k", "-V 6", "noise", 48000, 2);
  lame("l3_vbr4_32k_mono", "-V 4", "tone", 32000, 1);
  lame("l3_crc", "-b 96 -p", "clicks", 32000, 2);
  lame("l3_nores", "-b 160 --nores", "clicks", 48000, 2);
  lame("l3_tone_320", "-b 320 -m s", "tone", 44100, 2);
  for (int rate : {22050, 24000, 16000, 11025, 12000, 8000}) {
    lame("l3_lsf_" + std::to_string(rate) + "_clicks", "-b 32", "clicks", rate, 2);
    lame("l3_lsf_" + std::to_string(rate) + "_mono", "-b 24 -m m", "noise", rate, 1);
  }
  lame("l3_lsf_vbr", "-V 5", "noise", 22050, 2);
  lame("l3_lsf_crc", "-b 64 -p -m s", "tone", 24000, 2);
  return v;
}

std::vector<Vector> Layer12Vectors() {
  std::vector<Vector> v;
  auto two = [&](const std::string& name, const std::string& opts, const std::string& kind, int rate,
                 int channels) {
    v.push_back({name, Encode(name + ".mp2", "twolame --quiet " + opts, Signal(kind, rate, channels))});
  };
  two("l2_44k_joint", "-b 128 -m j", "clicks", 44100, 2);
  two("l2_48k_mono", "-b 56 -m m", "noise", 48000, 1);
  two("l2_22k_stereo", "-b 64 -m s", "clicks", 22050, 2);
  v.push_back({"l1_44k_stereo", WriteLayer1("l1_44k_stereo.mp1", 0xFF, 0xE0, 0x00, 120)});
  if (MPEG_REDUCED_MATRIX) return v;
  two("l2_44k_stereo_192", "-b 192 -m s", "noise", 44100, 2);
  two("l2_44k_dual_384", "-b 384 -m d", "tone", 44100, 2);
  two("l2_44k_mono_32", "-b 32 -m m", "noise", 44100, 1);   // table c
  two("l2_32k_mono_48", "-b 48 -m m", "clicks", 32000, 1);  // table d
  two("l2_32k_stereo_96", "-b 96 -m s", "tone", 32000, 2);
  two("l2_24k_joint", "-b 48 -m j", "noise", 24000, 2);
  two("l2_16k_mono", "-b 32 -m m", "clicks", 16000, 1);
  two("l2_crc_padding", "-b 160 -m j -p -d", "clicks", 44100, 2);
  two("l2_vbr", "-v -V 5", "noise", 48000, 2);
  v.push_back({"l1_48k_joint", WriteLayer1("l1_48k_joint.mp1", 0xFF, 0xC4, 0x50, 120)});
  v.push_back({"l1_32k_mono", WriteLayer1("l1_32k_mono.mp1", 0xFF, 0x98, 0xC0, 120)});
  v.push_back({"l1_22k_stereo", WriteLayer1("l1_22k_stereo.mp1", 0xF7, 0xA0, 0x00, 120)});
  return v;
}

TEST(MpegConformance, Layer3) {
  uint32_t use[32] = {};
  for (const Vector& v : Layer3Vectors()) {
    auto d = std::make_unique<Mp3Decoder>();
    d->Clear();
    ExpectConforms(v, d.get());
    for (int t = 0; t < 32; ++t) use[t] += d->HuffmanTableUse()[t];
  }
  std::string reached;
  for (int t = 0; t < 32; ++t)
    if (use[t]) reached += " " + std::to_string(t);
  std::printf("Huffman tables reached by the vectors:%s\n", reached.c_str());
  RecordProperty("huffman_tables", reached);
}

TEST(MpegConformance, Layers1And2) {
  for (const Vector& v : Layer12Vectors()) {
    auto d = std::make_unique<Mp3Decoder>();
    d->Clear();
    ExpectConforms(v, d.get());
  }
}

// Layer III frames built bit by bit: joint stereo with the given mode extension, long, short
// (block 2) or mixed (block 3) blocks, Huffman table 13; MPEG-1 at 44100 Hz (two granules) or
// MPEG-2 at 22050 Hz (one). The lines are counted in coded order. The left
// channel carries random lines up to line 160, the right one up to line 40 (MPEG-2: 24), and
// the right channel's scale factors above those lines are intensity positions, the largest
// value of each included (not intensity coded) unless only legal positions are asked for.
std::vector<uint8_t> SyntheticLayer3(bool lsf, int mode_extension, int block, int frames, uint32_t seed,
                                     bool legal_positions_only = false) {
  const mpeg::HuffSource& h13 = mpeg::kHuffSources[13];
  std::mt19937 rng(seed);
  std::vector<uint8_t> file;
  const int frame_bytes = lsf ? 144 * 160000 / 22050 / 2 : 144 * 320000 / 44100;
  const int side_bytes = lsf ? 17 : 32;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> side(side_bytes, 0), main;
    size_t side_pos = 0, main_pos = 0;
    auto put = [](std::vector<uint8_t>& v, size_t& pos, uint32_t value, int n) {
      for (int i = n - 1; i >= 0; --i, ++pos) {
        if ((pos >> 3) >= v.size()) v.push_back(0);
        if ((value >> i) & 1) v[pos >> 3] |= static_cast<uint8_t>(0x80 >> (pos & 7));
      }
    };
    if (lsf) {
      put(side, side_pos, 0, 8);  // main_data_begin
      put(side, side_pos, 0, 2);
    } else {
      put(side, side_pos, 0, 9);
      put(side, side_pos, 0, 3);
      put(side, side_pos, 0, 8);  // scfsi
    }
    for (int gr = 0; gr < (lsf ? 1 : 2); ++gr) {
      for (int ch = 0; ch < 2; ++ch) {
        const size_t start = main_pos;
        uint32_t sfc;
        auto scale = [&](int bits) {
          put(main, main_pos, ch == 1 ? rng() % (legal_positions_only ? 7 : 8) : rng() % 3, bits);
        };
        if (!lsf) {
          // slen1 4 bits, slen2 3 bits.
          sfc = 15;
          if (block == 0) {
            for (int sfb = 0; sfb < 21; ++sfb) scale(sfb < 11 ? 4 : 3);
          } else {
            if (block == 3)
              for (int sfb = 0; sfb < 8; ++sfb) scale(4);
            for (int sfb = block == 3 ? 3 : 0; sfb < 12; ++sfb)
              for (int w = 0; w < 3; ++w) scale(sfb < 6 ? 4 : 3);
          }
        } else if (ch == 0 || !(mode_extension & 1)) {
          // slen 3, 0, 3, 3 over the partitions of table 0.
          sfc = 15 << 4 | 15;
          static const int kParts[3][4] = {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}};
          const int* parts = kParts[block == 0 ? 0 : block == 2 ? 1 : 2];
          for (int p = 0; p < 4; ++p)
            for (int i = 0; i < parts[p]; ++i)
              if (p != 1) put(main, main_pos, rng() % 3, 3);
        } else {
          // Intensity right channel: partitions of table 3 with 3 bits each, scale 1.
          sfc = (3 * 36 + 3 * 6 + 3) << 1 | 1;
          const int count = block == 0 ? 21 : block == 2 ? 36 : 33;
          for (int i = 0; i < count; ++i) scale(3);
        }
        const int lines = ch == 0 ? 160 : (lsf ? 24 : 40);
        for (int i = 0; i < lines; i += 2) {
          int v[2];
          for (int& x : v) x = static_cast<int>(rng() % 9) - 4;
          const int x = std::abs(v[0]), y = std::abs(v[1]);
          put(main, main_pos, h13.codes[x * 16 + y], h13.lengths[x * 16 + y]);
          if (x) put(main, main_pos, v[0] < 0, 1);
          if (y) put(main, main_pos, v[1] < 0, 1);
        }
        const uint32_t part23 = static_cast<uint32_t>(main_pos - start);
        put(side, side_pos, part23, 12);
        put(side, side_pos, static_cast<uint32_t>(lines / 2), 9);
        put(side, side_pos, 180, 8);  // global gain
        put(side, side_pos, sfc, lsf ? 9 : 4);
        if (block == 0) {
          put(side, side_pos, 0, 1);  // no window switching
          for (int r = 0; r < 3; ++r) put(side, side_pos, 13, 5);
          put(side, side_pos, 15, 4);  // region0_count
          put(side, side_pos, 7, 3);   // region1_count
        } else {
          put(side, side_pos, 1, 1);  // window switching
          put(side, side_pos, 2, 2);  // short blocks
          put(side, side_pos, block == 3, 1);
          for (int r = 0; r < 2; ++r) put(side, side_pos, 13, 5);
          for (int w = 0; w < 3; ++w) put(side, side_pos, rng() % 3, 3);  // sub-block gains
        }
        put(side, side_pos, 0, lsf ? 2 : 3);  // (preflag,) scalefac_scale, count1 table
      }
    }
    std::vector<uint8_t> frame(frame_bytes, 0);
    frame[0] = 0xFF, frame[1] = lsf ? 0xF3 : 0xFB, frame[2] = 0xE0;
    frame[3] = static_cast<uint8_t>(0x40 | mode_extension << 4);
    std::memcpy(frame.data() + 4, side.data(), side_bytes);
    if (main.size() > frame.size() - 4 - side_bytes) return {};
    std::memcpy(frame.data() + 4 + side_bytes, main.data(), main.size());
    file.insert(file.end(), frame.begin(), frame.end());
  }
  return file;
}

// Intensity stereo and mid/side on synthetic lines of long, short and mixed blocks, against the
// reference decoder's ISO formulas (intensity alone; mid/side alone: the 1/sqrt 2 of mid/side is
// folded into the global gain, which the reference does not do when both are on). MPEG-2
// intensity stereo in mixed blocks is left out: there the reference disagrees with this
// decoder's reading of ISO/IEC 13818-3, and the next test checks it against libavcodec.
TEST(MpegConformance, JointStereoOnSyntheticLines) {
  struct Case {
    bool lsf;
    int ext, block;
  } cases[] = {{false, 1, 0}, {false, 2, 0}, {true, 1, 0}, {true, 2, 0}, {false, 0, 2},
               {false, 1, 2}, {false, 2, 2}, {true, 0, 2}, {true, 1, 2}, {false, 0, 3},
               {false, 1, 3}, {false, 2, 3}, {true, 0, 3}, {true, 2, 3}};
  for (const Case& c : cases) {
    const int ext = c.ext;
    SCOPED_TRACE(std::string(c.lsf ? "MPEG-2" : "MPEG-1") + " block " + std::to_string(c.block) +
                 " extension " + std::to_string(ext));
    const std::vector<uint8_t> data = SyntheticLayer3(c.lsf, ext, c.block, 30, 7 + ext + 10 * c.block);
    ASSERT_FALSE(data.empty());
    auto d = std::make_unique<Mp3Decoder>();
    d->Clear();
    const Decoded ours = DecodeOurs(data, d.get());
    const Decoded ref = DecodeReference(data, c.lsf ? 22050 : 44100, 2);
    ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
    ASSERT_GT(ours.pcm.size(), 30000u);
    for (int ch = 0; ch < 2; ++ch) {
      double err = 0, sig = 0;
      for (size_t i = ch; i < ours.pcm.size(); i += 2) {
        const double e = ours.pcm[i] - ref.pcm[i];
        err += e * e;
        sig += double(ref.pcm[i]) * ref.pcm[i];
      }
      EXPECT_GT(sig, 1e4 * ours.pcm.size());
      const double rms = std::sqrt(err / (ours.pcm.size() / 2));
      const double snr = 10 * std::log10(sig / std::max(err, 1e-30));
      EXPECT_TRUE(snr >= 80 || rms < 1.0)
          << "mode extension " << ext << " channel " << ch << ": SNR " << snr << " rms " << rms;
    }
  }
}

// libavcodec's decode of raw MPEG audio frames (through its parser), interleaved at the 16-bit scale.
Decoded DecodeAvcodec(const std::vector<uint8_t>& data) {
  Decoded r;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
  if (!codec) return r;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MP3);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (ctx && parser && pkt && frame && avcodec_open2(ctx, codec, nullptr) == 0) {
    auto drain = [&] {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        const int ch = frame->ch_layout.nb_channels;
        r.channels = ch;
        r.rate = frame->sample_rate;
        for (int i = 0; i < frame->nb_samples; ++i)
          for (int c = 0; c < ch; ++c) {
            float v = 0;
            if (frame->format == AV_SAMPLE_FMT_FLTP)
              v = reinterpret_cast<const float*>(frame->extended_data[c])[i] * 32768.0f;
            else if (frame->format == AV_SAMPLE_FMT_S16P)
              v = reinterpret_cast<const int16_t*>(frame->extended_data[c])[i];
            r.pcm.push_back(std::clamp(v, -32768.0f, 32767.0f));
          }
      }
    };
    const uint8_t* p = data.data();
    int left = static_cast<int>(data.size());
    while (left > 0 || pkt->size > 0) {
      const int used =
          av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) break;
      p += used;
      left -= used;
      if (pkt->size > 0 && avcodec_send_packet(ctx, pkt) == 0) drain();
      if (left == 0 && pkt->size == 0) {
        // Flush the parser's last frame.
        av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (pkt->size > 0 && avcodec_send_packet(ctx, pkt) == 0) drain();
        break;
      }
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  if (parser) av_parser_close(parser);
  avcodec_free_context(&ctx);
  return r;
}

// MPEG-2 intensity stereo in mixed blocks, where libmpg123 reads the standard otherwise, against
// libavcodec as the second decoder; long and short blocks are checked alike, where libmpg123
// agrees too. Only legal intensity positions: at the largest one libavcodec differs from both.
TEST(MpegConformance, Mpeg2IntensityStereoAgreesWithLibavcodec) {
  for (int block : {3, 0, 2}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const std::vector<uint8_t> data = SyntheticLayer3(true, 1, block, 30, 8 + 10 * block, true);
    ASSERT_FALSE(data.empty());
    auto d = std::make_unique<Mp3Decoder>();
    d->Clear();
    const Decoded ours = DecodeOurs(data, d.get());
    const Decoded ref = DecodeAvcodec(data);
    ASSERT_EQ(ref.channels, 2);
    ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
    for (int ch = 0; ch < 2; ++ch) {
      double err = 0, sig = 0;
      for (size_t i = ch; i < ours.pcm.size(); i += 2) {
        const double e = ours.pcm[i] - ref.pcm[i];
        err += e * e;
        sig += double(ref.pcm[i]) * ref.pcm[i];
      }
      EXPECT_GT(sig, 1e4 * ours.pcm.size());
      const double rms = std::sqrt(err / (ours.pcm.size() / 2));
      const double snr = 10 * std::log10(sig / std::max(err, 1e-30));
      EXPECT_TRUE(snr >= 80 || rms < 1.0) << "channel " << ch << ": SNR " << snr << " rms " << rms;
    }
  }
}

// The conversions: left or right alone equal that channel of the two-channel output, and 8-bit
// output is the top byte of the 16-bit sample with the sign bit inverted; for each layer.
TEST(MpegConformance, ConversionsMatchTheTwoChannelOutput) {
  const std::vector<std::string> files = {
      Encode("conv.mp3", "lame -t --quiet -b 128 -m s", Signal("noise", 44100, 2)),
      Encode("conv.mp2", "twolame --quiet -b 192 -m s", Signal("noise", 44100, 2)),
      WriteLayer1("conv.mp1", 0xFF, 0xE0, 0x00, 40)};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> data = ReadFile(path);
    auto decode = [&](int conversion) {
      auto d = std::make_unique<Mp3Decoder>();
      d->Clear();
      Mp3FrameInfo fi;
      EXPECT_TRUE(d->GetFrameInfo(data.data(), 156, &fi, false));
      d->SetOptions(Mp3DecodeOptions{0, conversion, fi.rate});
      EXPECT_TRUE(d->InitFromFrame(data.data(), static_cast<uint32_t>(data.size())));
      EXPECT_TRUE(d->GetFrameInfo(data.data(), 156, &fi, false));
      std::vector<uint8_t> pcm, out(fi.pcm_bytes);
      size_t off = 0;
      while (off + 4 < data.size()) {
        Mp3DecodeRequest rq;
        rq.input = data.data() + off;
        rq.input_bytes = static_cast<uint32_t>(data.size() - off);
        rq.output = out.data();
        if (!d->DecodeFrame(&rq)) break;
        off += rq.input_bytes;
        pcm.insert(pcm.end(), out.begin(), out.begin() + rq.output_bytes);
      }
      return pcm;
    };
    const std::vector<uint8_t> stereo = decode(0), left = decode(2), right = decode(3), stereo8 = decode(8),
                               mix = decode(1);
    ASSERT_EQ(left.size() * 2, stereo.size());
    ASSERT_EQ(right.size(), left.size());
    ASSERT_EQ(mix.size(), left.size());
    ASSERT_EQ(stereo8.size() * 2, stereo.size());
    for (size_t i = 0; i < left.size() / 2; ++i) {
      ASSERT_EQ(std::memcmp(&left[2 * i], &stereo[4 * i], 2), 0) << i;
      ASSERT_EQ(std::memcmp(&right[2 * i], &stereo[4 * i + 2], 2), 0) << i;
    }
    for (size_t i = 0; i < stereo8.size(); ++i) {
      int16_t v;
      std::memcpy(&v, &stereo[2 * i], 2);
      ASSERT_EQ(stereo8[i], static_cast<uint8_t>((v >> 8) ^ 0x80)) << i;
    }
  }
}

// Half- and quarter-rate decoding against libmpg123's own reduced-rate synthesis, on signals
// below a tenth of the sampling rate: above the quarter band the two differ by design (the
// reference keeps every subband and aliases them into the reduced rate, ours reconstructs only
// the subbands below it). The same bound as at full rate: 80 dB SNR or an rms error below one
// LSB. The reference has no output below 8000 Hz, so a 22050 Hz stream is checked at half rate.
TEST(MpegConformance, ReducedRatesMatchTheReference) {
  auto low = [](int rate, int channels) {
    const std::string out =
        VectorDir() + "/low_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
    if (!Exists(out)) {
      const std::string src = Signal("noise", rate, channels);
      if (src.empty() || !Shell("sox " + src + " " + out + " sinc -" + std::to_string(rate / 11)))
        return std::string();
    }
    return out;
  };
  const struct Case {
    Vector v;
    std::vector<int> reductions;
  } cases[] = {
      {{"layer III, 44100 Hz joint stereo",
        Encode("low_l3_44k.mp3", "lame -t --quiet -b 128 -m j --lowpass 4 --resample 44.1", low(44100, 2))},
       {1, 2}},
      {{"layer III, 22050 Hz mono",
        Encode("low_l3_22k.mp3", "lame -t --quiet -b 48 -m m --lowpass 2 --resample 22.05", low(22050, 1))},
       {1}},
      {{"layer II, 48000 Hz stereo", Encode("low_l2_48k.mp2", "twolame --quiet -b 192 -m s", low(48000, 2))},
       {1, 2}},
  };
  for (const Case& c : cases) {
    const Vector& v = c.v;
    SCOPED_TRACE(v.name);
    ASSERT_FALSE(v.path.empty());
    const std::vector<uint8_t> data = ReadFile(v.path);
    for (int reduction : c.reductions) {
      SCOPED_TRACE(reduction);
      auto d = std::make_unique<Mp3Decoder>();
      d->Clear();
      const Decoded ours = DecodeOurs(data, d.get(), reduction);
      ASSERT_GT(ours.channels, 0);
      Mp3FrameInfo fi;
      ASSERT_TRUE(d->GetFrameInfo(data.data(), 156, &fi, false));
      EXPECT_EQ(ours.rate, mpeg::kSampleRates[fi.version - 1][fi.sampling_index] >> reduction);
      const Decoded ref = DecodeReference(data, ours.rate, ours.channels, reduction);
      ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
      for (int ch = 0; ch < ours.channels; ++ch) {
        double err = 0, sig = 0;
        size_t n = 0;
        for (size_t i = ch; i < ours.pcm.size(); i += ours.channels, ++n) {
          const double e = ours.pcm[i] - ref.pcm[i];
          err += e * e;
          sig += double(ref.pcm[i]) * ref.pcm[i];
        }
        const double snr = 10 * std::log10(sig / std::max(err, 1e-30));
        const double rms = std::sqrt(err / n);
        EXPECT_GT(sig / n, 1e4) << "channel " << ch << " is nearly silent";
        EXPECT_TRUE(snr >= 80.0 || rms < 1.0)
            << "channel " << ch << ": SNR " << snr << " dB, rms " << rms << " LSB";
      }
    }
  }
}

// Options the decoder cannot honour are refused and leave the options as they were.
TEST(MpegConformance, UnsupportedOptionsAreRefused) {
  auto d = std::make_unique<Mp3Decoder>();
  d->Clear();
  ASSERT_TRUE(d->SetOptions(Mp3DecodeOptions{2, 9, 11025}));
  for (const Mp3DecodeOptions bad : {Mp3DecodeOptions{3, 0, 24000}, Mp3DecodeOptions{-1, 0, 24000},
                                     Mp3DecodeOptions{0, 4, 24000}, Mp3DecodeOptions{0, 16, 24000}}) {
    EXPECT_FALSE(d->SetOptions(bad)) << bad.reduction << " " << bad.conversion;
    Mp3DecodeOptions now;
    d->GetOptions(&now);
    EXPECT_EQ(now.reduction, 2);
    EXPECT_EQ(now.conversion, 9);
    EXPECT_EQ(now.freq_limit, 11025);
  }
}

// The top subband (21.4 to 22 kHz at 44100 Hz) is never reconstructed: layer I frames that carry
// only subband 31 are silent in our output while the reference decoder reproduces them.
TEST(MpegConformance, BandLimitDropsTheTopSubband) {
  const std::string path = WriteLayer1("l1_top_subband.mp1", 0xFF, 0xE0, 0xC0, 60, true);
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> data = ReadFile(path);
  auto d = std::make_unique<Mp3Decoder>();
  d->Clear();
  const Decoded ours = DecodeOurs(data, d.get());
  const Decoded ref = DecodeReference(data, 44100, 1);
  ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
  double eo = 0, er = 0;
  for (size_t i = 0; i < ours.pcm.size(); ++i) eo += ours.pcm[i] * ours.pcm[i], er += ref.pcm[i] * ref.pcm[i];
  EXPECT_GT(std::sqrt(er / ref.pcm.size()), 100.0);
  EXPECT_EQ(eo, 0.0);
}

// A stream cut in the middle decodes from the first frame whose main data it holds; the frames
// before yield silence, and nothing faults.
TEST(MpegConformance, StreamCutInTheMiddle) {
  const std::string mp3 = Encode("cut_source.mp3", "lame -t --quiet -b 128", Signal("noise", 44100, 2));
  ASSERT_FALSE(mp3.empty());
  std::vector<uint8_t> data = ReadFile(mp3);
  // Find the tenth frame's sync and decode from there.
  auto probe = std::make_unique<Mp3Decoder>();
  probe->Clear();
  size_t off = 0;
  for (int k = 0; k < 10; ++k) {
    Mp3FrameInfo fi;
    ASSERT_TRUE(probe->GetFrameInfo(data.data() + off, 156, &fi, false));
    off += fi.frame_bytes + fi.padding;
  }
  std::vector<uint8_t> tail(data.begin() + off, data.end());
  auto d = std::make_unique<Mp3Decoder>();
  d->Clear();
  const Decoded ours = DecodeOurs(tail, d.get());
  EXPECT_EQ(ours.pcm.size() % 2304, 0u);
  EXPECT_GT(ours.pcm.size(), 2304u * 20);
}

}  // namespace
