// Life gauge, the no-life scene, shouts and the verdict.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game/court.h"
#include "tests/game/court_fixture.h"
#include "tests/support/scratch_dir.h"

namespace orvane_test {
namespace {

// Sprite 36 carries the gauge and sprite 37 the loss picture; the gauge picture's animation gives
// it the sets that GaugeSet reads, each one cell tall.
class LifeTest : public CourtTest {
 protected:
  LifeTest() : dir("court_life_") {
    Def("sys/court_life", 215, 215, "1 stop s5");  // five sets of one 215 x 43 cell
    Def("sys/court_lifedown", 43, 43);
  }
  // Writes a "[save]" section holding the given lines into derora.sav in the scratch folder, and
  // returns the path that InitLife reads.
  std::string Save(const std::string& lines) {
    const std::string path = dir.Path("derora.sav");
    std::ofstream(path) << "[save]\n" << lines << "\n";
    return path;
  }
  int32_t GaugeSet() { return Sprite(36).subs[0].cur_set; }
  ScratchDir dir;
};

// Life 3 reduced to 2 leaves the gauge on set 1 at x 800 + 1 - 215 = 586, right-aligned to the
// 800-wide screen. One loss plays one sound and one 1200 ms wait. The loss picture is drawn during
// the loss and is gone afterwards.
TEST_F(LifeTest, LossOnTheShownGauge) {
  Run("@courtSetLife 3\n@courtShowLife\n@courtReduceLife\n");
  EXPECT_FALSE(scenario.exit_request);
  EXPECT_EQ(CurrentLife(), 2);
  ASSERT_TRUE(sprIsShown(36));
  EXPECT_EQ(GaugeSet(), 1);
  EXPECT_EQ(Sprite(36).x, 800 + 1 - 215);
  EXPECT_EQ(Sprite(36).y, 43);
  const auto loss = Seen("sys/court_lifedown");
  ASSERT_FALSE(loss.empty());
  EXPECT_EQ(loss.front().x, 671);
  EXPECT_EQ(loss.front().y, 43);
  EXPECT_FALSE(sprIsValid(37));
  EXPECT_EQ(Logged("se:"), std::vector<std::string>{"sys/se/HP減少"});
  EXPECT_EQ(Logged("msg:"), std::vector<std::string>{"[w 1200]"});
  // A valid set does not redraw the gauge.
  Run("@courtSetLife 5\n");
  EXPECT_EQ(GaugeSet(), 1);
}

// Starting from the default life of 5, a loss on a hidden gauge draws the gauge in some frame but
// leaves neither sprite 36 nor sprite 37 behind.
TEST_F(LifeTest, HiddenGaugeIsShownForOneLossOnly) {
  Run("@courtReduceLife\n");
  EXPECT_EQ(CurrentLife(), 4);
  ASSERT_FALSE(Seen("sys/court_life").empty());
  EXPECT_FALSE(sprIsValid(36));
  EXPECT_FALSE(sprIsValid(37));
}

// The no-life scene's "@exit rescode=gameover" ends the main scenario with that result, so its own
// later "@exit rescode=never" never runs.
TEST_F(LifeTest, LastUnitRunsTheNoLifeSceneAndEndsWithItsResult) {
  engine.AddFile("scn/c1/over.scn", ":lost\n@exit rescode=gameover\n");
  Run("@courtShowLife\n@courtSetLife 1\n@courtSetNolifeScenario target=over:lost\n@courtReduceLife\n@exit "
      "rescode=never\n");
  EXPECT_TRUE(scenario.exit_request);
  EXPECT_STREQ(scenario.result, "gameover");
  EXPECT_EQ(CurrentLife(), 0);
  EXPECT_FALSE(sprIsValid(36));
  EXPECT_STREQ(NolifeTarget(), "over:lost");

  // At 0 the scene ends at once, keeping its result code.
  DScenario outer;
  // The outer scenario's result is preset so the check can show that a loss at life 0 returns true
  // without writing a result code.
  std::snprintf(outer.result, sizeof(outer.result), "kept");
  {
    CurrentScenarioScope scope(&outer);
    EXPECT_TRUE(courtReduceLife());
  }
  EXPECT_STREQ(outer.result, "kept");
  EXPECT_EQ(CurrentLife(), 0);
  // Showing the gauge at 0 removes it.
  Run("@courtShowLife\n");
  EXPECT_FALSE(sprIsValid(36));
}

// Both 0 and 6 fall outside the accepted range; the leading blank line in the second case moves
// the reported line to 2.
TEST_F(LifeTest, SetLifeRange) {
  EXPECT_EQ(Stops([&] { Run("@courtSetLife 0\n"); }),
            At(1, "@courtSetLifeで設定したライフの値 \"0\" は不正です。"));
  EXPECT_EQ(Stops([&] { Run("\n@courtSetLife 6\n"); }),
            At(2, "@courtSetLifeで設定したライフの値 \"6\" は不正です。"));
}

// InitLife with true reads pt_life and pt_nolife from the save, keeping life 5 when pt_life is
// absent. With false it ignores the save and uses 5 and "start:nolife".
TEST_F(LifeTest, SavedLifeIsUsedUnchangedWithoutOverflow) {
  InitLife(true, Save("pt_nolife=end:x").c_str());
  EXPECT_EQ(CurrentLife(), 5);
  EXPECT_STREQ(NolifeTarget(), "end:x");
  InitLife(false, Save("pt_life=2").c_str());
  EXPECT_EQ(CurrentLife(), 5);
  EXPECT_STREQ(NolifeTarget(), "start:nolife");

  // At the int32 maximum the life drops by exactly one, the gauge stays on its last set 4, and the
  // loss picture lands at INT32_MIN.
  InitLife(true, Save("pt_life=2147483647").c_str());
  EXPECT_EQ(CurrentLife(), 2147483647);
  Run("@courtShowLife\n@courtReduceLife\n");
  EXPECT_EQ(CurrentLife(), 2147483646);
  EXPECT_EQ(GaugeSet(), 4);  // past the last set: the last
  EXPECT_EQ(Seen("sys/court_lifedown").front().x, INT32_MIN);

  // At INT32_MIN the loss ends the scene at once without wrapping around, so the later exit never
  // sets "never" and the result stays empty.
  InitLife(true, Save("pt_life=-2147483648").c_str());
  EXPECT_EQ(CurrentLife(), INT32_MIN);
  Run("@courtShowLife\n@courtReduceLife\n@exit rescode=never\n");
  EXPECT_FALSE(sprIsValid(36));
  EXPECT_STREQ(scenario.result, "");
}

// Adds item 2, whose image is "ev", the shout pictures, and three motion files with one position
// each, which the shouts follow.
class ShoutTest : public LifeTest {
 protected:
  ShoutTest() {
    engine.AddFile("scn/c1/item.txt", "@item no=2 name=knife comment=sharp image=ev\n");
    LoadItemDefs();
    Def("sys/ev", 100, 100);
    Def("sys/court_igi", 300, 100);
    Def("sys/court_kurae", 300, 100);
    engine.AddFile("sys/court_kakegoe_right.mot", "@pos 0 0 x=500 y=60 span=100\n");
    engine.AddFile("sys/court_kakegoe_left.mot", "@pos 0 0 x=100 y=60 span=100\n");
    engine.AddFile("sys/item_kurae.mot", "@pos 0 0 x=400 y=300 span=50\n");
  }
};

// The shout sits at 500 + 1 - 300 = 201 on level 166. The item picture is scaled from 100 to 378
// wide and centred on the kurae motion's point 400,300. Afterwards sprites 35 and 21 are gone, and
// an undefined item number stops the run with an error.
TEST_F(ShoutTest, ShoutWithTheItemsKuraePicture) {
  Run("@courtShowIgi right item=2\n");
  EXPECT_EQ(Logged("se:"), std::vector<std::string>{"sys/se/異議あり"});
  const auto shout = Seen("sys/court_igi");
  ASSERT_FALSE(shout.empty());
  EXPECT_EQ(shout.back().x, 500 + 1 - 300);  // the motion moved sprite 0 of its file: the shout
  EXPECT_EQ(shout.back().level, 2 * 83);
  const auto kurae = Seen("sys/ev");
  ASSERT_FALSE(kurae.empty());
  EXPECT_EQ(kurae.back().w, 378);
  EXPECT_EQ(kurae.back().x, 400 - 189);  // the kurae motion moved the item picture
  EXPECT_EQ(kurae.back().y, 300 - 189);
  EXPECT_FALSE(sprIsValid(35));
  EXPECT_FALSE(sprIsValid(21));

  Run("@courtShowKurae\n");
  EXPECT_EQ(Seen("sys/court_kurae").back().x, 100);
  EXPECT_FALSE(sprIsValid(35));
  EXPECT_EQ(Stops([&] { Run("@courtShowMatta item=3\n"); }), At(1, "アイテム番号 3 は不正"));
}

// Each plea shows picture 0 centred at x 200 and then picture 1 centred at 600,300, with two
// verdict sounds and two 800 ms waits. It then removes sprites 39 and 40 and brings back the name
// plate shown before and the "def" layer.
TEST_F(ShoutTest, BothVerdicts) {
  for (const char* word : {"guilty", "innocence"}) {
    Def(std::string("sys/court_") + word + "0", 200, 100);
    Def(std::string("sys/court_") + word + "1", 200, 100);
  }
  Def("sys/name_ken", 100, 30);
  Run("@textShowName ken\n");
  for (const bool guilty : {true, false}) {
    g_court_log.clear();
    const size_t from = engine.Frames().size();
    Run(guilty ? "@courtShowPlea guilty\n" : "@courtShowPlea\n");
    const std::string word = guilty ? "guilty" : "innocence";
    EXPECT_EQ(Logged("se:"), (std::vector<std::string>{"sys/se/判決", "sys/se/判決"}));
    EXPECT_EQ(Logged("msg:"), (std::vector<std::string>{"[w 800]", "[w 800]"}));
    const auto first = Seen("sys/court_" + word + "0", from);
    const auto second = Seen("sys/court_" + word + "1", from);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(first.front().x, 200 - 100);
    EXPECT_EQ(second.back().x, 600 - 100);
    EXPECT_EQ(second.back().y, 300 - 50);
    EXPECT_FALSE(sprIsValid(39));
    EXPECT_FALSE(sprIsValid(40));
    EXPECT_TRUE(sprIsShown(20));  // the name plate is back
    EXPECT_TRUE(IsTextLayerShown("def"));
  }
}

}  // namespace
}  // namespace orvane_test
