// Text infos and text output through the built-ins and the exports on a headless Draw screen in
// both 16-bit formats: the layout byte, colours, the alpha key, a new image's attributes, output
// and its last rectangle, measuring, font weights, the default text info and the TSS refusals.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "display/text/text_unit.h"
#include "tests/api/draw/draw_fixture.h"
#include "tools/meiasm/meiasm.h"
#include "vm/script_loader.h"

namespace {

using namespace draw_test;

// The built-in numbers that Call uses in this file. There are sixteen, and the TSS test walks all
// sixteen.
enum : uint32_t {
  kGetTextRect = 10,
  kSetTextRect = 11,
  kSetTextMode = 12,
  kSetImageAlphaKey = 37,
  kOutputText = 71,
  kGetTextColor = 72,
  kSetTextColor = 73,
  kGetTextPos = 74,
  kSetTextPos = 75,
  kCreateText = 79,
  kGetText = 81,
  kSetText = 82,
  kSetTextLayout = 87,
  kOutputTextPos = 88,
  kGetTextOutSize = 139,
  kGetTextExtent = 140,
};

// The stored layout of a script's layout byte, bit by bit: horizontal right (4) for 0x01, centre
// (8) for 0x02, left (2) without either; vertical bottom (0x20) for 0x04, centre (0x40) for 0x08,
// top (0x10) without either; then the first present of 0x20, 0x40, 0x10 adds 0x80, 0x100, 0x200.
uint32_t LayoutModel(uint32_t value) {
  // Only the low byte counts. For example 0x310 maps exactly as 0x10 does, which is what the loop
  // at 298 relies on when it ORs 0x300 into every byte.
  const uint32_t b = value % 256;
  uint32_t out = 0;
  const struct {
    uint32_t bit, flag;
  } horizontal[] = {{0x01, 0x04}, {0x02, 0x08}, {0x00, 0x02}},
    vertical[] = {{0x04, 0x20}, {0x08, 0x40}, {0x00, 0x10}},
    extra[] = {{0x20, 0x80}, {0x40, 0x100}, {0x10, 0x200}};
  // The third entry of each group has bit 0 and so always matches, which means each group always
  // sets exactly one flag and the first present bit wins. For 0x03, right (0x01) is checked before
  // centre (0x02), giving 4; top gives 0x10; the total is 0x14.
  for (const auto* group : {horizontal, vertical})
    for (int k = 0; k < 3; ++k)
      if (group[k].bit == 0 || (b & group[k].bit)) {
        out |= group[k].flag;
        break;
      }
  // The extras have no fallback entry, so a byte with none of 0x20, 0x40 or 0x10 adds nothing. For
  // 0x30, 0x20 is seen first and adds 0x80; with left 2 and top 0x10 the result is 0x92.
  for (const auto& e : extra)
    if (b & e.bit) {
      out |= e.flag;
      break;
    }
  return out;
}

// Each test runs once for each format value from the instantiation at 654, and the DrawFrame base
// builds its screen from Format.
class TextOutput : public DrawFrame, public ::testing::WithParamInterface<uint32_t> {
 protected:
  uint32_t Format() const override { return GetParam(); }
  void SetUp() override {
    DrawFrame::SetUp();
    // The text unit and its default font must be up before any text built-in is called. Making the
    // default font the current text object lets Output work in tests that never call MakeText.
    ASSERT_TRUE(StartTextUnit());
    ASSERT_TRUE(InitDefaultTextFont());
    CurrentObjects().text = DRef<void>::Convert(DefaultTextFont());
  }
  // Teardown runs in the reverse order of SetUp: first the frame, then the default font, then the
  // text unit.
  void TearDown() override {
    DrawFrame::TearDown();
    TermDefaultTextFont();
    StopTextUnit();
  }

  ImageHandle* HandleOf(uint32_t slot) {
    // Reads the script value in the slot as an image of kind kScriptImage, and returns the handle
    // whose layout, colour and position fields the tests inspect.
    return ObjectOfValueAs<ImageHandle>(*Slot(slot), kScriptImage).Get();
  }
  ApiHandle* ExportHandle(uint32_t slot) {
    // The export handle wraps the same image object as the script slot, so a write through either
    // side shows on the other. Each test releases it with ovDestroyImage.
    return NewApiHandle(kScriptImage, ObjectOfValue(*Slot(slot), kScriptImage));
  }
  // Slot 3 becomes a text info of that height and weight index, selected.
  void MakeText(int height = 16, int weight = 3) {
    // Slots 20 and 21 hold CreateText's arguments, which keeps them clear of slots 5 to 9 and slot
    // 24 onward used by the tests.
    Int(20, height), Int(21, weight);
    Call(kCreateText, {20, 21});
    // Copies the new text info from the result into slot 3 and resets the result to 0. SetText
    // then selects slot 3, so Font() and later outputs use this text info.
    ScriptValue::Assign(*Result(), Slot(3));
    Result()->SetInt(0);
    Call(kSetText, {3});
  }
  TextFont* Font() { return ObjectOfValueAs<TextFont>(*Slot(3), kScriptTextInfo).Get(); }
  int Output(const std::string& text) {
    Str(9, text);
    Call(kOutputText, {9});
    // The output built-in's result, which the tests compare with the text unit's return, the
    // out-size height and the mode 1 position step.
    return Result()->ToInt();
  }
  std::vector<uint16_t> Pixels(uint32_t slot) {
    DrawImage* i = Img(slot);
    std::vector<uint16_t> out;
    for (int y = 0; y < i->GetHeight(); ++y)
      for (int x = 0; x < i->GetWidth(); ++x) out.push_back(i->GetPixel(x, y));
    return out;
  }
  std::vector<int> Array(uint32_t first, int n) {
    std::vector<int> out;
    // Reads n consecutive slots from first. The getters fill consecutive slots, for example
    // GetTextRect at 24 fills slots 24 to 27.
    for (int k = 0; k < n; ++k) out.push_back(Slot(first + k)->ToInt());
    return out;
  }
};

TEST_P(TextOutput, LayoutByteMapsAsTheModelOverEveryByte) {
  Create(1, 32, 16);
  Select(1);
  ApiHandle* h = ExportHandle(1);
  for (uint32_t b = 0; b < 256; ++b) {
    Int(5, static_cast<int>(b | 0x300));  // only the low byte counts
    Call(kSetTextLayout, {5});
    ASSERT_EQ(HandleOf(1)->layout, LayoutModel(b)) << b;
    // Clearing the layout between the two calls makes the export's own write visible. Without it,
    // a no-op export would still see the built-in's value.
    HandleOf(1)->layout = 0;
    ovSetTextLayout(h, static_cast<uint8_t>(b));
    ASSERT_EQ(HandleOf(1)->layout, LayoutModel(b)) << b;
  }
  EXPECT_EQ(LayoutModel(0x10), 0x212u);  // the default
  EXPECT_EQ(LayoutModel(3), 0x14u);      // right wins over centre, no wrapping
  EXPECT_EQ(LayoutModel(0x30), 0x92u);   // overflow-right wins over wrapping
  ovDestroyImage(h);
}

TEST_P(TextOutput, ColoursPackByFormatAndClamp) {
  Create(1, 8, 8);
  Select(1);
  ApiHandle* h = ExportHandle(1);
  const struct {
    int r, g, b;
    int wr, wg, wb;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},      {31, 31, 31, 31, 31, 31},   {1, 2, 3, 1, 2, 3},    {31, 0, 16, 31, 0, 16},
      {40, -3, 31, 31, 0, 31}, {255, 32, 300, 31, 31, 31}, {-1, 0, 64, 0, 0, 31},
  };
  // Each component is clamped to 0 to 31, so (40, -3, 31) stores (31, 0, 31) and (255, 32, 300)
  // stores (31, 31, 31).
  for (const auto& c : cases) {
    Int(5, c.r), Int(6, c.g), Int(7, c.b);
    Call(kSetTextColor, {5, 6, 7});
    EXPECT_EQ(HandleOf(1)->text_color, Pack(c.wr, c.wg, c.wb)) << c.r << "," << c.g << "," << c.b;
    // Presetting slots 24 to 26 to -9 makes a getter that writes nothing fail the comparison.
    for (uint32_t i = 24; i < 27; ++i) Int(i, -9);
    Call(kGetTextColor, {24});
    EXPECT_EQ(Array(24, 3), (std::vector<int>{c.wr, c.wg, c.wb}));
    // The export takes bytes, so only cases whose components fit a uint8_t are sent through it.
    // For example 255 is sent and still clamps to 31.
    if (c.r >= 0 && c.g >= 0 && c.b >= 0 && c.r < 256 && c.g < 256 && c.b < 256) {
      HandleOf(1)->text_color = 0;
      ovSetTextColor(h, static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b));
      EXPECT_EQ(HandleOf(1)->text_color, Pack(c.wr, c.wg, c.wb));
      uint8_t rgb[3] = {99, 99, 99};
      ovGetTextColor(rgb, h);
      EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{c.wr, c.wg, c.wb}));
    }
  }
  // A stored pixel splits by the format (RGB565 keeps green's upper five bits of six).
  HandleOf(1)->text_color = 0xFFFF;
  uint8_t rgb[3] = {};
  ovGetTextColor(rgb, h);
  // 0xFFFF reads back as 31 for every channel in both formats.
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{31, 31, 31}));
  ovGetTextColor(nullptr, h);  // nothing written, no fault
  ovDestroyImage(h);
}

TEST_P(TextOutput, AlphaKeyTakesTheLowByteUpTo31) {
  Create(1, 8, 8);
  Select(1);
  ApiHandle* h = ExportHandle(1);
  const struct {
    int value, want;
  } cases[] = {{0, 0},    {5, 5},   {31, 31},  {32, 31}, {40, 31},
               {255, 31}, {256, 0}, {300, 31}, {263, 7}, {-1, 31}};
  // The expected values follow the low byte clamped to 31: 256 gives 0, 263 gives 7, 300 (low byte
  // 44) gives 31, and -1 (low byte 255) gives 31.
  for (const auto& c : cases) {
    // Clearing the update flag first means each SetImageAlphaKey call must set it again for the
    // check at 360 to pass.
    Img(1)->SetFlags(Img(1)->GetFlags() & ~kImageUpdate);
    Int(5, c.value);
    Call(kSetImageAlphaKey, {5});
    EXPECT_EQ(Img(1)->GetAlphaKey(), c.want) << c.value;
    EXPECT_NE(Img(1)->GetFlags() & kImageUpdate, 0u);
    // Resetting the key to 17 shows that the export's write lands. The uint8_t cast on the next
    // line makes the same low-byte cut as the built-in.
    Img(1)->SetAlphaKey(17);
    ovSetImageAlphaKey(h, static_cast<uint8_t>(c.value));
    EXPECT_EQ(Img(1)->GetAlphaKey(), c.want) << c.value;
  }
  ovDestroyImage(h);
}

TEST_P(TextOutput, ANewImageStartsWithTheDefaultAttributes) {
  Create(1, 120, 40);
  Select(1);
  ApiHandle* h = ExportHandle(1);
  // Slots 24 to 29 are preset to -5 so that every getter below must overwrite what it reads back.
  for (uint32_t i = 24; i < 30; ++i) Int(i, -5);
  Call(kGetTextPos, {24});
  EXPECT_EQ(Array(24, 2), (std::vector<int>{0, 0}));
  Call(kGetTextRect, {24});
  // A new image's text rectangle is the whole image, from (0, 0) to (width, height).
  EXPECT_EQ(Array(24, 4), (std::vector<int>{0, 0, 120, 40}));
  Call(kGetTextColor, {24});
  EXPECT_EQ(Array(24, 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(HandleOf(1)->layout, 0x212u);
  EXPECT_EQ(HandleOf(1)->text_mode, 0u);
  const OvEdges e = ovGetTextRect(h);
  EXPECT_EQ(std::vector<int>({e.left, e.top, e.right, e.bottom}), (std::vector<int>{0, 0, 120, 40}));
  // Set and read back through both sides.
  Int(5, -3), Int(6, 7);
  Call(kSetTextPos, {5, 6});
  EXPECT_EQ(ovGetTextPos(h).x, -3);
  EXPECT_EQ(ovGetTextPos(h).y, 7);
  ovSetTextRect(h, 1, 2, 3, 4);
  Call(kGetTextRect, {24});
  EXPECT_EQ(Array(24, 4), (std::vector<int>{1, 2, 3, 4}));
  Int(5, 12345);
  Call(kSetTextMode, {5});
  EXPECT_EQ(HandleOf(1)->text_mode, 12345u);
  // The mode is stored unsigned, so -1 reads back as 0xFFFFFFFF.
  ovSetTextMode(h, -1);
  EXPECT_EQ(HandleOf(1)->text_mode, 0xFFFFFFFFu);
  ovDestroyImage(h);
}

// Three routes draw the same text with the same position, colour and layout: the built-in on image
// 1, the text unit directly on image 2, and the export on image 4. Their returns and pixels must
// all agree.
TEST_P(TextOutput, OutputMatchesTheTextUnitCalledDirectly) {
  MakeText(18, 6);
  const std::string text = "日本語 text\nline two";
  Create(1, 160, 60);
  Create(2, 160, 60);
  Create(4, 160, 60);
  Select(1);
  Int(5, 6), Int(6, 4);
  Call(kSetTextPos, {5, 6});
  Int(5, 31), Int(6, 12), Int(7, 3);
  Call(kSetTextColor, {5, 6, 7});
  Int(5, 1);
  Call(kSetTextLayout, {5});
  const int by_builtin = Output(text);
  EXPECT_GT(by_builtin, 0);

  ImageHandle* direct = HandleOf(2);
  direct->text_pos = DPoint(6, 4);
  direct->text_color = Pack(31, 12, 3);
  // LayoutModel(1) is right (4) plus top (0x10), which is 0x14: the same stored value the built-in
  // wrote for layout byte 1.
  direct->layout = LayoutModel(1);
  const int by_unit = OutputTextToImage(*direct, *TextCanvas(), *Font(), DString(text.c_str()));

  ApiHandle* e = ExportHandle(4);
  ApiHandle* font = NewApiHandle(kScriptTextInfo, ObjectOfValue(*Slot(3), kScriptTextInfo));
  ovSetTextColor(e, 31, 12, 3);
  ovSetTextLayout(e, 1);
  const int by_export = ovOutputTextPos(e, 6, 4, font, text.c_str());

  EXPECT_EQ(by_builtin, by_unit);
  EXPECT_EQ(by_export, by_unit);
  EXPECT_EQ(Pixels(1), Pixels(2));
  EXPECT_EQ(Pixels(4), Pixels(2));
  // Equal pixels prove nothing if all three images stayed blank, so some ink is required.
  EXPECT_NE(Pixels(1), std::vector<uint16_t>(160 * 60, 0));
  // OutputTextPos keeps the position it was given.
  EXPECT_EQ(ovGetTextPos(e).x, 6);
  EXPECT_EQ(ovGetTextPos(e).y, 4);
  EXPECT_EQ(ovGetTextOutSize(font).height, by_unit);
  ovDestroyText(font);
  ovDestroyImage(e);
}

TEST_P(TextOutput, ModeOneStacksOutputsAndModeZeroDoesNot) {
  MakeText(16, 3);
  Create(1, 200, 100);
  Create(2, 200, 100);
  Select(1);
  Int(5, 1);
  Call(kSetTextMode, {5});
  const int first = Output("AB");
  const int second = Output("CD");
  ASSERT_GT(first, 0);
  Call(kGetTextPos, {24});
  // In mode 1 each output moves the position down by its return value, so the second output starts
  // at y = first and the position ends at y = first + second.
  EXPECT_EQ(Array(24, 2), (std::vector<int>{0, first + second}));

  // The same two lines placed by hand in mode 0: the same pixels; the position stays.
  Select(2);
  Int(5, 0), Int(6, 0), Str(9, "AB");
  // OutputTextPos sets the position it is given, so after the second call the position reads (0,
  // first) rather than advancing.
  Call(kOutputTextPos, {5, 6, 9});
  Int(5, 0), Int(6, first), Str(9, "CD");
  Call(kOutputTextPos, {5, 6, 9});
  Call(kGetTextPos, {24});
  EXPECT_EQ(Array(24, 2), (std::vector<int>{0, first}));
  EXPECT_EQ(Pixels(1), Pixels(2));
}

TEST_P(TextOutput, AnOversizedRectangleLaysOutInTheImage) {
  MakeText(20, 3);
  std::string text;
  for (int i = 0; i < 120; ++i) text += "W";
  Create(1, 640, 480);
  Create(2, 640, 480);
  Select(1);
  // A rectangle far larger than the 640 by 480 image is kept as given (checked at 481), yet the
  // output wraps at the image's edge exactly as image 2's default rectangle does.
  Int(5, 0), Int(6, 0), Int(7, 10000), Int(8, 10000);
  Call(kSetTextRect, {5, 6, 7, 8});
  const int big = Output(text);
  Select(2);
  const int own = Output(text);
  EXPECT_EQ(big, own);
  // 120 W characters do not fit on one line of a 640-wide image, so the height exceeds a single
  // 20-pixel line.
  EXPECT_GT(own, 20);  // wrapped at the image's edge
  EXPECT_EQ(Pixels(1), Pixels(2));
  Select(1);
  Call(kGetTextRect, {24});
  EXPECT_EQ(Array(24, 4), (std::vector<int>{0, 0, 10000, 10000}));
}

// The rectangle is left, top, right, bottom wherever the script puts it: the text wraps at
// right - left and lands with the box's top-left at (left, top), cut at the image's edges. The
// model is the same text drawn into an image of exactly the box's size.
TEST_P(TextOutput, TheRectangleWrapsAtItsOwnWidthOnEitherSideOfTheEdge) {
  MakeText(16, 3);
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
  const struct {
    int left, top, right, bottom;
    bool by_export;
  } cases[] = {{30, 10, 130, 60, false}, {-50, 4, 100, 44, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    const int w = c.right - c.left, h = c.bottom - c.top;
    Create(1, 200, 70);
    Create(2, w, h);
    Select(2);
    // The model is the text drawn into an image exactly the box's size, using that image's default
    // whole-image rectangle.
    const int model = Output(text);
    ASSERT_GT(model, 16) << "the text wraps in the box";
    // The font records the width of its last output, and the placed output must reproduce it.
    const int model_width = Font()->last_output.width;
    EXPECT_LE(model_width, w);
    Select(1);
    if (c.by_export) {
      ApiHandle* e = ExportHandle(1);
      ovSetTextRect(e, c.left, c.top, c.right, c.bottom);
      ovDestroyImage(e);
    } else {
      Int(5, c.left), Int(6, c.top), Int(7, c.right), Int(8, c.bottom);
      Call(kSetTextRect, {5, 6, 7, 8});
    }
    EXPECT_EQ(Output(text), model);
    EXPECT_EQ(Font()->last_output.width, model_width);
    const std::vector<uint16_t> got = Pixels(1), box = Pixels(2);
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 200; ++x) {
        // Coordinates are translated into the box. Every pixel outside the box must stay 0, since
        // image 1 is new and blank.
        const int bx = x - c.left, by = y - c.top;
        const bool inside = bx >= 0 && bx < w && by >= 0 && by < h;
        ASSERT_EQ(got[y * 200 + x], inside ? box[by * w + bx] : 0) << x << "," << y;
      }
  }
  // Any rectangle reads back as it was given, on both sides.
  Create(1, 20, 20);
  Select(1);
  ApiHandle* e = ExportHandle(1);
  // Extreme and inverted edges are stored without any reordering or clamping.
  ovSetTextRect(e, INT32_MIN, -5, INT32_MAX, -9);
  Call(kGetTextRect, {24});
  EXPECT_EQ(Array(24, 4), (std::vector<int>{INT32_MIN, -5, INT32_MAX, -9}));
  const OvEdges r = ovGetTextRect(e);
  EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{INT32_MIN, -5, INT32_MAX, -9}));
  ovDestroyImage(e);
}

TEST_P(TextOutput, LastOutputAndExtent) {
  MakeText(16, 3);
  ApiHandle* font = NewApiHandle(kScriptTextInfo, ObjectOfValue(*Slot(3), kScriptTextInfo));
  for (uint32_t i = 24; i < 28; ++i) Int(i, 9);
  // GetTextOutSize reads the font's last output, which is (0, 0) before anything has been drawn.
  Call(kGetTextOutSize, {24});
  EXPECT_EQ(Array(24, 2), (std::vector<int>{0, 0}));
  Str(9, "abc\nde");
  // The extent goes to slots 26 and 27, so it does not overwrite the out size read at 24 and 25.
  Call(kGetTextExtent, {26, 9});
  const std::vector<int> extent = Array(26, 2);
  EXPECT_GT(extent[0], 0);
  EXPECT_GT(extent[1], 0);
  const OvSize e = ovGetTextExtent(font, "abc\nde");
  EXPECT_EQ(std::vector<int>({e.width, e.height}), extent);
  // Measuring with GetTextExtent does not count as an output, so the out size is still zero.
  Call(kGetTextOutSize, {24});
  EXPECT_EQ(Array(24, 2), (std::vector<int>{0, 0}));
  EXPECT_EQ(ovGetTextOutSize(font).width, 0);

  Create(1, 200, 80);
  Select(1);
  const int bottom = Output("abc\nde");
  Call(kGetTextOutSize, {24});
  // After a real output, the out size is the measured width together with the returned bottom, and
  // that bottom equals the measured height.
  EXPECT_EQ(Array(24, 2), (std::vector<int>{extent[0], bottom}));
  EXPECT_EQ(bottom, extent[1]);
  EXPECT_EQ(ovGetTextExtent(font, nullptr).width, 0);
  ovDestroyText(font);
}

TEST_P(TextOutput, WeightIndexesReachTheFontRecord) {
  const struct {
    int index, weight;
  } cases[] = {{-1, 400}, {0, 100}, {3, 400}, {8, 900}, {9, 400}, {INT32_MIN, 400}};
  for (const auto& c : cases) {
    ApiHandle* h = ovCreateText(20, c.index);
    ASSERT_NE(h, nullptr);
    DRef<TextFont> f = ApiHandleAs<TextFont>(h, kScriptTextInfo, "test");
    LOGFONTA lf{};
    ASSERT_NE(GetObjectA(f->font->GetHandle(), sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfWeight, c.weight) << c.index;
    EXPECT_EQ(lf.lfHeight, 20);
    ovDestroyText(h);
  }
  MakeText(22, 8);
  LOGFONTA lf{};
  ASSERT_NE(GetObjectA(Font()->font->GetHandle(), sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfWeight, 900);
  Call(kGetText);
  // GetText returns the currently selected text info, which is the one MakeText created in slot 3.
  EXPECT_EQ(ObjectOfValue(*Result(), kScriptTextInfo).Get(), static_cast<void*>(Font()));
}

TEST_P(TextOutput, PluginFaultsAndOtherKindsGetTheFailureValue) {
  Create(1, 64, 32);
  ApiHandle* image = ExportHandle(1);
  ApiHandle* font = ovCreateText(16, 3);
  ASSERT_NE(font, nullptr);
  // A null string and handles of the wrong kind make the output exports return 0.
  EXPECT_EQ(ovOutputText(image, font, nullptr), 0);
  EXPECT_EQ(ovOutputText(font, image, "a"), 0);
  EXPECT_EQ(ovOutputTextPos(image, 1, 2, image, "a"), 0);
  EXPECT_EQ(ovGetTextPos(image).x, 0);  // a refused call moved nothing
  EXPECT_EQ(ovGetTextOutSize(image).width, 0);
  EXPECT_EQ(ovGetTextExtent(image, "a").width, 0);
  EXPECT_EQ(ovGetTextRect(font).right, 0);
  ovSetTextPos(font, 1, 2);
  ovSetImageAlphaKey(font, 4);
  uint8_t rgb[3] = {7, 7, 7};
  ovGetTextColor(rgb, font);
  // A refused getter leaves the caller's buffer untouched.
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{7, 7, 7}));
  // ovDestroyText refuses an image handle. The image stays usable afterwards: its rectangle still
  // reads 64 wide and output onto it still works.
  ovDestroyText(image);  // another kind: kept
  EXPECT_EQ(ovGetTextRect(image).right, 64);
  EXPECT_GT(ovOutputText(image, font, "a"), 0);
  ovDestroyText(font);
  ovDestroyImage(image);
}

TEST_P(TextOutput, TssModeRefusesEveryTextBuiltinAndExport) {
  Create(1, 64, 32);
  ApiHandle* image = ExportHandle(1);
  ApiHandle* font = ovCreateText(16, 3);
  // Once the TSS startup flag is set, every text built-in shows exactly one message box and
  // returns without touching the result.
  SetStartupFlags(kStartupTss);
  const uint32_t builtins[] = {kCreateText,    kGetText,        kSetText,       kSetTextPos,
                               kGetTextPos,    kSetTextRect,    kGetTextRect,   kSetTextColor,
                               kGetTextColor,  kSetTextMode,    kSetTextLayout, kOutputText,
                               kOutputTextPos, kGetTextOutSize, kGetTextExtent, kSetImageAlphaKey};
  for (uint32_t n : builtins) {
    Boxes().clear();
    Result()->SetInt(77);
    // Passing no arguments shows that the refusal comes before any argument is read.
    Call(n, {});  // no argument is read
    ASSERT_EQ(Boxes().size(), 1u) << n;
    // An rfind at position 0 that returns 0 means the box text starts with the message.
    EXPECT_EQ(Boxes()[0].text.rfind("TSSモード時はこの関数を使用できません。", 0), 0u) << n;
    EXPECT_EQ(Result()->ToInt(), 77) << n;
  }
  EXPECT_EQ(ovCreateText(16, 3), nullptr);
  EXPECT_EQ(ovOutputText(image, font, "a"), 0);
  EXPECT_EQ(ovOutputTextPos(image, 3, 3, font, "a"), 0);
  EXPECT_EQ(ovGetTextExtent(font, "a").width, 0);
  uint8_t rgb[3] = {7, 7, 7};
  ovGetTextColor(rgb, image);
  EXPECT_EQ(rgb[0], 7);
  ovSetTextPos(image, 5, 5);
  // Destroy is also refused in this mode. After the flag is cleared the font still measures (637)
  // and is then destroyed for real.
  ovDestroyText(font);  // kept in this mode
  SetStartupFlags(0);
  // The ovSetTextPos call made in TSS mode changed nothing.
  EXPECT_EQ(ovGetTextPos(image).x, 0);
  EXPECT_GT(ovGetTextExtent(font, "a").width, 0);
  ovDestroyText(font);
  ovDestroyImage(image);
}

TEST_P(TextOutput, ResetSelectsTheDefaultTextInfo) {
  InstallApiUnitHooks();
  MakeText(30, 1);
  // Before the reset, the current text info is the one MakeText selected. ResetEngineState must
  // put back the default text info, with height 20 and weight 400.
  ASSERT_NE(CurrentObjects().text.Get(), static_cast<void*>(DefaultTextFont().Get()));
  ResetEngineState();
  EXPECT_EQ(CurrentObjects().text.Get(), static_cast<void*>(DefaultTextFont().Get()));
  LOGFONTA lf{};
  ASSERT_NE(GetObjectA(DefaultTextFont()->font->GetHandle(), sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, 20);
  EXPECT_EQ(lf.lfWeight, 400);
}

// Each TextOutput test runs once with format value 6 and once with 4.
INSTANTIATE_TEST_SUITE_P(Formats, TextOutput, ::testing::Values(6u, 4u));

// The real program: a script writes a line with the default text info into a shown image; the
// captured window equals the same output made here, widened as the window shows 16-bit pixels:
// three 5-bit channels, each 31 giving 255.
class TextEndToEnd : public TextOutput {
 protected:
  // Pinned to one format so the pixels made here match what the program shows.
  uint32_t Format() const override { return 6; }  // the program's default screen
};

TEST_F(TextEndToEnd, AScriptsLineWithTheDefaultTextInfoReachesTheWindow) {
  const std::string text = "あいう Text 123";
  // The script shows a 200 by 40 image at sprite level 1, writes the text in (31, 31, 0) at (6, 9)
  // with the default text info, renders and exits.
  const auto image = meiasm::Assemble(
      ".globals 8\n.method main\n.export 0\n"
      " OpSetInt g1, 1\n .builtin 1, g1\n"  // SetSpriteLevel 1
      " OpSetInt g1, 200\n OpSetInt g2, 40\n OpSetInt g3, 0\n OpSetInt g4, 0\n"
      " .builtin 33, g1, g2, g3, g4\n OpMove g5, g0\n .builtin 77, g5\n"  // CreateImage, SetImage
      " OpSetInt g1, 31\n OpSetInt g2, 31\n OpSetInt g3, 0\n .builtin 73, g1, g2, g3\n"  // SetTextColor
      " OpSetInt g1, 6\n OpSetInt g2, 9\n OpSetString g3, \"" +
      text +
      "\"\n .builtin 88, g1, g2, g3\n"           // OutputTextPos
      " .builtin 46\n .builtin 64\n OpHalt\n");  // RenderSpriteScreen, Exit
  std::ofstream(File("text.mei"), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  // The real program runs headless, capturing its window to shot.ppm. It must exit with 0.
  const std::string command = "cd '" + scratch_.Dir() + "' && ORVANE_BACKEND=headless ORVANE_CAPTURE='" +
                              File("shot.ppm") + "' '" ORVANE_BINARY_DIR "/bin/orvane' '" + File("text.mei") +
                              "' >out.txt 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(File("err.txt"));
  std::FILE* f = std::fopen(File("shot.ppm").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int w = 0, h = 0, maxval = 0;
  ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &w, &h, &maxval), 3);
  // Consumes the single whitespace byte between the P6 header's maxval and the pixel data.
  std::fgetc(f);
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), f), rgb.size());
  std::fclose(f);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);

  // The same output is rebuilt in this process on a new 200 by 40 image of format 6, for
  // pixel-by-pixel comparison.
  Create(1, 200, 40);
  Select(1);
  Int(5, 31), Int(6, 31), Int(7, 0);
  Call(kSetTextColor, {5, 6, 7});
  Int(5, 6), Int(6, 9), Str(9, text);
  Call(kOutputTextPos, {5, 6, 9});
  int inked = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 240; ++x) {
      uint32_t want = 0;
      // The compared region extends 40 columns and 20 rows past the image, where the window must
      // show black (want stays 0).
      if (x < 200 && y < 40) {
        const uint16_t p = Img(1)->GetPixel(x, y);
        // The 16-bit pixel splits into red (the top five bits), green (bits 6 to 10) and blue (the
        // low five bits). Widening v << 3 | v >> 2 maps 31 to 248 | 7 = 255, and 0 to 0.
        const uint32_t r = p >> 11, g = (p >> 6) & 31, b = p & 31;  // green: its top five bits
        want = ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
        if (want != 0) {
          // Every inked pixel must be the full yellow, so the output carries no intermediate
          // shades.
          ASSERT_EQ(want, 0xFFFF00u) << "the full yellow (31, 31, 0)";
        }
      }
      const unsigned char* s = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      const uint32_t shown = uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2];
      ASSERT_EQ(shown, want) << x << "," << y;
      inked += want != 0;
    }
  // At least 50 inked pixels are required, so that two blank pictures cannot pass as a match.
  EXPECT_GT(inked, 50);
}

}  // namespace
