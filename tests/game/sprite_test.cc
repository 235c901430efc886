// The game sprite table and cell animation on the fake engine: geometry, parents, scaling,
// pivots, creation, destruction, the redraw and the cell timer.
#include "game/sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/timer.h"
#include "tests/game/sprite_fixture.h"

namespace orvane_test {
namespace {

// Each case recreates slot 20 hidden, at (x, y) with a style, and checks the derived top-left
// against the requested point kept in req_x. For example, "right" with w 100 at 639 gives 639 + 1
// - 100 = 540, "center" with w 101 at 320 gives 320 - 50 = 270, "bottom" with h 50 at 479 gives
// 430, and "middle" with h 51 at 240 gives 215.
TEST_F(SpriteTest, GeometryAlignsAndAnchorsAtTheParent) {
  struct Case {
    const char* style;
    int32_t w, h, x, y;
    int32_t left, top;
  };
  const Case cases[] = {
      {"left top", 100, 50, 639, 10, 639, 10},     {"right", 100, 50, 639, 10, 540, 10},
      {"center", 101, 50, 320, 10, 270, 10},       {"bottom", 100, 50, 5, 479, 5, 430},
      {"middle", 100, 51, 5, 240, 5, 215},         {"right bottom", 1, 1, 7, 8, 7, 8},
      {"right", 2, 1, INT32_MIN, 0, INT32_MIN, 0},  // x + 1 - w saturates
  };
  // Slot 20 is reused on each pass, so every Simple call creates over an occupied slot.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    Simple(20, c.w, c.h, kStyleHide);
    sprSetPosStyle(20, c.x, c.y, c.style);
    EXPECT_EQ(Sprite(20).x, c.left);
    EXPECT_EQ(Sprite(20).y, c.top);
    EXPECT_EQ(Sprite(20).req_x, c.x);
  }
  // Parents: right-aligned at 639 (left 540, w 100), a child at requested 0 starts at its right
  // edge; a grandchild follows a centred child's anchor.
  Simple(20, 100, 50, kStyleHide);
  Simple(21, 40, 20, kStyleHide);
  Simple(22, 10, 10, kStyleHide);
  // Parent 20 is right-bottom at (639, 100). Its child is measured from that requested point, not
  // from its top-left at 540, so the centred 40×20 child at (0, 0) lands at 619, 90.
  sprSetPosStyle(20, 639, 100, "right bottom");
  sprSetPosStyle(21, 0, 0, "center middle");
  sprSetParentChecked(21, 20);
  EXPECT_EQ(Sprite(21).x, 639 - 20);
  EXPECT_EQ(Sprite(21).y, 100 - 10);
  // The grandchild is anchored at the child's own requested point (619 + 20 = 639, 90 + 10 = 100),
  // so left-top (3, 4) gives 642, 104.
  sprSetPosStyle(22, 3, 4, "left top");
  sprSetParentChecked(22, 21);
  EXPECT_EQ(Sprite(22).x, Sprite(21).x + 20 + 3);
  EXPECT_EQ(Sprite(22).y, Sprite(21).y + 10 + 4);
  sprSetPosStyle(20, 339, 200, "right bottom");  // moving the parent moves every descendant
  EXPECT_EQ(Sprite(21).x, 339 - 20);
  EXPECT_EQ(Sprite(22).x, 339 - 20 + 20 + 3);
  EXPECT_EQ(Sprite(22).y, 200 - 10 + 10 + 4);
  // With its parent gone, child 21's (0, 0) is taken on the screen, so centring its width of 40
  // gives -20. Grandchild 22 keeps 21 as its parent and follows it to 3.
  sprDestroy(20);  // the children stay at their requested positions, on the screen
  EXPECT_EQ(Sprite(21).parent, kNoSprite);
  EXPECT_EQ(Sprite(21).x, -20);
  EXPECT_EQ(Sprite(22).x, -20 + 20 + 3);
}

// 21 is set under 20 and 22 under 21, so linking 20 under 22 would close a loop, and linking 20
// under itself is refused too. Slot 30 was never created.
TEST_F(SpriteTest, ParentCyclesAreRefused) {
  for (int slot = 20; slot < 23; ++slot) Simple(slot, 10, 10, kStyleHide);
  EXPECT_TRUE(sprSetParent(21, 20));
  EXPECT_TRUE(sprSetParent(22, 21));
  EXPECT_FALSE(sprSetParent(20, 22));
  EXPECT_FALSE(sprSetParent(20, 20));
  EXPECT_FALSE(sprSetParent(20, 30));  // not valid
  EXPECT_EQ(Sprite(20).parent, kNoSprite);
  // Each report names a slot less 20: slot 20 appears as 0, 22 as 2 and 40 as 20.
  SetErrorPosition("scn/p.scn", 4);
  EXPECT_EQ(Stops([] { sprSetParentChecked(20, 22); }),
            Report("scn/p.scn", 4, "スプライト 0 の親にスプライト 2 は指定できません。"));
  EXPECT_EQ(Stops([] { sprSetParentChecked(20, 40); }),
            Report("scn/p.scn", 4, "スプライト 20 は有効ではありません。"));
  // A parent of -1 clears the link without a report.
  sprSetParentChecked(22, -1);
  EXPECT_EQ(Sprite(22).parent, kNoSprite);
  sprSetPosStyle(20, 0, 0, "");  // terminates: no loops
}

TEST_F(SpriteTest, ScalingDerivesFromTheDefinition) {
  // Sub 0 is 30×20 at the origin and sub 1 is 11×7 at (30, 5). The sprite's size is their bounding
  // box: w = 30 + 11 = 41, h = max(20, 5 + 7) = 20.
  sprCreate(20, 0, 5, 2, Subs({{"a.png", 30, 20}, {"b.png", 11, 7, 30, 5}}), 0, 0, 0, 0, 0, "none");
  EXPECT_EQ(Sprite(20).w, 41);
  EXPECT_EQ(Sprite(20).h, 20);
  const auto sizes = [] {
    std::vector<int32_t> v;
    for (int i = 0; i < 2; ++i) {
      const DSubSprite& s = Sprite(20).subs[i];
      v.insert(v.end(), {s.x, s.y, s.w, s.h});
    }
    return v;
  };
  const std::vector<int32_t> natural = sizes();
  // A zero size zeroes every sub-sprite's position and size.
  sprSetSize(20, 0, 0);
  EXPECT_EQ(sizes(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  // 82 / 41 scales x by 2 and 10 / 20 scales y by 0.5. Sub 1 becomes x 60, y 2, w 22, h 4.
  sprSetSize(20, 82, 10);  // x2 and x0.5: 3.5 rounds to 4, 2.5 to 2
  EXPECT_EQ(sizes(), (std::vector<int32_t>{0, 0, 60, 10, 60, 2, 22, 4}));
  // Returning to 41×20 restores the exact natural values even after the 0×0 step. The scale is
  // therefore worked out from the definition each time, not from the last scaled values.
  sprSetSize(20, 41, 20);
  EXPECT_EQ(sizes(), natural);
  // The engine sprites follow.
  ASSERT_TRUE(engine.Frames().empty());
  // No frame exists until sprRender. One call gives one frame holding one engine sprite per
  // sub-sprite.
  sprRender();
  ASSERT_EQ(engine.Frames().size(), 1u);
  const auto& f = engine.Frames()[0].sprites;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ((std::vector<int32_t>{f[1].x, f[1].y, f[1].w, f[1].h}), (std::vector<int32_t>{30, 5, 11, 7}));
  // A grid finer than its picture: the engine shows the whole picture, so the sprite's natural
  // size is the picture's and both axes scale from it.
  engine.AddFile("thin.png", FakeEngine::PngFile(64, 8));
  DRef<DSubSprite> thin;
  thin.Alloc(1);
  thin[0].image = LoadImageCached(-1000, 0, "thin.png", false, "");
  sprCreate(21, 0, 5, 1, thin, 0, 0, 0, 0, kStyleHide, "none");
  EXPECT_EQ(Sprite(21).w, 64);
  sprSetSize(21, 50, 16);
  EXPECT_EQ(Sprite(21).w, 50);
  EXPECT_EQ(Sprite(21).h, 16);
}

TEST_F(SpriteTest, PivotAndRotationReachEverySubSprite) {
  // The whole sprite is 150×50 at (10, 20). Sub 1 starts 100 to the right of sub 0.
  sprCreate(20, 0, 5, 2, Subs({{"a.png", 100, 50}, {"b.png", 50, 50, 100, 0}}), 10, 20, 0, 0, 0, "none");
  engine.ClearCalls();
  // The pivot (0.5, 0.5) of the whole sprite is the point (75, 25). The angle -30 is stored as
  // 330.
  sprSetRotationChecked(20, 0.5f, 0.5f, -30.0f, "rotatez");
  std::vector<std::string> rotations;
  for (const auto& c : engine.Calls())
    if (c.rfind("ovtsRotate", 0) == 0 || c == "ovtsSetSpritePivot") rotations.push_back(c);
  // Both sub-sprites get their pivot first. Then each one has its rotation reset before the z
  // rotation is applied.
  EXPECT_EQ(rotations,
            (std::vector<std::string>{"ovtsSetSpritePivot", "ovtsSetSpritePivot", "ovtsRotateSpriteNone",
                                      "ovtsRotateSpriteZ", "ovtsRotateSpriteNone", "ovtsRotateSpriteZ"}));
  sprRender();
  const auto& f = engine.Frames().back().sprites;
  ASSERT_EQ(f.size(), 2u);
  // Each pivot is relative to its own sub-sprite: (75 - 0) / 100 = 0.75 for sub 0, and (75 - 100)
  // / 50 = -0.5 for sub 1.
  EXPECT_FLOAT_EQ(f[0].pivot[0], 0.75f);  // the pivot at (75, 25) of the whole sprite
  EXPECT_FLOAT_EQ(f[0].pivot[1], 0.5f);
  EXPECT_FLOAT_EQ(f[1].pivot[0], -0.5f);
  EXPECT_FLOAT_EQ(f[1].pivot[1], 0.5f);
  EXPECT_EQ(f[1].rotation, (std::vector<std::string>{"z" + std::to_string(330.0f)}));
  // 110 is the sprite's x of 10 plus the 100 offset of sub 1.
  EXPECT_EQ(f[1].x, 110);  // connected to sub-sprite 0
  // kStyleRotateNone with angle 0 leaves the engine sprite with an empty rotation list.
  sprSetRotation(20, 0.5f, 0.5f, 0, kStyleRotateNone);
  sprRender();
  EXPECT_TRUE(engine.Frames().back().sprites[0].rotation.empty());
}

TEST_F(SpriteTest, CreateShowsInTheSlotAndEmptiesTheScratchSlot) {
  static std::vector<int32_t> buttons;
  buttons.clear();
  // The hook records each slot whose buttons are removed; a static vector lets a capture-less
  // lambda reach it.
  Handlers().RemoveSpriteButtons = [](int32_t slot) { buttons.push_back(slot); };
  Simple(25, 10, 10, kStyleHide);
  EXPECT_TRUE(sprIsValid(25));
  // A hidden sprite is valid but has no engine sprite.
  EXPECT_FALSE(sprIsShown(25));
  EXPECT_EQ(engine.LiveCount("sprite"), 0);
  // Creation leaves scratch slot 0 with no flags and no sub-sprites.
  EXPECT_EQ(Sprite(0).flags, 0u);
  Simple(26, 10, 10, 0);
  EXPECT_TRUE(sprIsShown(26));
  EXPECT_EQ(engine.LiveCount("sprite"), 1);
  EXPECT_EQ(Sprite(0).flags, 0u);
  EXPECT_EQ(Sprite(0).count, 0);
  EXPECT_EQ(Sprite(26).level, 5);
  sprRender();
  ASSERT_EQ(engine.Frames().back().sprites.size(), 1u);
  // The stored level 5 reaches the engine as 10.
  EXPECT_EQ(engine.Frames().back().sprites[0].level, 10);
  EXPECT_EQ(engine.Frames().back().sprites[0].blend, 1);
  // Over an occupied slot: the old sprite's buttons and children go.
  Simple(27, 5, 5, kStyleHide);
  sprSetParent(27, 26);
  buttons.clear();
  // The level -1 takes the default of 16. Recreating slot 26 first removes the old sprite's
  // buttons, then those of scratch slot 0, and unlinks child 27.
  Simple(26, 20, 20, 0, -1);
  EXPECT_EQ(buttons, (std::vector<int32_t>{26, 0}));  // the old sprite, then the scratch slot
  EXPECT_EQ(Sprite(27).parent, kNoSprite);
  EXPECT_EQ(Sprite(26).level, 16);  // the default level
  EXPECT_EQ(engine.LiveCount("sprite"), 1);
  // Hiding frees the engine sprite while the slot stays valid.
  sprHide(26, "none");
  EXPECT_EQ(engine.LiveCount("sprite"), 0);
  EXPECT_TRUE(sprIsValid(26));
  SetErrorPosition("scn/c.scn", 1);
  // Slot 120 is reported as 100 (the slot less 20), and slot -1 below as -21. Class 4 stops with
  // its own report.
  EXPECT_EQ(Stops([&] { Simple(120, 1, 1, 0); }),
            Report("scn/c.scn", 1, "スプライト 100 は有効ではありません。"));
  EXPECT_EQ(Stops([&] { Simple(30, 1, 1, 0, 5, 4); }),
            Report("scn/c.scn", 1, "スプライトクラス(4)の指定が異常です"));
  EXPECT_EQ(Stops([] { sprIsShown(-1); }), Report("scn/c.scn", 1, "スプライト -21 は有効ではありません。"));
}

// c.png is loaded into the image cache. After nine failed renders the tenth attempt draws, and the
// retries have emptied the cache.
TEST_F(SpriteTest, RedrawRetriesTenTimesEmptyingTheCaches) {
  engine.AddFile("c.png", FakeEngine::PngFile(4, 4));
  LoadImageCached(0, 0, "c.png", true, "");
  engine.FailRenders(9);
  sprRender();
  EXPECT_EQ(engine.Frames().size(), 1u);
  EXPECT_EQ(ImageCacheCount(), 0u);
  // Ten failures in a row stop the game with a report and add no frame.
  engine.FailRenders(10);
  SetErrorPosition("scn/v.scn", 9);
  EXPECT_EQ(Stops([] { sprRender(); }), Report("scn/v.scn", 9, "VRAMが不足しています。"));
  EXPECT_EQ(engine.Frames().size(), 1u);
}

// The times at which the image window of each sub-sprite moved, from the frames.
std::vector<std::pair<DWORD, std::vector<int32_t>>> CellTimeline(const FakeEngine& engine) {
  // Each frame gives one entry: its time, and the image_x of every engine sprite in frame order.
  std::vector<std::pair<DWORD, std::vector<int32_t>>> out;
  for (const auto& frame : engine.Frames()) {
    std::vector<int32_t> cells;
    for (const auto& s : frame.sprites) cells.push_back(s.image_x);
    out.push_back({frame.time, cells});
  }
  return out;
}

TEST_F(SpriteTest, CellsChangeOnTheirOwnTimesWithOneTimer) {
  const DWORD t0 = engine.Now();
  // Both 20×10 pictures are cut 2×1 into cells 10 wide. Sub 0 changes cell every 100 ms and sub 1
  // every 150 ms.
  sprCreate(20, 0, 5, 2,
            Subs({{"a.png", 20, 10, 0, 0, 2, 1, {{{0, 100}, {1, 100}}}},
                  {"b.png", 20, 10, 0, 0, 2, 1, {{{0, 150}, {1, 150}}}}}),
            0, 0, 0, 0, 0, "none");
  EXPECT_EQ(Sprite(20).timer, 0);
  WaitFor(300, nullptr, 0);
  using T = std::vector<std::pair<DWORD, std::vector<int32_t>>>;
  // The cell changes fall at 100 and 200 for sub 0 and at 150 and 300 for sub 1. At t0 + 300 both
  // move in one frame, and a frame is drawn only at a change.
  EXPECT_EQ(CellTimeline(engine),
            (T{{t0 + 100, {10, 0}}, {t0 + 150, {10, 10}}, {t0 + 200, {0, 10}}, {t0 + 300, {10, 0}}}));
  EXPECT_EQ(Sprite(20).timer, 0);  // one event, re-registered in its own slot
  sprHide(20, "none");
  // Hiding drops the timer. With no event left, DispatchTimerEvents returns the longest wait
  // slice.
  EXPECT_EQ(Sprite(20).timer, -1);
  EXPECT_EQ(DispatchTimerEvents(), kLongestWaitSlice);
}

TEST_F(SpriteTest, StopModeZeroDurationsAndAnimSets) {
  const DWORD t0 = engine.Now();
  // Set 0 plays once and stops; set 1 has a 0-ms cell; the second sub-sprite has no sets.
  sprCreate(20, 0, 5, 2,
            Subs({{"a.png", 30, 10, 0, 0, 3, 1, {{{0, 50}, {2, -1}}, {{1, 0}, {2, 500}}}}, {"b.png", 8, 8}}),
            0, 0, 0, 0, 0, "none");
  WaitFor(200, nullptr, 0);
  ASSERT_EQ(engine.Frames().size(), 1u);
  EXPECT_EQ(engine.Frames()[0].time, t0 + 50);
  // Cell 2 is image_x 20. Once the set stops, the timer is released.
  EXPECT_EQ(engine.Frames()[0].sprites[0].image_x, 20);
  EXPECT_EQ(Sprite(20).timer, -1);
  EXPECT_FALSE(sprSetAnimSet(20, 0));
  EXPECT_TRUE(sprSetAnimSet(20, 7));  // past the end: the last set
  EXPECT_EQ(Sprite(20).subs[0].cur_set, 1);
  EXPECT_NE(Sprite(20).timer, -1);
  const DWORD t1 = engine.Now();
  WaitFor(10, nullptr, 0);
  // The frame at t1 already shows cell 2, so cell 1 of set 1 never reaches a frame.
  EXPECT_EQ(engine.Frames().back().time, t1);  // the 0-ms cell goes at the next dispatch
  EXPECT_EQ(engine.Frames().back().sprites[0].image_x, 20);
  EXPECT_TRUE(sprSetAnimSet(20, -1));  // a negative set takes the first
  EXPECT_EQ(Sprite(20).subs[0].cur_set, 0);
  // A sprite without sets never gets a timer.
  Simple(21, 4, 4, 0);
  EXPECT_EQ(Sprite(21).timer, -1);
  EXPECT_FALSE(sprSetAnimSet(21, 1));
}

TEST_F(SpriteTest, GuardedFormsCheckTheSlot) {
  Simple(20, 10, 6, kStyleHide);
  // Width 10, right-aligned at 30, gives a left of 30 + 1 - 10 = 21. sprGetPos returns the request
  // and sprGetTopLeft the derived corner.
  sprSetPosStyle(20, 30, 40, "right");
  int32_t a = 0, b = 0;
  sprGetPos(20, &a, &b);
  EXPECT_EQ((std::vector<int32_t>{a, b}), (std::vector<int32_t>{30, 40}));
  sprGetTopLeft(20, &a, &b);
  EXPECT_EQ((std::vector<int32_t>{a, b}), (std::vector<int32_t>{21, 40}));
  sprSetSizeChecked(20, 20, 12);
  sprGetSize(20, &a, &b);
  EXPECT_EQ((std::vector<int32_t>{a, b}), (std::vector<int32_t>{20, 12}));
  sprSetLevelChecked(20, 9);
  EXPECT_EQ(sprGetLevel(20), 9);
  sprShowChecked(20, "none");
  EXPECT_TRUE(sprIsShown(20));
  sprHideChecked(20, "none");
  EXPECT_FALSE(sprIsShown(20));
  sprSetDisplayFlagsChecked(20, "wipefade backhide");
  EXPECT_EQ(Sprite(20).style & (kStyleWipeFade | kStyleBackHide), kStyleWipeFade | kStyleBackHide);
  // Angles come into 0..360; 360 stays, a huge one ends.
  for (const auto& [in, out] : std::vector<std::pair<float, float>>{
           {-30, 330}, {370, 10}, {720, 360}, {360, 360}, {-360, 0}, {1e30f, std::fmod(1e30f, 360.0f)}}) {
    sprSetRotationChecked(20, 0, 0, in, "");
    EXPECT_FLOAT_EQ(Sprite(20).angle, out) << in;
  }
  SetErrorPosition("scn/g.scn", 3);
  const std::string invalid = Report("scn/g.scn", 3, "スプライト 5 は有効ではありません。");
  // Slot 25 was never created, so every form stops with the same report, naming 5.
  const std::vector<void (*)()> guarded = {
      [] { sprSetSizeChecked(25, 1, 1); },
      [] { sprSetLevelChecked(25, 1); },
      [] { sprGetLevel(25); },
      [] {
        int32_t x, y;
        sprGetPos(25, &x, &y);
      },
      [] {
        int32_t x, y;
        sprGetSize(25, &x, &y);
      },
      [] {
        int32_t x, y;
        sprGetTopLeft(25, &x, &y);
      },
      [] { sprSetAnimSetChecked(25, 0); },
      [] { sprShowChecked(25, "none"); },
      [] { sprHideChecked(25, "none"); },
      [] { sprSetDisplayFlagsChecked(25, ""); },
      [] { sprSetPosStyle(25, 0, 0, ""); },
      [] { sprSetRotationChecked(25, 0, 0, 0, ""); },
      [] { sprGetImage(25); },
      [] { sprDestroy(25, "none"); },
  };
  for (size_t i = 0; i < guarded.size(); ++i) EXPECT_EQ(Stops(guarded[i]), invalid) << "form " << i;
  // A sprite with no sub-sprites is valid, but asking for its image stops with a different report.
  sprCreate(21, 0, 5, 0, DRef<DSubSprite>(), 0, 0, 0, 0, kStyleHide, "none");
  EXPECT_EQ(Stops([] { sprGetImage(21); }),
            Report("scn/g.scn", 3, "スプライト 1 はサブスプライトがありません。"));
}

TEST_F(SpriteTest, AFlushedImageStaysWhileASpriteHoldsIt) {
  engine.AddFile("held.png", FakeEngine::PngFile(8, 8));
  DRef<DSubSprite> subs;
  subs.Alloc(1);
  // The name "held" is given without an extension, yet the frame below shows held.png.
  subs[0].image = LoadImageCached(-1, -1, "held", true, "");
  sprCreate(20, 0, 5, 1, subs, 0, 0, 0, 0, 0, "none");
  // After the local reference is released and the caches flushed, the engine image lives on only
  // through sprite 20. Destroying the sprite frees it.
  subs.Release();
  FlushCaches();
  EXPECT_EQ(engine.LiveCount("image"), 1);
  sprRender();
  EXPECT_EQ(engine.Frames().back().sprites.at(0).image_name, "held.png");
  sprDestroy(20);
  EXPECT_EQ(engine.LiveCount("image"), 0);
}

TEST_F(SpriteTest, ScreenSizeIsStoredAndSetOnTheWindow) {
  // Width 640 is the value before SetScreenSize. The call then both stores the size and resizes
  // the window.
  EXPECT_EQ(GetScreenWidth(), 640);
  SetScreenSize(800, 600);
  EXPECT_EQ(GetScreenWidth(), 800);
  EXPECT_EQ(GetScreenHeight(), 600);
  EXPECT_EQ(engine.WindowSize(), (std::pair<int32_t, int32_t>{800, 600}));
}

}  // namespace
}  // namespace orvane_test
