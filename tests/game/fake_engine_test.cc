// The fake engine itself: the engine's line rules, and the faults it must catch in game code.
#include "tests/support/fake_engine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mm/mmsystem.h"

namespace orvane_test {
namespace {

// The bytes are registered as file "f" and read line by line until a read returns null. The handle
// is destroyed before returning, so the engine reports no leak.
std::vector<std::string> ReadAll(FakeEngine& engine, const std::string& bytes) {
  engine.AddFile("f", bytes);
  ApiHandle* file = engine.Exports().ovCreateFile("f", 1);
  std::vector<std::string> lines;
  while (const char* line = engine.Exports().ovReadFileLine(file)) lines.push_back(line);
  EXPECT_EQ(engine.Exports().ovReadFileLine(file), nullptr);  // after the end every read fails
  engine.Exports().ovDestroyFile(file);
  return lines;
}

TEST(FakeEngine, LinesFollowTheEnginesRules) {
  FakeEngine engine;
  using L = std::vector<std::string>;
  // CR LF ends a line, and a final line needs no line end.
  EXPECT_EQ(ReadAll(engine, "a\r\nb"), (L{"a", "b"}));
  // An empty line in the middle is kept. A final newline does not add an empty line after it.
  EXPECT_EQ(ReadAll(engine, "a\n\nb\n"), (L{"a", "", "b"}));
  // A NUL byte ends a line just as a newline does.
  EXPECT_EQ(ReadAll(engine, std::string("x\0y", 3)), (L{"x", "y"}));
  // The control byte 0x01 is dropped, while a tab is kept.
  EXPECT_EQ(ReadAll(engine,
                    "t\ta\x01"
                    "b"),
            (L{"t\tab"}));
  // A lead byte at the very end, with nothing after it, is dropped.
  EXPECT_EQ(ReadAll(engine, "ab\x82"), (L{"ab"}));
  EXPECT_EQ(ReadAll(engine, "\x82\n\x82\xa0"), (L{"\x82\n\x82\xa0"}));  // a lead byte takes the next byte
  EXPECT_EQ(ReadAll(engine, ""), (L{}));
  // A long line is cut into 1023-byte pieces: 2500 = 1023 + 1023 + 454.
  L pieces = ReadAll(engine, std::string(2500, 'x'));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 1023u);
  EXPECT_EQ(pieces[1].size(), 1023u);
  EXPECT_EQ(pieces[2].size(), 454u);
  // A line of exactly 1023 bytes followed by a newline gives no extra empty piece.
  EXPECT_EQ(ReadAll(engine, std::string(1023, 'y') + "\nz"), (L{std::string(1023, 'y'), "z"}));
  // 1022 bytes plus a two-byte character would need 1024, so the whole character moves to the next
  // piece instead of being split.
  L kanji = ReadAll(engine, std::string(1022, 'k') + "\x82\xa0");
  ASSERT_EQ(kanji.size(), 2u);
  EXPECT_EQ(kanji[0].size(), 1022u);
  EXPECT_EQ(kanji[1], "\x82\xa0");
}

TEST(FakeEngine, FilesOpenOnlyWhenTheyExist) {
  FakeEngine engine;
  engine.AddFile("there", "x");
  EXPECT_EQ(engine.Exports().ovCreateFile("missing", 1), nullptr);
  EXPECT_EQ(engine.Exports().ovCreateFile("", 1), nullptr);
  EXPECT_EQ(engine.Exports().ovIsFileExist("there"), 1);
  // File names are compared with case: "There" is not "there".
  EXPECT_EQ(engine.Exports().ovIsFileExist("There"), 0);
  // An open mode the fake does not model reports a test failure.
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovCreateFile("there", 3), "mode 3 is not modelled");
  char path[264];
  // The directory, name and extension are joined, and the backslash becomes a slash: "scn\a" + "b"
  // + "scn" gives "scn/a/b.scn".
  engine.Exports().ovMargePath(path, "scn\\a", "b", "scn");
  EXPECT_STREQ(path, "scn/a/b.scn");
}

TEST(FakeEngine, CatchesHandleFaults) {
  FakeEngine engine;
  engine.AddFile("f", "x");
  ApiHandle* file = engine.Exports().ovCreateFile("f", 1);
  ApiHandle* other = engine.NewHandle("sound");
  // Handles carry a kind, and a handle of another kind passed to a file export is reported.
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovReadFileLine(other),
                          "a sound handle where a file handle belongs");
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovDestroyFile(other),
                          "a sound handle where a file handle belongs");
  // The sound handle is destroyed through the engine itself, so it is not reported as a leak.
  engine.Destroy(other, "sound", "test");
  engine.Exports().ovDestroyFile(file);
  // A handle used after it was destroyed is reported both for a second destroy and for a read.
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovDestroyFile(file), "destroyed file handle");
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovReadFileLine(file), "destroyed file handle");
  int stranger = 0;
  // A pointer the engine never handed out is reported as such.
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovDestroyFile(reinterpret_cast<ApiHandle*>(&stranger)),
                          "never made");
  EXPECT_EQ(engine.OpenFileCount(), 0);
}

TEST(FakeEngine, CatchesLeaksAndUnmodelledExports) {
  // The leak is reported when the engine inside the block is destroyed while a file is still open.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeEngine engine;
        engine.AddFile("f", "x");
        engine.Exports().ovCreateFile("f", 1);
      },
      "a file handle was never destroyed");
  FakeEngine engine;
  // An export that is not modelled reports a failure, yet the call is still recorded in the call
  // log.
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovtsPresent(),
                          "ovtsPresent, which the fake engine does not model");
  EXPECT_EQ(engine.Calls(), (std::vector<std::string>{"ovtsPresent"}));
}

TEST(FakeEngine, BindsEveryNameOfTheList) {
  FakeEngine engine;
  int found = 0;
// For each entry in the export list, one is added when looking up the name returns the same
// function as the matching member of the table. The total must cover every export.
#define OV_EXPORT(position, name, return_type, params) \
  found += FakeEngine::Lookup(nullptr, #name) == reinterpret_cast<void*>(engine.Exports().name);
#include "api/export_list.h"
#undef OV_EXPORT
  EXPECT_EQ(found, kOvExportCount);
  EXPECT_EQ(FakeEngine::Lookup(nullptr, "ovNothing"), nullptr);
}

TEST(FakeEngine, RecordsMessagesAndAnswers) {
  FakeEngine engine;
  // The set answer is what ovMessage returns, and each call's text, caption and flag are recorded.
  engine.SetMessageAnswer(1);
  EXPECT_EQ(engine.Exports().ovMessage("text", "caption", 4), 1);
  ASSERT_EQ(engine.Messages().size(), 1u);
  EXPECT_EQ(engine.Messages()[0].text, "text");
  EXPECT_EQ(engine.Messages()[0].caption, "caption");
  EXPECT_EQ(engine.Messages()[0].flag, 4);
  EXPECT_EQ(engine.Exports().ovIsExit(), 0);
  engine.SetExit(true);
  EXPECT_EQ(engine.Exports().ovIsExit(), 1);
}

TEST(FakeEngine, WaitsRunOnTheVirtualClock) {
  FakeEngine engine;
  FakeExports& x = engine.Exports();
  const DWORD t = engine.Now();
  // The global timeGetTime reads the same virtual clock.
  EXPECT_EQ(timeGetTime(), t);
  EXPECT_EQ(x.ovGetKeyState(0x1C), 0);  // the first read takes a batch
  EXPECT_EQ(x.ovWaitEvent(0), 0);       // a poll takes 1 ms
  EXPECT_EQ(engine.Now(), t + 1);
  // With nothing scripted, the wait runs its full 250 ms: 1 + 250 = 251.
  EXPECT_EQ(x.ovWaitEvent(250), 0);
  EXPECT_EQ(engine.Now(), t + 251);
  // A key wakes only a wait that watches keys, at its time.
  engine.ScriptKey(t + 300, 0x1C, true);
  engine.ScriptKey(t + 400, 0x1C, false);
  // This wait does not watch keys, so the press at 300 does not wake it, and it runs its full 100
  // ms to 351.
  EXPECT_EQ(x.ovWaitEvent(100), 0);
  EXPECT_EQ(engine.Now(), t + 351);
  EXPECT_EQ(x.ovGetKeyState(0x1C), 0);  // no refresh yet: the old batch
  x.ovClearKey();
  // ovClearKey takes a fresh batch, which now holds the press.
  EXPECT_EQ(x.ovGetKeyState(0x1C), 1);
  // From here on, waits watch keys, so the release at 400 ends the next wait, which returns 1.
  x.ovWaitKeyEvent(1);
  EXPECT_EQ(x.ovWaitEvent(1000), 1);
  EXPECT_EQ(engine.Now(), t + 400);
  int32_t key = -1, state = -1;
  // The press was never read: the pass that ended the wait refreshed the batch and lost it.
  EXPECT_EQ(x.ovGetKeyEvent(&key, &state), 1);
  EXPECT_EQ(key, 0x1C);
  EXPECT_EQ(state, 2);
  // The queue held that one event, so a second read finds nothing.
  EXPECT_EQ(x.ovGetKeyEvent(&key, &state), 0);
  EXPECT_EQ(x.ovGetKeyState(0x1C), 0);
  // ovClearEvent stops keys from waking waits, so this 100 ms wait runs to 500 despite the key at
  // 450.
  x.ovClearEvent();
  engine.ScriptKey(t + 450, 0x2C, true);
  EXPECT_EQ(x.ovWaitEvent(100), 0);  // keys no longer wake it
  EXPECT_EQ(engine.Now(), t + 500);
  // The close request wakes every wait, at its time.
  engine.SetExitAt(t + 520);
  EXPECT_EQ(x.ovIsExit(), 0);
  // An endless wait (−1) ends at the scripted close time of 520 and returns 1, and only then does
  // ovIsExit report the close.
  EXPECT_EQ(x.ovWaitEvent(-1), 1);
  EXPECT_EQ(engine.Now(), t + 520);
  EXPECT_EQ(x.ovIsExit(), 1);
  // Waits are logged with their argument, and each ovIsExit call is logged too.
  const std::vector<std::string> tail(engine.Calls().end() - 3, engine.Calls().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"ovIsExit", "ovWaitEvent(-1)", "ovIsExit"}));
}

TEST(FakeEngine, MouseQueuesMoveIntoTheSnapshotEachPass) {
  FakeEngine engine;
  FakeExports& x = engine.Exports();
  const DWORD t = engine.Now();
  engine.ScriptMouse(t + 10, 0, 5, 6);
  engine.ScriptMouse(t + 10, 3, 7, 8);
  engine.ScriptMouse(t + 10, 3, 9, 10);  // moves share one record
  engine.ScriptMousePos(t + 20, 30, 40);
  // Waits now watch the mouse, so the first scripted event, at 10 ms, ends this one.
  x.ovWaitMouseEvent(1);
  EXPECT_EQ(x.ovWaitEvent(100), 1);
  EXPECT_EQ(engine.Now(), t + 10);
  int32_t kind, mx, my;
  ASSERT_EQ(x.ovGetMouse(&kind, &mx, &my), 1);
  EXPECT_EQ((std::vector<int32_t>{kind, mx, my}), (std::vector<int32_t>{0, 5, 6}));
  ASSERT_EQ(x.ovGetMouse(&kind, &mx, &my), 1);
  EXPECT_EQ((std::vector<int32_t>{kind, mx, my}), (std::vector<int32_t>{3, 9, 10}));
  EXPECT_EQ(x.ovGetMouse(&kind, &mx, &my), 0);
  EXPECT_EQ(x.ovWaitEvent(50), 0);  // a position alone is no event
  x.ovGetMousePos(&mx, &my);
  EXPECT_EQ((std::vector<int32_t>{mx, my}), (std::vector<int32_t>{30, 40}));
  // Seventy events are scripted at the current time, alternating kinds 0 and 4.
  for (int i = 0; i < 70; ++i) engine.ScriptMouse(engine.Now(), i % 2 ? 4 : 0, i, 0);
  x.ovWaitEvent(0);
  int n = 0;
  while (x.ovGetMouse(&kind, &mx, &my)) ++n;
  EXPECT_EQ(n, 64);  // later events are dropped
  // A set position is also what the next ovGetMousePos returns. The engine keeps the set for
  // inspection and logs the call with its arguments.
  x.ovSetMousePos(1, 2);
  x.ovGetMousePos(&mx, &my);
  EXPECT_EQ((std::vector<int32_t>{mx, my}), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(engine.MousePosSets(), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
  EXPECT_EQ(engine.Calls().back(), "ovGetMousePos");
  EXPECT_EQ(engine.Calls()[engine.Calls().size() - 2], "ovSetMousePos(1, 2)");
}

TEST(FakeEngine, EndsRunawayWaits) {
  FakeEngine engine;
  // An endless wait with nothing scripted that could end it is reported instead of hanging.
  EXPECT_NONFATAL_FAILURE(engine.Exports().ovWaitEvent(-1), "nothing scripted");
  // One poll more than kRunawayWaits is reported, and afterwards the engine answers ovIsExit with
  // 1 so the game's loop ends.
  EXPECT_NONFATAL_FAILURE(
      {
        for (int i = 0; i <= FakeEngine::kRunawayWaits; ++i) engine.Exports().ovWaitEvent(0);
      },
      "waited more than");
  EXPECT_EQ(engine.Exports().ovIsExit(), 1);
}

TEST(FakeEngine, ImagesTakeTheirSizeFromThePictureHeader) {
  FakeEngine engine;
  FakeExports& x = engine.Exports();
  engine.AddFile("a.png", FakeEngine::PngFile(256, 64));
  // A negative BMP height is read as its size: the source is 50 pixels high.
  engine.AddFile("b.bmp", FakeEngine::BmpFile(200, -50));
  engine.AddFile("c.jpg", FakeEngine::JpegFile(30, 20));
  engine.AddFile("d.txt", "text");
  struct Case {
    int32_t w, h;
    const char* path;
    int32_t flags;
    int32_t source_w, source_h, window_w, window_h;
  };
  // A requested size of 0 takes the source size, and a positive one is used as is. A negative one
  // divides the source: −4 on 256 gives 64, and −3 on 64 gives 21.
  const Case cases[] = {
      {0, 0, "a.png", 0, 256, 64, 256, 64},
      {-4, 0, "a.png", 0, 256, 64, 64, 64},
      {10, -3, "a.png", 1, 256, 64, 10, 21},
      {0, 0, "b.bmp", 2, 100, 50, 100, 50},
      {-1, -1, "c.jpg", 0, 30, 20, 30, 20},
      // A window that comes out at 0 pixels is the whole picture, as the engine makes it.
      {-257, -2000000000, "a.png", 0, 256, 64, 256, 64},
  };
  for (const Case& c : cases) {
    ApiHandle* image = x.ovtsLoadImage(c.w, c.h, c.path, c.flags);
    const FakeEngine::Handle* h = engine.Inspect(image);
    ASSERT_NE(h, nullptr) << c.path;
    EXPECT_EQ((std::vector<int32_t>{h->source_w, h->source_h, h->window_w, h->window_h, h->flags}),
              (std::vector<int32_t>{c.source_w, c.source_h, c.window_w, c.window_h, c.flags}))
        << c.path << " " << c.w << "x" << c.h;
    // ovtsGetImageSize2 returns the picture's source size, not the window size.
    const OvSize source = x.ovtsGetImageSize2(image);
    EXPECT_EQ(source.width, c.source_w);
    EXPECT_EQ(source.height, c.source_h);
    x.ovtsDestroyImage(image);
  }
  // A file with no picture header fails to load, and so does a missing file.
  EXPECT_EQ(x.ovtsLoadImage(0, 0, "d.txt", 0), nullptr);
  EXPECT_EQ(x.ovtsLoadImage(0, 0, "none.png", 0), nullptr);
  // The refusal covers one call: the load after it succeeds.
  engine.Refuse("ovtsLoadImage");
  EXPECT_EQ(x.ovtsLoadImage(0, 0, "a.png", 0), nullptr);
  ApiHandle* image = x.ovtsLoadImage(0, 0, "a.png", 0);
  EXPECT_NE(image, nullptr);
  x.ovtsDestroyImage(image);
  // Destroying the same image a second time is reported.
  EXPECT_NONFATAL_FAILURE(x.ovtsDestroyImage(image), "destroyed image handle");
}

}  // namespace
}  // namespace orvane_test
