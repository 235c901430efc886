// Tests of the BMP reader, probe and 24-bit writer: built files, the BMP Suite, damaged headers.
#include "imaging/codec/dimg_bmp.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "imaging/codec/dimg_load.h"
#include "imaging/dimg_format.h"
#include "tests/imaging/codec/dimg_test_files.h"
#include "tests/support/testdata.h"

namespace {

// One RGBA pixel of an expected picture.
struct Rgba {
  // Channels in memory order of an RGBA8888 pixel; the defaulted equality lets whole pictures be
  // compared with EXPECT_EQ.
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// Description of a BMP file to build.
struct BmpSpec {
  // Every field defaults to a plain 2 x 2 bottom-up 24-bit BI_RGB file whose rows start right
  // after the 54-byte headers, so a case changes only what it tests.
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t header_size = 40;
  std::uint32_t colours_used = 0;
  std::uint32_t offset = 54;
  const char* type = "BM";
  Bytes header_tail;  // bytes of a header longer than 40
  Bytes between;      // palette, masks or colour table after the header
  Bytes rows;
};

// Writes the 14-byte file header and a 40-byte info header field by field, then appends the tail,
// the between bytes and the rows unchanged. header_size and offset are stored as given, even when
// they disagree with the bytes that follow. That is how the damaged and implausible headers are
// made. The file-size field and the three fields after compression are always 0.
Bytes MakeBmp(const BmpSpec& s) {
  Bytes b = {static_cast<std::uint8_t>(s.type[0]), static_cast<std::uint8_t>(s.type[1])};
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, s.offset);
  Put32(b, s.header_size);
  Put32(b, static_cast<std::uint32_t>(s.width));
  Put32(b, static_cast<std::uint32_t>(s.height));
  Put16(b, 1);
  Put16(b, s.bits);
  Put32(b, s.compression);
  for (int i = 0; i < 3; ++i) Put32(b, 0);
  Put32(b, s.colours_used);
  Put32(b, 0);
  b.insert(b.end(), s.header_tail.begin(), s.header_tail.end());
  b.insert(b.end(), s.between.begin(), s.between.end());
  b.insert(b.end(), s.rows.begin(), s.rows.end());
  return b;
}

// The 2 x 2 test picture, top row first.
const std::vector<Rgba> kPicture = {
    {10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {100, 110, 120, 255}};

// Rows of the picture in file order, padded to 4 bytes; 32-bit pixels carry alpha a0 + index.
Bytes PictureRows(int bits, bool bottom_up, std::uint8_t a0 = 0) {
  // Each pixel is stored as blue, green, red. A 24-bit row of two pixels is 6 bytes padded with
  // 0xAB to 8. A 32-bit row is already 8 bytes and gets no padding. With a0 = 200 the alpha bytes
  // run 200 to 203 in picture order, matching with_alpha.
  Bytes out;
  for (int r = 0; r < 2; ++r) {
    const int y = bottom_up ? 1 - r : r;
    std::size_t start = out.size();
    for (int x = 0; x < 2; ++x) {
      const Rgba& p = kPicture[y * 2 + x];
      out.insert(out.end(), {p.b, p.g, p.r});
      if (bits == 32) out.push_back(static_cast<std::uint8_t>(a0 + y * 2 + x));
    }
    while ((out.size() - start) % 4) out.push_back(0xAB);
  }
  return out;
}

// Reads the first four bytes of each pixel as r, g, b, a, so it only makes sense for the RGBA8888
// images the loader produces.
std::vector<Rgba> ImagePixels(DImage& image) {
  std::vector<Rgba> out;
  for (std::uint32_t y = 0; y < image.GetHeight(); ++y)
    for (std::uint32_t x = 0; x < image.GetWidth(); ++x) {
      const std::uint8_t* p = image.GetPixelPointer(static_cast<int>(x), static_cast<int>(y));
      out.push_back({p[0], p[1], p[2], p[3]});
    }
  return out;
}

// The fourth byte of each entry is 0x77. The expected pictures stay at alpha 255, so that byte
// must not reach the output.
Bytes Palette(std::initializer_list<Rgba> colours) {
  Bytes b;
  for (const Rgba& c : colours) b.insert(b.end(), {c.b, c.g, c.r, 0x77});
  return b;
}

struct LoadCase {
  const char* name;
  Bytes file;
  std::vector<Rgba> expected;  // 2 x 2, top row first
};

// Each case decodes to a 2 x 2 picture; most must equal kPicture despite the oddities in their
// headers.
std::vector<LoadCase> LoadCases() {
  std::vector<LoadCase> cases;
  std::vector<Rgba> with_alpha = kPicture;
  for (int i = 0; i < 4; ++i) with_alpha[i].a = static_cast<std::uint8_t>(200 + i);
  {
    BmpSpec s;
    s.rows = PictureRows(24, true);
    cases.push_back({"24-bit bottom-up", MakeBmp(s), kPicture});
  }
  {
    BmpSpec s;
    s.height = -2;
    s.rows = PictureRows(24, false);
    cases.push_back({"24-bit top-down", MakeBmp(s), kPicture});
  }
  {
    BmpSpec s;
    s.bits = 32;
    s.rows = PictureRows(32, true, 200);
    cases.push_back({"32-bit keeps byte 3 as alpha", MakeBmp(s), with_alpha});
  }
  {
    BmpSpec s;
    s.bits = 32;
    s.compression = 3;
    Put32(s.between, 0xFF0000), Put32(s.between, 0xFF00), Put32(s.between, 0xFF);
    s.rows = PictureRows(32, true, 200);
    cases.push_back({"32-bit bitfields after a 40-byte header", MakeBmp(s), with_alpha});
  }
  {
    BmpSpec s;
    s.bits = 32;
    s.compression = 3;
    s.header_size = 124;
    Put32(s.header_tail, 0xFF0000), Put32(s.header_tail, 0xFF00), Put32(s.header_tail, 0xFF);
    s.header_tail.resize(84, 0);
    s.rows = PictureRows(32, true, 200);
    cases.push_back({"32-bit bitfields inside a V5 header", MakeBmp(s), with_alpha});
  }
  {
    BmpSpec s;
    s.colours_used = 2;
    // 62 = 54 + two 4-byte entries, so here only the offset field skips the table.
    s.offset = 62;
    s.between = Palette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    s.rows = PictureRows(24, true);
    cases.push_back({"24-bit colour table passed by the offset field", MakeBmp(s), kPicture});
  }
  {
    BmpSpec s;
    s.colours_used = 2;
    // No table is present, so the rows must still be read straight after the header.
    s.rows = PictureRows(24, true);
    cases.push_back({"24-bit colours-used count without a table", MakeBmp(s), kPicture});
  }
  // 9999 lies past the end of the file and 0 and 20 lie inside the headers. In all three cases the
  // rows are expected right after the header.
  for (std::uint32_t offset : {9999u, 0u, 20u}) {
    BmpSpec s;
    s.offset = offset;
    s.rows = PictureRows(24, true);
    cases.push_back({"implausible offset field: rows behind the header", MakeBmp(s), kPicture});
  }
  {
    BmpSpec s;
    s.offset = 54 + 10;
    s.between = Bytes(10, 0xCD);
    s.rows = PictureRows(24, true);
    cases.push_back({"gap after the header", MakeBmp(s), kPicture});
  }
  {
    BmpSpec s;
    s.bits = 32;
    s.compression = 3;
    // The red mask picks byte 3, which holds alpha 200 + index, and the blue mask picks the stored
    // red. So pixel 0 reads as (200, 20, 10, 255), with alpha 255 rather than a masked value.
    Put32(s.between, 0xFF000000u), Put32(s.between, 0xFF00), Put32(s.between, 0xFF0000);
    s.rows = PictureRows(32, true, 200);
    std::vector<Rgba> expected;
    for (int i = 0; i < 4; ++i) {
      const Rgba& p = kPicture[i];
      expected.push_back({static_cast<std::uint8_t>(200 + i), p.g, p.r, 255});
    }
    cases.push_back({"32-bit with other masks: the masks apply", MakeBmp(s), expected});
  }
  // 8 bits: indices 0, 1 / 2, 3 of a palette holding the picture's colours.
  const Bytes indices = {2, 3, 0, 0, 0, 1, 0, 0};  // bottom row first
  // The palette entries come in picture order, so index i gives kPicture[i]. Each 2-byte index row
  // is padded to 4.
  const Bytes four = Palette({kPicture[0], kPicture[1], kPicture[2], kPicture[3]});
  for (std::uint32_t used : {16u, 0u, 1000u}) {
    BmpSpec s;
    s.bits = 8;
    s.colours_used = used;
    s.between = four;
    // A count of 16 gives a 64-byte table. Counts of 0 and 1000 are both given a 1024-byte
    // (256-entry) table, and the default offset of 54 leaves the rows to follow that table
    // directly.
    s.between.resize(used == 16 ? 64 : 1024, 0);
    s.rows = indices;
    cases.push_back({used == 16 ? "8-bit with 16 colours"
                     : used     ? "8-bit with 1000 colours"
                                : "8-bit with 0 colours",
                     MakeBmp(s), kPicture});
  }
  {
    // 300 palette entries: the first 256 are read, the offset field finds the rows after all.
    BmpSpec s;
    s.bits = 8;
    s.colours_used = 300;
    s.offset = 54 + 300 * 4;
    s.between = four;
    s.between.resize(300 * 4, 0);
    s.rows = indices;
    cases.push_back({"8-bit with a palette over 256 entries", MakeBmp(s), kPicture});
  }
  {
    BmpSpec s;
    s.bits = 8;
    s.colours_used = 16;
    s.offset = 54 + 64 + 8;
    s.between = four;
    s.between.resize(64 + 8, 0);
    s.rows = indices;
    cases.push_back({"8-bit with a gap after the palette", MakeBmp(s), kPicture});
  }
  {
    BmpSpec s;
    s.bits = 8;
    s.colours_used = 2;
    s.between = Palette({kPicture[0], kPicture[1]});
    s.rows = indices;
    // Indices 2 and 3 have no entry in the 2-entry table and are expected as opaque black.
    std::vector<Rgba> expected = {kPicture[0], kPicture[1], {0, 0, 0, 255}, {0, 0, 0, 255}};
    cases.push_back({"8-bit index beyond the palette is black", MakeBmp(s), expected});
  }
  return cases;
}

TEST(DimgBmpTest, LoadsBuiltFiles) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    auto file = MemoryFile(c.file);
    DImage image;
    // Every built file must load into a 2 x 2 RGBA8888 image, whatever its stored bit depth.
    ASSERT_TRUE(DimgLoadBitmap(image, *file));
    EXPECT_EQ(image.GetFormat(), DimgFormat::RGBA8888);
    ASSERT_EQ(image.GetWidth(), 2u);
    ASSERT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(ImagePixels(image), c.expected);
  }
}

TEST(DimgBmpTest, RefusesWhatItCannotRead) {
  // Starts from the default valid file and applies one change to it.
  auto with = [](auto change) {
    BmpSpec s;
    s.rows = PictureRows(24, true);
    change(s);
    return MakeBmp(s);
  };
  Bytes truncated = with([](BmpSpec&) {});
  // Cutting 3 bytes removes the last row's two padding bytes and one pixel byte.
  truncated.resize(truncated.size() - 3);
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"10 bytes", Bytes(10, 'B')},
      {"type BA", with([](BmpSpec& s) { s.type = "BA"; })},
      {"4 bits", with([](BmpSpec& s) { s.bits = 4; })},
      {"16 bits", with([](BmpSpec& s) { s.bits = 16; })},
      {"run-length", with([](BmpSpec& s) { s.bits = 8, s.compression = 1; })},
      {"OS/2 header", with([](BmpSpec& s) { s.header_size = 12; })},
      {"width 0", with([](BmpSpec& s) { s.width = 0; })},
      {"negative width", with([](BmpSpec& s) { s.width = -2; })},
      {"height 0", with([](BmpSpec& s) { s.height = 0; })},
      {"height INT_MIN", with([](BmpSpec& s) { s.height = INT_MIN; })},
      {"over the size cap", with([](BmpSpec& s) { s.width = 1 << 20, s.height = 1 << 12; })},
      {"padded rows overflow", with([](BmpSpec& s) { s.width = INT_MAX, s.height = 1; })},
      {"header size past the file", with([](BmpSpec& s) { s.header_size = 0xFFFFFFF0u; })},
      {"info header shorter than 40",
       with([](BmpSpec& s) { s.header_size = 12, s.width = -1, s.height = -1; })},
      {"masks cut by a 44-byte header", with([](BmpSpec& s) {
         s.bits = 32, s.compression = 3, s.header_size = 44;
         s.header_tail.resize(4, 0);
       })},
      {"8-bit palette cut short", with([](BmpSpec& s) { s.bits = 8, s.colours_used = 200, s.rows.clear(); })},
      {"rows cut short", truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = MemoryFile(c.file);
    DImage image;
    EXPECT_FALSE(DimgLoadBitmap(image, *file));
    // A failed load must leave the image without pixel memory.
    EXPECT_EQ(image.GetBits(), nullptr);
    // The probe refuses what the loader refuses.
    std::int32_t w = 0, h = 0, bits = 0;
    EXPECT_FALSE(DimgInfoBitmap(*file, &w, &h, &bits));
  }
}

// Bit-field channels narrower than 8 bits widen so that their maximum reads 255 (an opaque 2-bit
// alpha is opaque, not 192); wider ones keep their top 8 bits. Each file is one row of three
// pixels: every channel at its maximum, every channel 0, every channel at a middle value.
TEST(DimgBmpTest, BitFieldChannelsOfEveryWidthReachFullScale) {
  const struct {
    int width;              // bits of every channel (blue, green, red, alpha from bit 0 upward)
    std::uint32_t middle;   // a channel value
    std::uint8_t expected;  // what it reads as
  } cases[] = {
      {1, 1, 255},   {2, 1, 0x55},  {3, 4, 0x92},    {4, 0xA, 0xAA},
      {5, 16, 0x84}, {6, 32, 0x82}, {7, 0x40, 0x81}, {8, 0x7F, 0x7F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // A mask of width ones, for example 0b111 for width 3. It is shifted into four adjacent
    // fields: blue at bit 0, then green, red and alpha.
    const std::uint32_t field = (1u << c.width) - 1;
    BmpSpec s;
    s.width = 3;
    s.height = -1;
    s.bits = 32;
    s.compression = 3;
    s.header_size = 124;
    // 14 + 124 puts the rows right after a V5 header whose masks start at byte 40 of the info
    // header.
    s.offset = 14 + 124;
    for (int k : {2, 1, 0, 3}) Put32(s.header_tail, field << (k * c.width));  // red, green, blue, alpha
    s.header_tail.resize(124 - 40, 0);
    auto pixel = [&](std::uint32_t v) {
      std::uint32_t p = 0;
      for (int k = 0; k < 4; ++k) p |= v << (k * c.width);
      Put32(s.rows, p);
    };
    // The same value goes into all four fields, so each expected pixel has equal channels. The
    // middle values match the field's bit pattern repeated to 8 bits: 3-bit 100 becomes 10010010 =
    // 0x92, and 5-bit 10000 becomes 10000100 = 0x84.
    pixel(field), pixel(0), pixel(c.middle);
    auto file = MemoryFile(MakeBmp(s));
    DImage image;
    ASSERT_TRUE(DimgLoadBitmap(image, *file));
    const std::uint8_t m = c.expected;
    EXPECT_EQ(ImagePixels(image), (std::vector<Rgba>{{255, 255, 255, 255}, {0, 0, 0, 0}, {m, m, m, m}}));
  }
  // 10-10-10-2: the colour keeps its top 8 bits, the opaque 2-bit alpha is 255.
  BmpSpec s;
  s.width = 1;
  s.height = 1;
  s.bits = 32;
  s.compression = 3;
  s.header_size = 124;
  s.offset = 14 + 124;
  Put32(s.header_tail, 0x3FF00000), Put32(s.header_tail, 0x000FFC00), Put32(s.header_tail, 0x000003FF);
  Put32(s.header_tail, 0xC0000000u);
  s.header_tail.resize(124 - 40, 0);
  // Red 0x3FF keeps its top 8 bits, 255. Green 0x201 = 10 0000 0001 keeps 1000 0000 = 0x80. Blue 3
  // keeps 0. The 2-bit alpha 3 reads 255.
  Put32(s.rows, 0xC0000000u | 0x3FFu << 20 | 0x201u << 10 | 0x003u);
  auto file = MemoryFile(MakeBmp(s));
  DImage image;
  ASSERT_TRUE(DimgLoadBitmap(image, *file));
  EXPECT_EQ(ImagePixels(image), (std::vector<Rgba>{{255, 0x80, 0, 255}}));
}

TEST(DimgBmpTest, ProbeReportsStoredSize) {
  BmpSpec s;
  s.width = 2;
  s.height = -2;
  s.bits = 32;
  s.rows = PictureRows(32, false);
  std::int32_t w = 0, h = 0, bits = 0;
  auto file = MemoryFile(MakeBmp(s));
  // The negative stored height must come back positive.
  ASSERT_TRUE(DimgInfoBitmap(*file, &w, &h, &bits));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(bits, 32);
}

// An independent reading of an 8/24/32-bit BI_RGB file that follows its offset field.
std::vector<Rgba> ReferenceDecode(const Bytes& d, std::uint32_t* width, std::uint32_t* height) {
  // Little-endian 32-bit read at byte offset o.
  auto u32 = [&](std::size_t o) {
    return std::uint32_t{d[o]} | d[o + 1] << 8 | d[o + 2] << 16 | std::uint32_t{d[o + 3]} << 24;
  };
  // The bit depth is read from byte 28 alone, and the palette is taken to start right after the
  // info header at 14 + hs. Colours-used and masks are ignored, so this decode fits only the plain
  // files listed below.
  const std::uint32_t offset = u32(10), hs = u32(14), bits = d[28];
  const std::int32_t w = static_cast<std::int32_t>(u32(18)), h = static_cast<std::int32_t>(u32(22));
  const std::uint32_t rows = h < 0 ? -h : h;
  // Rows are padded to 4 bytes: width 2 at 24 bits gives (6 + 3) / 4 * 4 = 8.
  const std::size_t stride = (w * bits / 8 + 3) / 4 * 4;
  std::vector<Rgba> out(static_cast<std::size_t>(w) * rows);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint8_t* row = &d[offset + r * stride];
    // A negative height means rows are stored top first; otherwise file row r is picture row rows
    // - 1 - r.
    const std::uint32_t y = h < 0 ? r : rows - 1 - r;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = bits == 8 ? &d[14 + hs + row[x] * 4] : row + x * (bits / 8);
      // Only 32-bit pixels carry their fourth byte as alpha; 8- and 24-bit pixels are given 255.
      out[y * w + x] = {p[2], p[1], p[0], bits == 32 ? p[3] : std::uint8_t{255}};
    }
  }
  *width = static_cast<std::uint32_t>(w), *height = rows;
  return out;
}

TEST(DimgBmpTest, BmpSuite) {
  ORVANE_REQUIRE_TESTDATA("bmpsuite/g");
  const std::string dir = std::string(ORVANE_TESTDATA_DIR) + "/bmpsuite/g/";
  const char* supported[] = {"pal8.bmp",        "pal8-0.bmp",    "pal8gs.bmp", "pal8nonsquare.bmp",
                             "pal8topdown.bmp", "pal8v4.bmp",    "pal8v5.bmp", "pal8w124.bmp",
                             "pal8w125.bmp",    "pal8w126.bmp",  "rgb24.bmp",  "rgb24pal.bmp",
                             "rgb32.bmp",       "rgb32bfdef.bmp"};
  for (const char* name : supported) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadDiskFile(dir + name);
    ASSERT_FALSE(bytes.empty());
    std::uint32_t w = 0, h = 0;
    const std::vector<Rgba> expected = ReferenceDecode(bytes, &w, &h);
    auto file = MemoryFile(bytes, name);
    DImage image;
    ASSERT_TRUE(DimgLoadBitmap(image, *file));
    ASSERT_EQ(image.GetWidth(), w);
    ASSERT_EQ(image.GetHeight(), h);
    EXPECT_TRUE(ImagePixels(image) == expected);
  }
  const char* refused[] = {"pal1.bmp",   "pal1bg.bmp",    "pal1wb.bmp",       "pal4.bmp",
                           "pal4gs.bmp", "pal4rle.bmp",   "pal8os2.bmp",      "pal8rle.bmp",
                           "rgb16.bmp",  "rgb16-565.bmp", "rgb16-565pal.bmp", "rgb16bfdef.bmp"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    auto file = MemoryFile(ReadDiskFile(dir + name), name);
    DImage image;
    EXPECT_FALSE(DimgLoadBitmap(image, *file));
  }
  // The same picture with its colour masks in another order reads the same.
  DImage plain, masked;
  auto plain_file = MemoryFile(ReadDiskFile(dir + "rgb32.bmp"));
  auto masked_file = MemoryFile(ReadDiskFile(dir + "rgb32bf.bmp"));
  ASSERT_TRUE(DimgLoadBitmap(plain, *plain_file));
  ASSERT_TRUE(DimgLoadBitmap(masked, *masked_file));
  // The two files need not agree in byte 3, so alpha is cleared on both sides before comparing.
  std::vector<Rgba> a = ImagePixels(plain), b = ImagePixels(masked);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i].a = b[i].a = 0;
  }
  EXPECT_TRUE(a == b);
}

TEST(DimgBmpTest, WritesBottomUp24BitFile) {
  DImage image;
  // The 3 x 2 RGB565 source is red, green, blue on top and white, black, grey below.
  ASSERT_TRUE(image.CreateAligned(3, 2, DimgFormat::RGB565));
  const std::uint16_t words[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410};
  for (int i = 0; i < 6; ++i) std::memcpy(image.GetPixelPointer(i % 3, i / 3), &words[i], 2);
  auto file = OutputFile(100);
  ASSERT_TRUE(DimgWriteBitmap(*file, image));
  Bytes expect = {'B', 'M'};
  // 78 = 54 header bytes + 2 rows of 9 pixel bytes padded to 12.
  Put32(expect, 78), Put32(expect, 0), Put32(expect, 54);
  Put32(expect, 40), Put32(expect, 3), Put32(expect, 2), Put16(expect, 1), Put16(expect, 24);
  for (int i = 0; i < 6; ++i) Put32(expect, 0);
  // Bottom row first: white (31 -> 248), black, grey; then red, green (top five bits), blue.
  expect.insert(expect.end(), {248, 248, 248, 0, 0, 0, 128, 128, 128, 0, 0, 0});
  expect.insert(expect.end(), {0, 0, 248, 0, 248, 0, 248, 0, 0, 0, 0, 0});
  // The writer must stop at 78 bytes; the remaining bytes of the 100 are expected as 0xEE.
  EXPECT_EQ(FileBytes(*file, 100), [&] {
    Bytes all = expect;
    all.resize(100, 0xEE);
    return all;
  }());
}

TEST(DimgBmpTest, WriterRoundTripsBothRowOrders) {
  DImage top;
  DImageDib dib;
  // Both the top-down image and the DImageDib must write files that read back the same.
  for (DImage* image : {&top, static_cast<DImage*>(&dib)}) {
    ASSERT_TRUE(image->CreateAligned(5, 3, DimgFormat::BGRA8888));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        std::uint8_t* p = image->GetPixelPointer(x, y);
        p[0] = static_cast<std::uint8_t>(x * 40), p[1] = static_cast<std::uint8_t>(y * 70), p[2] = 9,
        p[3] = 1;
      }
    auto file = OutputFile(200);
    ASSERT_TRUE(DimgWriteBitmap(*file, *image));
    // The read starts from the beginning of what was just written.
    file->Seek(DFile::kSeekStart, 0);
    DImage back;
    ASSERT_TRUE(DimgLoadBitmap(back, *file));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const std::uint8_t* p = image->GetPixelPointer(x, y);
        // The loaded byte order is reversed from BGRA, and alpha 1 becomes 255 because a 24-bit
        // file stores none.
        EXPECT_EQ(Pixel(back, x, y), (std::vector<std::uint8_t>{p[2], p[1], p[0], 255}));
      }
  }
}

TEST(DimgBmpTest, WriteFailures) {
  DImage empty;
  {
    LogCapture log;
    auto file = OutputFile(100);
    EXPECT_FALSE(DimgWriteBitmap(*file, empty));
    // Without throwing enabled, the failure is reported by the return value and one log line
    // naming the file.
    EXPECT_FALSE(file->GetThrow());
    EXPECT_EQ(log.Text(), "[DimgWriteBitmap] \"out.img\": Write Error\n");
  }
  {
    LogCapture log;
    auto file = OutputFile(100);
    file->SetThrow(true);
    // With throwing enabled, the same failure raises DExceptFile and logs nothing.
    EXPECT_THROW(DimgWriteBitmap(*file, empty), DExceptFile);
    EXPECT_TRUE(file->GetThrow());
    EXPECT_EQ(log.Text(), "");
  }
  {
    LogCapture log;
    DImage image;
    ASSERT_TRUE(image.CreateAligned(8, 8, DimgFormat::RGB888));
    // An 8 x 8 24-bit file needs 54 + 8 * 24 = 246 bytes, more than the 60 the output holds.
    auto file = OutputFile(60, "small.bmp");
    EXPECT_FALSE(DimgWriteBitmap(*file, image));
    EXPECT_EQ(log.Text(), "[DimgWriteBitmap] \"small.bmp\": Write Error\n");
  }
}

}  // namespace
