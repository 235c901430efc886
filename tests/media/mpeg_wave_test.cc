// MPEG audio and Ogg Vorbis through the audio file reader: the decoders installed behind its
// seams, and MPEG audio inside a WAV file through the ACM driver.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/dfile.h"
#include "media/dsnd.h"
#include "media/dsnd_data.h"
#include "media/dsnd_stream.h"
#include "media/dwave.h"
#include "media/mpeg/mp3_decoder.h"
#include "media/mpeg/mpeg_audio_install.h"
#include "media/sound_handle.h"
#include "platform/dsound/mixer.h"
#include "tests/media/mpeg_vectors.h"
#include "tests/media/riff_builder.h"

namespace {

using namespace mpeg_vectors;

// Opens a read-write memory file exactly as large as the bytes, writes them all and rewinds it; a
// failed ASSERT returns only from this helper, so the calling test goes on with whatever the file
// holds.
void MemoryFile(DFile& f, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(f.OpenMemory(static_cast<uint32_t>(bytes.size()), DFile::kRead | DFile::kWrite));
  ASSERT_EQ(f.Write(bytes.data(), static_cast<uint32_t>(bytes.size())), int64_t(bytes.size()));
  ASSERT_TRUE(f.Seek(DFile::kSeekStart, 0));
}

// Collects the reader's output in pieces of `chunk` bytes until Read returns zero or less; a
// negative return also fails the expectation, and only the `r` bytes of the last, shorter read are
// kept.
std::vector<uint8_t> ReadAll(DWave& w, uint32_t chunk) {
  std::vector<uint8_t> pcm, buf(chunk);
  for (;;) {
    const int32_t r = w.Read(buf.data(), chunk);
    EXPECT_GE(r, 0);
    if (r <= 0) break;
    pcm.insert(pcm.end(), buf.begin(), buf.begin() + r);
  }
  return pcm;
}

// The decoder's own output for a whole MPEG file, frame after frame.
std::vector<uint8_t> DecodeDirect(const std::vector<uint8_t>& data) {
  // The reference PCM that the reader is compared against; it stays empty when the first 156 bytes
  // give no frame description or the decoder cannot start from the data.
  std::vector<uint8_t> pcm;
  auto d = std::make_unique<Mp3Decoder>();
  d->Clear();
  Mp3FrameInfo fi;
  if (!d->GetFrameInfo(data.data(), 156, &fi, false)) return pcm;
  // The third option takes the first frame's own sample rate, so the output matches the rate the
  // reader reports.
  d->SetOptions(Mp3DecodeOptions{0, 0, fi.rate});
  if (!d->InitFromFrame(data.data(), static_cast<uint32_t>(data.size()))) return pcm;
  // One frame of PCM; each decoded frame is appended whole.
  std::vector<uint8_t> out(fi.pcm_bytes);
  size_t off = 0;
  // Stops when four or fewer bytes remain, too few for a frame header, or at the first frame that
  // does not decode.
  while (off + 4 < data.size()) {
    Mp3DecodeRequest rq;
    rq.input = data.data() + off;
    rq.input_bytes = static_cast<uint32_t>(data.size() - off);
    rq.output = out.data();
    if (!d->DecodeFrame(&rq)) break;
    // After DecodeFrame, input_bytes holds the count the decoder consumed, which moves the offset
    // to the next frame.
    off += rq.input_bytes;
    pcm.insert(pcm.end(), out.begin(), out.end());
  }
  return pcm;
}

class MpegWave : public ::testing::Test {
 protected:
  // Installs the MPEG audio and Ogg decoders behind the reader before each test, since the sound
  // tests below clear them.
  void SetUp() override { MpegAudioInstall(); }
};

TEST_F(MpegWave, Mp3PlaysThroughTheReader) {
  const std::string path = Encode("wave_cbr.mp3", "lame -t --quiet -b 128", Signal("noise", 44100, 2));
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> bytes = ReadFile(path);
  const std::vector<uint8_t> direct = DecodeDirect(bytes);
  DFile f;
  MemoryFile(f, bytes);
  DWave w;
  ASSERT_TRUE(w.Open(f));
  EXPECT_EQ(w.GetKind(), DWave::kMpeg);
  EXPECT_EQ(w.GetFormat().nChannels, 2);
  EXPECT_EQ(w.GetFormat().nSamplesPerSec, 44100u);
  EXPECT_EQ(w.GetFormat().cbSize, 18);
  // At 128 kbit/s and 44100 Hz a frame holds 144 * 128000 / 44100 = 417 bytes, and decodes to 1152
  // samples * 2 channels * 2 bytes = 4608 bytes, so a CBR file's total comes from its size.
  EXPECT_EQ(w.GetTotalBytes(), bytes.size() / 417 * 4608);
  ASSERT_TRUE(w.BeginDecode());
  const std::vector<uint8_t> pcm = ReadAll(w, 5000);
  // The reader hands out no more than its total, so the output is the direct decode cut at the
  // total when that is shorter.
  ASSERT_EQ(pcm.size(), std::min<size_t>(direct.size(), w.GetTotalBytes()));
  EXPECT_EQ(0, std::memcmp(pcm.data(), direct.data(), pcm.size()));
  // Rewind and skip half a second: the bytes from there.
  w.Rewind();
  // Half a second of 44100 Hz 16-bit stereo is 176400 / 2 = 88200 bytes, the offset compared
  // below.
  w.Skip(0.5f);
  std::vector<uint8_t> part(4000);
  ASSERT_EQ(w.Read(part.data(), 4000), 4000);
  EXPECT_EQ(0, std::memcmp(part.data(), direct.data() + 88200, 4000));
}

TEST_F(MpegWave, OggPlaysThroughTheReader) {
  const std::string wav = Signal("long", 22050, 1);
  const std::string out = VectorDir() + "/wave_long.ogg";
  // The encoded file is kept in the vector directory and only made when it is not there yet.
  if (!Exists(out)) {
    ASSERT_TRUE(Shell("oggenc -Q -q 3 " + wav + " -o " + out));
  }
  const std::vector<uint8_t> bytes = ReadFile(out);
  DFile f;
  MemoryFile(f, bytes);
  DWave w;
  ASSERT_TRUE(w.Open(f));
  EXPECT_EQ(w.GetKind(), DWave::kOgg);
  ASSERT_TRUE(w.BeginDecode());
  const std::vector<uint8_t> pcm = ReadAll(w, 7000);
  // For Ogg the total must be exactly what reading yields, not an estimate.
  EXPECT_EQ(pcm.size(), w.GetTotalBytes());
  w.Rewind();
  w.Skip(1.5f);  // 33075 samples
  std::vector<uint8_t> part(1000);
  ASSERT_EQ(w.Read(part.data(), 1000), 1000);
  // 33075 mono 16-bit samples are 66150 bytes into the full decode.
  EXPECT_EQ(0, std::memcmp(part.data(), pcm.data() + 33075 * 2, 1000));
}

// Samples in each link of an Ogg Vorbis file, by libvorbisfile.
std::vector<int64_t> OggLinkSamples(const std::string& path) {
  std::vector<int64_t> links;
  OggVorbis_File vf;
  // An empty list means libvorbisfile could not open the file; otherwise ov_pcm_total gives each
  // link's length in samples, and ov_clear releases the handle.
  if (ov_fopen(path.c_str(), &vf) != 0) return links;
  for (long i = 0; i < ov_streams(&vf); ++i) links.push_back(ov_pcm_total(&vf, static_cast<int>(i)));
  ov_clear(&vf);
  return links;
}

std::string Ogg(const std::string& name, const std::string& options, const std::string& wav) {
  // Inside `sh -c` the quoted $0 and $1 are the first two arguments sh receives after the command
  // string, taken here as the input and output paths of oggenc.
  return Encode(name, "sh -c 'oggenc -Q -q 3 " + options + " \"$0\" -o \"$1\"'", wav);
}

// An AVI whose movi list holds `video` as a video chunk; with `strf`, stream 1 is audio of that
// format with one chunk of `audio`.
std::string AviWithVideo(const std::string& video, const std::string& strf, const std::string& audio) {
  using namespace orvane_test;
  // A minimal header list: a 56-byte zeroed avih and one video stream whose strh starts with
  // "vids" and whose 40-byte strf is zeroed.
  std::string hdrl =
      Chunk("avih", std::string(56, '\0')) +
      List("strl", Chunk("strh", "vids" + std::string(52, '\0')) + Chunk("strf", std::string(40, '\0')));
  // The MPEG bytes go into a video chunk, where they must not be taken for audio.
  std::string movi = Chunk("00dc", video);
  if (!strf.empty()) {
    // Adds a second stream marked "auds" with the given format and its data in a 01wb chunk.
    hdrl += List("strl", Chunk("strh", "auds" + std::string(52, '\0')) + Chunk("strf", strf));
    movi += Chunk("01wb", audio);
  }
  return Riff("AVI ", List("hdrl", hdrl) + List("movi", movi));
}

// Each file opens as its own kind, in its own format, with a total that is exactly the PCM that
// reading hands out; files of a kind that refuses them are refused, whatever they hold.
TEST_F(MpegWave, KindFormatAndTotalOfRealFiles) {
  const std::string mono = Signal("tone", 22050, 1), stereo = Signal("noise", 22050, 2);
  // Serial 0x6490FBFF: the first page holds FF FB 90 64, a valid MPEG-1 layer III header.
  const std::string synced = Ogg("serial_sync.ogg", "-s 1687223295", mono);
  // Distinct serial numbers let the separately encoded files be concatenated into one chained Ogg
  // stream.
  const std::string link1 = Ogg("link_mono.ogg", "-s 11", mono), link2 = Ogg("link_mono2.ogg", "-s 12", mono);
  const std::string link3 = Ogg("link_stereo.ogg", "-s 13", stereo);
  const std::string vbr = Encode("vbr_untagged.mp3", "lame -t --quiet -V5", Signal("long", 44100, 2));
  const std::string cbr = Encode("wave_cbr.mp3", "lame -t --quiet -b 128", Signal("noise", 44100, 2));
  for (const std::string& p : {synced, link1, link2, link3, vbr, cbr}) ASSERT_FALSE(p.empty());
  // Each part must be a single link, so a chain's expected total is the sum of these counts.
  const std::vector<int64_t> n1 = OggLinkSamples(link1), n2 = OggLinkSamples(link2);
  ASSERT_EQ(n1.size(), 1u);
  ASSERT_EQ(n2.size(), 1u);
  auto cat = [](std::initializer_list<std::string> paths) {
    std::vector<uint8_t> all;
    for (const std::string& p : paths) {
      const std::vector<uint8_t> b = ReadFile(p);
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  };
  const std::vector<uint8_t> mp3 = ReadFile(cbr);
  const std::string mp3s(mp3.begin(), mp3.end());
  const std::vector<uint8_t> vbr_bytes = ReadFile(vbr);
  // A VBR file without a VBR header must report as its total exactly what the direct decoder
  // produces.
  const size_t vbr_pcm = DecodeDirect(vbr_bytes).size();
  auto bytes_of = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // Zeros the two bytes at offset 12 of a PCM format; in the WAVEFORMATEX layout that offset holds
  // nBlockAlign.
  const std::string no_align = orvane_test::Fmt(1, 2, 44100, 16).replace(12, 2, std::string(2, '\0'));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
    uint32_t kind, channels, rate;
    size_t total;
    bool more_links = false;  // audio of another format follows the total
  } cases[] = {
      {"ogg whose serial holds a sync", ReadFile(synced), true, DWave::kOgg, 1, 22050,
       static_cast<size_t>(OggLinkSamples(synced).at(0)) * 2},
      {"chained ogg: two mono links, then stereo", cat({link1, link2, link3}), true, DWave::kOgg, 1, 22050,
       static_cast<size_t>(n1[0] + n2[0]) * 2, true},
      {"chained ogg: mono, then stereo", cat({link1, link3}), true, DWave::kOgg, 1, 22050,
       static_cast<size_t>(n1[0]) * 2, true},
      {"vbr mp3 without a vbr header", vbr_bytes, true, DWave::kMpeg, 2, 44100, vbr_pcm},
      {"cbr mp3 keeps the length formula", mp3, true, DWave::kMpeg, 2, 44100, mp3.size() / 417 * 4608},
      {"avi without audio, mpeg in its video", bytes_of(AviWithVideo(mp3s, "", "")), false, 0, 0, 0, 0},
      {"avi with pcm of block align 0", bytes_of(AviWithVideo(mp3s, no_align, "abcd")), false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DFile f;
    MemoryFile(f, c.bytes);
    DWave w;
    const bool opened = w.Open(f);
    EXPECT_EQ(opened, c.opens);
    // Cases that must be refused only check that Open fails.
    if (!opened || !c.opens) continue;
    EXPECT_EQ(w.GetKind(), c.kind);
    EXPECT_EQ(w.GetFormat().nChannels, c.channels);
    EXPECT_EQ(w.GetFormat().nSamplesPerSec, c.rate);
    // The reported total and the bytes actually read must agree for every case that opens.
    EXPECT_EQ(w.GetTotalBytes(), c.total);
    ASSERT_TRUE(w.BeginDecode());
    EXPECT_EQ(ReadAll(w, 5000).size(), c.total);
    if (!c.more_links) continue;
    // A skip into the link of the other format finds nothing more either.
    w.Rewind();
    // Seconds = total bytes / average bytes per second, plus a quarter second, lands inside the
    // following link of the other format.
    w.Skip(static_cast<float>(c.total) / w.GetFormat().nAvgBytesPerSec + 0.25f);
    uint8_t b[4096];
    int32_t r;
    size_t after = 0;
    while ((r = w.Read(b, sizeof(b))) > 0) after += static_cast<size_t>(r);
    // Nothing may come out of that link: the reader ends with the first format.
    EXPECT_EQ(after, 0u);
  }
}

// A RIFF WAVE file whose data chunk holds MPEG audio (format tag 0x0055 or 0x0050).
std::vector<uint8_t> WrapInWav(const std::vector<uint8_t>& mpeg, uint16_t tag, uint16_t channels,
                               uint32_t rate) {
  std::vector<uint8_t> w;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  // RIFF size counts "WAVE" (4), the fmt chunk header (8) and body (30), the data chunk header (8)
  // and the data.
  u32(static_cast<uint32_t>(4 + 8 + 30 + 8 + mpeg.size()));
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // 30 bytes: the 18 bytes of WAVEFORMATEX plus 12 extra bytes.
  u32(30);
  // Average rate 16000 bytes per second, block align 1, 0 bits per sample, and cbSize 12 for the
  // extra fields that follow.
  u16(tag), u16(channels), u32(rate), u32(16000), u16(1), u16(0), u16(12);
  // The same extra fields are written for either tag, whatever the channels and rate passed in.
  u16(1), u32(2), u16(417), u16(1), u16(1393);  // the MPEGLAYER3 extra fields
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  u32(static_cast<uint32_t>(mpeg.size()));
  w.insert(w.end(), mpeg.begin(), mpeg.end());
  return w;
}

TEST_F(MpegWave, MpegInWavDecodesLikeTheBareFile) {
  struct Case {
    std::string path;
    uint16_t tag;
  } cases[] = {
      {Encode("wave_acm.mp3", "lame -t --quiet -b 128", Signal("clicks", 44100, 2)), 0x0055},
      {Encode("wave_acm.mp2", "twolame --quiet -b 192", Signal("clicks", 44100, 2)), 0x0050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_FALSE(c.path.empty());
    const std::vector<uint8_t> mpeg = ReadFile(c.path);
    const std::vector<uint8_t> direct = DecodeDirect(mpeg);
    DFile f;
    MemoryFile(f, WrapInWav(mpeg, c.tag, 2, 44100));
    DWave w;
    ASSERT_TRUE(w.Open(f));
    EXPECT_EQ(w.GetKind(), DWave::kWavAcm);
    EXPECT_EQ(w.GetFormat().nChannels, 2);
    ASSERT_TRUE(w.BeginDecode());
    const std::vector<uint8_t> pcm = ReadAll(w, 3000);
    // The ACM path may lose a little at the ends, but must give at least nine tenths of the direct
    // decode.
    ASSERT_GE(pcm.size(), direct.size() * 9 / 10);
    const size_t n = std::min(pcm.size(), direct.size());
    // Where both outputs exist they must be byte for byte the same.
    EXPECT_EQ(0, std::memcmp(pcm.data(), direct.data(), n));
  }
}

TEST_F(MpegWave, DamagedFilesOpenOrFailCleanly) {
  const std::string path = Encode("wave_cbr.mp3", "lame -t --quiet -b 128", Signal("noise", 44100, 2));
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> good = ReadFile(path);
  for (int variant = 0; variant < 5; ++variant) {
    std::vector<uint8_t> bytes = good;
    // Variants: cut to 300 bytes, every 13th byte flipped, a WAV holding only 2000 bytes of the
    // file, a WAV of filler with no frames, and a WAV whose header disagrees with its data.
    if (variant == 0) bytes.resize(300);
    if (variant == 1)
      for (size_t i = 10; i < bytes.size(); i += 13) bytes[i] ^= 0xA5;
    if (variant == 2)
      bytes = WrapInWav(std::vector<uint8_t>(good.begin(), good.begin() + 2000), 0x55, 2, 44100);
    if (variant == 3) bytes = WrapInWav(std::vector<uint8_t>(5000, 0x33), 0x55, 1, 22050);
    // The header promises 22050 Hz mono, the data holds 44100 Hz stereo frames (4 times the PCM).
    if (variant == 4) bytes = WrapInWav(good, 0x55, 1, 22050);
    DFile f;
    MemoryFile(f, bytes);
    DWave w;
    // A refusal at any stage is accepted; the test only needs every path to end, and ReadAll still
    // fails on a negative read.
    if (!w.Open(f)) continue;
    if (!w.BeginDecode()) continue;
    ReadAll(w, 4096);
  }
}

// A sound loaded from an MP3 and from an Ogg file holds the reader's PCM in its buffer; the
// device installs the decoders itself.
TEST(MpegSound, Mp3AndOggLoadAsSounds) {
  // Clears the reader's decoders so that only the device's own installation can make the loads
  // work.
  DWaveSetDecoders(nullptr, nullptr);
  orvane::audio::UseManualSink(44100);
  Dsnd dsnd;
  // Routes sound handles to this device; it is undone at the end of the test.
  SoundHandle::UseDevice(&dsnd);
  ASSERT_TRUE(dsnd.Create(nullptr, 0));
  const std::string ogg = VectorDir() + "/sound.ogg";
  if (!Exists(ogg)) {
    ASSERT_TRUE(Shell("oggenc -Q -q 3 " + Signal("tone", 22050, 1) + " -o " + ogg));
  }
  // The untagged VBR file loads whole: every frame that the decoder gives.
  const std::string files[] = {Encode("sound.mp3", "lame -t --quiet -b 96", Signal("tone", 44100, 2)), ogg,
                               Encode("vbr_untagged.mp3", "lame -t --quiet -V5", Signal("long", 44100, 2))};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<uint8_t> want;
    {
      DFile f;
      MemoryFile(f, bytes);
      DWave w;
      ASSERT_TRUE(w.Open(f));
      ASSERT_TRUE(w.BeginDecode());
      want = ReadAll(w, 8192);
      // For MPEG the reader must also hand out every frame the decoder gives, total included.
      if (w.GetKind() == DWave::kMpeg) {
        EXPECT_EQ(want.size(), DecodeDirect(bytes).size());
      }
    }
    DFile f;
    MemoryFile(f, bytes);
    SoundHandle h;
    ASSERT_TRUE(h.Load(DString(path.c_str()), f, 1));
    IDirectSoundBuffer* b = h.GetVoices()->GetBuffer(0);
    void* p;
    DWORD n;
    // Locking the entire buffer exposes all its bytes; it may be longer than the PCM, so only the
    // first want.size() bytes are compared.
    ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_GE(n, want.size());
    EXPECT_EQ(0, std::memcmp(p, want.data(), want.size()));
    b->Unlock(p, n, nullptr, 0);
  }
  dsnd.Release();
  SoundHandle::UseDevice(nullptr);
  orvane::audio::StopSink();
}

// MP3 and Ogg Vorbis files played as streams: the mixer's output at the files' own rate is the
// reader's PCM, followed by silence when the list ends.
TEST(MpegSound, Mp3AndOggPlayAsStreams) {
  DWaveSetDecoders(nullptr, nullptr);
  // The sink runs at the files' own 22050 Hz.
  orvane::audio::UseManualSink(22050);
  Dsnd dsnd;
  SoundHandle::UseDevice(&dsnd);
  ASSERT_TRUE(dsnd.Create(nullptr, 0));
  const std::string ogg = VectorDir() + "/stream.ogg";
  if (!Exists(ogg)) {
    ASSERT_TRUE(Shell("oggenc -Q -q 3 " + Signal("noise", 22050, 2) + " -o " + ogg));
  }
  const std::string files[] = {Encode("stream22.mp3", "lame -t --quiet -b 64", Signal("noise", 22050, 2)),
                               ogg};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<uint8_t> want;
    {
      DFile f;
      MemoryFile(f, bytes);
      DWave w;
      ASSERT_TRUE(w.Open(f));
      ASSERT_TRUE(w.BeginDecode());
      want = ReadAll(w, 8192);
    }
    DFile f;
    MemoryFile(f, bytes);
    StreamHandle s;
    ASSERT_TRUE(s.AddToList(f, 0, 0.0f, 0));
    s.Play();
    // A frame of 16-bit stereo is 4 bytes; 4000 extra frames run past the end so the silence after
    // it is checked too.
    const unsigned frames = static_cast<unsigned>(want.size() / 4) + 4000;
    std::vector<int16_t> got;
    orvane::audio::StepManualSink(frames, &got);
    s.Stop();
    // The expected output is the reader's PCM padded with zeros to the frames stepped.
    want.resize(frames * 4, 0);
    // `got` holds 16-bit samples, two bytes each.
    ASSERT_EQ(got.size() * 2, want.size());
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size()));
  }
  dsnd.Release();
  SoundHandle::UseDevice(nullptr);
  orvane::audio::StopSink();
}

}  // namespace
