// The save command on the fake engine: the prompt, the file's exact text, the round trip into the
// item table and the life, files written elsewhere, long item lists and failed saves.
#include "game/save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game/court.h"
#include "platform/kernel/kernel.h"
#include "tests/game/court_fixture.h"
#include "tests/support/scratch_dir.h"

namespace orvane_test {
namespace {

// Fixture that points the save folder at a fresh scratch folder for each test and resets the
// profile writer to nullptr both before and after, so no test's folder or failing writer reaches
// the next one.
class SaveTest : public CourtTest {
 protected:
  SaveTest() : dir_("save_test") {
    Def("sys/text_msg", 800, 200);
    SetSaveFolderForTests(dir_.Dir().c_str());
    SetSaveProfileWriterForTests(nullptr);
    // The write counters are static and shared by every test, so each test starts them from zero.
    g_writes = 0;
    g_fail_at = 0;
  }
  ~SaveTest() override {
    SetSaveFolderForTests(nullptr);
    SetSaveProfileWriterForTests(nullptr);
  }

  // item.txt of the chapter with items 0 .. count-1.
  void Items(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "@item no=" + std::to_string(i) + " name=n comment=c image=i\n";
    engine.AddFile("scn/c1/item.txt", text);
    LoadItemDefs();
  }
  // Runs the scenario; a stop of the play fails the test with its report.
  void Play(const std::string& text) {
    // A DExceptGame stop becomes a test failure carrying the engine's last message, or an empty
    // text when there is none, and the test goes on to its checks.
    try {
      Run(text);
    } catch (const DExceptGame&) {
      ADD_FAILURE() << (engine.Messages().empty() ? "" : engine.Messages().back().text);
    }
  }
  std::string SavePath() const { return dir_.Path("derora.sav"); }
  std::string Key(const char* key) const {
    char buffer[8192];
    GetPrivateProfileStringA("save", key, "<none>", buffer, sizeof(buffer), SavePath().c_str());
    return buffer;
  }

  // A profile writer that fails its g_fail_at-th call.
  static inline int g_writes = 0;
  static inline int g_fail_at = 0;
  // The counter is bumped before the compare, so the first call is 1 and a g_fail_at of 0 never
  // matches; every other call goes through to WritePrivateProfileStringA.
  static BOOL FailingWriter(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (++g_writes == g_fail_at) return FALSE;
    return WritePrivateProfileStringA(section, key, value, file);
  }

  ScratchDir dir_;
};

// The file's text is exact: CRLF endings, the keys in the order pt_scn, pt_target, pt_item,
// pt_life, pt_nolife, and each owned item number followed by a blank, so items 0, 3 and 12 give "0
// 3 12 ". pt_scn is the folder of the chapter whose item.txt was loaded, and "YES" shows the
// answer is matched without regard to case.
TEST_F(SaveTest, YesWritesTheFiveKeysInOrder) {
  Items(13);
  itemGet(0);
  itemGet(3);
  itemGet(12);
  courtSetLife(4);
  courtSetNolifeScenario("court:lost");
  g_court_clicks = {"YES"};
  Play("@save target=c1b:resume\nafter\n");
  EXPECT_EQ(ScratchDir::ReadPath(SavePath()),
            "[save]\r\npt_scn=scn/c1\r\npt_target=c1b:resume\r\npt_item=0 3 12 \r\npt_life=4\r\n"
            "pt_nolife=court:lost\r\n");
  // The prompt is four empty lines, the question, an empty line, the two links and [np], and after
  // it the scenario's next line "after" is shown.
  const std::vector<std::string> expected = {
      "[br]",
      "[br]",
      "[br]",
      "[br]",
      "　　ここまでをセーブしますか？[br]",
      "[br]",
      "　　　　　 [link target=yes]はい[/link]　[link target=no]いいえ[/link][br]",
      "[np]",
      "after"};
  EXPECT_EQ(Logged("msg:"), expected);
  // The clicked link target is cleared after the answer, so it cannot act on a later command.
  EXPECT_EQ(scenario.link_target[0], '\0');
  // The layer stays the full window after the prompt.
  EXPECT_TRUE(IsTextLayerShown("def"));
  EXPECT_EQ(engine.Messages().size(), 0u);
}

// Only the whole word counts: "no", an empty click and "yesno" all leave the folder with no save
// file, and each one clears the link target.
TEST_F(SaveTest, AnythingButYesWritesNothing) {
  Items(1);
  for (const char* click : {"no", "", "yesno"}) {
    g_court_clicks = {click};
    Play("@save target=x:y\n");
    EXPECT_FALSE(dir_.Read("derora.sav").size()) << click;
    EXPECT_EQ(scenario.link_target[0], '\0');
  }
}

// Life 0 is read from the existing file and written back as 0. With no item owned, pt_item is
// empty, and @save without target= writes an empty pt_target.
TEST_F(SaveTest, NoItemsAndLifeZeroAreWrittenAsTheyAre) {
  Items(2);
  dir_.Write("derora.sav", "[save]\npt_life=0\n");
  InitLife(true, SavePath().c_str());
  g_court_clicks = {"yes"};
  Play("@save\n");
  EXPECT_EQ(Key("pt_item"), "");
  EXPECT_EQ(Key("pt_life"), "0");
  EXPECT_EQ(Key("pt_target"), "");
}

// The item table is released and life is set up without a file, so the checks below can only pass
// if TakeSaveItems and InitLife(true, ...) bring the items, the life and the no-life target back
// from the file.
TEST_F(SaveTest, RoundTripThroughTheLoaders) {
  Items(13);
  itemGet(3);
  itemGet(12);
  courtSetLife(2);
  courtSetNolifeScenario("nl:x");
  g_court_clicks = {"yes"};
  Play("@save target=here\n");
  ReleaseItemTable();
  InitLife(false, "");
  LoadItemDefs();
  ASSERT_TRUE(TakeSaveItems(SavePath().c_str()));
  InitLife(true, SavePath().c_str());
  for (uint32_t n = 0; n < 13; ++n) EXPECT_EQ(ItemAt(n)->owned, n == 3 || n == 12) << n;
  EXPECT_EQ(CurrentLife(), 2);
  EXPECT_STREQ(NolifeTarget(), "nl:x");
  EXPECT_EQ(Key("pt_scn"), "scn/c1");
  EXPECT_EQ(Key("pt_target"), "here");
}

// Spaces around '=', quoted values and a section written before [save] are all kept apart: the
// five keys take the new values, while clear and [other] stay. pt_life becomes 5, the current life
// here, not the file's 1. The target's quotes are dropped.
TEST_F(SaveTest, AFileWrittenOnWindowsKeepsClearAndTakesTheNewKeys) {
  Items(4);
  itemGet(1);
  dir_.Write("derora.sav",
             "[other]\r\nk=v\r\n[save]\r\npt_scn = \"scn/old\"\r\nclear = 3\r\npt_item = \"0 2 \"\r\n"
             "pt_life = 1\r\n");
  g_court_clicks = {"yes"};
  Play("@save target=\"t:l\"\n");
  EXPECT_EQ(Key("pt_scn"), "scn/c1");
  EXPECT_EQ(Key("pt_target"), "t:l");
  EXPECT_NE(dir_.Read("derora.sav").find("pt_item=1 \r\n"), std::string::npos);
  EXPECT_EQ(Key("pt_life"), "5");
  EXPECT_EQ(GetPrivateProfileIntA("save", "clear", 0, SavePath().c_str()), 3u);
  char other[16];
  GetPrivateProfileStringA("other", "k", "", other, sizeof(other), SavePath().c_str());
  EXPECT_STREQ(other, "v");
}

TEST_F(SaveTest, ALongItemListSurvivesTheRoundTrip) {
  Items(1300);
  for (int n = 100; n < 1300; ++n) itemGet(n);
  g_court_clicks = {"yes"};
  Play("@save target=a\n");
  // The reader trims the final blank the writer put there.
  const std::string items = Key("pt_item");
  // Items 100 to 1299 each take their digits plus a blank: 900 × 4 + 300 × 5 = 5100 bytes.
  EXPECT_GT(items.size(), 5000u);
  EXPECT_EQ(items.substr(items.size() - 5), " 1299");
  ReleaseItemTable();
  LoadItemDefs();
  ASSERT_TRUE(TakeSaveItems(SavePath().c_str()));
  for (uint32_t n = 0; n < 1300; ++n) ASSERT_EQ(ItemAt(n)->owned, n >= 100) << n;
}

// The writer fails the first, third and then fifth profile write in turn. Each time the old file
// stays byte for byte, the warning is the last message, and play goes on to "after".
TEST_F(SaveTest, AFailedWriteLeavesTheOldSaveWholeAndWarns) {
  Items(4);
  const std::string old =
      "[save]\r\npt_scn=scn/c0\r\npt_target=s:old\r\npt_item=1 \r\npt_life=3\r\n"
      "pt_nolife=a:b\r\nclear=2\r\n";
  dir_.Write("derora.sav", old);
  SetSaveProfileWriterForTests(&FailingWriter);
  for (int fail_at : {1, 3, 5}) {
    g_writes = 0;
    g_fail_at = fail_at;
    g_court_clicks = {"yes"};
    Play("@save target=new:t\nafter\n");
    EXPECT_EQ(dir_.Read("derora.sav"), old) << fail_at;
    ASSERT_FALSE(engine.Messages().empty());
    EXPECT_EQ(engine.Messages().back().text, "セーブできませんでした。");
    EXPECT_EQ(Logged("msg:").back(), "after");
  }
  // A good save after the failures starts from the save, not from the copy they left.
  SetSaveProfileWriterForTests(nullptr);
  g_court_clicks = {"yes"};
  Play("@save target=new:t\n");
  EXPECT_EQ(Key("pt_target"), "new:t");
  EXPECT_EQ(Key("clear"), "2");
}

// A leftover derora.sav.tmp is not used as the base, so its clear and pt_scn never reach the new
// save.
TEST_F(SaveTest, AStaleCopyDoesNotLeakIntoANewSave) {
  Items(1);
  dir_.Write("derora.sav.tmp", "[save]\r\nclear=9\r\npt_scn=stale\r\n");
  g_court_clicks = {"yes"};
  Play("@save target=a\n");
  EXPECT_EQ(Key("clear"), "<none>");
  EXPECT_EQ(Key("pt_scn"), "scn/c1");
}

// A missing folder gives exactly one message, the warning, and play still reaches "after".
TEST_F(SaveTest, AnUnwritableFolderWarnsAndPlayGoesOn) {
  Items(1);
  const std::string missing = dir_.Path("no/such/folder");
  SetSaveFolderForTests(missing.c_str());
  g_court_clicks = {"yes"};
  Play("@save target=a\nafter\n");
  ASSERT_EQ(engine.Messages().size(), 1u);
  EXPECT_EQ(engine.Messages()[0].text, "セーブできませんでした。");
  EXPECT_EQ(Logged("msg:").back(), "after");
}

// A folder too deep for "derora.sav" gives no save path: the save warns, and the file that the
// name cut to 263 bytes would be ("derora.") is left alone, with nothing made beside it.
TEST_F(SaveTest, AFolderTooDeepForTheNameWarnsAndWritesNothing) {
  Items(1);
  // The 'f' name is sized so the folder path is 255 bytes; "/derora.sav" brings it to 266, and 255
  // plus the 8 bytes of "/derora." makes the 263.
  const std::string deep = dir_.Path(std::string(255 - dir_.Dir().size() - 1, 'f'));
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  std::ofstream(deep + "/derora.", std::ios::binary) << "victim";
  SetSaveFolderForTests(deep.c_str());
  char path[264];
  SaveFilePath(path);
  EXPECT_STREQ(path, "");
  g_court_clicks = {"yes"};
  Play("@save target=a\nafter\n");
  ASSERT_EQ(engine.Messages().size(), 1u);
  EXPECT_EQ(engine.Messages()[0].text, "セーブできませんでした。");
  EXPECT_EQ(Logged("msg:").back(), "after");
  EXPECT_EQ(ScratchDir::ReadPath(deep + "/derora."), "victim");
  // The victim file is the only entry, so no copy was made in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deep), {}), 1);
}

// With no folder set, the path is the program's folder, with each backslash turned into a slash,
// plus derora.sav.
TEST_F(SaveTest, ThePathIsBesideTheProgram) {
  SetSaveFolderForTests(nullptr);
  char program[264], path[264];
  GetModuleFileNameA(nullptr, program, sizeof(program));
  SaveFilePath(path);
  std::string expected = program;
  for (char& c : expected)
    if (c == '\\') c = '/';
  expected = expected.substr(0, expected.rfind('/') + 1) + "derora.sav";
  EXPECT_EQ(path, expected);
}

// Without MOVEFILE_REPLACE_EXISTING an existing target is refused with ERROR_ALREADY_EXISTS and
// left as it was. With it, the target is replaced. A missing source gives ERROR_FILE_NOT_FOUND,
// and the flag 0x2 is refused with ERROR_INVALID_PARAMETER.
TEST(MoveFileExA, ReplacesOrRefusesAnExistingFile) {
  ScratchDir dir("movefile");
  dir.Write("a", "new");
  dir.Write("b", "old");
  EXPECT_FALSE(MoveFileExA(dir.Path("a").c_str(), dir.Path("b").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(dir.Read("b"), "old");
  EXPECT_TRUE(MoveFileExA(dir.Path("a").c_str(), dir.Path("b").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(dir.Read("b"), "new");
  EXPECT_FALSE(MoveFileExA(dir.Path("a").c_str(), dir.Path("c").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(MoveFileExA(dir.Path("b").c_str(), dir.Path("c").c_str(), 0));
  EXPECT_EQ(dir.Read("c"), "new");
  EXPECT_FALSE(MoveFileExA(dir.Path("c").c_str(), dir.Path("d").c_str(), 0x2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace orvane_test
