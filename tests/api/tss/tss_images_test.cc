// The `ovts` exports of images, wipes and frames: window sizes, load flags, paths, handles and
// their kinds, the Draw-mode and shutdown rules, wipe levels and frames.
#include <climits>
#include <cmath>

#include "api/system/display_ops.h"
#include "platform/mm/mmsystem.h"
#include "shell/cframetimer.h"
#include "tss_fixture.h"

using namespace tss_api_test;

namespace {

// Each test starts with the unit running in TSS mode on the fixture's default 64 x 48 window with
// point filtering. The 32-bit texture profile is set before Start, because Pixels reads each texel
// as 4 bytes of A8R8G8B8.
class TssImages : public TssApi {
 protected:
  void SetUp() override {
    TssApi::SetUp();
    TextureBits(32);
    ASSERT_TRUE(Start());
  }
};

// The rows trace the window-size rule on a 256 x 64 source. 0 keeps the source side. A positive
// value is used as given, even past the source (300). A negative n divides the source side: -4
// gives 256/4 = 64 and -2 gives 64/2 = 32. When that quotient would be 0 (-300, INT_MIN), the
// source side is kept.
TEST_F(TssImages, WindowSizeRule) {
  scratch_.Write("wide.bmp", Bmp(256, 64, std::vector<uint32_t>(256 * 64, 0x102030)));
  const struct {
    int32_t w, h;
    OvSize want;
  } rows[] = {{0, 0, {256, 64}},     {-4, 0, {64, 64}}, {300, 0, {300, 64}}, {INT_MIN, INT_MIN, {256, 64}},
              {-300, -2, {256, 32}}, {5, 7, {5, 7}}};
  for (const auto& r : rows) {
    ApiHandle* image = ovtsLoadImage(r.w, r.h, "wide.bmp", 0);
    ASSERT_NE(image, nullptr) << r.w;
    // The first query returns the window size and the second the source size. The source size
    // stays 256 x 64 whatever window was asked for.
    const OvSize window = ovtsGetImageSize(image), source = ovtsGetImageSize2(image);
    EXPECT_EQ(window.width, r.want.width) << r.w << "," << r.h;
    EXPECT_EQ(window.height, r.want.height) << r.w << "," << r.h;
    EXPECT_EQ(source.width, 256);
    EXPECT_EQ(source.height, 64);
    ovtsDestroyImage(image);
  }
}

// Flag 1 inverts alpha, so a BMP's implied 255 becomes 0. Flag 2 halves the width: the right half
// becomes the alpha of the left half, where a white or green mask pixel gives 0 and a black one
// gives 0xFF. Flag 0 makes every pixel opaque, even a PNG's.
TEST_F(TssImages, LoadFlagsOnBmpAndPng) {
  // Four columns: left half colours, right half masks (green white = transparent after split).
  const std::vector<uint32_t> bmp = {0x112233, 0x445566, 0xFFFFFF, 0x000000};
  const std::vector<uint32_t> png = {0x80112233, 0x40445566, 0xFF00FF00, 0x00000000};
  scratch_.Write("f.bmp", Bmp(4, 1, bmp));
  scratch_.Write("f.png", Png(4, 1, png));
  const struct {
    const char* file;
    int32_t flags;
    std::vector<uint32_t> want;
  } rows[] = {
      {"f.bmp", 0, {0xFF112233, 0xFF445566, 0xFFFFFFFF, 0xFF000000}},
      {"f.bmp", 1, {0x00112233, 0x00445566, 0x00FFFFFF, 0x00000000}},  // no alpha: 255, inverted
      {"f.bmp", 2, {0x00112233, 0xFF445566}},
      {"f.bmp", 3, {0x00112233, 0xFF445566}},  // 2 wins over 1
      {"f.png", 0, {0xFF112233, 0xFF445566, 0xFF00FF00, 0xFF000000}},
      // The decoder keeps a PNG's alpha as transparency, so the inversion gives the file's back.
      {"f.png", 1, {0x80112233, 0x40445566, 0xFF00FF00, 0x00000000}},
      {"f.png", 2, {0x00112233, 0xFF445566}},
  };
  for (const auto& r : rows) {
    ApiHandle* image = ovtsLoadImage(0, 0, r.file, r.flags);
    ASSERT_NE(image, nullptr) << r.file << " " << r.flags;
    EXPECT_EQ(Pixels(image), r.want) << r.file << " " << r.flags;
    ovtsDestroyImage(image);
  }
  // Odd width: the last column is dropped; one column cannot be split.
  scratch_.Write("odd.bmp", Bmp(3, 1, {0x010203, 0x00FF00, 0x999999}));
  // Three columns split as one colour column and one mask column. The green mask pixel makes alpha
  // 0, and the third column is discarded.
  ApiHandle* odd = ovtsLoadImage(0, 0, "odd.bmp", 2);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(Pixels(odd), (std::vector<uint32_t>{0x00010203}));
  ovtsDestroyImage(odd);
  // A 1-pixel-wide picture has no halves, so flag 2 fails. The same file still loads whole with
  // flag 0.
  scratch_.Write("one.bmp", Bmp(1, 2, {1, 2}));
  EXPECT_EQ(ovtsLoadImage(0, 0, "one.bmp", 2), nullptr);
  ApiHandle* whole = ovtsLoadImage(0, 0, "one.bmp", 0);
  EXPECT_NE(whole, nullptr);
  ovtsDestroyImage(whole);
}

TEST_F(TssImages, PathsFromDiskAndFromTheArchive) {
  scratch_.Write("disk.bmp", Bmp(2, 2, {1, 2, 3, 4}));
  ApiHandle* disk = ovtsLoadImage(0, 0, "disk.bmp", 0);
  ASSERT_NE(disk, nullptr);
  ovtsDestroyImage(disk);
  EXPECT_EQ(ovtsLoadImage(0, 0, "missing.bmp", 0), nullptr);
  // A null path, a 300-character path and bytes that decode as no picture each make the loaders
  // return null rather than a handle.
  EXPECT_EQ(ovtsLoadImage(0, 0, nullptr, 0), nullptr);
  const std::string overlong(300, 'x');
  EXPECT_EQ(ovtsLoadImage(0, 0, overlong.c_str(), 0), nullptr);
  EXPECT_EQ(ovtsLoadWipe(overlong.c_str()), nullptr);
  scratch_.Write("junk.png", "not a picture");
  EXPECT_EQ(ovtsLoadImage(0, 0, "junk.png", 0), nullptr);

  // Once the archive is mounted, a backslash path finds the member stored under a forward-slash
  // name. The wipe loader takes the forward-slash spelling too.
  Mount({{"a/b.png", Png(3, 2, std::vector<uint32_t>(6, 0xFF00FF00))}});
  ApiHandle* member = ovtsLoadImage(0, 0, "a\\b.png", 0);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(ovtsGetImageSize(member).width, 3);
  ovtsDestroyImage(member);
  EXPECT_EQ(ovtsLoadImage(0, 0, "disk.bmp", 0), nullptr);  // the archive hides the disk
  ApiHandle* wipe = ovtsLoadWipe("a/b.png");
  EXPECT_NE(wipe, nullptr);
  ovtsDestroyWipe(wipe);
}

// Zero, negative and overlarge sides (above kApiTssMaxSide, or INT_MAX) are refused by both create
// exports. Two valid creates return distinct handles.
TEST_F(TssImages, CreateChecksSizesAndStartsTransparentBlack) {
  for (auto [w, h] :
       {std::pair{0, 1}, {1, 0}, {-1, 4}, {4, INT_MIN}, {kApiTssMaxSide + 1, 1}, {1, INT_MAX}}) {
    EXPECT_EQ(ovtsCreateImage(w, h), nullptr) << w << "x" << h;
    EXPECT_EQ(ovtsCreateDynamicImage(w, h), nullptr) << w << "x" << h;
  }
  ApiHandle* a = ovtsCreateImage(3, 2);
  ApiHandle* b = ovtsCreateImage(3, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Pixels(a), std::vector<uint32_t>(6, 0));
  // The fill arguments are red, green, blue, alpha as fractions. So (1, 0, 0, 1) gives 0xFFFF0000.
  ovtsFillImage(a, 1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(Pixels(a), std::vector<uint32_t>(6, 0xFFFF0000));
  // Negative sizes count as 0; NaN and out-of-range components go through the unit's clamps.
  ovtsFillImageRect(a, 0, 0, -1, 2, 0, 0, 1, 1);
  ovtsFillImageRect(a, 0, 0, 2, -5, 0, 0, 1, 1);
  EXPECT_EQ(Pixels(a), std::vector<uint32_t>(6, 0xFFFF0000));
  // On the 3 x 2 image, the 5 x 5 rect from (1,1) is clipped to pixels 4 and 5, the right two of
  // the bottom row. Red NaN gives 0, green 2 gives 255, blue -1 gives 0 and alpha infinity gives
  // 255, hence 0xFF00FF00.
  ovtsFillImageRect(a, 1, 1, 5, 5, NAN, 2.0f, -1.0f, INFINITY);
  EXPECT_EQ(Pixels(a),
            (std::vector<uint32_t>{0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00}));
  ovtsDestroyImage(a);
  ovtsDestroyImage(b);
}

// A 4 x 2 window on an 8 x 4 source can start at most at (8-4, 4-2) = (4, 2). Larger values clamp
// to that edge, and negatives (INT_MIN too) clamp to 0.
TEST_F(TssImages, WindowPositionClampsToTheRightEdgeThenToZero) {
  scratch_.Write("w.bmp", Bmp(8, 4, std::vector<uint32_t>(32, 0)));
  ApiHandle* image = ovtsLoadImage(4, 2, "w.bmp", 0);
  ASSERT_NE(image, nullptr);
  DRef<DtssImage> i = TssImageOf(image, "test");
  const struct {
    int32_t x, y, want_x, want_y;
  } rows[] = {{10, 10, 4, 2}, {-3, 1, 0, 1}, {INT_MAX, INT_MIN, 4, 0}, {2, 1, 2, 1}};
  for (const auto& r : rows) {
    ovtsSetImagePos(image, r.x, r.y);
    EXPECT_EQ(i->GetPos().x, r.want_x) << r.x;
    EXPECT_EQ(i->GetPos().y, r.want_y) << r.y;
  }
  i.Release();
  ovtsDestroyImage(image);
}

// The fraction is scaled to 0..255 and rounded, so 0.5 gives 127.5, then 128. Values below 0, NaN
// and -infinity give 0; values above 1 and infinity give 255.
TEST_F(TssImages, WipeLevelsFromFractions) {
  scratch_.Write("wipe.bmp", Bmp(2, 2, {0, 0x808080, 0xFFFFFF, 0x404040}));
  ApiHandle* wipe = ovtsLoadWipe("wipe.bmp");
  ASSERT_NE(wipe, nullptr);
  DRef<DtssWipe> w = TssWipeOf(wipe, "test");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->GetLevel(), 0u);  // a loaded wipe starts at level 0
  const struct {
    float fraction;
    uint32_t level;
  } rows[] = {{0.5f, 128}, {-0.1f, 0}, {1.2f, 255}, {NAN, 0}, {-INFINITY, 0}, {INFINITY, 255}, {1.0f, 255}};
  for (const auto& r : rows) {
    ovtsSetWipeLevel(wipe, r.fraction);
    EXPECT_EQ(w->GetLevel(), r.level) << r.fraction;
  }
  w.Release();
  ovtsDestroyWipe(wipe);
}

TEST_F(TssImages, HandlesOfAnotherKindNullAndAfterShutdownDoNothing) {
  ApiHandle* image = ovtsCreateImage(4, 4);
  scratch_.Write("wipe.bmp", Bmp(1, 1, {0}));
  ApiHandle* wipe = ovtsLoadWipe("wipe.bmp");
  ApiHandle* sprite = ovtsCreateSprite(image, 0, 0);
  ASSERT_TRUE(image && wipe && sprite);
  // Another kind: failure values, nothing freed (the handles stay usable).
  EXPECT_EQ(ovtsGetImageSize(wipe).width, 0);
  EXPECT_EQ(ovtsGetImageSize2(sprite).width, 0);
  EXPECT_EQ(ovtsIsImageLost(sprite), 0);
  ovtsFillImage(wipe, 1, 1, 1, 1);
  ovtsSetWipeLevel(image, 0.5f);
  EXPECT_EQ(ovtsCreateSprite(wipe, 0, 0), nullptr);
  // Destroying through the wrong kind's export frees nothing. The image still reports its width of
  // 4 afterwards.
  ovtsDestroyImage(wipe);
  ovtsDestroyWipe(image);
  ovtsDestroyImage(sprite);
  EXPECT_EQ(ovtsGetImageSize(image).width, 4);
  // Null handles.
  EXPECT_EQ(ovtsGetImageSize(nullptr).width, 0);
  EXPECT_EQ(ovtsIsImageLost(nullptr), 0);
  ovtsFillImage(nullptr, 1, 1, 1, 1);
  ovtsGetRenderImage(nullptr);
  ovtsDestroyImage(nullptr);
  ovtsSetWipeLevel(nullptr, 1);
  // The unit ends: every export on the old handles does nothing; destroying frees them.
  TssManager().Destroy();
  EXPECT_EQ(ovtsGetImageSize(image).width, 0);
  ovtsFillImage(image, 1, 1, 1, 1);
  ovtsSetImagePos(image, 1, 1);
  ovtsSetWipeLevel(wipe, 0.5f);
  EXPECT_EQ(ovtsIsImageLost(image), 0);
  EXPECT_EQ(ovtsCreateSprite(image, 0, 0), nullptr);
  EXPECT_EQ(ovtsSetSpriteLevel(sprite, 3), 0);
  EXPECT_EQ(ovtsRender(), 0);
  EXPECT_EQ(ovtsCreateImage(2, 2), nullptr);
  ovtsDestroySprite(sprite);
  ovtsDestroyWipe(wipe);
  ovtsDestroyImage(image);
}

// With the startup flags cleared (Draw mode), creates and loads return null, queries return 0 and
// rendering returns 0.
TEST_F(TssImages, DrawModeDoesNothingAndKeepsHandles) {
  ApiHandle* image = ovtsCreateImage(2, 2);
  ASSERT_NE(image, nullptr);
  SetStartupFlags(0);
  EXPECT_EQ(ovtsCreateImage(2, 2), nullptr);
  EXPECT_EQ(ovtsCreateDynamicImage(2, 2), nullptr);
  scratch_.Write("x.bmp", Bmp(1, 1, {0}));
  EXPECT_EQ(ovtsLoadImage(0, 0, "x.bmp", 0), nullptr);
  EXPECT_EQ(ovtsLoadWipe("x.bmp"), nullptr);
  const OvSize size = ovtsGetImageSize(image);
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
  EXPECT_EQ(ovtsRender(), 0);
  EXPECT_EQ(ovtsRenderScreen(), 0);
  EXPECT_EQ(ovtsRenderWait(), 0);
  ovtsFillImage(image, 1, 1, 1, 1);
  // Destroy also does nothing in Draw mode. The image comes back with TSS mode still 2 x 2 and
  // still transparent black, showing the fill was ignored too.
  ovtsDestroyImage(image);  // kept
  SetStartupFlags(kStartupTss);
  EXPECT_EQ(Pixels(image), std::vector<uint32_t>(4, 0));
  EXPECT_EQ(ovtsGetImageSize(image).width, 2);
  ovtsDestroyImage(image);
}

// ---- Frames.

TEST_F(TssImages, ALateRenderWaitDrawsNothingAndReturnsOne) {
  // With a virtual clock, the timer is restarted and then moved 100 ahead, so the first wait is
  // already late. It returns 1 but issues no BeginScene.
  orvane::clock::UseVirtualClock(1000);
  FrameTimer().Term();
  ASSERT_TRUE(FrameTimer().Init());
  FrameTimer().Restart();
  orvane::clock::AdvanceVirtualClock(100);
  orvane::dx::TakeCallLog();
  EXPECT_EQ(ovtsRenderWait(), 1);
  std::vector<std::string> log = orvane::dx::TakeCallLog();
  for (const std::string& line : log) EXPECT_NE(line.rfind("BeginScene", 0), 0u) << line;
  // Caught up: the next waits draw.
  int drawn = 0;
  // Later waits catch up with the timer, and the test expects at least one of the ten to begin a
  // scene.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ovtsRenderWait(), 1);
    for (const std::string& line : orvane::dx::TakeCallLog()) drawn += line.rfind("BeginScene", 0) == 0;
  }
  EXPECT_GT(drawn, 0);
  FrameTimer().Term();
  orvane::clock::UseRealClock();
}

// A working render first presents once and sets the baseline count.
TEST_F(TssImages, AFailedRenderPresentsNothing) {
  ApiHandle* image = ovtsCreateImage(4, 4);
  ApiHandle* sprite = ovtsCreateSprite(image, 0, 0);
  ASSERT_NE(sprite, nullptr);
  orvane::dx::CapturePresents(true);
  EXPECT_EQ(ovtsRenderScreen(), 1);
  orvane::dx::Capture shot;
  ASSERT_TRUE(orvane::dx::TakeCapture(hwnd_, &shot));
  EXPECT_EQ(shot.presents, 1);
  // Every texture creation fails: the upload fails, so does the render; nothing is presented.
  ovtsFillImage(image, 1, 0, 0, 1);
  // The image is marked dirty and its texture released, so the next render has to create a
  // texture. With CreateSurface failing, both render calls return 0 and the present count stays at
  // 1.
  TssManager().SetImagesDirty();
  DRef<DtssImage> i = TssImageOf(image, "test");
  i->_ReleaseTexture();
  i.Release();
  orvane::dx::FailCall("CreateSurface", 1000);
  EXPECT_EQ(ovtsRender(), 0);
  EXPECT_EQ(ovtsRenderScreen(), 0);
  orvane::dx::Capture after;
  ASSERT_TRUE(orvane::dx::TakeCapture(hwnd_, &after));
  EXPECT_EQ(after.presents, 1);
  // Reset here so surface creation works again for the cleanup and TearDown.
  orvane::dx::FailCall("CreateSurface", 0);
  orvane::dx::CapturePresents(false);
  ovtsDestroySprite(sprite);
  ovtsDestroyImage(image);
}

TEST_F(TssImages, ALostDynamicImageReadsOneOnce) {
  ApiHandle* dynamic = ovtsCreateDynamicImage(8, 8);
  ApiHandle* still = ovtsCreateImage(8, 8);
  ASSERT_TRUE(dynamic && still);
  // The lost flag is cleared by reading it: a new dynamic image has no texture, so it reads 1
  // once, then 0.
  EXPECT_EQ(ovtsIsImageLost(dynamic), 1);  // new: no texture yet
  EXPECT_EQ(ovtsIsImageLost(dynamic), 0);
  // Render, fetch and read once so the flag is clear before the surfaces are lost. Any 1 read
  // later must then come from the loss.
  ovtsRender();
  ovtsGetRenderImage(dynamic);
  ovtsIsImageLost(dynamic);
  orvane::dx::LoseSurfaces();
  // Render still returns 1 after the loss. The dynamic image then reports the loss exactly once.
  EXPECT_EQ(ovtsRender(), 1);
  ovtsRender();
  EXPECT_EQ(ovtsIsImageLost(dynamic), 1);
  EXPECT_EQ(ovtsIsImageLost(dynamic), 0);
  EXPECT_EQ(ovtsIsImageLost(still), 0);  // a static image keeps its system copy
  ovtsGetRenderImage(still);             // not dynamic: nothing
  ovtsDestroyImage(dynamic);
  ovtsDestroyImage(still);
}

// The check runs on both the hardware and the software device. Each call must log exactly one
// matching stage-state call, and any nonzero flag, such as 7, counts as on.
TEST_F(TssImages, LinearModeFollowsTheFlagOnBothDevices) {
  for (bool software : {false, true}) {
    TssManager().Destroy();
    ASSERT_TRUE(Start(64, 48, kDtssPoint | (software ? uint32_t{kDtssSoftware} : 0u)));
    for (int32_t flag : {0, 1, 0, 7}) {
      orvane::dx::TakeCallLog();
      ovtsSetLinearMode(flag);
      const std::string want = std::string("SetTextureStageState 0 16 ") + (flag ? "2" : "1");
      int found = 0;
      for (const std::string& line : orvane::dx::TakeCallLog()) found += line == want;
      EXPECT_EQ(found, 1) << software << " " << flag;
    }
  }
}

}  // namespace

namespace {

// In the sprite system's mode the window functions act on the TSS unit; in Draw mode they do not
// reach it.
TEST_F(TssImages, WindowFunctionsReachTheTssUnitInItsMode) {
  // Clearing the display ops returns the previous set, kept to restore at the end. The engine's
  // ops are then installed so the window exports reach the running unit.
  const DisplayOps saved = SetDisplayOps({});
  InstallEngineDisplayOps();
  int32_t w = 0, h = 0;
  ovGetWindowSize(&w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(ovIsFullscreen(), 0);
  // Resizing through the export returns 1, and the new client size reads back.
  EXPECT_EQ(ovSetWindowSize(80, 60), 1);
  ovGetWindowSize(&w, &h);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 60);
  // With the flags cleared, the window exports go to the Draw unit instead. It is not running
  // here, so sizes read 0 and resizing returns 0.
  SetStartupFlags(0);
  w = h = 7;
  ovGetWindowSize(&w, &h);  // the Draw unit, which is not running here: sizes 0
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(ovSetWindowSize(80, 60), 0);
  SetStartupFlags(kStartupTss);
  SetDisplayOps(saved);
}

}  // namespace
