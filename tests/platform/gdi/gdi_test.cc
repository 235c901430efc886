// GDI: the handle table, DIB sections, blits and lines at exact pixels, clipping at extreme
// rectangles, the IPA font metrics, text against direct FreeType, window DCs and presents.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "platform/gdi/client_surface.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/host/host.h"
#include "platform/win32.h"

namespace {

// The tests read the fonts and presents in the host's trace.
const bool kTraced = (orvane::host::KeepTrace(true), true);

// The real file a font trace line ends with, so the IPA files match whichever link fontconfig gives.
std::string TracedFile(const std::string& line) {
  // Returns "" when the line has no " -> " or the path after it cannot be resolved. An empty
  // result makes every later find() fail, including the "/" check for an unknown face, so an
  // unresolved font never passes.
  size_t at = line.find(" -> ");
  if (at == std::string::npos) return "";
  // realpath with a null buffer allocates the result with malloc, which is why it is freed below;
  // free(nullptr) does nothing when resolution fails.
  char* real = realpath(line.substr(at + 4).c_str(), nullptr);
  std::string r = real ? real : "";
  free(real);
  return r;
}

// A memory DC with a DIB section of the given depth (masks for 16-bit 5-6-5), top-down or not.
struct Dib {
  // All three stay null until the constructor succeeds; bits is filled in by CreateDIBSection with
  // the section's own pixel memory.
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  void* bits = nullptr;
  int width, height, bpp, stride;
  bool top_down;

  // The header and three masks share one struct so the masks follow the header directly, as a
  // BI_BITFIELDS BITMAPINFO needs. Without r565 the masks stay zero and the section is plain
  // BI_RGB.
  Dib(int w, int h, int depth, bool r565 = false, bool td = true)
      : width(w), height(h), bpp(depth), top_down(td) {
    struct {
      BITMAPINFOHEADER h;
      DWORD masks[3];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = w;
    // A negative height asks for top-down rows. Row() mirrors the same choice when it turns y into
    // a memory row.
    info.h.biHeight = td ? -h : h;
    info.h.biPlanes = 1;
    info.h.biBitCount = static_cast<WORD>(depth);
    if (r565) {
      info.h.biCompression = BI_BITFIELDS;
      info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
    }
    // Rows are padded to whole 32-bit words. For example, w = 3 at 24 bits is 72 bits: (72 + 31) /
    // 32 * 4 = 12 bytes, not 9. For w = 2 at 16 bits, (32 + 31) / 32 * 4 = 4.
    stride = (w * depth + 31) / 32 * 4;
    dc = CreateCompatibleDC(nullptr);
    bm = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    // The bitmap is selected only when the section was created. A failed one leaves bm and bits
    // null, and the tests assert bm before touching pixels.
    if (bm) SelectObject(dc, bm);
  }
  // The DC is deleted before the bitmap, so the bitmap is no longer held by a live DC when
  // DeleteObject reaches it.
  ~Dib() {
    DeleteDC(dc);
    DeleteObject(bm);
  }
  std::uint8_t* Row(int y) const {
    // y is always counted from the top. In a bottom-up section the top row is stored last, so with
    // height 2, y = 0 reads memory row 1.
    return static_cast<std::uint8_t*>(bits) + stride * (top_down ? y : height - 1 - y);
  }
  // The bytes are read little-endian, bpp / 8 of them. A 32-bit read keeps the fourth byte, which
  // is why callers mask with 0xFFFFFF before comparing colours.
  std::uint32_t Raw(int x, int y) const {
    const std::uint8_t* p = Row(y) + x * bpp / 8;
    if (bpp == 16) return p[0] | (p[1] << 8);
    if (bpp == 24) return p[0] | (p[1] << 8) | (p[2] << 16);
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  // Copies the first bpp / 8 bytes of v. On a little-endian host those are its low bytes, so
  // SetRaw(x, y, 0xF800) in a 16-bit section stores 00 F8.
  void SetRaw(int x, int y, std::uint32_t v) {
    std::uint8_t* p = Row(y) + x * bpp / 8;
    std::memcpy(p, &v, static_cast<size_t>(bpp / 8));
  }
};

// Checks that each kind of object reports its type, and that GetObjectA with a null buffer reports
// the size it would write.
TEST(GdiObjects, KindsSizesAndStockObjects) {
  HGDIOBJ pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
  HGDIOBJ brush = CreateSolidBrush(RGB(4, 5, 6));
  LOGFONTA lf{};
  lf.lfHeight = 20;
  HGDIOBJ font = CreateFontIndirectA(&lf);
  PALETTEENTRY pe[3]{};
  // Laid out as a LOGPALETTE with three entries: version 0x300, then the count, then the entries.
  struct {
    WORD v, n;
    PALETTEENTRY e[3];
  } pal{0x300, 3, {pe[0], pe[1], pe[2]}};
  HGDIOBJ palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&pal));
  HGDIOBJ bitmap = CreateCompatibleBitmap(nullptr, 4, 4);
  // Each created handle, the type it must report, and the size GetObjectA must give without a
  // buffer. A palette reports only a WORD, its entry count.
  struct Row {
    HGDIOBJ h;
    DWORD kind;
    int size;
  } rows[] = {{pen, OBJ_PEN, sizeof(LOGPEN)},
              {brush, OBJ_BRUSH, sizeof(LOGBRUSH)},
              {font, OBJ_FONT, sizeof(LOGFONTA)},
              {palette, OBJ_PAL, sizeof(WORD)},
              {bitmap, OBJ_BITMAP, sizeof(BITMAP)}};
  for (const Row& r : rows) {
    EXPECT_EQ(GetObjectType(r.h), r.kind);
    EXPECT_EQ(GetObjectA(r.h, 0, nullptr), r.size);
  }
  LOGPEN lp{};
  EXPECT_EQ(GetObjectA(pen, sizeof(lp), &lp), static_cast<int>(sizeof(lp)));
  EXPECT_EQ(lp.lopnWidth.x, 2);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  WORD count = 0;
  // With an 8-byte buffer the palette writes just its 2-byte count. The count is 3, matching the
  // three entries above.
  EXPECT_EQ(GetObjectA(palette, 8, &count), 2);
  EXPECT_EQ(count, 3);
  DWORD styles[2] = {3, 1};
  LOGBRUSH lb{BS_SOLID, RGB(9, 9, 9), 0};
  HGDIOBJ ext = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 3, &lb, 2, styles);
  EXPECT_EQ(GetObjectType(ext), static_cast<DWORD>(OBJ_EXTPEN));
  // EXTLOGPEN already holds one style entry. One more DWORD makes room for the two user-style
  // dashes, so the whole buffer is filled.
  std::vector<BYTE> buf(sizeof(EXTLOGPEN) + sizeof(DWORD));
  EXPECT_EQ(GetObjectA(ext, static_cast<int>(buf.size()), buf.data()), static_cast<int>(buf.size()));
  EXPECT_EQ(reinterpret_cast<EXTLOGPEN*>(buf.data())->elpNumEntries, 2u);
  for (const Row& r : rows) EXPECT_TRUE(DeleteObject(r.h));
  EXPECT_TRUE(DeleteObject(ext));
  // Handles are never reused and a deleted one is no object.
  for (const Row& r : rows) EXPECT_EQ(GetObjectType(r.h), 0u);
  // A fresh brush must get a handle different from every one deleted above.
  HGDIOBJ again = CreateSolidBrush(0);
  for (const Row& r : rows) EXPECT_NE(again, r.h);
  DeleteObject(again);
  // Stock objects survive deletion.
  HGDIOBJ stock = GetStockObject(BLACK_BRUSH);
  // Deleting a stock object reports success yet leaves it alive, as the next line checks. An index
  // with no stock object gives null.
  EXPECT_TRUE(DeleteObject(stock));
  EXPECT_EQ(GetObjectType(stock), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(GetStockObject(9), nullptr);
}

TEST(GdiObjects, SelectedObjectsGoWhenDeselectedOrTheirDcDies) {
  Dib dib(4, 4, 32);
  ASSERT_NE(dib.bm, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // A new memory DC starts with the white stock brush, and that brush comes back as the previous
  // selection.
  HGDIOBJ old = SelectObject(dib.dc, red);
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  // The handle stops answering GetObjectType at once, but the DC still paints with it. Deselecting
  // it returns the same handle value.
  EXPECT_TRUE(DeleteObject(red));  // selected: deferred
  EXPECT_TRUE(PatBlt(dib.dc, 0, 0, 1, 1, PATCOPY));
  EXPECT_EQ(dib.Raw(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(GetObjectType(red), 0u);
  EXPECT_EQ(SelectObject(dib.dc, old), red);
  // A bitmap sits in one DC at a time; deleting it while selected keeps its pixels until the DC goes.
  HDC other = CreateCompatibleDC(nullptr);
  // The section is still selected in dib.dc, so a second DC cannot take it and SelectObject
  // returns null.
  EXPECT_EQ(SelectObject(other, dib.bm), nullptr);
  EXPECT_TRUE(DeleteObject(dib.bm));
  // After DeleteObject the bitmap is still selected in dib.dc, so WHITENESS still lands in its
  // pixels.
  EXPECT_TRUE(PatBlt(dib.dc, 0, 0, 4, 4, WHITENESS));
  EXPECT_EQ(dib.Raw(3, 3) & 0xFFFFFF, 0xFFFFFFu);
  DeleteDC(other);
  // SaveDC / RestoreDC bring back the selections.
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  // SaveDC numbers levels from 1. RestoreDC(-1) pops the latest level and brings back the default
  // black pen. Level 1 is gone after that, so restoring it again fails.
  int level = SaveDC(dib.dc);
  EXPECT_EQ(level, 1);
  SelectObject(dib.dc, pen);
  EXPECT_EQ(GetCurrentObject(dib.dc, OBJ_PEN), pen);
  EXPECT_TRUE(RestoreDC(dib.dc, -1));
  EXPECT_EQ(GetCurrentObject(dib.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_FALSE(RestoreDC(dib.dc, 1));
  // The restore deselected the pen, so this delete is not deferred.
  EXPECT_TRUE(DeleteObject(pen));
}

TEST(GdiBitmaps, DibSectionFormatsAndSizes) {
  struct Case {
    int w, h, bpp;
    DWORD compression;
    DWORD masks[3];
    bool ok;
  } cases[] = {
      {8, 8, 16, BI_RGB, {}, true},
      {8, 8, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, true},
      {8, 8, 16, BI_BITFIELDS, {0x0F00, 0x00F0, 0x000F}, false},
      {8, 8, 24, BI_RGB, {}, true},
      {8, 8, 32, BI_RGB, {}, true},
      {8, 8, 8, BI_RGB, {}, false},
      {8, 8, 1, BI_RGB, {}, false},
      {0, 8, 32, BI_RGB, {}, false},
      {8, 0, 32, BI_RGB, {}, false},
      {8, INT_MIN, 32, BI_RGB, {}, false},
      {16384, 16385, 32, BI_RGB, {}, false},  // past the 1 GiB cap
      {INT_MAX, INT_MAX, 32, BI_RGB, {}, false},
  };
  // Each case must succeed or fail as its ok field says. For the size cap, 16384 × 16385 pixels at
  // 4 bytes is 65536 × 16385 bytes, 64 KiB over 1 GiB, so it is refused.
  for (const Case& c : cases) {
    struct {
      BITMAPINFOHEADER h;
      DWORD masks[3];
    } info{};
    // A positive height makes each section bottom-up. biSizeImage is zero and left for the call to
    // work out.
    info.h = {sizeof(BITMAPINFOHEADER), c.w, c.h, 1, static_cast<WORD>(c.bpp), c.compression, 0, 0, 0, 0, 0};
    std::memcpy(info.masks, c.masks, sizeof(info.masks));
    // bits starts non-null so that a failed call can be seen to reset it to null.
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP bm =
        CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_EQ(bm != nullptr, c.ok) << c.w << "x" << c.h << "x" << c.bpp;
    if (!bm) {
      EXPECT_EQ(bits, nullptr);
      continue;
    }
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectA(bm, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    // Row width in bytes, padded to 4. For 8 pixels at 24 bits: (192 + 31) / 32 * 4 = 24.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, (c.w * c.bpp + 31) / 32 * 4);
    EXPECT_EQ(ds.dsBmih.biBitCount, c.bpp);
    DeleteObject(bm);
  }
}

TEST(GdiBlits, ExactPixelsAcrossFormats) {
  // A 2 x 1 5-6-5 source: pure red and a green of 6-bit value 1.
  Dib src(2, 1, 16, true);
  // 0xF800 is red at its full 5 bits. 0x0020 is green 1 of 6 bits. Replicating bits widens them to
  // 255 and to 4 (1 << 2, plus 1 >> 4 = 0), giving 0xFF0000 and 0x000400.
  src.SetRaw(0, 0, 0xF800);
  src.SetRaw(1, 0, 0x0020);
  // A bottom-up destination checks that row 0 is the top even when stored last.
  Dib dst(4, 2, 32, false, false);  // bottom-up
  // Scaling 2 to 4 maps destination centres 0.5, 1.5, 2.5 and 3.5 to source 0.25, 0.75, 1.25 and
  // 1.75. Those fall in source pixels 0, 0, 1 and 1.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
  // Bit replication widens 5 and 6 bits; pixel centres pick source 0, 0, 1, 1.
  const std::uint32_t want[4] = {0xFF0000, 0xFF0000, 0x000400, 0x000400};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Raw(x, 0) & 0xFFFFFF, want[x]) << x;
  // Mirrored: a negative destination width.
  ASSERT_TRUE(StretchBlt(dst.dc, 4, 1, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
  const std::uint32_t mirrored[4] = {0x000400, 0x000400, 0xFF0000, 0xFF0000};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Raw(x, 1) & 0xFFFFFF, mirrored[x]) << x;
  // 32 to 5-5-5 and 24 bits, through BitBlt.
  Dib w555(4, 2, 16), w24(4, 2, 24);
  // A 16-bit section without masks is 5-5-5. Red 255 becomes 31 << 10 = 0x7C00, and green 4
  // shifted down 3 bits is 0.
  ASSERT_TRUE(BitBlt(w555.dc, 0, 0, 4, 2, dst.dc, 0, 0, SRCCOPY));
  ASSERT_TRUE(BitBlt(w24.dc, 0, 0, 4, 2, dst.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(w555.Raw(0, 0), 0x7C00u);
  EXPECT_EQ(w555.Raw(3, 0), 0x0000u);  // 0x04 green is below one 5-bit step
  EXPECT_EQ(w24.Raw(2, 0), 0x000400u);
  // A blit inside one bitmap overlapping itself copies the source as it was.
  Dib row(4, 1, 32);
  for (int x = 0; x < 4; ++x) row.SetRaw(x, 0, static_cast<std::uint32_t>(x + 1));
  // The row is 1 2 3 4. Copying columns 0-2 onto 1-3 from the original gives 1 1 2 3. A forward
  // copy that read its own output would give 1 1 1 1.
  ASSERT_TRUE(BitBlt(row.dc, 1, 0, 3, 1, row.dc, 0, 0, SRCCOPY));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(row.Raw(x, 0), static_cast<std::uint32_t>(x == 0 ? 1 : x));
  // Other raster operations fail; PATCOPY, BLACKNESS and WHITENESS fill.
  EXPECT_FALSE(BitBlt(row.dc, 0, 0, 1, 1, row.dc, 0, 0, 0x00EE0086));
  EXPECT_TRUE(PatBlt(row.dc, 0, 0, 2, 1, WHITENESS));
  EXPECT_EQ(row.Raw(1, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(PatBlt(row.dc, 2, 0, -2, 1, BLACKNESS));  // negative width: (0, 0)-(2, 1)
  EXPECT_EQ(row.Raw(0, 0) & 0xFFFFFF, 0u);
  // After the overlap copy the row was 1 1 2 3. WHITENESS and then BLACKNESS cover only columns 0
  // and 1, so column 2 keeps its 2.
  EXPECT_EQ(row.Raw(2, 0), 2u);
}

// Each 16-bit layout widens the fields its masks define by repeating their bits: the 5-6-5
// layout with a 5-bit green (the top five of six; bit 5 ignored) shows 0xFFDF as white. Same-size
// rows, stretched pixels and blits between 16-bit layouts agree.
TEST(GdiBlits, SixteenBitLayoutsWidenTheirOwnFields) {
  // Builds a 2 × 1 top-down 16-bit section with the given compression and masks and returns it
  // unselected.
  auto section = [](DWORD compression, DWORD r, DWORD g, DWORD b, void** bits) {
    struct {
      BITMAPINFOHEADER h;
      DWORD masks[3];
    } info{};
    info.h = {sizeof(BITMAPINFOHEADER), 2, -1, 1, 16, compression, 0, 0, 0, 0, 0};
    info.masks[0] = r, info.masks[1] = g, info.masks[2] = b;
    return CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, bits, nullptr, 0);
  };
  const struct {
    const char* name;
    DWORD compression, r, g, b;
    std::uint16_t value;
    std::uint32_t shown;   // 0x00RRGGBB
    std::uint16_t as_565;  // the value blitted into a 5-6-5 section
  } cases[] = {
      {"5-6-5 white less the low green bit", BI_BITFIELDS, 0xF800, 0x07E0, 0x001F, 0xFFDF, 0xFFFBFF, 0xFFDF},
      {"5-6-5 low green bit", BI_BITFIELDS, 0xF800, 0x07E0, 0x001F, 0x0020, 0x000400, 0x0020},
      {"5-bit green white", BI_BITFIELDS, 0xF800, 0x07C0, 0x001F, 0xFFDF, 0xFFFFFF, 0xFFFF},
      {"5-bit green ignores bit 5", BI_BITFIELDS, 0xF800, 0x07C0, 0x001F, 0x0020, 0x000000, 0x0000},
      {"5-bit green halves", BI_BITFIELDS, 0xF800, 0x07C0, 0x001F, 0x8410, 0x848484, 0x8430},
      {"5-bit green full green", BI_BITFIELDS, 0xF800, 0x07C0, 0x001F, 0x07C0, 0x00FF00, 0x07E0},
      {"5-5-5 white", BI_RGB, 0, 0, 0, 0x7FFF, 0xFFFFFF, 0xFFFF},
  };
  // Worked example: 0x8410 under masks F800, 07C0 and 001F has red, green and blue fields all
  // equal to 16. Each widens to 0x84, showing 0x848484. Blitted back into 5-6-5, green 0x84
  // becomes 33, so the value is 0x8000 + 0x420 + 0x10 = 0x8430.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* bits = nullptr;
    HBITMAP bm = section(c.compression, c.r, c.g, c.b, &bits);
    ASSERT_NE(bm, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bm);
    // Both pixels get the same value, so the row blit and the single-pixel stretch must show the
    // same colour.
    const std::uint16_t two[2] = {c.value, c.value};
    std::memcpy(bits, two, 4);
    Dib wide(4, 1, 32);
    // The two calls take different routes, a whole-row copy and a one-pixel stretch. All four
    // destination pixels must agree.
    ASSERT_TRUE(BitBlt(wide.dc, 0, 0, 2, 1, dc, 0, 0, SRCCOPY));            // whole rows
    ASSERT_TRUE(StretchBlt(wide.dc, 2, 0, 2, 1, dc, 1, 0, 1, 1, SRCCOPY));  // pixel by pixel
    for (int x = 0; x < 4; ++x) EXPECT_EQ(wide.Raw(x, 0) & 0xFFFFFF, c.shown) << x;
    Dib r565(2, 1, 16, true);
    ASSERT_TRUE(BitBlt(r565.dc, 0, 0, 2, 1, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(r565.Raw(1, 0), c.as_565);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  // Drawing into the 5-bit green layout packs green into its top five bits.
  void* bits = nullptr;
  HBITMAP bm = section(BI_BITFIELDS, 0xF800, 0x07C0, 0x001F, &bits);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bm);
  // WHITENESS fills every masked bit: F800 | 07C0 | 001F = 0xFFDF, leaving bit 5 clear.
  EXPECT_TRUE(PatBlt(dc, 0, 0, 2, 1, WHITENESS));
  std::uint16_t white;
  std::memcpy(&white, bits, 2);
  EXPECT_EQ(white, 0xFFDF);
  DeleteDC(dc);
  DeleteObject(bm);
}

// Every pair from the list of values goes through each call as positions, sizes and source
// origins, giving 81 combinations per call. Results are not checked; what counts is that no access
// leaves the 8 × 8 bitmaps.
TEST(GdiBlits, ExtremeRectanglesStayInside) {
  Dib a(8, 8, 16), b(8, 8, 24);
  const int e[] = {INT_MIN, INT_MIN + 1, -9, -1, 0, 3, 9, INT_MAX - 1, INT_MAX};
  for (int x : e) {
    for (int w : e) {
      PatBlt(a.dc, x, x, w, w, WHITENESS);
      BitBlt(a.dc, x, w, w, x, b.dc, w, x, SRCCOPY);
      StretchBlt(b.dc, x, 0, w, 8, a.dc, w, x, x, w, SRCCOPY);
      MoveToEx(a.dc, x, w, nullptr);
      LineTo(a.dc, w, x);
    }
  }
  SUCCEED();  // the sanitizers judge
}

// A line from (0, 0) to (3, 3) blackens (0, 0), (1, 1) and (2, 2) but not its end point. The
// current position still moves to (3, 3), which MoveToEx reports as the previous point.
TEST(GdiLines, LineToLeavesOutItsEndPoint) {
  Dib d(4, 4, 32);
  PatBlt(d.dc, 0, 0, 4, 4, WHITENESS);
  MoveToEx(d.dc, 0, 0, nullptr);
  ASSERT_TRUE(LineTo(d.dc, 3, 3));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Raw(i, i) & 0xFFFFFF, i < 3 ? 0u : 0xFFFFFFu) << i;
  POINT prev{};
  MoveToEx(d.dc, 1, 1, &prev);
  EXPECT_EQ(prev.x, 3);
  EXPECT_EQ(prev.y, 3);
}

// The DISPLAY contexts answer queries: 96 dpi, and an identity mapping that leaves y = 7
// unchanged. A PatBlt on them fails, and a printer context cannot be created at all.
TEST(GdiDevice, DisplayAndInformationContextsAnswerButDoNotDraw) {
  HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 96);
  POINT p[2] = {{0, 7}, {0, 0}};
  EXPECT_TRUE(DPtoLP(dc, p, 2));
  EXPECT_EQ(p[0].y, 7);
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, WHITENESS));
  EXPECT_EQ(CreateDCA("PRINTER", nullptr, nullptr, nullptr), nullptr);
  DeleteDC(ic);
  DeleteDC(dc);
}

// ---------------------------------------------------------------- text

HFONT Gothic(int height, int weight = FW_NORMAL) {
  LOGFONTA lf{};
  // A positive height is the cell height and a negative one the character height. That is why 20
  // gives tmHeight 20 in the metrics test and -24 gives 26.
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  std::strcpy(lf.lfFaceName, "ＭＳ ゴシック");
  return CreateFontIndirectA(&lf);
}

struct FtFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // Opens the IPA Gothic file directly, without going through the GDI font mapping. If the file is
  // missing, face stays null and the tests assert on it.
  explicit FtFace(int ppem) {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0, &face);
    // A width of 0 tells FreeType to use the height for both, so the glyphs are ppem pixels
    // square.
    if (face) FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  }
  ~FtFace() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
};

TEST(GdiText, IpaGothicMetricsAndTheFontTrace) {
  // Drops the trace gathered so far, so only font lines from these two fonts are counted below.
  orvane::host::TakeTrace();
  struct Case {
    int height;
    LONG tm_height, ascent, descent;
  } cases[] = {{20, 20, 16, 4}, {-24, 26, 21, 5}};
  for (const Case& c : cases) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = Gothic(c.height);
    SelectObject(dc, f);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, c.tm_height) << c.height;
    EXPECT_EQ(tm.tmAscent, c.ascent) << c.height;
    EXPECT_EQ(tm.tmDescent, c.descent) << c.height;
    DeleteDC(dc);
    DeleteObject(f);
  }
  std::vector<std::string> fonts;
  for (const std::string& line : orvane::host::TakeTrace())
    if (line.rfind("font ", 0) == 0) fonts.push_back(line);
  // One font line per created font: the requested face and height, then the resolved file after
  // the arrow.
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(fonts[0].rfind("font 'ＭＳ ゴシック' 20 -> ", 0), 0u) << fonts[0];
  EXPECT_NE(TracedFile(fonts[0]).find("/ipag.ttf"), std::string::npos) << fonts[0];
  EXPECT_NE(fonts[1].find("-24 -> "), std::string::npos);
}

TEST(GdiText, FaceNamesMapAndNeverRefuse) {
  struct Case {
    const char* face;
    const char* file;
  } cases[] = {{"ＭＳ Ｐゴシック", "/ipagp.ttf"},
               {"ＭＳ 明朝", "/ipam.ttf"},
               {"ＭＳ Ｐ明朝", "/ipamp.ttf"},
               {"No Such Face At All", "/"}};
  // Each case clears the trace and takes its last line as the font line. For an unknown face the
  // expected file is just "/", which any resolved path contains, so the case only checks that some
  // font file was found.
  for (const Case& c : cases) {
    orvane::host::TakeTrace();
    LOGFONTA lf{};
    lf.lfHeight = 17;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    std::strcpy(lf.lfFaceName, c.face);
    HFONT f = CreateFontIndirectA(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, f);
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "あ", 2, &s)) << c.face;
    EXPECT_GT(s.cx, 0);
    auto trace = orvane::host::TakeTrace();
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(TracedFile(trace.back()).find(c.file), std::string::npos) << trace.back();
    DeleteDC(dc);
    DeleteObject(f);
  }
}

TEST(GdiText, ExtentsAreTheSumOfAdvancesAndCountsAreCut) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT f = Gothic(24);
  SelectObject(dc, f);
  const char* text = "Aｱ表示x";
  SIZE whole{}, part{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &whole));
  long sum = 0;
  for (int i = 0; text[i];) {
    // Double-byte characters are measured as one unit, so the sum adds the advance of each
    // character. The whole-string extent must equal it, with no kerning or rounding drift between
    // them.
    int n = orvane::cp932::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    ASSERT_TRUE(GetTextExtentPoint32A(dc, text + i, n, &part));
    sum += part.cx;
    i += n;
  }
  EXPECT_EQ(whole.cx, sum);
  EXPECT_EQ(whole.cy, 24);
  SIZE cut{};
  // A count of 1000 runs past the two letters. The extent must stop at the terminating NUL and
  // equal that of "ab".
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "ab", 1000, &cut));  // cut at the NUL
  SIZE ab{};
  GetTextExtentPoint32A(dc, "ab", 2, &ab);
  EXPECT_EQ(cut.cx, ab.cx);
  DeleteDC(dc);
  DeleteObject(f);
}

TEST(GdiText, TextOutDrawsWhatFreeTypeRenders) {
  Dib d(64, 40, 32);
  PatBlt(d.dc, 0, 0, 64, 40, BLACKNESS);
  HFONT f = Gothic(-24);
  SelectObject(d.dc, f);
  SetTextColor(d.dc, RGB(255, 255, 255));
  SetBkMode(d.dc, TRANSPARENT);
  // TextOutA's y is the top of the character cell, and the transparent background leaves the black
  // fill wherever there is no ink.
  ASSERT_TRUE(TextOutA(d.dc, 3, 2, "あ", 2));
  TEXTMETRICA tm{};
  GetTextMetricsA(d.dc, &tm);
  FtFace ft(24);
  ASSERT_NE(ft.face, nullptr);
  // 0x3042 is the Unicode code of the hiragana drawn above, loaded with monochrome hinting to
  // match the drawing.
  ASSERT_EQ(FT_Load_Char(ft.face, 0x3042, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO), 0);
  ASSERT_EQ(FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_MONO), 0);
  const FT_Bitmap& bm = ft.face->glyph->bitmap;
  // The baseline lies tmAscent below the cell top. FreeType places the bitmap's top row bitmap_top
  // above the baseline and its left column bitmap_left after the pen.
  int ox = 3 + ft.face->glyph->bitmap_left, oy = 2 + tm.tmAscent - ft.face->glyph->bitmap_top;
  int ink = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) {
      int gx = x - ox, gy = y - oy;
      // A monochrome row holds one bit per pixel with the most significant bit first. Pixel gx is
      // bit 0x80 >> (gx & 7) of byte gx >> 3.
      bool on = gx >= 0 && gy >= 0 && gx < static_cast<int>(bm.width) && gy < static_cast<int>(bm.rows) &&
                (bm.buffer[gy * bm.pitch + (gx >> 3)] & (0x80 >> (gx & 7)));
      ink += on;
      // Every pixel of the DIB must be exactly ink or background. Any grey pixel or offset would
      // fail here.
      ASSERT_EQ(d.Raw(x, y) & 0xFFFFFF, on ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  // Guards against an empty glyph, which would make the comparison above pass trivially.
  EXPECT_GT(ink, 20);
  // ABC widths and the glyph outline of the same character agree with FreeType too.
  ABC abc{};
  ASSERT_TRUE(GetCharABCWidthsA(d.dc, 0x82A0, 0x82A0, &abc));
  EXPECT_EQ(abc.abcA, ft.face->glyph->bitmap_left);
  EXPECT_EQ(abc.abcB, bm.width);
  // FreeType gives advances in 26.6 fixed point, and adding 32 before the shift rounds to the
  // nearest pixel. For example, 1536 becomes (1536 + 32) >> 6 = 24.
  EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, (ft.face->glyph->advance.x + 32) >> 6);
  GLYPHMETRICS gm{};
  // Each MAT2 element is a FIXED of fraction then integer, so {0, 1} is 1.0 and this is the unit
  // matrix.
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  DWORD need = GetGlyphOutlineA(d.dc, 0x82A0, GGO_BITMAP, &gm, 0, nullptr, &identity);
  // GGO_BITMAP pads each row to a DWORD. A 20-pixel-wide glyph takes (20 + 31) / 32 * 4 = 4 bytes
  // per row.
  EXPECT_EQ(need, (bm.width + 31) / 32 * 4 * bm.rows);
  std::vector<BYTE> out(need);
  ASSERT_EQ(GetGlyphOutlineA(d.dc, 0x82A0, GGO_BITMAP, &gm, need, out.data(), &identity), need);
  // Only the bytes holding real pixels are compared, because the DWORD padding lies beyond what
  // FreeType's rows hold.
  for (unsigned y = 0; y < bm.rows; ++y)
    EXPECT_EQ(std::memcmp(out.data() + y * ((bm.width + 31) / 32 * 4), bm.buffer + y * bm.pitch,
                          (bm.width + 7) / 8),
              0);
  DeleteObject(f);
}

TEST(GdiText, GrayOutlinesAreRoundedCoverageAndBadCodesFail) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT f = Gothic(-20);
  SelectObject(dc, f);
  FtFace ft(20);
  // The glyph is hinted for monochrome (the advances the pen moves by) and rendered with coverage.
  ASSERT_EQ(FT_Load_Char(ft.face, 'W', FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO), 0);
  ASSERT_EQ(FT_Render_Glyph(ft.face->glyph, FT_RENDER_MODE_NORMAL), 0);
  const FT_Bitmap& bm = ft.face->glyph->bitmap;
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  struct Case {
    UINT format;
    int n;
  } cases[] = {{GGO_GRAY2_BITMAP, 4}, {GGO_GRAY4_BITMAP, 16}, {GGO_GRAY8_BITMAP, 64}};
  for (const Case& c : cases) {
    GLYPHMETRICS gm{};
    DWORD need = GetGlyphOutlineA(dc, 'W', c.format, &gm, 0, nullptr, &identity);
    // One byte per pixel, padded to a multiple of 4 bytes. A 13-pixel row takes 16.
    unsigned row = (bm.width + 3) / 4 * 4;
    ASSERT_EQ(need, row * bm.rows);
    std::vector<BYTE> out(need);
    ASSERT_EQ(GetGlyphOutlineA(dc, 'W', c.format, &gm, need, out.data(), &identity), need);
    for (unsigned y = 0; y < bm.rows; ++y)
      for (unsigned x = 0; x < bm.width; ++x)
        ASSERT_EQ(out[y * row + x], (bm.buffer[y * bm.pitch + x] * c.n + 127) / 255) << x << "," << y;
  }
  GLYPHMETRICS gm{};
  // A blank glyph has nothing to copy, so its size query returns 0 rather than failing.
  EXPECT_EQ(GetGlyphOutlineA(dc, ' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), 0u);  // blank
  // Codes that are not whole characters return GDI_ERROR, unlike the blank glyph above.
  EXPECT_EQ(GetGlyphOutlineA(dc, 0x82, GGO_BITMAP, &gm, 0, nullptr, &identity),
            GDI_ERROR);  // a lone lead byte
  EXPECT_EQ(GetGlyphOutlineA(dc, 0x8130 + 0x0F, GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineA(dc, 0x80, GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
  DeleteDC(dc);
  DeleteObject(f);
}

// ---------------------------------------------------------------- windows

LRESULT CALLBACK PaintProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Fills a 10 × 5 rectangle at the client origin. The old brush is selected back before
  // DeleteObject, so the brush is freed at once.
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH b = CreateSolidBrush(RGB(0, 0x80, 0xFF));
    HGDIOBJ old = SelectObject(dc, b);
    PatBlt(dc, 0, 0, 10, 5, PATCOPY);
    SelectObject(dc, old);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

TEST(GdiWindow, PaintReachesTheClientSurfaceAndIsTraced) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PaintProc;
  wc.lpszClassName = "GdiPaintTest";
  RegisterClassExA(&wc);
  // A 40 × 30 top-level window with a 15 × 15 child at (20, 10). Both use PaintProc, so each fills
  // its own top-left corner.
  HWND w = CreateWindowExA(0, "GdiPaintTest", "t", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  HWND child = CreateWindowExA(0, "GdiPaintTest", "c", WS_CHILD | WS_VISIBLE, 20, 10, 15, 15, w, nullptr,
                               nullptr, nullptr);
  orvane::host::TakeTrace();
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ClientSurfaceView v{};
  ASSERT_TRUE(ClientSurfaceLock(w, &v));
  EXPECT_EQ(v.width, 40);
  EXPECT_EQ(v.height, 30);
  // pitch is in bytes, so dividing by 4 gives 32-bit pixels per row.
  auto at = [&](int x, int y) { return v.pixels[y * (v.pitch / 4) + x] & 0xFFFFFF; };
  EXPECT_EQ(at(9, 4), 0x0080FFu);
  EXPECT_EQ(at(10, 4), 0u);
  // The parent's fill ends at (9, 4). The child's origin is at (20, 10) in the parent, so its last
  // filled pixel appears at (29, 14).
  EXPECT_EQ(at(29, 14), 0x0080FFu);  // the child's part: its (9, 4)
  EXPECT_EQ(at(30, 14), 0u);
  ClientSurfaceUnlock(w, nullptr);
  int presents = 0;
  for (const std::string& line : orvane::host::TakeTrace()) presents += line.rfind("present ", 0) == 0;
  // At least two presents, at least one for the parent's paint and one for the child's.
  EXPECT_GE(presents, 2);
  // A child's view starts at its origin.
  ASSERT_TRUE(ClientSurfaceLock(child, &v));
  EXPECT_EQ(v.width, 15);
  EXPECT_EQ(v.pixels[0] & 0xFFFFFF, 0x0080FFu);
  ClientSurfaceUnlock(child, nullptr);
  // A DC of a dead window draws nothing.
  HDC dc = GetDC(child);
  DestroyWindow(w);
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, WHITENESS));
  EXPECT_EQ(ReleaseDC(child, dc), 1);
}

INT_PTR CALLBACK QuietDialog(HWND, UINT message, WPARAM, LPARAM) {
  // Returns TRUE only for WM_INITDIALOG and FALSE for every other message.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST(GdiWindow, DialogControlsPaintTheirTextInTheDialogFont) {
  static const OrvaneDialogControl controls[] = {
      {"STATIC", "表示テスト", 10, WS_VISIBLE, 4, 4, 80, 12},
      {"BUTTON", "OK", IDOK, WS_VISIBLE, 4, 20, 40, 14},
  };
  OrvaneDialogTemplate t{};
  t.title = "about";
  t.style = WS_POPUP | WS_VISIBLE;
  t.cx = 100;
  t.cy = 40;
  t.font_face = "ＭＳ ゴシック";
  // The font size is in points. Control positions are in dialog units, which the expected pixels
  // below scale by 1.5.
  t.font_size = 9;
  t.font_charset = SHIFTJIS_CHARSET;
  t.controls = controls;
  t.control_count = 2;
  ASSERT_TRUE(OrvaneRegisterDialogTemplate(nullptr, "GDI_PAINT_DIALOG", &t));
  HWND dlg = CreateDialogParamA(nullptr, "GDI_PAINT_DIALOG", nullptr, QuietDialog, 0);
  ASSERT_NE(dlg, nullptr);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ClientSurfaceView v{};
  ASSERT_TRUE(ClientSurfaceLock(dlg, &v));
  auto at = [&](int x, int y) { return v.pixels[y * (v.pitch / 4) + x] & 0xFFFFFF; };
  // The bottom-right pixel lies outside both controls, so it shows the dialog's own face colour.
  EXPECT_EQ(at(v.width - 1, v.height - 1), 0xC0C0C0u);  // the dialog's face
  // Text ink in the static control (6, 6)-(126, 24) and the button's frame at (6, 30).
  int ink = 0;
  // The static control's units (4, 4, 80, 12) give pixels 6 to 126 across and 6 to 24 down. The
  // button's top at 20 units lands at pixel 30.
  for (int y = 6; y < 24; ++y)
    for (int x = 6; x < 126; ++x) ink += at(x, y) == 0;
  EXPECT_GT(ink, 40);
  EXPECT_EQ(at(6, 30), 0u);
  ClientSurfaceUnlock(dlg, nullptr);
  DestroyWindow(dlg);
}

TEST(GdiWindow, BeginPaintClipsToTheUpdateRectangle) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = PaintProc;
  wc.lpszClassName = "GdiClipTest";
  RegisterClassExA(&wc);
  HWND w = CreateWindowExA(0, "GdiClipTest", "t", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  HDC dc = GetDC(w);
  // A DC from GetDC is not clipped to any update region, so the whole client turns white.
  ASSERT_TRUE(PatBlt(dc, 0, 0, 20, 20, WHITENESS));
  ReleaseDC(w, dc);
  RECT part{0, 0, 4, 3};
  // Invalidates only 4 × 3 pixels without erasing. BeginPaint in the handler must clip its 10 × 5
  // fill to that rectangle.
  InvalidateRect(w, &part, FALSE);
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  ClientSurfaceView v{};
  ASSERT_TRUE(ClientSurfaceLock(w, &v));
  auto at = [&](int x, int y) { return v.pixels[y * (v.pitch / 4) + x] & 0xFFFFFF; };
  EXPECT_EQ(at(3, 2), 0x0080FFu);
  EXPECT_EQ(at(4, 2), 0xFFFFFFu);  // the handler filled 10 x 5; only the update rectangle changed
  EXPECT_EQ(at(3, 3), 0xFFFFFFu);
  ClientSurfaceUnlock(w, nullptr);
  DestroyWindow(w);
}

TEST(GdiText, SyntheticStylesAndDrawText) {
  Dib d(120, 40, 32);
  LOGFONTA lf{};
  lf.lfHeight = -20;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  std::strcpy(lf.lfFaceName, "ＭＳ ゴシック");
  HFONT plain = CreateFontIndirectA(&lf);
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirectA(&lf);
  lf.lfWeight = FW_NORMAL;
  lf.lfUnderline = 1;
  HFONT under = CreateFontIndirectA(&lf);
  // Clears to white, draws "HH" at the origin, and counts pixels that are exactly black. It also
  // stores the last row holding any, which is the lowest, since rows are scanned top to bottom.
  auto ink = [&](HFONT f, int* bottom) {
    PatBlt(d.dc, 0, 0, 120, 40, WHITENESS);
    SelectObject(d.dc, f);
    TextOutA(d.dc, 0, 0, "HH", 2);
    int n = 0;
    *bottom = -1;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x)
        if ((d.Raw(x, y) & 0xFFFFFF) == 0) ++n, *bottom = y;
    return n;
  };
  int b_plain, b_bold, b_under;
  int n_plain = ink(plain, &b_plain), n_bold = ink(bold, &b_bold), n_under = ink(under, &b_under);
  // Synthetic bold adds ink to each stroke, and the underline adds a row of its own below the
  // letters.
  EXPECT_GT(n_bold, n_plain);
  EXPECT_GT(n_under, n_plain);
  EXPECT_GT(b_under, b_plain);  // the underline lies below the letters
  // DrawTextA: DT_CALCRECT measures two lines without drawing.
  SelectObject(d.dc, plain);
  RECT r{0, 0, 120, 40};
  PatBlt(d.dc, 0, 0, 120, 40, WHITENESS);
  TEXTMETRICA tm{};
  GetTextMetricsA(d.dc, &tm);
  SIZE ab{};
  GetTextExtentPoint32A(d.dc, "ab", 2, &ab);
  // With DT_CALCRECT the call returns the text height, two lines of tmHeight. It widens the
  // rectangle only to the widest line, here the width of "ab".
  EXPECT_EQ(DrawTextA(d.dc, "ab\ncd", -1, &r, DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(r.bottom, 2 * tm.tmHeight);
  EXPECT_EQ(r.right, ab.cx);
  // A pixel inside the first line is still white, so DT_CALCRECT drew nothing.
  EXPECT_EQ(d.Raw(2, 10) & 0xFFFFFF, 0xFFFFFFu);
  // The system font is selected before the three fonts are deleted, so none is still in a DC.
  SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(plain);
  DeleteObject(bold);
  DeleteObject(under);
}

// DrawTextA's layout, as lines of text: prefixes, tabs, and where wrapped lines break. Widths are
// given as the extent of a sample text in the font, so the cases hold for any font.
TEST(GdiText, DrawTextLaysOutPrefixesTabsAndWrappedLines) {
  Dib d(40, 40, 32);
  HFONT font = Gothic(-12);
  SelectObject(d.dc, font);
  // Widths come from the font itself, so each case sits exactly at, or one pixel off, a break
  // point whatever the font's metrics.
  auto ext = [&](const char* s) {
    SIZE size{};
    GetTextExtentPoint32A(d.dc, s, static_cast<int>(std::strlen(s)), &size);
    return static_cast<int>(size.cx);
  };
  const UINT wrap = DT_WORDBREAK;
  struct Case {
    const char* text;
    int width;
    UINT format;
    std::vector<std::string> lines;
  } cases[] = {
      // "&" as written with DT_NOPREFIX; else "&&" is one "&" and "&x" is x.
      {"a&b&&c&", 1000, DT_NOPREFIX, {"a&b&&c&"}},
      {"a&b&&c&", 1000, 0, {"ab&c"}},
      {"&", 1000, DT_NOPREFIX, {"&"}},
      // Line feeds, with or without a CR; a last one adds no line.
      {"ab\r\ncd\n\nef\n", 1000, 0, {"ab", "cd", "", "ef"}},
      // Wrapped at the last space that fits; the spaces at a break are on neither line.
      {"ab ab ab ab", ext("ab ab"), wrap, {"ab ab", "ab ab"}},
      {"ab ab ab ab", ext("ab ab") - 1, wrap, {"ab", "ab", "ab", "ab"}},
      {"ab    ab", ext("ab "), wrap, {"ab", "ab"}},
      {"x abcdefgh", ext("abcd"), wrap, {"x", "abcd", "efgh"}},  // a word longer than the line
      {"abcdefghij", ext("abcd"), wrap, {"abcd", "efgh", "ij"}},
      // Japanese has no spaces: broken between whole characters.
      {"日本語の文章です", ext("日本語") + ext("の") / 2, wrap, {"日本語", "の文章", "です"}},
      {"ab日本語", ext("ab日") + 1, wrap, {"ab日", "本語"}},
      {"日本abc def", ext("日本abc") + 1, wrap, {"日本abc", "def"}},
      {"ab ab ab ab", ext("ab"), DT_WORDBREAK | DT_SINGLELINE, {"ab ab ab ab"}},  // one line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    // DrawTextLines returns the laid-out lines that DrawTextA uses, each with its text, width and
    // runs, without drawing them.
    for (const auto& line : orvane::gdi::DrawTextLines(d.dc, c.text, -1, c.width, c.format))
      got.push_back(line.text);
    EXPECT_EQ(got, c.lines);
  }
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(d.dc, &tm));
  const long long stop = 8LL * tm.tmAveCharWidth;
  // "ab" must end before the first stop, so the tab after it moves the next run to exactly one
  // stop.
  ASSERT_GT(stop, ext("ab"));
  // Tabs stop every eight average character widths from the line's start; without
  // DT_EXPANDTABS a tab is a character of the text.
  auto runs = [&](const char* text, UINT format) {
    std::vector<std::pair<long long, std::string>> out;
    for (const auto& line : orvane::gdi::DrawTextLines(d.dc, text, -1, 1000, format))
      for (const auto& run : line.runs) out.push_back({run.x, run.text});
    return out;
  };
  using Runs = std::vector<std::pair<long long, std::string>>;
  // "ab" sits at 0 and the first tab moves "c" to one stop. The two tabs after "c" move to the
  // second stop and then the third, so "d" sits at 3 × stop.
  EXPECT_EQ(runs("ab\tc\t\td", DT_EXPANDTABS), (Runs{{0, "ab"}, {stop, "c"}, {3 * stop, "d"}}));
  // Tab positions restart on each line, so "y" on the second line starts at 0.
  EXPECT_EQ(runs("\tx\ny", DT_EXPANDTABS), (Runs{{stop, "x"}, {0, "y"}}));
  EXPECT_EQ(runs("ab\tc", 0), (Runs{{0, "ab\tc"}}));
  // A tab takes its room on a wrapped line too.
  std::vector<std::string> tabbed;
  // The width fits "ab", a tab to one stop, and "ab" exactly. The following " ab" cannot fit, so
  // it breaks onto a second line.
  for (const auto& line : orvane::gdi::DrawTextLines(
           d.dc, "ab\tab ab", -1, static_cast<int>(stop) + ext("ab"), DT_EXPANDTABS | DT_WORDBREAK))
    tabbed.push_back(line.text);
  EXPECT_EQ(tabbed, (std::vector<std::string>{"ab\tab", "ab"}));

  // A long text is laid out whole: about 3,000 bytes of words and of Japanese, every byte on a
  // line (the spaces at breaks aside), no line wider than the rectangle, no pair split.
  std::string words, japanese;
  while (words.size() < 3000) words += words.empty() ? "word" : " word";
  while (japanese.size() < 3000) japanese += "あいうえおかきくけこ";
  for (const std::string& text : {words, japanese}) {
    const auto lines = orvane::gdi::DrawTextLines(d.dc, text.c_str(), -1, 200, DT_WORDBREAK);
    ASSERT_GT(lines.size(), 5u);
    std::string joined;
    for (const auto& line : lines) {
      EXPECT_LE(line.width, 200);
      // A Japanese line of odd length would mean a double-byte character was split across two
      // lines.
      EXPECT_EQ(line.text.size() % (text == japanese ? 2 : 1), 0u) << line.text;
      // Word lines are rejoined with one space, since the text has single spaces and the spaces at
      // breaks are dropped. Japanese lines are joined with no separator.
      joined += (joined.empty() || text == japanese ? "" : " ") + line.text;
    }
    EXPECT_EQ(joined, text);
    // DrawTextA measures the same lines.
    RECT r{0, 0, 200, 0};
    // DrawTextA with DT_CALCRECT must find the same number of lines as DrawTextLines, each
    // tmHeight high.
    EXPECT_EQ(DrawTextA(d.dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK),
              static_cast<int>(lines.size()) * tm.tmHeight);
  }
  SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST(GdiText, GlyphsAreRenderedOncePerFaceAndSize) {
  Dib d(200, 30, 16);
  HFONT f = Gothic(21);
  SelectObject(d.dc, f);
  const char line[] = "表示テスト abc";
  ASSERT_TRUE(TextOutA(d.dc, 0, 0, line, sizeof(line) - 1));
  // The first draw rendered every glyph of the line. The count after it is the baseline for the
  // checks that follow.
  std::uint64_t after_first = orvane::gdi::GlyphRenders();
  ASSERT_TRUE(TextOutA(d.dc, 0, 0, line, sizeof(line) - 1));
  SIZE s{};
  ASSERT_TRUE(GetTextExtentPoint32A(d.dc, line, sizeof(line) - 1, &s));
  EXPECT_EQ(orvane::gdi::GlyphRenders(), after_first);  // drawn and measured again: no render
  // One code: size query, fetch and ABC widths render it once.
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  std::uint64_t before = orvane::gdi::GlyphRenders();
  // The size query and then the fetch of the same code render it only once. ABC widths use that
  // same render and add none.
  DWORD need = GetGlyphOutlineA(d.dc, 0x8A6D, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
  std::vector<BYTE> buf(need);
  GetGlyphOutlineA(d.dc, 0x8A6D, GGO_GRAY8_BITMAP, &gm, need, buf.data(), &identity);
  EXPECT_EQ(orvane::gdi::GlyphRenders(), before + 1);
  ABC abc{};
  ASSERT_TRUE(GetCharABCWidthsA(d.dc, 0x8A6D, 0x8A6D, &abc));
  EXPECT_EQ(orvane::gdi::GlyphRenders(), before + 1);
  SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

// Each form of a character is rendered on its first request only, measuring renders nothing, and
// a font keeps its last kGlyphCacheEntries characters: one more pushes the oldest out.
TEST(GdiText, GlyphFormsRenderOnDemandInABoundedCache) {
  Dib d(64, 40, 16);
  HFONT f = Gothic(23);
  SelectObject(d.dc, f);
  std::vector<UINT> kanji;  // distinct level-1 kanji codes
  // Starting at 0x889F, codes whose second byte lies outside 0x40-0xFC, or is 0x7F, are skipped.
  // For example, 0x8900 through 0x893F are passed over. The loop stops at kGlyphCacheEntries + 1
  // codes.
  for (UINT code = 0x889F; kanji.size() <= orvane::gdi::kGlyphCacheEntries; ++code) {
    const UINT trail = code & 0xFF;
    if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F) kanji.push_back(code);
  }
  const UINT first = kanji[0];
  // The two bytes of the first code, lead then trail, form a one-character string.
  const char text[] = {static_cast<char>(first >> 8), static_cast<char>(first & 0xFF)};
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  ABC abc{};
  SIZE size{};
  const std::uint64_t start = orvane::gdi::GlyphRenders();
  auto renders = [&] { return orvane::gdi::GlyphRenders() - start; };
  // Both ABC widths and the text extent only measure, so neither adds a render.
  ASSERT_TRUE(GetCharABCWidthsA(d.dc, first, first, &abc));
  ASSERT_TRUE(GetTextExtentPoint32A(d.dc, text, 2, &size));
  EXPECT_EQ(renders(), 0u) << "measured only";
  ASSERT_TRUE(TextOutA(d.dc, 0, 0, text, 2));
  EXPECT_EQ(renders(), 1u) << "drawn: the monochrome form";
  // GGO_BITMAP reuses the monochrome form that TextOutA rendered. The gray form is separate and
  // costs one render of its own.
  EXPECT_NE(GetGlyphOutlineA(d.dc, first, GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
  EXPECT_EQ(renders(), 1u);
  EXPECT_NE(GetGlyphOutlineA(d.dc, first, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
  EXPECT_EQ(renders(), 2u) << "the coverage form";
  // Measuring kGlyphCacheEntries other characters pushes the first one out.
  for (size_t k = 1; k < kanji.size(); ++k) ASSERT_TRUE(GetCharABCWidthsA(d.dc, kanji[k], kanji[k], &abc));
  EXPECT_EQ(renders(), 2u);
  ASSERT_TRUE(TextOutA(d.dc, 0, 0, text, 2));
  EXPECT_EQ(renders(), 3u) << "rendered again after it left the cache";
  ASSERT_TRUE(TextOutA(d.dc, 0, 0, text, 2));
  EXPECT_EQ(renders(), 3u);
  SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

// GetCharABCWidthsA's black box, which a plain font takes from loading the character alone (no
// render), is the box of the monochrome form that drawing renders: the same left column and width
// as GGO_BITMAP's, with the drawn ink inside it, touching each edge or one column short of it (the
// monochrome rasteriser leaves a column blank where an edge crosses no pixel centre). Plain,
// synthetic bold and synthetic italic; each font measures its characters before drawing any.
TEST(GdiText, WidthsBlackBoxIsTheDrawnForm) {
  struct Style {
    const char* name;
    LONG weight;
    BYTE italic;
  } styles[] = {{"plain", FW_NORMAL, 0}, {"bold", FW_BOLD, 0}, {"italic", FW_NORMAL, 1}};
  const UINT codes[] = {
      'A',   'g', 'W', '.', 0xB1 /* half-width a */, 0x82A0 /* hiragana a */, 0x8A6D /* kanji */,
      0x8140 /* ideographic space: no ink */};
  // kPen is the pen's x, leaving room for a negative A width. Each glyph is drawn 4 pixels below
  // the top of the kW × kH DIB.
  constexpr int kPen = 20, kW = 80, kH = 40;
  Dib d(kW, kH, 32);
  MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  for (const Style& st : styles) {
    SCOPED_TRACE(st.name);
    LOGFONTA lf{};
    lf.lfHeight = -19;
    lf.lfWeight = st.weight;
    lf.lfItalic = st.italic;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::strcpy(lf.lfFaceName, "ＭＳ ゴシック");
    HFONT f = CreateFontIndirectA(&lf);
    SelectObject(d.dc, f);
    SetTextColor(d.dc, RGB(0, 0, 0));
    SetBkMode(d.dc, TRANSPARENT);
    // Every code is measured before any is drawn, so the widths cannot come from forms that
    // drawing had already rendered.
    std::vector<ABC> widths(std::size(codes));
    const std::uint64_t renders = orvane::gdi::GlyphRenders();
    for (size_t i = 0; i < std::size(codes); ++i)
      ASSERT_TRUE(GetCharABCWidthsA(d.dc, codes[i], codes[i], &widths[i]));
    // Only the plain font is required to measure without rendering. The synthetic styles may
    // render as they measure.
    if (st.weight == FW_NORMAL && !st.italic) {
      EXPECT_EQ(orvane::gdi::GlyphRenders(), renders) << "measured only";
    }
    for (size_t i = 0; i < std::size(codes); ++i) {
      const UINT code = codes[i];
      SCOPED_TRACE(code);
      const ABC& abc = widths[i];
      GLYPHMETRICS gm{};
      ASSERT_NE(GetGlyphOutlineA(d.dc, code, GGO_BITMAP, &gm, 0, nullptr, &identity), GDI_ERROR);
      PatBlt(d.dc, 0, 0, kW, kH, WHITENESS);
      // For a single-byte code the high byte is 0, so the text starts at its second byte with a
      // length of 1.
      const char text[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      ASSERT_TRUE(TextOutA(d.dc, kPen, 4, code > 0xFF ? text : text + 1, code > 0xFF ? 2 : 1));
      // Finds the leftmost and rightmost black columns of the drawn glyph. right stays -1 when
      // nothing was inked.
      int left = kW, right = -1;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          if ((d.Raw(x, y) & 0xFFFFFF) == 0) left = std::min(left, x), right = std::max(right, x);
      // The ideographic space draws nothing, and both the ABC black box and GGO_BITMAP's box must
      // then be empty.
      if (right < 0) {
        EXPECT_EQ(abc.abcB, 0u);
        EXPECT_EQ(gm.gmBlackBoxX, 0u);
        continue;
      }
      EXPECT_EQ(abc.abcA, gm.gmptGlyphOrigin.x);
      EXPECT_EQ(abc.abcB, gm.gmBlackBoxX);
      // The box starts kPen + A columns from the left. With A = 1 and B = 10 it spans columns 21
      // to 30, so the ink may start at 21 or 22 and end at 29 or 30.
      const int box_left = kPen + abc.abcA, box_right = box_left + static_cast<int>(abc.abcB) - 1;
      EXPECT_GE(left, box_left);
      EXPECT_LE(left, box_left + 1);
      EXPECT_LE(right, box_right);
      EXPECT_GE(right, box_right - 1);
    }
    SelectObject(d.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
}

}  // namespace
