// The test chapter (tests/game/chapter, built over the sample game into
// <build>/tests/game/chapter) on the real engine, headless: the commands the sample's chapter does
// not use, the life loss, the shouts, a miss and a profile presented from the court record, a
// cross-examination whose sub-scenarios enable, disable and rewind statements and whose last
// statement's "right" ends it, the save, the clear, the title with the save and "load",
// each key frame against its golden and the colours it must show; and the game's error boxes as
// the real engine shows them.
//
// ORVANE_WRITE_GOLDENS=1 rewrites tests/game/chapter/goldens from the captures. A frame that
// differs from its golden writes its capture and a difference picture into
// <build>/tests/game/chapter-diff/.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/hostpath.h"
#include "tests/support/engine_program.h"
#include "tests/support/golden_frames.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using orvane_test::RgbPicture;

const fs::path kSource = ORVANE_SOURCE_DIR;
const fs::path kBinary = ORVANE_BINARY_DIR;
const fs::path kChapter = kBinary / "tests/game/chapter";
const fs::path kGoldens = kSource / "tests/game/chapter/goldens";

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Utf8(const char* cp932) {
  std::string out;
  orvane::Cp932ToUtf8(cp932, &out, true);
  return out;
}

// The engine with its library and the built chapter folder, copied into a scratch folder, and its
// headless run with an input script (copied beside the engine, so its captures land there). The
// exit status, -1 when it did not exit by itself.
class ChapterFolder {
 public:
  ChapterFolder() : dir_("orvane_chapter_") {
    orvane_test::CopyEngineProgram(Folder());
    fs::copy(kChapter, Folder(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(Folder() / "captures");
  }
  fs::path Folder() const { return dir_.Dir(); }
  int Run(const std::string& script) {
    std::ofstream(Folder() / "play.txt", std::ios::binary) << script;
    const std::string command = "cd '" + dir_.Dir() +
                                "' && env ORVANE_BACKEND=headless XDG_RUNTIME_DIR=\"$PWD\" "
                                "XDG_CONFIG_HOME=\"$PWD\" ORVANE_INPUT_SCRIPT=play.txt timeout 120 ./orvane "
                                "game.mei >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const std::string& name) const { return dir_.Read(name); }

 private:
  orvane_test::ScratchDir dir_;
};

// The page cursor's fill (sys/cursor_np in samples/game/assets.txt).
constexpr uint8_t kCursor[3] = {0xF0, 0xD0, 0x70};

// The frames compared with goldens, in the order the play captures them.
const char* const kKeyFrames[] = {
    "guide",        "front",       "noclear",     "item_get",   "item_right",   "item_message", "loud",
    "full",         "life_loss",   "life",        "matta",      "kurae",        "select",       "select_miss",
    "select_chara", "chara_hit",   "statement0",  "shake0",     "after_shake0", "statement1",   "shake1",
    "rewound",      "inquiry_end", "save_prompt", "after_save", "clear",        "title_saved",  "resume"};

// A colour a frame must show at a point, goldens aside.
struct Probe {
  const char* frame;
  int x, y;
  uint32_t rgb;
  int tolerance;
  const char* what;
};
const Probe kProbes[] = {
    {"guide", 400, 100, 0x3A6A50, 8, "the guide's background"},
    {"front", 400, 330, 0x6A4A2A, 8, "the foreground rail"},
    {"front", 400, 302, 0xD0A860, 8, "the rail's top edge"},
    {"noclear", 400, 100, 0x7A6040, 8, "the judge's background, the characters kept"},
    {"item_right", 700, 150, 0x281818, 8, "the item shown on the right"},
    {"life_loss", 606, 64, 0xF03030, 24, "the unit being lost"},
    {"life_loss", 780, 64, 0x40D060, 8, "a unit kept"},
    {"life", 780, 64, 0x40D060, 8, "a unit kept after the loss"},
    {"matta", 400, 160, 0x2050C0, 16, "the shout's picture"},
    {"kurae", 400, 160, 0xC02020, 16, "the other shout's picture"},
    {"select", 100, 180, 0xC0C0C8, 8, "the key offered first for presenting"},
    {"select_chara", 100, 180, 0x204060, 16, "only the profile offered for presenting"},
    {"statement1", 16, 491, 0x2A2B31, 8, "the left arrow: the enabled statement follows the first"},
    {"rewound", 16, 491, 0x181B33, 8, "no left arrow: disabled again and back at the first statement"},
};

TEST(Chapter, PlaysEveryCommandOnTheEngine) {
  ASSERT_TRUE(fs::exists(kChapter / "game.mei")) << kChapter << " is not built";
  const bool write = std::getenv("ORVANE_WRITE_GOLDENS") != nullptr;
  ChapterFolder folder;
  ASSERT_EQ(folder.Run(ReadText(kSource / "tests/game/chapter/play.txt")), 0) << folder.Read("err.txt");
  EXPECT_EQ(folder.Read("err.txt"), "");
  // The save from the chapter, and the clear counted once although the chapter ended twice.
  EXPECT_EQ(folder.Read("derora.sav"),
            "[save]\r\npt_scn=scn/kigae\r\npt_target=start:after\r\npt_item=0 2 \r\npt_life=4\r\n"
            "pt_nolife=start:nolife\r\nclear=2\r\n");

  // The effects of se=1 and of the loud text, and the guide's background, were opened.
  const std::string log = folder.Read("orvane.log");
  // Trace lines name the file as opened (a path inside the folder), then the host path and the
  // result.
  auto opened = [&log](const std::string& file) {
    const std::string key = "/" + file + "\" ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
      const size_t begin = log.rfind('\n', at) + 1;
      std::string line = log.substr(begin, log.find('\n', at) - begin);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("[trace-files] ", 0) == 0 && line.size() >= 7 &&
          line.compare(line.size() - 7, 7, " opened") == 0)
        return true;
    }
    return false;
  };
  for (const char* file : {"sys/se/ジングル.wav", "sys/se/大声.wav", "sys/bg_court_guide.png"})
    EXPECT_TRUE(opened(file)) << Utf8(file);

  std::map<std::string, RgbPicture> frames;
  for (const char* name : kKeyFrames) {
    ASSERT_TRUE(
        orvane_test::ReadRgbPpm(folder.Folder() / "captures" / (std::string(name) + ".ppm"), &frames[name]))
        << name;
    ASSERT_EQ(frames[name].w, 800) << name;
    ASSERT_EQ(frames[name].h, 600) << name;
  }
  for (const Probe& p : kProbes) {
    const uint8_t* got = frames[p.frame].At(p.x, p.y);
    for (int c = 0; c < 3; ++c) {
      const int want = static_cast<int>((p.rgb >> (16 - 8 * c)) & 0xFF);
      EXPECT_LE(std::abs(got[c] - want), p.tolerance)
          << p.frame << ": " << p.what << " at " << p.x << "," << p.y << " channel " << c;
    }
  }
  EXPECT_FALSE(frames["title_saved"] == frames["clear"]);

  const fs::path diff_dir = kBinary / "tests/game/chapter-diff";
  for (const char* name : kKeyFrames) {
    RgbPicture masked = frames[name];
    orvane_test::MaskColourBox(masked, kCursor);
    const RgbPicture small = orvane_test::QuarterSize(masked);
    const fs::path golden = kGoldens / (std::string(name) + ".png");
    if (write) {
      fs::create_directories(kGoldens);
      EXPECT_TRUE(orvane_test::WriteRgbPng(golden, small)) << golden;
      continue;
    }
    RgbPicture expected;
    ASSERT_TRUE(orvane_test::ReadRgbPng(golden, &expected))
        << golden << " (ORVANE_WRITE_GOLDENS=1 writes it)";
    if (small == expected) continue;
    fs::create_directories(diff_dir);
    orvane_test::WriteRgbPng(diff_dir / (std::string(name) + ".png"), small);
    orvane_test::WriteRgbPng(diff_dir / (std::string(name) + "_diff.png"),
                             orvane_test::DiffPicture(small, expected));
    ADD_FAILURE() << name << " differs from its golden; see "
                  << (diff_dir / (std::string(name) + "_diff.png"));
  }
}

// A damaged scenario line ends the play with the game's box, which the headless engine prints on
// stderr, naming the file and the line.
TEST(Chapter, ErrorBoxesNameTheLine) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"@nosuch", "コマンド@nosuchが認識できません。"},
      {"@itemShow 7", "アイテム番号 7 は不正"},
      {"@goto target=nowhere", "ジャンプ先ラベル \"nowhere\" が見つかりません。"},
      {"@inquiryExit", "@inquiryExitコマンドは尋問シナリオ中でのみ使用可能です"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ChapterFolder folder;
    std::ofstream(folder.Folder() / "scn/kigae/start.scn", std::ios::binary) << "; broken\n"
                                                                             << c.line << "\n";
    // Begin on the title; the close that follows the last line comes long after the box, and the
    // run ends with the status of a fatal game error.
    EXPECT_EQ(
        folder.Run("virtual-clock\n6920 move 400 417\n7020 press left 400 417\n7080 release left 400 417\n"
                   "60000 move 0 0\n"),
        4)
        << folder.Read("err.txt");
    const std::string err = folder.Read("err.txt");
    EXPECT_NE(err.find(Utf8("[Tale Frame] ファイル \"scn/kigae/start.scn\"\n行数 2\n\n") + Utf8(c.message)),
              std::string::npos)
        << err;
    EXPECT_EQ(folder.Read("derora.sav"), "") << "no save or clear is written";
  }
}

}  // namespace
