// The engine program plays the game headless: orvane and core.opi in a scratch folder, a script
// that asks for the sprite system and calls `start`, the game's data generated here, and scripted
// clicks on the title's begin and exit buttons. The run ends cleanly with no box, the chapter's
// clear is counted in the save file beside the engine, and the title is on screen while it waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/game/core_engine/engine_folder.h"
#include "tests/support/ppm.h"

namespace {

using orvane_test::kBegin;
using orvane_test::kExit;
using orvane_test::kLoad;
using orvane_test::kTitleBg;
using orvane_test::ReadPpm;

// A file of the kernel that reports a size and refuses every read, even to root.
constexpr char kUnreadable[] = "/sys/class/net/lo/speed";
bool FailsItsReads(const char* path) {
  std::error_code error;
  return std::filesystem::file_size(path, error) != 0 && !error && std::ifstream(path).get() == EOF;
}

class TitleRun : public ::testing::Test {
 protected:
  TitleRun() : folder_("orvane_title_run_") {}

  void Install() {
    folder_.Install();
    folder_.Write("scn/maid/start.scn", "; the first chapter, cleared at once\n@exit rescode=clear0\n");
    folder_.Write("scn/menu/clear0.scn", "; the scene after the first chapter\n");
  }
  int Run(const std::string& input) { return folder_.Run(input).status; }
  std::string Read(const std::string& name) const { return folder_.Read(name); }

  orvane_test::EngineFolder folder_;
};

// On the virtual clock the title waits from about 4 s (logo 3.5 s, title fade 0.5 s): it is
// captured there, then begin; exit once the chapter and its closing scene are over and the title
// is back.
constexpr char kBeginThenExit[] =
    "virtual-clock\n"
    "capture-folder shots\n"
    "5000 capture title.ppm\n"
    "5100 move 400 430\n"
    "5150 press left 400 430\n"
    "5200 release left 400 430\n"
    "9000 move 400 500\n"
    "9050 press left 400 500\n"
    "9100 release left 400 500\n"
    // A last line the game never reaches: it ends by itself first, so the close that follows
    // the last line is never asked for.
    "60000 move 0 0\n";

TEST_F(TitleRun, BeginPlaysTheChapterAndExitEndsTheGame) {
  Install();
  ASSERT_EQ(Run(kBeginThenExit), 0) << Read("err.txt");
  EXPECT_EQ(Read("err.txt"), "");
  const std::string log = Read("orvane.log");
  EXPECT_NE(log.find("initialized VM unit"), std::string::npos) << log;
  EXPECT_EQ(log.find("Plugin:"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tale Frame"), std::string::npos) << log;  // no box of the game
  const std::string save = Read("derora.sav");
  EXPECT_NE(save.find("[save]"), std::string::npos) << save;
  EXPECT_NE(save.find("clear=1"), std::string::npos) << save;

  // The title: its background and the two buttons (no save yet, so no load) at their centres.
  int w = 0, h = 0;
  const std::vector<uint32_t> shot = ReadPpm(folder_.Path("shots/title.ppm"), &w, &h);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  auto at = [&](int x, int y) { return shot[size_t(y) * size_t(w) + size_t(x)]; };
  // Each channel within the step of a 16-bit screen.
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16}) {
      const int d = int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF);
      if (d < -8 || d > 8) return false;
    }
    return true;
  };
  const struct {
    int x, y;
    uint32_t colour;
  } points[] = {
      {400, 430, kBegin},   {321, 411, kBegin},   {478, 448, kBegin},  // begin: 160 x 40 around (400, 430)
      {400, 500, kExit},    {321, 481, kExit},    {478, 518, kExit},   // exit around (400, 500)
      {400, 465, kTitleBg}, {300, 430, kTitleBg}, {10, 10, kTitleBg}, {790, 590, kTitleBg},
  };
  for (const auto& p : points)
    EXPECT_TRUE(near(at(p.x, p.y), p.colour)) << p.x << "," << p.y << ": " << std::hex << at(p.x, p.y);
}

// A save is offered on the title ("load" between begin and exit) only when it can be resumed: a
// save whose resume point names no chapter, no file that can be read or no label, or whose items
// are not the chapter's, is no save, with one log line naming the key at fault, and the game goes
// on to a normal end.
TEST_F(TitleRun, ASaveThatCannotBeResumedIsNoSave) {
  const bool reads_fail = FailsItsReads(kUnreadable);
  enum Blocked { kNone, kFolder, kFailingReads };  // what stands in scn/maid/locked.scn
  const struct {
    const char* name;
    const char* values;   // the save's keys, CR LF after each
    const char* refused;  // the key the log line names, or null when the save is offered
    Blocked blocked = kNone;
  } cases[] = {
      {"good", "pt_scn=scn/maid\r\npt_target=start:here\r\npt_item=0 \r\n", nullptr},
      {"no such chapter", "pt_scn=scn/nosuch\r\npt_target=start:\r\n", "pt_scn"},
      {"no such file", "pt_scn=scn/maid\r\npt_target=nosuch:here\r\n", "pt_target"},
      {"no such label", "pt_scn=scn/maid\r\npt_target=start:nolabel\r\n", "pt_target"},
      // A jump finds a label only at the start of its line.
      {"indented label", "pt_scn=scn/maid\r\npt_target=start:there\r\n", "pt_target"},
      {"label without a file", "pt_scn=scn/maid\r\npt_target=here\r\n", "pt_target"},
      {"item past the last number", "pt_scn=scn/maid\r\npt_target=start:here\r\npt_item=99999 \r\n",
       "pt_item"},
      {"item the chapter lacks", "pt_scn=scn/maid\r\npt_target=start:here\r\npt_item=0 7 \r\n", "pt_item"},
      {"folder for the file", "pt_scn=scn/maid\r\npt_target=locked:here\r\n", "pt_target", kFolder},
      {"file that cannot be read", "pt_scn=scn/maid\r\npt_target=locked:\r\n", "pt_target", kFailingReads},
      {"no such no-life label", "pt_scn=scn/maid\r\npt_target=start:here\r\npt_nolife=start:nolabel\r\n",
       "pt_nolife"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.blocked == kFailingReads && !reads_fail) continue;  // no file here to fail its reads
    orvane_test::EngineFolder folder("orvane_title_save_");
    folder.Install();
    folder.Write("scn/maid/start.scn", "; the first chapter\n:here\n@exit rescode=clear0\n  :there\n");
    folder.Write("scn/maid/item.txt", "@item no=0 name=a comment=c image=a\n");
    if (c.blocked == kFolder) std::filesystem::create_directories(folder.Path("scn/maid/locked.scn"));
    if (c.blocked == kFailingReads)
      std::filesystem::create_symlink(kUnreadable, folder.Path("scn/maid/locked.scn"));
    folder.Write("derora.sav", std::string("[save]\r\n") + c.values);
    const int exit_y = c.refused ? 500 : 530;
    const std::string click = " 400 " + std::to_string(exit_y) + "\n";
    const orvane_test::EngineRun run =
        folder.Run("virtual-clock\ncapture-folder shots\n5000 capture title.ppm\n5100 move" + click +
                   "5150 press left" + click + "5200 release left" + click + "60000 move 0 0\n");
    EXPECT_EQ(run.status, 0) << folder.Read("err.txt");
    EXPECT_EQ(folder.Read("err.txt"), "");
    int w = 0, h = 0;
    const std::vector<uint32_t> shot = ReadPpm(folder.Path("shots/title.ppm"), &w, &h);
    ASSERT_EQ(size_t(w) * size_t(h), shot.size());
    ASSERT_EQ(w, 800);
    // The load button's centre: the button when offered, the background otherwise.
    const uint32_t load = shot[size_t(465) * size_t(w) + 400];
    const uint32_t want = c.refused ? kTitleBg : kLoad;
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((load >> shift) & 0xFF), int((want >> shift) & 0xFF), 8) << std::hex << load;
    const std::string log = folder.Read("orvane.log");
    size_t lines = 0;
    for (size_t at = log.find("fails its checks"); at != std::string::npos;
         at = log.find("fails its checks", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.refused ? 1u : 0u) << log;
    if (c.refused) {
      EXPECT_NE(log.find(std::string("fails its checks (") + c.refused + ")"), std::string::npos) << log;
    }
  }
}

// A chapter line that ends in a lone lead byte of a double-byte character still ends at its line
// feed: the command on the next line runs, so the chapter is cleared and counted.
TEST_F(TitleRun, ALoneLeadByteBeforeALineEndKeepsTheNextCommand) {
  Install();
  folder_.Write("scn/maid/start.scn", "; cut \x88\n@exit rescode=clear0\n");
  ASSERT_EQ(Run(kBeginThenExit), 0) << Read("err.txt");
  EXPECT_NE(Read("derora.sav").find("clear=1"), std::string::npos) << Read("derora.sav");
}

// A chapter whose read fails after it was opened (a file of the kernel that reports a size and
// refuses every read) is no empty chapter: the play ends with the box of a file that cannot be
// opened, and nothing is cleared.
TEST_F(TitleRun, AChapterThatCannotBeReadEndsWithTheFileBox) {
  if (!FailsItsReads(kUnreadable)) GTEST_SKIP() << kUnreadable << " is not there to fail its reads";
  Install();
  std::filesystem::remove(folder_.Path("scn/maid/start.scn"));
  std::filesystem::create_symlink(kUnreadable, folder_.Path("scn/maid/start.scn"));
  Run(kBeginThenExit);
  const std::string err = Read("err.txt");
  const std::string box =
      reinterpret_cast<const char*>(u8"\n\nファイル \"scn/maid/start.scn\" が開けません。");
  EXPECT_NE(err.find(box), std::string::npos) << err;
  EXPECT_EQ(Read("derora.sav").find("clear=1"), std::string::npos) << Read("derora.sav");
}

}  // namespace
