// The stage: picture lookup, backgrounds with their wipes and pan, characters on the wide
// background, the name plate and the court backgrounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/court.h"
#include "game/resource.h"
#include "tests/game/court_fixture.h"

namespace orvane_test {
namespace {

// Five system pictures of fixed sizes are defined for every test: one 2656 wide, one 800 wide, a
// 300×50 front and two characters of 200×400 and 100×300. The expected positions below are worked
// from these sizes.
class StageTest : public CourtTest {
 protected:
  StageTest() {
    Def("sys/wide", 2656, 600);
    Def("sys/small", 800, 600);
    Def("sys/front", 300, 50);
    Def("sys/man", 200, 400);
    Def("sys/woman", 100, 300);
    HideTextLayer("def");  // no scene fade around the wipes
  }
  // Virtual ms that running the text took.
  int64_t Timed(const std::string& text) {
    // The start is read before Run, and the difference is taken in int64_t, so a clock that went
    // backwards would show as a negative number instead of wrapping as a DWORD would.
    const DWORD start = engine.Now();
    Run(text);
    return static_cast<int64_t>(engine.Now()) - start;
  }
  // The handle of the background's first sub-image. Tests compare it before and after a command to
  // tell a reload (new handle) from a pan or a stay (same handle).
  ApiHandle* BackImage() { return Sprite(kBackgroundSlot).subs[0].image->handle; }
};

TEST_F(StageTest, ChapterPictureBeatsTheSystemOne) {
  Def("scn/c1/wide", 10, 10);
  char name[kPathSize];
  // "wide" exists both as scn/c1/wide and sys/wide, and the chapter path is chosen. "small" exists
  // only under sys, so the lookup falls back to it.
  ChapterOrSystem("wide", name);
  EXPECT_STREQ(name, "scn/c1/wide");
  ChapterOrSystem("small", name);
  EXPECT_STREQ(name, "sys/small");
  Run("@backSet file=small\n");
  EXPECT_STREQ(CurrentBackgroundName(), "sys/small");
  // The short name matches without regard to case ("SMALL"), and an empty name never matches.
  EXPECT_TRUE(IsCurrentBackground("SMALL"));
  EXPECT_FALSE(IsCurrentBackground("wide"));
  EXPECT_FALSE(IsCurrentBackground(""));
}

TEST_F(StageTest, BackSetWipesAndWhatStays) {
  struct Case {
    std::string options;
    int64_t min_ms, max_ms;  // the wipe's length: none 0, fade 300, bg 400
    bool characters_kept;
  };
  // "wipe fade" takes fade's 300 ms, not bg's 400, so fade wins over wipe. noclear brings every
  // mix down to no wait at all and keeps the characters.
  const Case cases[] = {
      {"", 0, 20, false},         {" wipe", 400, 460, false},
      {" fade", 300, 360, false}, {" wipe fade", 300, 360, false},
      {" noclear", 0, 20, true},  {" noclear wipe fade", 0, 20, true},
  };
  for (const Case& c : cases) {
    // Each case restages a wide background with a character in slot 27 (left) and a foreground, so
    // every case starts from the same scene.
    Run("@backSet file=wide\n@charaShowLeft file=man\n@frontSet file=front\n");
    const int64_t ms = Timed("@backSet file=small" + c.options + "\n@sprRender\n");
    EXPECT_GE(ms, c.min_ms) << c.options;
    EXPECT_LE(ms, c.max_ms) << c.options;
    EXPECT_EQ(sprIsShown(27), c.characters_kept) << c.options;
    EXPECT_EQ(CharaShownFile(0)[0] != '\0', c.characters_kept) << c.options;
    // Slot 41 is the foreground. It goes in every case, noclear included, and the foreground name
    // empties with it.
    EXPECT_FALSE(sprIsValid(41)) << c.options;
    EXPECT_STREQ(CurrentForegroundName(), "") << c.options;
    EXPECT_STREQ(CurrentBackgroundName(), "sys/small") << c.options;
    ASSERT_NE(Drawn("sys/small"), nullptr) << c.options;
    if (c.characters_kept) {  // placed on the new 800-wide background
      ASSERT_NE(Drawn("sys/man"), nullptr);
      // Same left x as on the 2656-wide background: the left place does not depend on the
      // background's width.
      EXPECT_EQ(Drawn("sys/man")->x, -180) << c.options;
    }
  }
  // A color background has no file name, and its sprite takes the 800-pixel width.
  Run("@backSet color=#102030\n@sprRender\n");
  EXPECT_STREQ(CurrentBackgroundName(), "");
  EXPECT_EQ(Sprite(kBackgroundSlot).w, 800);
  EXPECT_EQ(Stops([&] { Run("@backSet\n"); }), "認識できない色です。");
  EXPECT_EQ(Stops([&] { Run("@frontSet\n"); }), At(1, "ファイル \".spr\" が開けません。"));
}

TEST_F(StageTest, CharactersStandOnTheWideBackgroundAndMoveWithIt) {
  Run("@backSet file=wide\n@charaShowLeft file=man\n@charaShowCenter file=man\n@charaShowRight "
      "file=man\n@sprRender\n");
  // Slots 27, 28 and 29 hold the left, center and right characters.
  auto xs = [&](int32_t slot) { return Sprite(slot).x; };
  EXPECT_EQ(xs(27), -180);
  // Center: half the background minus half the character, 2656 / 2 − 200 / 2 = 1228.
  EXPECT_EQ(xs(28), 1328 - 100);
  // Right: background width + 80 + 1 − character width = 2656 + 81 − 200 = 2537.
  EXPECT_EQ(xs(29), 2656 + 80 + 1 - 200);
  // The character's bottom sits one pixel under the background's: 600 + 1 − 400 = 201.
  EXPECT_EQ(Sprite(27).y, 600 + 1 - 400);
  // speed=0 jumps at once, and every character shifts by the same −928 as the background.
  Run("@backPos pos=-928 speed=0\n");
  EXPECT_EQ(xs(27), -180 - 928);
  EXPECT_EQ(xs(28), 1228 - 928);
  EXPECT_EQ(xs(29), 2537 - 928);
  // The same file only moves; another file reloads.
  const ApiHandle* before = Sprite(27).subs[0].image->handle;
  const int loads = engine.CountCalls("ovtsLoadImage");
  // "MAN" names the already shown file without regard to case, so the image is neither reloaded
  // nor reloaded-counted. x=10 replaces the default −180, and y=−5 raises the bottom by 5.
  Run("@charaShowLeft file=MAN x=10 y=-5\n");
  EXPECT_EQ(Sprite(27).subs[0].image->handle, before);
  EXPECT_EQ(engine.CountCalls("ovtsLoadImage"), loads);
  // 10 − 928 = −918.
  EXPECT_EQ(xs(27), 10 - 928);
  // 600 − 5 + 1 − 400 = 196.
  EXPECT_EQ(Sprite(27).y, 600 - 5 + 1 - 400);
  // Another file is loaded, and with no x given the left place goes back to its default −180.
  Run("@charaShowLeft file=woman\n");
  EXPECT_EQ(xs(27), -180 - 928);
  // The recorded file is the resolved system path, not the bare name from the script.
  EXPECT_STREQ(CharaShownFile(0), "sys/woman");
  // Offsets near the ends of the range saturate instead of overflowing with W or H.
  Run("@charaShowRight file=man x=2147483647 y=2147483647\n");
  // The requested offsets are kept as given. Only their sums with the background's size are held
  // at the int32 limits.
  EXPECT_EQ(Sprite(29).req_x, INT32_MAX);
  EXPECT_EQ(Sprite(29).req_y, INT32_MAX);
  Run("@charaHideCenter\n");
  EXPECT_FALSE(sprIsValid(28));
  // Hiding all frees slots 27 to 29 and empties the file recorded for each of classes 0, 1 and 2.
  // The wipe option is accepted too.
  Run("@charaHideAll wipe\n");
  for (int32_t slot : {27, 28, 29}) EXPECT_FALSE(sprIsValid(slot));
  for (int32_t c : {0, 1, 2}) EXPECT_STREQ(CharaShownFile(c), "");
}

TEST_F(StageTest, PanFramesFollowTheClock) {
  Run("@backSet file=wide\n");
  const size_t from = engine.Frames().size();
  // With no speed given, a 928-pixel pan takes 186 ms, the same value BackPanDuration gives for
  // speed 500.
  const int64_t ms = Timed("@backPos pos=-928\n");
  EXPECT_GE(ms, 186);
  EXPECT_LE(ms, 190);
  const auto& frames = engine.Frames();
  // More than 100 frames are drawn during the 186 ms, so the pan is drawn frame by frame and not
  // only at its ends.
  ASSERT_GT(frames.size(), from + 100);
  // Elapsed time is measured from the pan's first frame, which still shows x = 0.
  const DWORD start = frames[from].time;
  EXPECT_EQ(Drawn("sys/wide", from)->x, 0);
  for (size_t i = from; i < frames.size(); ++i) {
    const int64_t e = static_cast<int64_t>(frames[i].time) - start;
    ASSERT_LT(e, 186);
    // Each frame's x is −928 × elapsed / 186, rounded. For example, at 93 ms it is −464.
    ASSERT_EQ(Drawn("sys/wide", i)->x, static_cast<int32_t>(std::nearbyint(-928.0 * e / 186.0))) << e;
  }
  // The last drawn frame is at 185 ms and shows −923 (928 × 185 / 186 = 923.01). The exact −928 is
  // set on the sprite after the frames end.
  EXPECT_EQ(static_cast<int64_t>(frames.back().time) - start, 185);
  EXPECT_EQ(BackgroundPosition(), -928);
  EXPECT_EQ(Sprite(kBackgroundSlot).x, -928);
  // Speed 0 or below jumps.
  const size_t jumped = engine.Frames().size();
  // A speed of 0 and a negative speed both jump, so no frame is added.
  Run("@backPos pos=-100 speed=0\n@backPos pos=-200 speed=-3\n");
  EXPECT_EQ(engine.Frames().size(), jumped);
  EXPECT_EQ(Sprite(kBackgroundSlot).x, -200);
}

TEST_F(StageTest, PanDurationInSixtyFourBits) {
  // These values fit |to − from| × 100 / speed: 928 × 100 / 500 = 185.6, which becomes 186.
  EXPECT_EQ(BackPanDuration(0, -928, 500.0f), 186);
  EXPECT_EQ(BackPanDuration(-928, -928, 500.0f), 0);
  EXPECT_EQ(BackPanDuration(0, 5, 0.0f), 0);
  EXPECT_EQ(BackPanDuration(0, 5, -1.0f), 0);
  // The distance from INT32_MIN to INT32_MAX is 4294967295, which does not fit in 32 bits. Times
  // 100 / 500 it gives 858993459.
  EXPECT_EQ(BackPanDuration(INT32_MIN, INT32_MAX, 500.0f), 858993459);
  // A tiny speed pushes the result far past the int32 range, and the duration is held at
  // INT32_MAX.
  EXPECT_EQ(BackPanDuration(0, 1, 1e-30f), INT32_MAX);
  EXPECT_EQ(BackPanDuration(INT32_MAX, INT32_MIN, 1e-3f), INT32_MAX);
}

TEST_F(StageTest, CourtBackgroundsReloadPanOrStay) {
  Def("sys/bg_court_main", 2656, 600);
  Def("sys/fg_court_main", 2656, 11);
  Def("sys/bg_court_judge", 800, 600);
  Def("sys/fg_court_judge", 800, 162);
  Def("sys/bg_court_guide", 800, 600);
  // The lawyer place loads the wide main picture with its foreground.
  Run("@courtSetLawyerBack\n@sprRender\n");
  EXPECT_STREQ(CurrentBackgroundName(), "sys/bg_court_main");
  EXPECT_STREQ(CurrentForegroundName(), "sys/fg_court_main");
  // The foreground's bottom meets the background's: 600 − 11 = 589.
  EXPECT_EQ(Drawn("sys/fg_court_main")->y, 589);
  ApiHandle* main = BackImage();

  const size_t from = engine.Frames().size();
  // The witness place on the already loaded main picture pans to −928 over the same 186 ms as
  // @backPos. A fade option does not replace the pan.
  EXPECT_GE(Timed("@courtSetWitnessBack fade\n"), 186);  // pans, whatever the wipe
  EXPECT_EQ(BackImage(), main);
  EXPECT_GT(engine.Frames().size(), from + 100);
  EXPECT_EQ(BackgroundPosition(), -928);
  EXPECT_EQ(Sprite(41).x, -928);  // the foreground moves with it

  // noscr jumps at once to the prosecutor place, two widths of 928 in: −1856.
  EXPECT_LE(Timed("@courtSetProsecutorBack noscr\n"), 2);  // jumps
  EXPECT_EQ(BackgroundPosition(), -1856);
  EXPECT_EQ(BackImage(), main);

  // The judge place is another picture, so it is loaded fresh at position 0. Its foreground bottom
  // also meets 600: 600 − 162 = 438.
  Run("@courtSetJudgeBack\n@sprRender\n");
  EXPECT_STREQ(CurrentBackgroundName(), "sys/bg_court_judge");
  EXPECT_EQ(BackgroundPosition(), 0);
  EXPECT_EQ(Drawn("sys/fg_court_judge")->y, 438);
  ApiHandle* judge = BackImage();
  // The judge place asked for again on the judge picture keeps the loaded image, and no option
  // adds any wait.
  EXPECT_EQ(Timed("@courtSetJudgeBack noscr noclear wipe fade\n"), 0);
  EXPECT_EQ(BackImage(), judge);

  // The guide place defines no foreground picture, so slot 41 ends up empty.
  Run("@courtSetGuideBack\n");
  EXPECT_STREQ(CurrentBackgroundName(), "sys/bg_court_guide");
  EXPECT_FALSE(sprIsValid(41));
  Run("@courtSetWitnessBack noscr\n");  // not the main picture: reloaded at its place
  EXPECT_STREQ(CurrentBackgroundName(), "sys/bg_court_main");
  EXPECT_EQ(Sprite(kBackgroundSlot).x, -928);
}

TEST_F(StageTest, ClassAndBackgroundErrors) {
  // With no background, placing a character and panning both stop with the same report about
  // sprite −17.
  EXPECT_EQ(Stops([&] { Run("@charaShowLeft file=man\n"); }), At(1, "スプライト -17 は有効ではありません。"));
  EXPECT_EQ(Stops([&] { Run("@backPos pos=10\n"); }), At(1, "スプライト -17 は有効ではありません。"));
  SetErrorPosition("scn/c1/main.scn", 3);
  // Class number 3 is refused both by PlaceCharaClass and by charaShow.
  EXPECT_EQ(Stops([] { PlaceCharaClass(3); }), At(3, "キャラクラス番号 3 は不正"));
  EXPECT_EQ(Stops([] { charaShow("man", 3, 0, 0, true); }), At(3, "キャラクラス番号 3 は不正"));
}

TEST_F(StageTest, NamePlate) {
  Def("sys/name_ken", 120, 30);
  // The extra option ignored=1 does not stop the command.
  Run("@textShowName ken ignored=1\n@sprRender\n");
  ASSERT_NE(Drawn("sys/name_ken"), nullptr);
  EXPECT_EQ(Drawn("sys/name_ken")->x, 0);
  // The plate's bottom is at 403, plus one pixel: 403 + 1 − 30 = 374.
  EXPECT_EQ(Drawn("sys/name_ken")->y, 403 + 1 - 30);
  // @textShowName with no name removes the plate from slot 20. A second empty call, with nothing
  // shown, still does not stop the play.
  Run("@textShowName\n@sprRender\n@textShowName\n");
  EXPECT_EQ(Drawn("sys/name_ken"), nullptr);
  EXPECT_FALSE(sprIsValid(20));
}

// The handler table's double sees the button: every button the court places is registered there.
TEST_F(StageTest, ButtonsAreShownCachedAndRegisteredThroughTheTable) {
  // The entry is a plain function pointer, so the lambda cannot capture. A static vector is how
  // the double's record reaches the test.
  static std::vector<std::string> registered;
  Handlers().RegisterButton = [](int32_t sprite, const char* name) {
    registered.push_back(std::to_string(sprite) + ":" + name);
  };
  // The row's element gives the sprite slot that the registration is expected to name.
  const CourtElement& e = CourtElementAt(kRowInquiryRight);
  Def("sys/btn_a", 40, 20);
  registered.clear();
  // Placing the button loads its picture into the image cache, which grows by exactly one entry.
  const uint32_t cached = ImageCacheCount();
  PlaceButton(kRowInquiryRight, "sys/btn_a", "right", 800, 491, kStyleRight | kStyleMiddle);
  EXPECT_EQ(ImageCacheCount(), cached + 1);
  EXPECT_EQ(registered, std::vector<std::string>{std::to_string(e.slot) + ":right"});
  sprRender();
  const FakeEngine::FrameSprite* drawn = Drawn("sys/btn_a");
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->x, 800 + 1 - 40);  // right-aligned on the given x
  // kStyleMiddle centers the 20-pixel height on y: 491 − 20 / 2 = 481.
  EXPECT_EQ(drawn->y, 491 - 10);
}

}  // namespace
}  // namespace orvane_test
