// Every built-in and export that opens, writes, mounts or runs a named file, handed a path that
// does not fit: a long absolute one, and a short relative one from a deep folder. The first 263
// bytes of each name an existing file of the right kind, so a path cut to the buffer would load,
// overwrite, mount or run it. Each call fails instead, a built-in's message quotes the whole
// argument, and no file is read into a handle, created or changed.
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>

#include "media/midi/midi_manager.h"
#include "media/movie/movie.h"
#include "platform/dsound/mixer.h"
#include "shell/cfilemanager.h"
#include "shell/cpluginmanager.h"
#include "shell/engine.h"
#include "tests/api/draw/draw_fixture.h"
#include "tests/api/media/media_fixture.h"
#include "tests/api/tss/tss_fixture.h"
#include "tests/support/movie_clip.h"
#include "vm/script_loader.h"

namespace {

using draw_test::kCreateImage;
using draw_test::kLoadImage;
using draw_test::kLoadWipe;
using draw_test::kWriteImage;
namespace fs = std::filesystem;

constexpr uint32_t kCreateTask = 66, kLoadSound = 90, kLoadMovie = 95, kLoadProfile = 115, kSetProfile = 117,
                   kWriteProfileString = 118, kCreateStream = 133, kCommand = 138, kAddMidiList = 134,
                   kCreateFile = 205, kLoadPlugin = 224, kSetStream = 232, kAddStreamList = 233,
                   kLoadSound3D = 266;

// The bytes and modification time of every file of a folder: what "nothing read, made or changed"
// is checked against.
struct FolderState {
  std::set<std::string> files;
  bool operator==(const FolderState&) const = default;
};
FolderState Snapshot(const std::string& folder) {
  FolderState s;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat st;
    stat(entry.path().c_str(), &st);
    s.files.insert(entry.path().filename().string() + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec) + " " +
                   orvane_test::ScratchDir::ReadPath(entry.path()));
  }
  return s;
}

// Names of exactly `length` bytes with the extension, one fill letter per kind.
std::string Name(size_t length, char fill, const std::string& extension) {
  return std::string(length - 1 - extension.size(), fill) + "." + extension;
}

// The parameter: the sprite system's mode, where the Draw unit's images are refused whatever the
// path, and every other family takes the same rule.
class PathRefusal : public draw_test::DrawFrame, public ::testing::WithParamInterface<bool> {
 protected:
  uint32_t Format() const override { return 6; }
  void SetUp() override {
    DrawFrame::SetUp();
    deep_ = scratch_.Dir() + "/" + std::string(200 - scratch_.Dir().size() - 1, 'd');
    fs::create_directories(deep_);
    SetProgramDirectory((deep_ + "/").c_str());  // no task runs: relative names start here
    orvane::audio::UseManualSink(1000);
    ASSERT_TRUE(dsnd_.Create(nullptr, 0));
    SoundHandle::UseDevice(&dsnd_);
    ASSERT_TRUE(MovieUnit().Init(window_));
    ASSERT_TRUE(StartFileUnit());
  }
  void TearDown() override {
    EndAllTasks();
    MountedDataFile().Release();
    for (uint32_t i = 0; i < 32; ++i) Slot(i)->SetInt(0);
    Result()->SetInt(0);
    ClearCurrentObjects();
    StopFileUnit();
    PluginManager().UnloadAll();
    TheMidiManager().ClearList();
    MovieUnit().Shutdown();
    dsnd_.Release();
    SoundHandle::UseDevice(nullptr);
    orvane::audio::StopSink();
    DrawFrame::TearDown();
  }
  // A file in the deep folder whose path is exactly 263 bytes; its name.
  std::string Victim(char fill, const std::string& extension, const std::string& bytes) {
    const std::string name = Name(263 - deep_.size() - 1, fill, extension);
    const std::string path = deep_ + "/" + name;
    if (extension == "mkv") {
      EXPECT_TRUE(orvane_test::MakeTestClip(path, 32, 24, 10, 0.5, false));
    } else {
      std::ofstream(path, std::ios::binary) << bytes;
    }
    return name;
  }
  // Built-in n on a text in slot 1 and the other slots given; true when its result is of `kind`.
  bool Returns(uint32_t n, const std::string& text, std::vector<Arg> more, uint32_t kind) {
    Result()->SetInt(0);
    Str(1, text);
    more.insert(more.begin(), Arg(1));
    Call(n, more);
    return Result()->type() == kind;
  }
  // Built-in n on a text in slot 1 and the other slots given; true when it raised nothing.
  bool Quiet(uint32_t n, const std::string& text, std::vector<Arg> more) {
    Str(1, text);
    more.insert(more.begin(), Arg(1));
    Call(n, more);
    return Boxes().empty();
  }

  std::string deep_;
  Dsnd dsnd_;
};

TEST_P(PathRefusal, EveryFileTakingBuiltinAndExportRefusesAPathThatDoesNotFit) {
  DImage picture;
  ASSERT_TRUE(picture.Create(4, 4, 0, DimgFormat::RGBA8888));
  const std::string png = deep_ + "/picture.png";
  ASSERT_TRUE(draw_test::WritePicture(png, picture, true));
  const std::string png_bytes = draw_test::ReadAll(png);
  fs::remove(png);
  const auto script = meiasm::Assemble(".globals 1\n.method main\n.export 0\n OpReturn\n");
  const std::string names[] = {
      Victim('i', "png", png_bytes),
      Victim('s', "wav", media_test::WavBytes(media_test::Ramp(1, 10))),
      Victim('m', "mid", media_test::SmfBytes()),
      Victim('v', "mkv", ""),
      Victim('f', "txt", "victim text\n"),
      Victim('p', "ini", "[s]\nk=kept\n"),
      Victim('a', "dat", media_test::Archive({{"m.txt", "member"}})),
      Victim('t', "mei", std::string(script.begin(), script.end())),
      Victim('o', "opi", draw_test::ReadAll(ORVANE_BINARY_DIR "/bin/test_plugins/plugin_plain.opi")),
  };
  enum { kPng, kWav, kMid, kMkv, kTxt, kIni, kDat, kMei, kOpi };
  // The image that the writers write; the current one for the built-in.
  Create(5, 4, 4);
  Select(5);
  ApiHandle* image = ovCreateImage(4, 4, 0, 8);
  ASSERT_NE(image, nullptr);
  Int(2, 0), Int(3, 8), Int(4, 1), Int(6, 6), Float(7, 0.0f), Int(8, 2);
  Call(kCreateStream);
  ScriptValue::Assign(*Result(), Slot(9));
  Call(kSetStream, {9});
  ApiHandle* stream = ovCreateStream();
  Str(10, "s");
  Str(11, "k");
  Str(12, "changed");
  Str(14, "");

  const struct {
    const char* what;
    int victim;
    const char* message;  // the built-in's box text; null for the exports and LoadProfile
    std::function<bool(const std::string&)> call;  // true: loaded, wrote, mounted or ran
    bool quotes = true;                            // the message quotes the path
  } rows[] = {
      {"LoadImage", kPng, "イメージを読み込めません。",
       [&](const std::string& p) {
         return Returns(kLoadImage, p, {2, 3}, kScriptImage);
       }},
      {"LoadWipe", kPng, "ワイプを読み込めません。",
       [&](const std::string& p) { return Returns(kLoadWipe, p, {2}, kScriptWipe); }},
      {"WriteImage", kPng, "イメージを書き出せません。",
       [&](const std::string& p) { return Quiet(kWriteImage, p, {8}); }},
      {"ovLoadImage", kPng, nullptr,
       [&](const std::string& p) {
         ApiHandle* h = ovLoadImage(p.c_str(), 0, 8);
         ovDestroyImage(h);
         return h != nullptr;
       }},
      {"ovLoadWipe", kPng, nullptr,
       [&](const std::string& p) {
         ApiHandle* h = ovLoadWipe(p.c_str(), 0);
         ovDestroyWipe(h);
         return h != nullptr;
       }},
      {"ovWriteImage", kPng, nullptr,
       [&](const std::string& p) { return ovWriteImage(p.c_str(), 2, image) != 0; }},
      {"LoadSound", kWav, "サウンドファイルを読み込めません。",
       [&](const std::string& p) { return Returns(kLoadSound, p, {4}, kScriptSoundData); }},
      {"LoadSound3D", kWav, "サウンドファイルを読み込めません。",
       [&](const std::string& p) { return Returns(kLoadSound3D, p, {}, kScriptSoundData); }},
      {"AddStreamList", kWav, "ストリーム再生リストに追加できません。",
       [&](const std::string& p) {
         return Quiet(kAddStreamList, p, {2, 7, 2});
       }},
      {"ovLoadSound", kWav, nullptr,
       [&](const std::string& p) {
         ApiHandle* h = ovLoadSound(p.c_str(), 1);
         ovDestroySound(h);
         return h != nullptr;
       }},
      {"ovLoadSound3D", kWav, nullptr,
       [&](const std::string& p) {
         ApiHandle* h = ovLoadSound3D(p.c_str());
         ovDestroySound(h);
         return h != nullptr;
       }},
      {"ovAddStreamList", kWav, nullptr,
       [&](const std::string& p) { return ovAddStreamList(stream, p.c_str(), 0, 0.0f, 0) != 0; }},
      {"AddMidiList", kMid, "MIDIファイルを開けません。",
       [&](const std::string& p) {
         return Quiet(kAddMidiList, p, {2, 7, 2});
       }},
      {"ovAddMidiList", kMid, nullptr,
       [&](const std::string& p) { return ovAddMidiList(p.c_str(), 0, 0.0f, 0) != 0; }},
      {"LoadMovie", kMkv, "ムービーファイルを読み込めません。",
       [&](const std::string& p) { return Returns(kLoadMovie, p, {}, kScriptMovieData); }},
      {"ovLoadMovie", kMkv, nullptr,
       [&](const std::string& p) {
         ApiHandle* h = ovLoadMovie(p.c_str());
         ovDestroyMovie(h);
         return h != nullptr;
       }},
      {"CreateFile to read", kTxt, "ファイルを開けません。",
       [&](const std::string& p) { return Returns(kCreateFile, p, {4}, kScriptFile); }},
      {"CreateFile to write", kTxt, "ファイルを開けません。",
       [&](const std::string& p) { return Returns(kCreateFile, p, {6}, kScriptFile); }},
      {"ovCreateFile", kTxt, nullptr,
       [&](const std::string& p) {
         ApiHandle* h = ovCreateFile(p.c_str(), 6);
         ovDestroyFile(h);
         return h != nullptr;
       }},
      {"LoadProfile and a write", kIni, nullptr,
       [&](const std::string& p) {
         const bool made = Returns(kLoadProfile, p, {10}, kScriptProfile);
         ScriptValue::Assign(*Result(), Slot(13));
         Call(kSetProfile, {13});
         Call(kWriteProfileString, {11, 12});
         return made;
       }},
      {"ovSetDataFile", kDat, nullptr,
       [&](const std::string& p) {
         const bool mounted = ovSetDataFile(p.c_str()) != 0;
         MountedDataFile().Release();
         return mounted;
       }},
      {"Command", kTxt, nullptr,
       [&](const std::string& p) {
         Result()->SetInt(0);
         Str(1, p);
         Call(kCommand, {1, 14});
         return Result()->ToInt() != 0;
       }},
      {"ovCommand", kTxt, nullptr, [&](const std::string& p) { return ovCommand(p.c_str(), "") != 0; }},
      {"CreateTask", kMei, "スクリプトを読み込めません。",
       [&](const std::string& p) { return Returns(kCreateTask, p, {2}, kScriptTask); }},
      {"ovExecute", kMei, nullptr, [&](const std::string& p) { return ovExecute(p.c_str(), 0) != 0; }},
      {"ovExecuteName", kMei, nullptr,
       [&](const std::string& p) { return ovExecuteName(p.c_str(), "main") != 0; }},
      {"LoadPlugin", kOpi, "プラグインを読み込めません。",
       [&](const std::string& p) {
         Str(1, p);
         Call(kLoadPlugin, {1});
         const bool loaded =
             PluginManager().GetModuleCount() != 0 || PluginManager().FindFunction(DString("start"));
         PluginManager().UnloadAll();
         return loaded;
       },
       false},
  };
  const bool tss = GetParam();
  if (tss) SetStartupFlags(kStartupTss);
  for (const auto& row : rows) {
    if (tss && row.victim == kPng) continue;  // the Draw unit's images: no such mode
    const std::string& name = names[row.victim];
    for (const std::string& path : {deep_ + "/" + name + "tail", name + "tail"}) {
      const FolderState before = Snapshot(deep_);
      Boxes().clear();
      EXPECT_FALSE(row.call(path)) << row.what << ": " << path;
      EndAllTasks();
      EXPECT_TRUE(Snapshot(deep_) == before) << row.what << " changed the folder: " << path;
      if (row.message) {
        const std::string quoted = std::string(row.message) + (row.quotes ? "\n\"" + path : "");
        EXPECT_TRUE(Errored(quoted)) << row.what << ": " << (Boxes().empty() ? "" : Boxes().back().text);
      }
    }
    // The cut form itself loads, writes, mounts or runs: the refusals above were no accident.
    Boxes().clear();
    EXPECT_TRUE(row.call(name)) << row.what << ": " << (Boxes().empty() ? "" : Boxes().back().text);
    EndAllTasks();
  }
  EXPECT_NE(draw_test::ReadAll(deep_ + "/" + names[kIni]).find("k=changed"), std::string::npos);
  SetStartupFlags(0);  // the Draw unit's image goes in its own mode
  ovDestroyStream(stream);
  ovDestroyImage(image);
}

INSTANTIATE_TEST_SUITE_P(Modes, PathRefusal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tss" : "Draw";
                         });

// The sprite system's loaders take the same rule.
class TssPathRefusal : public tss_api_test::TssApi {};

TEST_F(TssPathRefusal, TheSpriteSystemsLoadersRefuseAPathThatDoesNotFit) {
  ASSERT_TRUE(Start());
  const std::string deep = scratch_.Dir() + "/" + std::string(200 - scratch_.Dir().size() - 1, 'd');
  fs::create_directories(deep);
  SetProgramDirectory((deep + "/").c_str());
  DImage picture;
  ASSERT_TRUE(picture.Create(4, 4, 0, DimgFormat::RGBA8888));
  const std::string name = Name(263 - deep.size() - 1, 'i', "png");
  ASSERT_TRUE(draw_test::WritePicture(deep + "/" + name, picture, true));
  const struct {
    const char* what;
    std::function<ApiHandle*(const std::string&)> load;
    void (*destroy)(ApiHandle*);
  } rows[] = {
      {"ovtsLoadImage", [](const std::string& p) { return ovtsLoadImage(0, 0, p.c_str(), 0); },
       ovtsDestroyImage},
      {"ovtsLoadWipe", [](const std::string& p) { return ovtsLoadWipe(p.c_str()); }, ovtsDestroyWipe},
  };
  for (const auto& row : rows) {
    for (const std::string& path : {deep + "/" + name + "tail", name + "tail"}) {
      const FolderState before = Snapshot(deep);
      ApiHandle* h = row.load(path);
      EXPECT_EQ(h, nullptr) << row.what << ": " << path;
      row.destroy(h);
      EXPECT_TRUE(Snapshot(deep) == before) << row.what;
    }
    ApiHandle* h = row.load(name);
    EXPECT_NE(h, nullptr) << row.what;
    row.destroy(h);
  }
}

}  // namespace
