// The media file rule through every loader, both faces of the media families, and sounds with
// 3D placement on the manual sink.
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "media/dsnd_data.h"
#include "tests/api/media/media_fixture.h"

namespace {

using namespace media_test;

// These numbers select built-ins through Call. LoadSound, SetSound, PlaySound, IsSoundPlay,
// CreateStream, SetStream, AddStreamList and AddMidiList match the numbers in the engine-run
// scripts.
constexpr uint32_t kLoadSound = 90, kGetSound = 91, kSetSound = 92, kPlaySound = 93, kStopSound = 94,
                   kIsSoundPlay = 279, kLoadSound3D = 266, kSetSoundPos = 267, kSetSoundCone = 269,
                   kSetSoundListenerPos = 272, kCommitSound3D = 278, kCreateStream = 133,
                   kAddStreamList = 233, kSetStream = 232, kAddMidiList = 134;

class MediaRule : public MediaFrame {};

// Each row's path reaches the three loaders with their own extension.
TEST_F(MediaRule, OneRuleForSoundsStreamsAndSongs) {
  // With 0 as the second argument the device has no 3D listener, as
  // WithoutSound3dThreeDCallsChangeNothing checks; ThreeDSettingsAreDeferredWithZNegated passes 3
  // instead.
  ASSERT_TRUE(dsnd_.Create(nullptr, 0));
  mkdir(scratch_.Path("sub").c_str(), 0755);
  const char* exts[] = {".wav", ".wav", ".mid"};
  // Loader 0 is the sound, 1 the stream and 2 the song. The sound and the stream read the same
  // .wav, so only loaders 0 and 2 need files.
  auto content = [&](int loader) { return loader == 2 ? SmfBytes() : WavBytes(Ramp(1, 10)); };
  auto write_all = [&](const std::string& base) {
    for (int l = 0; l < 3; l += 2) scratch_.Write(base + exts[l], content(l));
  };
  write_all("rel");
  write_all("sub/task");
  write_all("disk_only");
  write_all("\xE8\xA1\xA8");  // the disk holds names in UTF-8: this is the cp932 0x95 0x5C
  // The absolute form is the directory, the "/" from the program directory, these characters and a
  // four-character extension. That is kApiPathSize + 1 characters, one more than kApiPathSize,
  // while the relative form alone would fit.
  const std::string overlong(kApiPathSize - scratch_.Dir().size() - 4, 'n');
  struct Row {
    const char* what;
    std::string path;  // without extension; null rows pass a null pointer
    bool archive;
    bool task;
    bool ok;
  } rows[] = {
      {"relative, no running task", "rel", false, false, true},
      {"absolute", scratch_.Path("rel"), false, false, true},
      {"relative to the running task", "task", false, true, true},
      {"the task's path does not reach the program's", "rel", false, true, false},
      {"a name with a 0x5C trail byte", "\x95\x5C", false, false, true},
      {"too long once absolute", overlong, false, false, false},
      {"a \\ spelling of a member", "d\\m", true, false, true},
      {"a member with a 0x5C trail byte", "\x95\x5Cm", true, false, true},
      {"disk only while an archive is mounted", "disk_only", true, false, false},
      {"missing", "none", false, false, false},
  };
  // Each row sets up its own mount and task state first, then tries the sound, stream and song
  // exports with the same base path. All three must agree on success.
  for (const Row& r : rows) {
    // The archive holds "d/m" and the 0x5C-trail names in both extensions, so the "d\\m" row
    // succeeds only if a backslash finds a slash member. disk_only exists only on disk and must
    // fail while the archive is mounted.
    if (r.archive) {
      std::vector<std::pair<std::string, std::string>> members;
      for (int l = 0; l < 3; l += 2) {
        members.push_back({"d/m" + std::string(exts[l]), content(l)});
        members.push_back({"\x95\x5Cm" + std::string(exts[l]), content(l)});
      }
      Mount(members);
    } else {
      // Unmounting makes the disk rows read from the scratch directory rather than from the
      // archive left by an earlier row.
      MountedDataFile().Release();
    }
    DRef<ScriptTask> task;
    if (r.task) {
      // The task script is written to sub/t.mei, so relative paths resolve against sub/. That is
      // why "task" is found there, while "rel", which exists only at the top, is not.
      task = ListedTask("sub/");
      ASSERT_TRUE(task);
      CurrentTask() = task;
    }
    const std::string wav = r.path + ".wav", mid = r.path + ".mid";
    ApiHandle* sound = ovLoadSound(wav.c_str(), 1);
    EXPECT_EQ(sound != nullptr, r.ok) << r.what;
    ovDestroySound(sound);
    ApiHandle* stream = ovCreateStream();
    EXPECT_EQ(ovAddStreamList(stream, wav.c_str(), 0, 0.0f, 0), r.ok ? 1 : 0) << r.what;
    ovDestroyStream(stream);
    EXPECT_EQ(ovAddMidiList(mid.c_str(), 0, 0.0f, 0), r.ok ? 1 : 0) << r.what;
    ovClearMidiList();
    // Clearing the current task and ending the listed ones keeps a task from one row from changing
    // how the next row resolves paths.
    CurrentTask().Release();
    if (task) EndAllTasks();
  }
  // A null path fails every export.
  EXPECT_EQ(ovLoadSound(nullptr, 1), nullptr);
  EXPECT_EQ(ovLoadSound3D(nullptr), nullptr);
  ApiHandle* stream = ovCreateStream();
  EXPECT_EQ(ovAddStreamList(stream, nullptr, 0, 0.0f, 0), 0);
  ovDestroyStream(stream);
  EXPECT_EQ(ovAddMidiList(nullptr, 0, 0.0f, 0), 0);
}

// The built-ins quote the path as the script passed it and end every task; exports give 0.
TEST_F(MediaRule, LoadMessagesQuoteThePathAndEndEveryTask) {
  ASSERT_TRUE(dsnd_.Create(nullptr, 0));
  // These files exist but fail to parse, unlike none.wav and none.mid, which are missing. Both
  // kinds must give the same message.
  scratch_.Write("bad.wav", "RIFF damaged");
  scratch_.Write("bad.mid", "MThd damaged");
  // A current stream is selected first so that AddStreamList reaches the file and fails on its
  // content rather than for lack of a stream.
  Call(kCreateStream);
  ScriptValue::Assign(*Result(), Slot(5));
  Call(kSetStream, {5});
  const struct {
    uint32_t n;
    const char* path;
    std::vector<Arg> args;
    const char* message;
  } rows[] = {
      {kLoadSound, "none.wav", {1, 2}, "サウンドファイルを読み込めません。"},
      {kLoadSound, "bad.wav", {1, 2}, "サウンドファイルを読み込めません。"},
      {kLoadSound3D, "none.wav", {1}, "サウンドファイルを読み込めません。"},
      {kAddStreamList, "bad.wav", {1, 2, 3, 4}, "ストリーム再生リストに追加できません。"},
      {kAddMidiList, "bad.mid", {1, 2, 3, 4}, "MIDIファイルを開けません。"},
      {kAddMidiList, "none.mid", {1, 2, 3, 4}, "MIDIファイルを開けません。"},
  };
  for (const auto& r : rows) {
    // Each row gets a fresh listed task, because a failed load ends every task and the check below
    // needs one that was running.
    DRef<ScriptTask> task = ListedTask();
    ASSERT_TRUE(task);
    Boxes().clear();
    // The 77 placed in the result shows that a failing built-in leaves the result slot untouched.
    Result()->SetInt(77);
    Str(1, r.path);
    Int(2, 1);
    Float(3, 0.0f);
    Int(4, 0);
    Call(r.n, r.args);
    // The box holds the message, a newline and the path quoted exactly as the script gave it, so
    // here it stays relative.
    EXPECT_EQ(LastBox(), std::string(r.message) + "\n\"" + r.path + "\"") << r.path;
    EXPECT_NE(task->run_flags & kVmRunEnd, 0u) << r.path;
    EXPECT_EQ(Result()->ToInt(), 77) << "the result slot stays";
    EndAllTasks();
  }
  EXPECT_EQ(ovLoadSound("bad.wav", 1), nullptr);
  EXPECT_EQ(ovAddMidiList("bad.mid", 0, 0.0f, 0), 0);
}

TEST_F(MediaRule, SelectGetNoCurrentObjectAndHandlesOfAnotherKind) {
  ASSERT_TRUE(dsnd_.Create(nullptr, 0));
  scratch_.Write("s.wav", WavBytes(Ramp(1, 50)));
  // No current sound: nothing happens, IsSoundPlay is false, GetSound gives int 0.
  Result()->SetInt(5);
  Call(kIsSoundPlay);
  EXPECT_EQ(Result()->type(), kScriptInt);
  EXPECT_EQ(Result()->ToInt(), 0);
  Int(1, 1);
  Call(kPlaySound, {1});
  Call(kStopSound);
  Call(kGetSound);
  EXPECT_EQ(Result()->type(), kScriptInt);
  EXPECT_EQ(Result()->ToInt(), 0);
  // A stream value given to SetSound clears the selection without an error.
  Str(1, "s.wav");
  Int(2, 1);
  Call(kLoadSound, {1, 2});
  ASSERT_EQ(Result()->type(), kScriptSoundData);
  ScriptValue::Assign(*Result(), Slot(6));
  Call(kSetSound, {6});
  Call(kGetSound);
  EXPECT_EQ(Result()->type(), kScriptSoundData);
  Call(kCreateStream);
  ScriptValue::Assign(*Result(), Slot(7));
  Boxes().clear();
  // Giving a stream value to SetSound drops the current sound: GetSound then gives int 0, and no
  // box appears.
  Call(kSetSound, {7});
  EXPECT_TRUE(Boxes().empty());
  Call(kGetSound);
  EXPECT_EQ(Result()->type(), kScriptInt);

  // Exports refuse a handle of another kind with their failure value.
  ApiHandle* sound = ovLoadSound("s.wav", 1);
  ApiHandle* stream = ovCreateStream();
  ASSERT_NE(sound, nullptr);
  ovPlaySound(stream, 1);
  EXPECT_EQ(ovIsSoundPlay(stream), 0);
  EXPECT_EQ(ovAddStreamList(sound, "s.wav", 0, 0.0f, 0), 0);
  ovPlayStream(sound);
  ovDestroySound(stream);  // refused: the stream handle stays usable
  // The refused ovDestroySound left the stream alive, so adding a file to it still succeeds.
  EXPECT_EQ(ovAddStreamList(stream, "s.wav", 0, 0.0f, 0), 1);
  // Ten frames of silence show that neither refused play started anything. The stream that was
  // added to was never played.
  EXPECT_EQ(Step(10), Flat(0, 10)) << "nothing played";
  ovDestroyStream(stream);
  ovDestroySound(sound);
}

// ---- Sounds on the manual sink.
class SoundPlay : public MediaFrame {
 protected:
  // Loads through the built-in and selects the sound.
  void Load(const std::string& path, int voices) {
    Str(1, path);
    Int(2, voices);
    Call(kLoadSound, {1, 2});
    ASSERT_EQ(Result()->type(), kScriptSoundData) << LastBox();
    // The loaded sound stays referenced from slot 9 so that it outlives the next Call, which
    // overwrites the result.
    ScriptValue::Assign(*Result(), Slot(9));
    Call(kSetSound, {9});
  }
  void Play(int loop) {
    Int(1, loop);
    Call(kPlaySound, {1});
  }
  bool Playing() {
    Call(kIsSoundPlay);
    return Result()->ToInt() != 0;
  }
};

// The wave's rate equals the manual sink's kRate of 1000, and the sound plays one voice, so each
// output sample equals the input sample.
TEST_F(SoundPlay, AWaveAtTheMixerRateComesBackBitExact) {
  ASSERT_TRUE(dsnd_.Create(nullptr, 0));
  scratch_.Write("r.wav", WavBytes(Ramp(1, 200)));
  Load("r.wav", 1);
  Play(0);
  EXPECT_TRUE(Playing());
  EXPECT_EQ(Step(200), Ramp(1, 200));
  // Once all 200 frames are out, the voice has finished: the sink gives zeros and IsSoundPlay
  // turns false.
  EXPECT_EQ(Step(10), Flat(0, 10));
  EXPECT_FALSE(Playing());
  // The export twin plays the same samples.
  ApiHandle* h = ovLoadSound("r.wav", 1);
  ovPlaySound(h, 0);
  EXPECT_EQ(ovIsSoundPlay(h), 1);
  EXPECT_EQ(Step(200), Ramp(1, 200));
  ovDestroySound(h);
}

TEST_F(SoundPlay, VoicesLoopsAndTheSharedData) {
  ASSERT_TRUE(dsnd_.Create(nullptr, 0));
  scratch_.Write("f.wav", WavBytes(Flat(100, 100)));
  // Four voices, started 10 frames apart; the fifth play restarts the voice furthest on.
  Load("f.wav", 4);
  // Plays start at frames 0, 10, 20 and 30, and each voice adds 100. At frame 40 all four sound,
  // so the sum is 400.
  for (int i = 0; i < 4; ++i) {
    Play(0);
    Step(10);
  }
  EXPECT_EQ(Step(1)[0], 400);
  Step(9);
  // The voice started at frame 0 is 50 frames in, the furthest of the four. It is restarted at 50
  // and now ends at 150, so at frame 105 all four still sound. Had the voice started at frame 0
  // kept playing rather than restart, it would have ended at 100, leaving three voices (300) at
  // frame 105.
  Play(0);  // at frame 50: replaces the voice started at 0
  std::vector<int16_t> s = Step(60);
  EXPECT_EQ(s[2 * 55], 400) << "frame 105: four voices still sound";
  Call(kStopSound);
  EXPECT_EQ(Step(5), Flat(0, 5));
  // Voices 0 and -3 give one voice: a second play restarts it.
  for (int voices : {0, -3}) {
    Load("f.wav", voices);
    Play(0);
    Step(10);
    Play(0);
    // With one voice, the second play restarts it instead of adding a second voice, so the mix is
    // 100 and not 200.
    EXPECT_EQ(Step(1)[0], 100) << voices;
    Call(kStopSound);
  }
  // Only bit 0 of loop counts.
  scratch_.Write("r.wav", WavBytes(Ramp(1, 50)));
  Load("r.wav", 1);
  // Loop 2 has bit 0 clear, so the 50-frame sound plays once and is over after 60 frames.
  Play(2);
  Step(60);
  EXPECT_FALSE(Playing()) << "loop 2 plays once";
  Play(3);
  // While looping, output frame 60 wraps to frame 60 mod 50 = 10 of the wave, whose sample is 1 +
  // 10 = 11.
  EXPECT_EQ(Step(70)[2 * 60], 11) << "loop 3 loops";
  EXPECT_TRUE(Playing());
  // Every voice loops: a further play does nothing (no restart).
  Play(0);
  // After 70 frames the position is 70 mod 50 = 20, so the next sample is 21; a restart would have
  // given 1.
  EXPECT_EQ(Step(1)[0], 21);
  Call(kStopSound);
  // Two loads of one path share the decoded data: a changed file is not read again.
  scratch_.Write("r.wav", WavBytes(Ramp(1000, 50)));
  ApiHandle* again = ovLoadSound("r.wav", 1);
  ovPlaySound(again, 0);
  // The file now holds a ramp from 1000, yet the new load plays the ramp from 1. The data cached
  // under the file's absolute path is used instead of the changed file, as FindSound confirms.
  EXPECT_EQ(Step(3), Ramp(1, 3));
  EXPECT_TRUE(dsnd_.FindSound(DString(scratch_.Path("r.wav").c_str())));
  ovDestroySound(again);
}

// No dsnd_.Create is made here, so the loads still read and check the file, but no voice sounds
// and the 3D exports have no buffer to change.
TEST_F(SoundPlay, WithoutADeviceLoadsSucceedAndNothingPlays) {
  scratch_.Write("r.wav", WavBytes(Ramp(1, 50)));
  Load("r.wav", 1);
  Play(1);
  EXPECT_FALSE(Playing());
  EXPECT_EQ(Step(10), Flat(0, 10));
  ApiHandle* h = ovLoadSound3D("r.wav");
  ASSERT_NE(h, nullptr);
  ovSetSoundPos(h, 1, 2, 3);
  ovCommitSound3D();
  ovDestroySound(h);
  EXPECT_EQ(ovLoadSound("none.wav", 1), nullptr) << "the file must still exist";
}

// 3D buffers take mono sound: frame n holds n + 1.
std::string MonoWav(int frames) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i) s.push_back(static_cast<int16_t>(i + 1));
  return orvane_test::Wav(orvane_test::Fmt(1, 1, kRate, 16), orvane_test::Pcm16(s));
}

D3DVECTOR Position(IDirectSound3DBuffer* b) {
  D3DVECTOR v{};
  b->GetPosition(&v);
  return v;
}

TEST_F(SoundPlay, ThreeDSettingsAreDeferredWithZNegated) {
  // Passing 3 as the second argument gives the device a 3D listener and gives each 3D sound a 3D
  // buffer per voice.
  ASSERT_TRUE(dsnd_.Create(nullptr, 3));
  scratch_.Write("r.wav", MonoWav(50));
  Str(1, "r.wav");
  Call(kLoadSound3D, {1});
  ASSERT_EQ(Result()->type(), kScriptSoundData) << LastBox();
  ScriptValue::Assign(*Result(), Slot(9));
  Call(kSetSound, {9});
  // The current sound is converted back to its handle to reach voice 0's 3D buffer, so the test
  // can read the values the device actually holds.
  DRef<SoundHandle> sound = DRef<SoundHandle>::Convert(CurrentObjects().sound);
  IDirectSound3DBuffer* b = sound->GetVoices()->Get3DBuffer(0);
  ASSERT_NE(b, nullptr);
  Float(1, 0);
  Float(2, 0);
  Float(3, 5);
  Call(kSetSoundPos, {1, 2, 3});
  // Only slot 1 changes, so the listener position is (1, 0, 5) against the sound's (0, 0, 5).
  // After the commit, both z values read back as -5.
  Float(1, 1);
  Call(kSetSoundListenerPos, {1, 2, 3});
  EXPECT_EQ(Position(b).z, 0.0f) << "pending until the commit";
  Call(kCommitSound3D);
  EXPECT_EQ(Position(b).z, -5.0f);
  D3DVECTOR l{};
  dsnd_.GetListener()->GetPosition(&l);
  EXPECT_EQ(l.x, 1.0f);
  EXPECT_EQ(l.z, -5.0f);

  // Cone angles: radians to whole degrees, negatives 0; NaN gives 0 and huge values saturate,
  // which the device refuses as out of range (keeping what it had).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The angles round to the nearest degree: 0.5 rad is 28.65 degrees and gives 29, and 1 rad is
  // 57.3 and gives 57. Row 2's saturated outside angle is refused, so 57 from row 1 stays. Row 3's
  // saturated volume keeps row 2's 0.
  const struct {
    float inside, outside, volume;
    DWORD in_deg, out_deg;
    LONG vol;
  } cones[] = {
      {-1.0f, 1.0f, -100.4f, 0, 57, -100},
      {nan, 1e30f, nan, 0, 57, 0},
      {0.5f, 3.14159f, 1e30f, 29, 180, 0},
  };
  for (const auto& c : cones) {
    Float(1, c.inside);
    Float(2, c.outside);
    Float(3, c.volume);
    Float(4, 0);
    Float(5, 0);
    Float(6, 1);
    Call(kSetSoundCone, {1, 2, 3, 4, 5, 6});
    Call(kCommitSound3D);
    // The values of 9 show that each getter overwrote its output.
    DWORD in = 9, out = 9;
    LONG vol = 9;
    b->GetConeAngles(&in, &out);
    b->GetConeOutsideVolume(&vol);
    EXPECT_EQ(in, c.in_deg) << c.inside;
    EXPECT_EQ(out, c.out_deg) << c.outside;
    EXPECT_EQ(vol, c.vol) << c.volume;
  }
  // Non-finite positions, velocities and factors are ignored.
  ApiHandle* h = ovLoadSound3D("r.wav");
  ovSetSoundPos(h, nan, 0, 0);
  ovSetSoundPos(h, 0, std::numeric_limits<float>::infinity(), 0);
  ovSetSoundListenerPos(nan, 1, 1);
  ovSetSoundListenerDir(0, 0, 1, 0, nan, 0);
  ovSetSoundDistanceFactor(nan);
  ovSetSoundDopplerFactor(-std::numeric_limits<float>::infinity());
  ovSetSoundRolloffFactor(nan);
  ovSetSoundDistance(h, nan, 1e30f);
  ovSetSoundVel(h, 1e30f, nan, 0);
  ovCommitSound3D();
  // The NaN listener position was ignored, so the x of 1 from the earlier commit remains.
  dsnd_.GetListener()->GetPosition(&l);
  EXPECT_EQ(l.x, 1.0f);
  D3DVALUE f = 0;
  dsnd_.GetListener()->GetRolloffFactor(&f);
  EXPECT_TRUE(std::isfinite(f));
  IDirectSound3DBuffer* hb = DRef<SoundHandle>::Convert(h->ref)->GetVoices()->Get3DBuffer(0);
  ASSERT_NE(hb, nullptr);
  // The NaN x and the infinite y were both dropped, so the buffer keeps finite values, with x at
  // its initial 0.
  EXPECT_EQ(Position(hb).x, 0.0f);
  EXPECT_TRUE(std::isfinite(Position(hb).y));
  // Front (0, 0, 1) and top (0, 1, 2) read back with negated z, -1 and -2, so orientation follows
  // the same z rule as positions.
  ovSetSoundListenerDir(0, 0, 1, 0, 1, 2);
  ovCommitSound3D();
  D3DVECTOR front{}, top{};
  dsnd_.GetListener()->GetOrientation(&front, &top);
  EXPECT_EQ(front.z, -1.0f);
  EXPECT_EQ(top.z, -2.0f);
  ovDestroySound(h);
}

TEST_F(SoundPlay, WithoutSound3dThreeDCallsChangeNothing) {
  ASSERT_TRUE(dsnd_.Create(nullptr, 0));
  // Without the 3D setting there is no listener and no 3D buffer. Every 3D export and built-in
  // below must then do nothing and show no box.
  EXPECT_EQ(dsnd_.GetListener(), nullptr);
  scratch_.Write("r.wav", MonoWav(50));
  ApiHandle* h = ovLoadSound3D("r.wav");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DRef<SoundHandle>::Convert(h->ref)->GetVoices()->Get3DBuffer(0), nullptr);
  ovSetSoundPos(h, 100, 0, 0);
  ovSetSoundCone(h, 1, 2, -1000, 0, 0, 1);
  ovSetSound3DMode(h, 0);
  ovSetSoundListenerPos(1, 1, 1);
  ovCommitSound3D();
  Boxes().clear();
  Float(1, 1);
  Call(kCommitSound3D);
  Call(kSetSoundListenerPos, {1, 1, 1});
  EXPECT_TRUE(Boxes().empty());
  ovPlaySound(h, 0);
  std::vector<int16_t> s = Step(50);
  // The mono wave is played as an ordinary sound: frame 10 holds 11 on both the left and the right
  // channel.
  EXPECT_EQ(s[2 * 10], 11) << "played as an ordinary sound";
  EXPECT_EQ(s[2 * 10 + 1], 11);
  ovDestroySound(h);
}

}  // namespace
