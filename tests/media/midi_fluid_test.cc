// The synthesizer port rendering into the manual mixer sink.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "media/midi/midi_device.h"
#include "media/midi/midi_manager.h"
#include "platform/dsound/mixer.h"
#include "platform/mm/midi_record.h"
#include "platform/mm/mmsystem.h"

namespace om = orvane::midi;
namespace oa = orvane::audio;

namespace {

// Casts each sample to int before abs, so -32768 yields 32768 instead of overflowing.
int Peak(const std::vector<std::int16_t>& pcm, size_t from = 0) {
  int peak = 0;
  for (size_t i = from; i < pcm.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
  return peak;
}

bool HaveFont() {
  struct stat st;
  return stat("/usr/share/sounds/sf2/default-GM.sf2", &st) == 0;
}

// SetUp puts a 44100-frame manual sink and the synthesizer in place; TearDown undoes both and
// clears the font override so later tests start unchanged.
class MidiFluidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oa::UseManualSink(44100);
    om::UseSynthesizer(true);
  }
  void TearDown() override {
    om::UseSynthesizer(false);
    unsetenv("ORVANE_SOUNDFONT");
    oa::StopSink();
  }
};

TEST_F(MidiFluidTest, NoteSoundsAndAllSoundOffSilencesWithinABlock) {
  if (!HaveFont()) GTEST_SKIP() << "no General MIDI sound font installed";
  MidiOutDevice device;
  ASSERT_EQ(midiOutOpen(&device.Handle(), MIDI_MAPPER, 0, 0, 0), MMSYSERR_NOERROR);
  std::vector<std::int16_t> pcm;
  // Steps 2048 frames before any message, so any output here would come from the open alone.
  oa::StepManualSink(2048, &pcm);
  EXPECT_EQ(Peak(pcm), 0) << "silent before any note";
  ASSERT_TRUE(device.SendShort(0xC0, 0, 0));
  ASSERT_TRUE(device.SendShort(0xB0, 7, 127));
  ASSERT_TRUE(device.SendShort(0x90, 60, 120));
  pcm.clear();
  // 8820 frames at 44100 per second is 0.2 seconds of the held note.
  oa::StepManualSink(8820, &pcm);
  EXPECT_GT(Peak(pcm), 1000) << "the note renders into the mixer";
  ASSERT_TRUE(device.AllSoundOff());
  pcm.clear();
  // One 512-frame block plus 4410 frames; the sink yields two samples per frame, so the check
  // starts at sample 1024, past the block in which the release may still sound.
  oa::StepManualSink(512 + 4410, &pcm);
  EXPECT_EQ(Peak(pcm, 2 * 512), 0) << "silent after one block";
  // A system exclusive message reaches the synthesizer without fault.
  EXPECT_TRUE(device.Reset(0));
}

TEST_F(MidiFluidTest, WithoutAFontTheOpenFailsAndTheUnitIgnoresPlayback) {
  setenv("ORVANE_SOUNDFONT", "/nonexistent/none.sf2", 1);
  HMIDIOUT out = nullptr;
  EXPECT_EQ(midiOutOpen(&out, MIDI_MAPPER, 0, 0, 0), MMSYSERR_NODRIVER);
  EXPECT_EQ(out, nullptr);
  MidiManager unit;
  EXPECT_FALSE(unit.Open());
  // Play still reports success after the failed Open, and no port is left open.
  EXPECT_TRUE(unit.Play());
  EXPECT_EQ(om::OpenPorts(), 0);
}

}  // namespace
