// Resource records on the fake engine: image lookup by extension, the two caches, colour texts
// and the wrappers' refusals.
#include "game/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/court.h"
#include "game/inquiry.h"
#include "game/motion.h"
#include "game/sprite_def.h"
#include "tests/game/game_fixture.h"

namespace orvane_test {
namespace {

// Helpers for the resource tests. They count engine calls by name prefix, add 64 by 32 PNG files,
// and run FindImageFile into a buffer of the size the cases measure against.
class ResourceTest : public GameTest {
 protected:
  int CallCount(const std::string& prefix) const {
    // rfind(prefix, 0) == 0 is a starts-with test, so a bare call name counts that call whatever
    // its arguments.
    return static_cast<int>(std::count_if(engine.Calls().begin(), engine.Calls().end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  void AddPicture(const std::string& path) { engine.AddFile(path, FakeEngine::PngFile(64, 32)); }
  std::string Find(const char* name) {
    // 264 bytes lets a 263-byte result plus its terminator fit, while a 264-byte one does not.
    char out[264];
    FindImageFile(name, out, sizeof(out));
    // out is read as a C string, so FindImageFile must terminate it even when nothing fits, where
    // the no_fit case expects an empty result.
    return out;
  }
};

TEST_F(ResourceTest, FindImageFileTriesTheExactNameThenEachExtension) {
  // Each case gives the files present, a colon-separated extension list, the name asked for, the
  // expected result, and how many existence checks reach the engine.
  struct Case {
    std::vector<std::string> files;
    const char* extensions;
    const char* name;
    std::string found;
    int existence_tests;
  };
  const std::string long_name(259, 'n');  // with ".png" 263 bytes: fits
  const std::string too_long(260, 'n');   // with ".png" 264 bytes: not tried, never cut
  const std::string no_fit(264, 'n');     // the name itself does not fit
  // The first case needs one check, because the bare name exists and png is never tried. The third
  // takes bare, .png, .bmp and .jpg, so four checks. When nothing is found, the bare name comes
  // back unchanged after every try.
  const Case cases[] = {
      {{"bg/room", "bg/room.png"}, "png:bmp:jpg", "bg/room", "bg/room", 1},
      {{"bg/room.png", "bg/room.jpg"}, "png:bmp:jpg", "bg/room", "bg/room.png", 2},
      {{"bg/room.jpg"}, "png:bmp:jpg", "bg/room", "bg/room.jpg", 4},
      {{}, "png:bmp:jpg", "bg/room", "bg/room", 4},
      {{"n.png"}, "bmp::png", "n", "n.png", 4},  // the empty token tests the bare name again
      {{}, "png:", "n", "n", 2},                 // a last empty token is not tried
      {{"n.PNG"}, "PNG", "n", "n.PNG", 2},
      {{long_name + ".png"}, "png", long_name.c_str(), long_name + ".png", 2},
      {{too_long + ".pn"}, "png", too_long.c_str(), too_long, 1},
      {{no_fit.substr(0, 263)}, "png", no_fit.c_str(), "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" / ") + c.extensions);
    // Files are added and removed per case so that one case's files never satisfy another.
    for (const std::string& f : c.files) engine.AddFile(f, "");
    SetImageExtensions(c.extensions);
    // Calls are cleared after setup so that only FindImageFile's existence checks are counted.
    engine.ClearCalls();
    EXPECT_EQ(Find(c.name), c.found);
    EXPECT_EQ(CallCount("ovIsFileExist"), c.existence_tests);
    for (const std::string& f : c.files) engine.RemoveFile(f);
  }
}

// Cleared before each refused join, and it must stay empty because no file may be opened.
std::vector<std::string> g_created;  // files the game opened, in order

// Records each path handed to ovCreateFile, with a null path stored as empty, then forwards the
// call to the current fake engine.
ApiHandle* RecordingCreateFile(const char* path, int32_t mode) noexcept {
  g_created.push_back(path ? path : "");
  return FakeEngine::Current()->CreateFile(path, mode);
}

// A joined name one byte longer than a path holds, whose cut form names a file that exists: the
// game stops with its own error for a file it cannot open, naming the whole name, and neither
// opens nor loads the cut one.
TEST_F(ResourceTest, JoinsThatDoNotFitAreRefusedNeverCut) {
  // From here on, every ovCreateFile the game makes passes through the recorder.
  engine.Exports().ovCreateFile = &RecordingCreateFile;
  const std::string chapter = "scn/" + std::string(250, 'c');  // with "/start.scn" 264 bytes
  const std::string deeper = chapter + "c";                    // with "/item.txt" 264 bytes
  const std::string name(260, 'n');                            // with ".spr" 264 bytes
  auto cannot_open = [](const std::string& whole) { return "ファイル \"" + whole + "\" が開けません。"; };
  const struct {
    const char* what;
    std::string whole;  // the joined name; its first 263 bytes name an existing file
    std::string box;    // the error's own text
    std::function<void()> act;
  } cases[] = {
      {"scenario", chapter + "/start.scn", cannot_open(chapter + "/start.scn"),
       [&] {
         // The scenario name "start" joined under this folder gives the 264-byte chapter +
         // "/start.scn", one byte over.
         SetChapterFolder(chapter.c_str());
         DScenario s;
         LoadScenarioFile(s, "start");
       }},
      {"cross-examination", chapter + "/start.inq", cannot_open(chapter + "/start.inq"),
       [&] {
         SetChapterFolder(chapter.c_str());
         DInquiry q;
         LoadInquiryFile(q, "start");
       }},
      {"items", deeper + "/item.txt", cannot_open(deeper + "/item.txt"),
       [&] {
         // Uses the folder one byte longer, because "/item.txt" is one byte shorter than
         // "/start.scn".
         SetChapterFolder(deeper.c_str());
         LoadItemDefs();
       }},
      {"definition", name + ".spr", cannot_open(name + ".spr"),
       [&] { LoadSpriteDef(1, 0, name.c_str(), 0, 0, 0, 0, "none"); }},
      {"definition's picture", std::string(264, 'q'),
       cannot_open(std::string(264, 'q')) + "\n\nデータファイル \"d.spr\"",
       [&] {
         // The definition file's own name fits, but the 264-byte picture name inside it does not.
         // The report then gains the line naming the data file d.spr.
         engine.AddFile("d.spr", "@sprite file=" + std::string(264, 'q') + "\n");
         LoadSpriteDef(1, 0, "d", 0, 0, 0, 0, "none");
       }},
      {"motion", name + ".mot", cannot_open(name + ".mot"), [&] { sprLoadMotion(1, name.c_str(), false); }},
      // A picture not in the chapter is the system's: neither join fits.
      {"chapter or system picture", "sys/" + name, cannot_open("sys/" + name),
       [&] {
         SetChapterFolder(chapter.c_str());
         char out[264];
         // name is 260 bytes, so "sys/" + name is 264, and the chapter join is longer still. The
         // report names the system join.
         ChapterOrSystem(name.c_str(), out);
       }},
      {"name plate", "sys/name_" + std::string(251, 'k') + ".spr",
       cannot_open("sys/name_" + std::string(251, 'k') + ".spr"),
       [&] { textShowName(std::string(251, 'k').c_str()); }},
      {"picture", name + ".png", "画像 \"" + name + "\" が読み込めません。",
       [&] { LoadImageCached(-1, -1, name.c_str(), false, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cut form is the first 263 bytes, which fits. It is made to exist so that any lookup that
    // cut the name would succeed and be caught.
    const std::string cut = c.whole.substr(0, 263);
    // The content is a valid sprite definition, so a cut .spr would even load if it were opened.
    engine.AddFile(cut, "@sprite file=x\n");
    g_created.clear();
    engine.ClearCalls();
    SetErrorPosition("scn/j.scn", 2);
    EXPECT_EQ(Stops(c.act), Report("scn/j.scn", 2, c.box));
    // The streamed g_created.front() is evaluated only when the check fails, that is, only when
    // the list is not empty.
    EXPECT_TRUE(g_created.empty()) << g_created.front();
    // No engine call at all may mention the cut name, not even an existence test.
    for (const std::string& call : engine.Calls()) EXPECT_EQ(call.find(cut), std::string::npos) << call;
    engine.RemoveFile(cut);
  }
  // A sound whose joined name does not fit is a missing sound: silence, never the cut one.
  engine.AddFile(name + ".wa", "RIFF");
  engine.ClearCalls();
  // The sound comes back as a record with a null handle, the same as a sound that cannot be found.
  EXPECT_EQ(LoadSoundCached(name.c_str(), 1)->handle, nullptr);
  EXPECT_FALSE(FindSoundFile(name.c_str()));
  for (const std::string& call : engine.Calls())
    EXPECT_EQ(call.find(name + ".wa"), std::string::npos) << call;
}

// The cache holds 32 images. A hit moves an image to the recent end, and the 33rd distinct load
// evicts the least recently used.
TEST_F(ResourceTest, ImageCacheKeepsTheMostRecentlyUsed) {
  for (int i = 0; i < 33; ++i) AddPicture("p" + std::to_string(i) + ".png");
  AddPicture("P0.png");  // a name that differs only in case
  std::vector<DRef<DImageRes>> held;
  // p0 to p31 fill the cache in order, making p0 the oldest and p1 the next.
  for (int i = 0; i < 32; ++i) LoadImageCached(-1, -1, ("p" + std::to_string(i)).c_str(), true, "");
  EXPECT_EQ(ImageCacheCount(), 32u);
  LoadImageCached(-1, -1, "P0", true, "");                          // a case-folded hit moves p0 to the back
  DRef<DImageRes> p1 = LoadImageCached(0, 0, "p1", true, "alpha");  // hits ignore sizes and mode
  // Flags 0 and width 64 show that this is the image first loaded with sizes −1 and no mode, not a
  // new one made with "alpha".
  EXPECT_EQ(engine.Inspect(p1->handle)->flags, 0);
  EXPECT_EQ(engine.Inspect(p1->handle)->window_w, 64);
  engine.ClearCalls();
  LoadImageCached(-1, -1, "p32", true, "");  // the 33rd drops the least recently used: p2
  EXPECT_EQ(ImageCacheCount(), 32u);
  // p1 is held by a DRef but is also still cached, so 32 images are live in all.
  EXPECT_EQ(engine.LiveCount("image"), 32);
  EXPECT_EQ(CallCount("ovtsDestroyImage"), 1);
  engine.ClearCalls();
  LoadImageCached(-1, -1, "p0", true, "");
  // p0 survived the eviction, so no load happens.
  EXPECT_EQ(CallCount("ovtsLoadImage"), 0);
  LoadImageCached(-1, -1, "p2", true, "");
  // p2 was evicted, so it is loaded again, with the found extension and flag 0.
  EXPECT_EQ(CallCount("ovtsLoadImage(-1, -1, p2.png, 0)"), 1);
  // The cache off: a new image every time, the cache untouched.
  engine.ClearCalls();
  // With the cache off, the mode "alayer" reaches the engine as flag 1, and the cache keeps its 32
  // entries.
  DRef<DImageRes> fresh = LoadImageCached(-2, 0, "p0", false, "alayer");
  EXPECT_EQ(CallCount("ovtsLoadImage(-2, 0, p0.png, 1)"), 1);
  EXPECT_EQ(ImageCacheCount(), 32u);
  EXPECT_STREQ(fresh->name, "p0.png");
  // A flushed image stays while it is held, and is loaded again on request.
  FlushCaches();
  EXPECT_EQ(ImageCacheCount(), 0u);
  EXPECT_EQ(engine.LiveCount("image"), 2);  // p1 and fresh
  engine.ClearCalls();
  // The flush removed p1 from the cache while it was still held, so asking again loads a second
  // image with a new handle.
  DRef<DImageRes> again = LoadImageCached(-1, -1, "p1", true, "");
  EXPECT_NE(again->handle, p1->handle);
  p1.Release();
  // Releasing the last reference to the flushed p1 destroys its image.
  EXPECT_EQ(CallCount("ovtsDestroyImage"), 1);
  // A limit of 0 empties the cache at once. Images still held by DRefs stay alive.
  SetImageCacheLimit(0);
  EXPECT_EQ(ImageCacheCount(), 0u);
  EXPECT_EQ(engine.LiveCount("image"), 2);  // again and fresh, held here
}

TEST_F(ResourceTest, ImageModesAndFailures) {
  AddPicture("a.png");
  engine.AddFile("broken.png", "not a picture");
  // Of these modes only "ALPHA" sets a flag, 2. The empty string, "none", "LeftUp" and a colour
  // all load with flag 0.
  for (const char* mode : {"", "none", "LeftUp", "#ff00ff", "ALPHA"}) {
    DRef<DImageRes> image = LoadImageCached(-1, -1, "a", false, mode);
    EXPECT_EQ(engine.Inspect(image->handle)->flags, std::string(mode) == "ALPHA" ? 2 : 0) << mode;
  }
  // The image is loaded before the unknown mode "purple" is rejected. The colour error carries no
  // scenario position.
  EXPECT_EQ(Stops([] { LoadImageCached(-1, -1, "a", true, "purple"); }), "認識できない色purpleです。");
  EXPECT_EQ(engine.LiveCount("image"), 0);  // loaded, then destroyed again
  EXPECT_EQ(ImageCacheCount(), 0u);
  SetErrorPosition("scn/c.scn", 7);
  // A file that is not a picture and a file that does not exist give the same message, quoting the
  // name as asked, without an extension.
  EXPECT_EQ(Stops([] { LoadImageCached(-1, -1, "broken", true, ""); }),
            Report("scn/c.scn", 7, "画像 \"broken\" が読み込めません。"));
  EXPECT_EQ(Stops([] { LoadImageCached(-1, -1, "missing", true, ""); }),
            Report("scn/c.scn", 7, "画像 \"missing\" が読み込めません。"));
}

TEST_F(ResourceTest, SoundsResolveTheirExtensionAndCacheFailures) {
  engine.AddFile("se/a.ogg", "x");
  engine.AddFile("se/b", "x");
  engine.AddFile("se/c.wav", "x");
  engine.AddFile("SE/A.ogg", "x");
  // Sounds are found under the bare name or with .ogg or .wav added, as the three files here show.
  EXPECT_TRUE(FindSoundFile("se/a"));
  EXPECT_TRUE(FindSoundFile("se/b"));
  EXPECT_FALSE(FindSoundFile("se/none"));
  // A sound that cannot be found yields a record with a null handle and an empty name that is not
  // cached, so the count stays 0.
  DRef<DSoundRes> none = LoadSoundCached("se/none", 1);
  EXPECT_EQ(none->handle, nullptr);
  EXPECT_STREQ(none->name, "");
  EXPECT_EQ(SoundCacheCount(), 0u);
  DRef<DSoundRes> a = LoadSoundCached("se/a", 2);
  EXPECT_STREQ(a->name, "se/a.ogg");
  // The second argument reaches the engine as the voice count, 2 here.
  EXPECT_EQ(engine.Inspect(a->handle)->voices, 2);
  // Lookup ignores case, and a hit returns the cached record even when a different voice count is
  // asked for.
  EXPECT_EQ(LoadSoundCached("SE/A", 5).Get(), a.Get());
  engine.Refuse("ovLoadSound");
  DRef<DSoundRes> c = LoadSoundCached("se/c", 1);
  EXPECT_EQ(c->handle, nullptr);
  EXPECT_EQ(LoadSoundCached("se/c", 1).Get(), c.Get());  // the failure stays cached
  // A refused load raises no message box; the sound simply stays silent.
  EXPECT_TRUE(engine.Messages().empty());
  // Eight more sounds leave the count at 8, so a and c are no longer among the cached records.
  // Once a's reference is released, 8 sound handles remain live.
  for (int i = 0; i < 8; ++i) {
    engine.AddFile("s" + std::to_string(i), "x");
    LoadSoundCached(("s" + std::to_string(i)).c_str(), 1);
  }
  EXPECT_EQ(SoundCacheCount(), 8u);
  a.Release();
  EXPECT_EQ(engine.LiveCount("sound"), 8);
}

TEST_F(ResourceTest, ParseColorTable) {
  struct Case {
    const char* text;
    float rgba[4];
  };
  // After "#", each channel reads the next two characters as hex, stopping within a pair at a
  // non-digit. So "#fg8000" gives 15 for red and 128 for green. Absent colour channels are 0, and
  // alpha is 1 only when absent: "#ffffff0" reads alpha from a lone 0.
  const Case cases[] = {
      {"white", {1, 1, 1, 1}},
      {"Red", {1, 0, 0, 1}},
      {"GREEN", {0, 1, 0, 1}},
      {"blue", {0, 0, 1, 1}},
      {"black", {0, 0, 0, 1}},
      {"#ff000080", {1, 0, 0, 128 / 255.0f}},
      {"#12", {18 / 255.0f, 0, 0, 1}},
      {"#", {0, 0, 0, 1}},
      {"#fg8000", {15 / 255.0f, 128 / 255.0f, 0, 1}},  // reading stops at the first non-digit
      {"#\x82\xa0"
       "ff",
       {0, 15 / 255.0f, 0, 1}},  // a double-byte character counts as one
      {"#ffffff0", {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    // Every channel starts at −1, so a channel that ParseColor never wrote would show.
    float out[4] = {-1, -1, -1, -1};
    ParseColor(c.text, out);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.rgba[i]) << c.text << " channel " << i;
  }
  SetErrorPosition("scn/c.scn", 7);
  // Colour errors carry no scenario position even though one has just been set.
  EXPECT_EQ(Stops([] {
              float out[4];
              ParseColor("purple", out);
            }),
            "認識できない色purpleです。");
  EXPECT_EQ(Stops([] {
              float out[4];
              ParseColor("", out);
            }),
            "認識できない色です。");
}

TEST_F(ResourceTest, WrappersMakeRecordsAndReportRefusals) {
  // Each wrapper makes an engine object wrapped in a named record. After the records' names and
  // engine state are checked, each creation is refused in turn to see its report.
  SetErrorPosition("scn/w.scn", 3);
  {
    DRef<DImageRes> color = CreateColorImageRes(8, 4, "#ff0000");
    // A colour image is named by its colour text in angle brackets.
    EXPECT_STREQ(color->name, "<#ff0000>");
    const FakeEngine::Handle* h = engine.Inspect(color->handle);
    EXPECT_TRUE(h->filled);
    EXPECT_EQ((std::vector<float>(h->fill, h->fill + 4)), (std::vector<float>{1, 0, 0, 1}));
    DRef<DImageRes> black = CreateDynamicImageRes(640, 480);
    // A dynamic image is named "<black>" and, unlike the colour image, is not filled.
    EXPECT_STREQ(black->name, "<black>");
    EXPECT_FALSE(engine.Inspect(black->handle)->filled);
    DRef<DSpriteRes> sprite = CreateSpriteRes(color, 4, 0);
    // The sprite's engine object refers to the colour image's handle.
    EXPECT_EQ(engine.Inspect(sprite->handle)->image, color->handle);
    DRef<DCharRes> chars = CreateCharRes("ＭＳ ゴシック", 24, 400, 1, 0, 4);
    // The five numbers after the font name reach the engine unchanged.
    EXPECT_EQ(engine.Inspect(chars->handle)->values, (std::vector<int32_t>{24, 400, 1, 0, 4}));
    const std::string long_colour(300, 'x');
    // A 300-character unknown colour is quoted whole in the message.
    EXPECT_EQ(Stops([&] { CreateColorImageRes(1, 1, long_colour.c_str()); }),
              "認識できない色" + long_colour + "です。");
    engine.Refuse("ovtsCreateSprite");
    EXPECT_EQ(Stops([&] { CreateSpriteRes(color, 0, 0); }),
              Report("scn/w.scn", 3, "スプライトを作成できません。"));
  }
  // Leaving the block released every DRef, so no image, dynamic image, sprite or char object stays
  // live.
  EXPECT_EQ(engine.LiveCount("image") + engine.LiveCount("dynamic image") + engine.LiveCount("sprite") +
                engine.LiveCount("char"),
            0);
  engine.Refuse("ovCreateChar");
  // A refused ovCreateChar is reported as a font that does not exist.
  EXPECT_EQ(Stops([] { CreateCharRes("face", 1, 1, 0, 0, 0); }),
            Report("scn/w.scn", 3, "フォント\"face\"が存在しません。"));
  engine.Refuse("ovtsCreateImage");
  EXPECT_EQ(Stops([] { CreateColorImageRes(1, 1, "red"); }),
            Report("scn/w.scn", 3, "画像が作成できません。"));
  engine.Refuse("ovtsCreateDynamicImage");
  EXPECT_EQ(Stops([] { CreateDynamicImageRes(1, 1); }), Report("scn/w.scn", 3, "画像が作成できません。"));
  // A wipe that cannot be found stops the game, quoting the name as given.
  EXPECT_EQ(Stops([] { LoadWipeRes("sys/none"); }),
            Report("scn/w.scn", 3, "ワイプ \"sys/none\" が読み込めません。"));
  EXPECT_EQ(Stops([] { OpenFileRes("nofile", 1); }),
            Report("scn/w.scn", 3, "ファイル \"nofile\" が開けません。"));
  AddPicture("sys/wipe_bg.bmp");
  SetImageExtensions("png:bmp");
  // With "png:bmp", the wipe name resolves to the .bmp file, because no .png exists.
  DRef<DWipeRes> wipe = LoadWipeRes("sys/wipe_bg");
  EXPECT_STREQ(wipe->name, "sys/wipe_bg.bmp");
  // A wipe loaded from this picture has level 255.
  EXPECT_EQ(engine.Inspect(wipe->handle)->level, 255);
}

}  // namespace
}  // namespace orvane_test
