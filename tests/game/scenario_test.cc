// Scenario files, the scenario object and the runner, over the fake engine's files.
#include "game/scenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/common.h"
#include "game/scenario_command.h"
#include "game/tokenizer.h"
#include "tests/game/game_fixture.h"

namespace orvane_test {
namespace {

// What the recording handlers saw, one entry per call: "text:<line>" or "name:<name>".
std::vector<std::string> g_seen;
// The nested scenario that the inquiryRun handler runs, and what it answers.
std::string g_nested_target;
// Returned by RunNested to the inquiryRun command. When it is true, the outer run is expected to
// stop after that command with exit_request set; when it is false, the outer run goes on.
bool g_nested_answer = false;

// Records each shown text as "text:" plus the text, the sound and the flags, joined by '|'. The
// runs here pass an empty sound and flags 3, so a line "Hello" records "text:Hello||3". Each run
// carries on after a text when this returns false.
bool RecordText(const char* text, const char* sound, uint32_t flags) {
  g_seen.push_back("text:" + std::string(text) + "|" + sound + "|" + std::to_string(flags));
  return false;
}

void RecordName(const char* name) {
  g_seen.push_back("name:" + std::string(name));
}

// Runs a second DScenario from inside a command of the outer run. It jumps to g_nested_target,
// runs with 1 where Play passes 0, and records the result the inner run left. The outer scenario
// is taken first so the check below can see that it is current again.
bool RunNested(const char*, const char*, bool) {
  DScenario* outer = CurrentScenario();
  DScenario inner;
  JumpToLabel(inner, g_nested_target.c_str());
  RunScenario(inner, 1);
  g_seen.push_back("nested result:" + std::string(inner.result));
  EXPECT_EQ(CurrentScenario(), outer);
  return g_nested_answer;
}

class ScenarioTest : public GameTest {
 protected:
  // The globals outlive each test, so they are cleared before the handlers are installed. The
  // chapter folder "scn/t" turns a target file "a" into the path "scn/t/a.scn".
  ScenarioTest() {
    g_seen.clear();
    g_nested_answer = false;
    Handlers().ShowMessage = &RecordText;
    Handlers().textShowName = &RecordName;
    Handlers().inquiryRun = &RunNested;
    SetChapterFolder("scn/t");
  }

  // Stores the text where a file part called name is looked up under the chapter folder. Adding
  // the same name again replaces the text, which later tests use to swap a file between loads.
  void File(const std::string& name, const std::string& text) {
    engine.AddFile("scn/t/" + name + ".scn", text);
  }

  // Plays from a target as a game start does.
  void Play(const char* target, DScenario& s) {
    // JumpToLabel loads the file and places the scenario at the label; RunScenario then executes
    // from there.
    JumpToLabel(s, target);
    RunScenario(s, 0);
  }
};

TEST_F(ScenarioTest, LoadsLinesWithCommentsStoredEmpty) {
  // Loading strips "\r\n" and leading blanks and tabs. A comment line is kept as an empty line, so
  // indexes still match file lines. After the five lines, line stands at 6, where AtEnd holds and
  // Next no longer advances. The file is closed once it has loaded.
  File("a", "first\r\n  ;comment\n\t@textShowName n\n\n:label\n");
  DScenario s;
  LoadScenarioFile(s, "a");
  EXPECT_STREQ(s.name, "scn/t/a.scn");
  EXPECT_EQ(s.line, 1);
  const char* expected[] = {"first", "", "@textShowName n", "", ":label"};
  for (const char* line : expected) {
    ASSERT_FALSE(s.AtEnd());
    EXPECT_STREQ(s.CurrentLine(), line);
    s.Next();
  }
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.line, 6);
  s.Next();
  EXPECT_EQ(s.line, 6);
  EXPECT_EQ(engine.OpenFileCount(), 0);
}

TEST_F(ScenarioTest, RunsTextAndCommandsAndKeepsLineNumbers) {
  // Comment, blank and label lines show nothing. The bytes ahead of "@textShowName" are skipped
  // like leading space: the command still runs and records "name:Bob". When the run ends, no
  // scenario is current.
  File("start", "Hello\n;note\n  \x81\x40@textShowName Bob\n  :lab\n\nBye\n");
  DScenario s;
  Play("start:", s);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"text:Hello||3", "name:Bob", "text:Bye||3"}));
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(CurrentScenario(), nullptr);
}

TEST_F(ScenarioTest, ErrorsNameTheLineThatRuns) {
  File("start", "a\n;comment\n@nosuch\n");
  DScenario s;
  EXPECT_EQ(Stops([&] { Play("start:", s); }),
            Report("scn/t/start.scn", 3, "コマンド@nosuchが認識できません。"));
}

TEST_F(ScenarioTest, JumpsToLabelsInTheFileAndInOthers) {
  // "second" is found in the same file. "other:far" loads scn/t/other.scn and finds ":FAR", so
  // labels compare without case. @exit sets result from rescode and sets exit_request, and name
  // follows the loaded file.
  File("start", "@goto target=second\nskipped\n:second\n@goto target=other:far\nskipped too\n");
  File("other", "first of other\n:FAR\nin other\n@exit rescode=done\n");
  DScenario s;
  Play("start:", s);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"text:in other||3"}));
  EXPECT_STREQ(s.result, "done");
  EXPECT_TRUE(s.exit_request);
  EXPECT_STREQ(s.name, "scn/t/other.scn");
}

TEST_F(ScenarioTest, TargetWithAFilePartReloadsEvenTheSameFile) {
  File("start", "@textShowName change\n@goto target=start:l\n:l\nold\n");
  Handlers().textShowName = [](const char*) {
    FakeEngine::Current()->AddFile("scn/t/start.scn", "x\n:L\nnew\n");
  };
  DScenario s;
  Play("start:", s);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"text:new||3"}));
  EXPECT_EQ(s.line, 4);
}

TEST_F(ScenarioTest, TargetWithAFileAndNoLabelStartsAtTheFirstLine) {
  // "b:" names a file with an empty label, so the run starts at the first line of b.
  File("start", "@goto target=b:\n");
  File("b", "one\ntwo\n");
  DScenario s;
  Play("start:", s);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"text:one||3", "text:two||3"}));
}

TEST_F(ScenarioTest, FirstOfTwoEqualLabelsWinsAndLabelsCompareWhole) {
  // ":L" and ":l" both match "l", and the first one wins. ":x " with its trailing space does not
  // match "x". The lone JumpToLabel reports at whatever error position is current, as
  // ErrorFileName and ErrorLine give it.
  File("start", ":L\nfirst\n@exit\n:l\nsecond\n:x \nblank label\n");
  DScenario s;
  Play("start:l", s);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"text:first||3"}));
  DScenario t;
  const std::string expected =
      Report(ErrorFileName(), ErrorLine(), "ジャンプ先ラベル \"x\" が見つかりません。");
  EXPECT_EQ(Stops([&] { JumpToLabel(t, "start:x"); }), expected);
}

TEST_F(ScenarioTest, MissingFileAndMissingLabelKeepTheJumpingLine) {
  File("start", "ok\n@goto target=gone:x\n");
  DScenario s;
  EXPECT_EQ(Stops([&] { Play("start:", s); }),
            Report("scn/t/start.scn", 2, "ファイル \"scn/t/gone.scn\" が開けません。"));
  File("empty", "");
  File("start", "ok\n\n@goto target=empty:x\n");
  DScenario t;
  EXPECT_EQ(Stops([&] { Play("start:", t); }),
            Report("scn/t/start.scn", 3, "ジャンプ先ラベル \"x\" が見つかりません。"));
  EXPECT_EQ(engine.OpenFileCount(), 0);
}

TEST_F(ScenarioTest, LoneColonIsAMissingLabelAndNeverReruns) {
  // "target=:" has an empty file part and an empty label. It does not restart the current file
  // from its first line: "a" was shown only once. ":::" splits the same way.
  File("start", "a\n@goto target=:\n");
  DScenario s;
  EXPECT_EQ(Stops([&] { Play("start:", s); }),
            Report("scn/t/start.scn", 2, "ジャンプ先ラベル \"\" が見つかりません。"));
  EXPECT_EQ(g_seen.size(), 1u);
  DScenario t;
  const std::string expected =
      Report(ErrorFileName(), ErrorLine(), "ジャンプ先ラベル \"\" が見つかりません。");
  EXPECT_EQ(Stops([&] { JumpToLabel(t, ":::"); }), expected);
}

TEST_F(ScenarioTest, EmptyTargetLoadsNothing) {
  // No file part and no label: the engine is not called at all and the run ends at once.
  DScenario s;
  JumpToLabel(s, "");
  RunScenario(s, 0);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_TRUE(engine.Calls().empty());
}

TEST_F(ScenarioTest, SplitTarget) {
  const struct {
    const char* target;
    const char* default_file;
    const char* file;
    const char* label;
  } cases[] = {
      {"label", nullptr, "", "label"}, {"f:l", nullptr, "f", "l"},
      {"a:f:l", nullptr, "f", "l"},    {"f:", nullptr, "f", ""},
      {":l", "def", "def", "l"},       {"l", "def", "def", "l"},
      {"x:y", "def", "x", "y"},        {":", nullptr, "", ""},
      {"", nullptr, "", ""},           {"\x95\x5c:\x95\x5c", nullptr, "\x95\x5c", "\x95\x5c"},
  };
  // The label is what follows the last colon, and the file is what lies between that colon and the
  // one before it ("a:f:l" gives "f"). An empty file part takes default_file. The pair whose
  // second byte is 0x5C splits like any other text.
  for (const auto& c : cases) {
    char file[264], label[264];
    DScenario::SplitTarget(c.target, file, sizeof(file), label, sizeof(label), c.default_file);
    EXPECT_STREQ(file, c.file) << c.target;
    EXPECT_STREQ(label, c.label) << c.target;
  }
  char file[264], label[264];
  // 300 characters on each side of the colon are cut to 263 each, leaving room for the terminator
  // in the 264-byte buffers.
  const std::string long_target = std::string(300, 'f') + ":" + std::string(300, 'l');
  DScenario::SplitTarget(long_target.c_str(), file, sizeof(file), label, sizeof(label), nullptr);
  EXPECT_EQ(std::string(file), std::string(263, 'f'));
  EXPECT_EQ(std::string(label), std::string(263, 'l'));
}

TEST_F(ScenarioTest, ExitInANestedRunEndsOnlyThatRun) {
  g_nested_target = "inner:";
  // @exit inside the nested run sets only the inner scenario's result, "in", and ends only that
  // run. The outer run goes on to "after", and its exit_request stays false.
  File("inner", "inside\n@exit rescode=in\nnever\n");
  File("start", "before\n@inquiryRun file=x\nafter\n");
  DScenario s;
  Play("start:", s);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"text:before||3", "text:inside||3", "nested result:in",
                                              "text:after||3"}));
  EXPECT_FALSE(s.exit_request);
  EXPECT_EQ(CurrentScenario(), nullptr);

  // The command that started the nested run asks for an exit of its own.
  g_seen.clear();
  // With the handler answering true, the outer run stops right after the inquiryRun line, so
  // "after" never shows.
  g_nested_answer = true;
  DScenario t;
  Play("start:", t);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"text:before||3", "text:inside||3", "nested result:in"}));
  EXPECT_TRUE(t.exit_request);
}

TEST_F(ScenarioTest, CurrentScenarioIsRestoredWhenAnErrorUnwinds) {
  g_nested_target = "inner:";
  // The unknown command in the inner file throws through both runs. The current scenario is still
  // put back to nullptr, as it was before the outer run.
  File("inner", "@nosuch\n");
  File("start", "@inquiryRun file=x\n");
  DScenario s;
  Stops([&] { Play("start:", s); });
  EXPECT_EQ(CurrentScenario(), nullptr);
}

TEST_F(ScenarioTest, ReturnEndsTheRunAndLinkTargetsJump) {
  // @return sets return_request and ends the run before "never", leaving the scenario short of its
  // end.
  File("start", "@return\nnever\n");
  DScenario s;
  Play("start:", s);
  EXPECT_TRUE(s.return_request);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_FALSE(s.AtEnd());

  // A link target left by the message output becomes the jump.
  Handlers().ShowMessage = [](const char* text, const char*, uint32_t) {
    g_seen.push_back(text);
    // Writes "there" into the running scenario's link_target, cut to 264 bytes.
    if (std::string(text) == "choose") CopyCut(CurrentScenario()->link_target, 264, "there");
    return false;
  };
  File("start", "choose\nskipped\n:there\nlanded\n");
  DScenario t;
  // After "choose", the runner jumps to "there", skipping "skipped", and leaves link_target empty.
  Play("start:", t);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"choose", "landed"}));
  EXPECT_STREQ(t.link_target, "");
}

TEST_F(ScenarioTest, ResetEmptiesEverything) {
  File("start", "a\n@exit rescode=r\n");
  DScenario s;
  Play("start:", s);
  // After a run ended by @exit, Reset clears name, line, the loaded lines, result and the exit
  // flag. CurrentLine on the emptied scenario gives "".
  s.Reset();
  EXPECT_STREQ(s.name, "");
  EXPECT_EQ(s.line, 0);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_STREQ(s.result, "");
  EXPECT_FALSE(s.exit_request);
  EXPECT_STREQ(s.CurrentLine(), "");
}

TEST_F(ScenarioTest, LongLinesArriveInPiecesAndEachPieceIsALine) {
  File("start", std::string(1500, 'x') + "\n@nosuch\n");
  DScenario s;
  EXPECT_EQ(Stops([&] { Play("start:", s); }),
            Report("scn/t/start.scn", 3, "コマンド@nosuchが認識できません。"));
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].size(), std::string("text:||3").size() + 1023);
}

// A cycle of jumps that never waits still sees the window's close request: the run ends as every
// wait ends it, with no box, soon after the close.
TEST_F(ScenarioTest, JumpCycleWithoutWaitEndsAtTheCloseRequest) {
  // Rendering records an entry, so the case with @sprRender runs a handler on every turn of its
  // loop.
  Handlers().sprRender = [] { g_seen.push_back("render"); };
  const struct {
    const char* name;
    const char* start;
    const char* other;  // second file of the cycle, "" when none
  } cases[] = {
      {"one file", ":loop\n@goto target=loop\n", ""},
      {"one file, rendering", ":loop\n@sprRender\n@goto target=loop\n", ""},
      {"two files", ":loop\n@goto target=other:there\n", ":there\n@goto target=start:loop\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    File("start", c.start);
    if (c.other[0]) File("other", c.other);
    // The close is set 30 fake milliseconds ahead, and every case loops with no wait of its own.
    const DWORD close_at = engine.Now() + 30;
    engine.SetExitAt(close_at);
    const size_t boxes = engine.Messages().size();
    bool ended = false;
    DScenario s;
    try {
      Play("start:", s);
    } catch (const DExceptGame&) {
      ended = true;
    }
    EXPECT_TRUE(ended);
    // Ending on the close request adds no message box.
    EXPECT_EQ(engine.Messages().size(), boxes);
    EXPECT_EQ(CurrentScenario(), nullptr);
    // Each look at the engine takes the fake's 1 ms: the run noticed the close at once.
    EXPECT_LE(engine.Now() - close_at, 1u);
    // The close request is cleared so the next case starts with the window open.
    engine.SetExit(false);
  }
}

}  // namespace
}  // namespace orvane_test
