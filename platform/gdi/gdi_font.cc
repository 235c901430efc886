// Fonts and text: logical fonts matched to font files (the Japanese system faces to the IPA
// fonts, others through fontconfig), rendered with FreeType, glyphs cached per face and size;
// cp932 decoding, text metrics, extents, drawing and glyph outlines.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include FT_GLYPH_H
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/cp932.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/host/host.h"
#include "platform/system_library.h"

namespace orvane::gdi {
namespace {

// ---------------------------------------------------------------- cp932

// cp932 to UTF-32, made once with iconv: single bytes by their value, double-byte characters by
// lead << 8 | trail; 0 marks a byte or pair that is no character.
struct Cp932Table {
  std::vector<char32_t> code = std::vector<char32_t>(0x10000, 0);

  Cp932Table() {
    for (unsigned c = 0; c < 0x80; ++c) code[c] = c;
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    auto convert = [&](const char* in, size_t n) -> char32_t {
      char buf[8];
      char* ip = const_cast<char*>(in);
      char* op = buf;
      size_t il = n, ol = sizeof(buf);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 || op - buf != 4) return 0;
      char32_t v;
      std::memcpy(&v, buf, 4);
      return v;
    };
    for (unsigned c = 0xA1; c <= 0xDF; ++c) {
      char b = static_cast<char>(c);
      code[c] = convert(&b, 1);
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!cp932::IsLeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        char b[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        code[(lead << 8) | trail] = convert(b, 2);
      }
    }
    iconv_close(cd);
  }
};

const Cp932Table& Cp932() {
  static const Cp932Table t;
  return t;
}

using cp932::IsLeadByte;

// The characters of cp932 text: (code point, bytes); a pair or byte that is no character reads
// as U+FFFF (drawn as the missing glyph); a lead byte without its trail ends the text.
struct Char {
  char32_t cp;
  int bytes;
};
std::vector<Char> Decode(const char* text, int count) {
  std::vector<Char> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  const Cp932Table& t = Cp932();
  for (int i = 0; i < count;) {
    unsigned c = s[i];
    if (IsLeadByte(static_cast<unsigned char>(c))) {
      if (i + 1 >= count || s[i + 1] == 0) break;
      char32_t cp = t.code[(c << 8) | s[i + 1]];
      out.push_back({cp ? cp : 0xFFFF, 2});
      i += 2;
    } else {
      char32_t cp = t.code[c];
      out.push_back({cp || c == 0 ? cp : 0xFFFF, 1});
      ++i;
    }
  }
  return out;
}

// The length of text within count: cut at the first NUL. -1 for a negative count.
int TextLength(const char* text, long long count) {
  if (!text || count < 0) return -1;
  const void* nul = std::memchr(text, 0, static_cast<size_t>(count));
  return static_cast<int>(nul ? static_cast<const char*>(nul) - text : count);
}

// ---------------------------------------------------------------- libraries

// FreeType and fontconfig are opened with the first font that is realised, not at process start,
// so a program that draws no text (the headless runner, a script without text) never maps them
// and their own dependencies. Each function is looked up by name once.
// clang-format off
#define ORVANE_FREETYPE_FUNCTIONS(X)                                                               \
  X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_Done_Face) X(FT_Set_Pixel_Sizes)     \
  X(FT_Get_Sfnt_Table) X(FT_Get_Char_Index) X(FT_Load_Glyph) X(FT_GlyphSlot_Embolden)              \
  X(FT_GlyphSlot_Oblique) X(FT_Get_Glyph) X(FT_Glyph_To_Bitmap) X(FT_Done_Glyph) X(FT_Render_Glyph)
#define ORVANE_FONTCONFIG_FUNCTIONS(X)                                                             \
  X(FcInit) X(FcFini) X(FcPatternCreate) X(FcPatternAddString) X(FcLangSetCreate) X(FcLangSetAdd)  \
  X(FcPatternAddLangSet) X(FcLangSetDestroy) X(FcPatternAddInteger) X(FcWeightFromOpenType)        \
  X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontMatch) X(FcPatternGetString)                \
  X(FcPatternGetInteger) X(FcPatternDestroy)
// clang-format on

constexpr const char* kFreeTypeLibrary = "libfreetype.so.6";
constexpr const char* kFontconfigLibrary = "libfontconfig.so.1";

struct FontLibrary {
#define ORVANE_FONT_POINTER(name) decltype(&::name) name = nullptr;
  ORVANE_FREETYPE_FUNCTIONS(ORVANE_FONT_POINTER)
  ORVANE_FONTCONFIG_FUNCTIONS(ORVANE_FONT_POINTER)
#undef ORVANE_FONT_POINTER
  std::string error;  // why the libraries are unusable; empty when every function was found

  FontLibrary() {
    SystemLibrary ft(kFreeTypeLibrary, "the font libraries");
    SystemLibrary* lib = &ft;
#define ORVANE_FONT_LOOKUP(name) lib->Find(#name, &name);
    ORVANE_FREETYPE_FUNCTIONS(ORVANE_FONT_LOOKUP)
    if (!ft.Ok()) {
      error = ft.Error();
      return;
    }
    SystemLibrary fc(kFontconfigLibrary, "the font libraries");
    lib = &fc;
    ORVANE_FONTCONFIG_FUNCTIONS(ORVANE_FONT_LOOKUP)
#undef ORVANE_FONT_LOOKUP
    error = fc.Error();
  }
};

// The font libraries, opened by the first call. Never destroyed: the font system's destructor at
// exit still calls into them.
const FontLibrary& Lib() {
  static const FontLibrary* const lib = new FontLibrary;
  return *lib;
}

// Whether the font libraries are usable. When they are not, the reason goes to stderr once and
// every font stays unrealised (text calls fail as they do when no face file loads).
bool FontLibraryLoaded() {
  static const bool loaded = [] {
    if (Lib().error.empty()) return true;
    std::fprintf(stderr, "orvane: fonts are unavailable, text cannot be drawn: %s\n", Lib().error.c_str());
    return false;
  }();
  return loaded;
}

// ---------------------------------------------------------------- faces

// A matched face file and whether its characters take one or two fixed cells.
struct FaceFile {
  std::string path;
  bool fixed = false;
};

// One rendered form of a glyph.
struct Glyph {
  int left = 0, top = 0;  // bitmap's top-left from the pen on the baseline, y up
  int width = 0, height = 0;
  int pitch = 0;
  // pitch x height bytes in use (the storage is kept for the next glyph when an entry is reused):
  // mono: 1 bit a pixel, most significant first; gray: a byte a pixel.
  std::vector<std::uint8_t> bits;

  // No black box; the storage stays.
  void Blank() { left = top = width = height = pitch = 0; }
};

// A cached character: its advance and monochrome black box from loading it, and the forms that
// were asked for, each rendered on its first request.
struct GlyphEntry {
  char32_t cp = 0;
  int advance = 0;
  int box_left = 0, box_width = 0;  // the monochrome bitmap's columns (0 wide without ink)
  bool has_mono = false, has_gray = false;
  Glyph mono, gray;
};

// One realised font: a face file at one size with its synthetic styles and its glyph cache.
struct Face {
  FT_Face face = nullptr;
  int ppem = 0;
  bool bold = false, italic = false, underline = false, strike = false;
  // Fixed-pitch faces (one or two cells a character) advance by whole half cells of this width
  // in pixels, so that a double-width character is exactly two single ones; 0: by the glyph's own
  // advance.
  int cell = 0;
  TEXTMETRICA tm{};
  int underline_pos = 1;  // below the baseline, pixels
  int underline_thickness = 1;
  std::list<GlyphEntry> lru;  // most recently used first
  std::unordered_map<char32_t, std::list<GlyphEntry>::iterator> index;

  ~Face() {
    if (face) Lib().FT_Done_Face(face);
  }
};

struct FontSystem {
  FT_Library lib = nullptr;
  bool fc = false;
  std::map<std::string, FaceFile> files;  // match key -> file
  std::map<std::string, std::unique_ptr<Face>> faces;

  ~FontSystem() {
    faces.clear();
    if (lib) Lib().FT_Done_FreeType(lib);
    if (fc) Lib().FcFini();
  }
};

FontSystem& Fonts() {
  static FontSystem f;
  if (!f.lib && FontLibraryLoaded()) {
    Lib().FT_Init_FreeType(&f.lib);
    f.fc = Lib().FcInit();
  }
  return f;
}

// The Japanese system faces, as the programs name them, and the IPA families they map to.
struct FaceAlias {
  const char* name;
  const char* family;
};
const FaceAlias kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"ＭＳ 明朝", "IPAMincho"},
    {"ＭＳ Ｐ明朝", "IPAPMincho"},
};

// The file of the best fontconfig match for a family and style; empty when there is none.
FaceFile FcFile(const std::string& family_utf8, bool japanese, bool mono, int weight, bool italic,
                bool exact_family) {
  if (!Fonts().fc) return {};
  FcPattern* p = Lib().FcPatternCreate();
  if (!family_utf8.empty())
    Lib().FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_utf8.c_str()));
  if (japanese) {
    FcLangSet* ls = Lib().FcLangSetCreate();
    Lib().FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>("ja"));
    Lib().FcPatternAddLangSet(p, FC_LANG, ls);
    Lib().FcLangSetDestroy(ls);
  }
  if (mono) Lib().FcPatternAddInteger(p, FC_SPACING, FC_MONO);
  if (weight > 0) Lib().FcPatternAddInteger(p, FC_WEIGHT, Lib().FcWeightFromOpenType(std::min(weight, 1000)));
  if (italic) Lib().FcPatternAddInteger(p, FC_SLANT, FC_SLANT_ITALIC);
  Lib().FcConfigSubstitute(nullptr, p, FcMatchPattern);
  Lib().FcDefaultSubstitute(p);
  FcResult res;
  FcPattern* m = Lib().FcFontMatch(nullptr, p, &res);
  FaceFile file;
  if (m) {
    FcChar8* f = nullptr;
    bool family_ok = !exact_family;
    FcChar8* fam = nullptr;
    for (int i = 0; !family_ok && Lib().FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
      family_ok = strcasecmp(reinterpret_cast<const char*>(fam), family_utf8.c_str()) == 0;
    if (family_ok && Lib().FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch) {
      file.path = reinterpret_cast<const char*>(f);
      int spacing = FC_PROPORTIONAL;
      file.fixed = Lib().FcPatternGetInteger(m, FC_SPACING, 0, &spacing) == FcResultMatch &&
                   (spacing == FC_MONO || spacing == FC_DUAL);
    }
    Lib().FcPatternDestroy(m);
  }
  Lib().FcPatternDestroy(p);
  return file;
}

FaceFile MatchFile(const LOGFONTA& lf) {
  char key[128];
  std::snprintf(key, sizeof(key), "%s|%d|%d|%d|%d", lf.lfFaceName, lf.lfCharSet, lf.lfPitchAndFamily & 3,
                static_cast<int>(lf.lfWeight), lf.lfItalic ? 1 : 0);
  FontSystem& fs = Fonts();
  auto it = fs.files.find(key);
  if (it != fs.files.end()) return it->second;
  FaceFile file;
  const char* family = nullptr;
  for (const FaceAlias& a : kAliases)
    if (std::strcmp(a.name, lf.lfFaceName) == 0) family = a.family;
  if (family) {
    file = FcFile(family, false, false, 0, false, true);
  } else {
    file = FcFile(orvane::host::Cp932ToUtf8(lf.lfFaceName), lf.lfCharSet == SHIFTJIS_CHARSET,
                  (lf.lfPitchAndFamily & 3) == FIXED_PITCH, lf.lfWeight, lf.lfItalic != 0, false);
  }
  if (file.path.empty()) file = FcFile("IPAGothic", false, false, 0, false, true);
  fs.files.emplace(key, file);
  return file;
}

long long RoundDiv(long long a, long long b) {
  return (2 * a + b) / (2 * b);
}

void Metrics(Face& f, const LOGFONTA& lf, long long h) {
  FT_Face face = f.face;
  long long upem = face->units_per_EM ? face->units_per_EM : 1000;
  long long win_a, win_d;
  auto* os2 = static_cast<TT_OS2*>(Lib().FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    win_a = os2->usWinAscent, win_d = os2->usWinDescent;
  } else {
    win_a = face->ascender, win_d = -face->descender;
    if (win_a + win_d <= 0) win_a = upem * 4 / 5, win_d = upem / 5;
  }
  TEXTMETRICA& tm = f.tm;
  if (h > 0) {
    f.ppem = static_cast<int>(std::max(1LL, RoundDiv(h * upem, win_a + win_d)));
    tm.tmHeight = static_cast<LONG>(h);
    tm.tmAscent = static_cast<LONG>(RoundDiv(h * win_a, win_a + win_d));
    tm.tmDescent = tm.tmHeight - tm.tmAscent;
  } else {
    f.ppem = static_cast<int>(-h);
    tm.tmAscent = static_cast<LONG>(RoundDiv(f.ppem * win_a, upem));
    tm.tmDescent = static_cast<LONG>(RoundDiv(f.ppem * win_d, upem));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
  }
  tm.tmInternalLeading = std::max<LONG>(tm.tmHeight - f.ppem, 0);
  tm.tmExternalLeading = 0;
  tm.tmAveCharWidth = static_cast<LONG>(os2 ? RoundDiv(os2->xAvgCharWidth * f.ppem, upem) : f.ppem / 2);
  tm.tmMaxCharWidth = static_cast<LONG>(RoundDiv((face->bbox.xMax - face->bbox.xMin) * f.ppem, upem));
  tm.tmWeight = lf.lfWeight > 0 ? lf.lfWeight : FW_NORMAL;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = lf.lfItalic ? 1 : 0;
  tm.tmUnderlined = lf.lfUnderline ? 1 : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 1 : 0;
  bool fixed = FT_IS_FIXED_WIDTH(face) || (lf.lfPitchAndFamily & 3) == FIXED_PITCH;
  tm.tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                          (lf.lfPitchAndFamily & 0xF0));
  tm.tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? SHIFTJIS_CHARSET : lf.lfCharSet;
  f.underline_pos = std::max(1, static_cast<int>(RoundDiv(-face->underline_position * f.ppem, upem)));
  f.underline_thickness = std::max(1, static_cast<int>(RoundDiv(face->underline_thickness * f.ppem, upem)));
}

std::uint64_t g_renders = 0;
std::uint64_t g_outline_calls = 0;

// Loads the glyph of a character into the face's slot, hinted for monochrome (the advances the pen
// moves by), with the face's synthetic styles; `advance` (may be null) becomes its advance in
// pixels. On a fixed-pitch face that is a whole number of half cells (the unscaled advance in half
// ems, rounded) plus what the synthetic styles add; else the hinted advance. False when FreeType
// cannot load it.
bool LoadSlot(Face& f, char32_t cp, int* advance) {
  FT_UInt index = cp == 0xFFFF ? 0 : Lib().FT_Get_Char_Index(f.face, cp);
  if (Lib().FT_Load_Glyph(f.face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return false;
  FT_GlyphSlot slot = f.face->glyph;
  const FT_Pos plain = slot->advance.x;
  if (f.bold) Lib().FT_GlyphSlot_Embolden(slot);
  if (f.italic) Lib().FT_GlyphSlot_Oblique(slot);
  if (!advance) return true;
  if (f.cell > 0 && f.ppem > 0) {
    const long long half_em = static_cast<long long>(f.ppem) << 15;  // 16.16 pixels
    const long long cells = (slot->linearHoriAdvance + half_em / 2) / half_em;
    *advance = static_cast<int>(cells * f.cell + ((slot->advance.x - plain + 32) >> 6));
  } else {
    *advance = static_cast<int>((slot->advance.x + 32) >> 6);
  }
  return true;
}

// The realised font of a description; made (and traced) on first use. Null only when not even
// the fallback face loads.
Face* Realize(const LOGFONTA& lf) {
  long long h = lf.lfHeight == 0 ? 16 : lf.lfHeight;
  h = std::clamp(h, -1024LL, 1024LL);  // sizes beyond any screen are cut
  const FaceFile file = MatchFile(lf);
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  char key[512];
  std::snprintf(key, sizeof(key), "%s|%lld|%d%d%d%d", file.path.c_str(), h, bold, italic, lf.lfUnderline != 0,
                lf.lfStrikeOut != 0);
  FontSystem& fs = Fonts();
  auto it = fs.faces.find(key);
  if (it != fs.faces.end()) return it->second.get();
  auto f = std::make_unique<Face>();
  if (!fs.lib || file.path.empty() || Lib().FT_New_Face(fs.lib, file.path.c_str(), 0, &f->face) != 0) {
    f->face = nullptr;
    return nullptr;
  }
  // Styles the face does not have are made synthetically.
  f->bold = bold && !(f->face->style_flags & FT_STYLE_FLAG_BOLD);
  f->italic = italic && !(f->face->style_flags & FT_STYLE_FLAG_ITALIC);
  f->underline = lf.lfUnderline != 0;
  f->strike = lf.lfStrikeOut != 0;
  Metrics(*f, lf, h);
  Lib().FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(f->ppem));
  // The half cell of a fixed-pitch face: the hinted advance of a single-width digit, so that at
  // an odd size the double-width characters take two of them rather than one em.
  if (file.fixed || FT_IS_FIXED_WIDTH(f->face)) {
    const FT_UInt zero = Lib().FT_Get_Char_Index(f->face, U'0');
    if (zero && Lib().FT_Load_Glyph(f->face, zero, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) == 0)
      f->cell = static_cast<int>((f->face->glyph->advance.x + 32) >> 6);
    if (f->cell <= 0) f->cell = (f->ppem + 1) / 2;
  }
  f->index.reserve(kGlyphCacheEntries);
  if (orvane::host::Tracing()) {
    char trace[512];
    std::snprintf(trace, sizeof(trace), "font '%s' %ld -> %s", lf.lfFaceName, static_cast<long>(lf.lfHeight),
                  file.path.c_str());
    orvane::host::RecordTrace(trace);
  }
  Face* raw = f.get();
  fs.faces.emplace(key, std::move(f));
  return raw;
}

// A rendered bitmap into a glyph form: mono rows of (width + 7) / 8 bytes, or a byte a pixel.
void FromBitmap(const FT_Bitmap& bm, int left, int top, bool gray, Glyph* g) {
  g->width = static_cast<int>(bm.width);
  g->height = static_cast<int>(bm.rows);
  if (g->width <= 0 || g->height <= 0 || !bm.buffer) {
    g->Blank();
    return;
  }
  g->left = left;
  g->top = top;
  g->pitch = gray ? g->width : (g->width + 7) / 8;
  const size_t bytes = static_cast<size_t>(g->pitch) * static_cast<size_t>(g->height);
  if (g->bits.size() < bytes) g->bits.resize(bytes);
  bool ink = false;
  for (int y = 0; y < g->height; ++y) {
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(bm.pitch) * y;
    std::uint8_t* dst = g->bits.data() + static_cast<size_t>(g->pitch) * static_cast<size_t>(y);
    std::memcpy(dst, src, static_cast<size_t>(g->pitch));
    for (int x = 0; x < g->pitch && !ink; ++x) ink = dst[x] != 0;
  }
  // A bitmap without ink (a space rendered as one empty pixel) is a blank glyph: no black box.
  if (!ink) g->Blank();
}

enum class Form { kMetrics, kMono, kGray };

// Renders the loaded glyph in one form into the entry.
void RenderForm(Face& f, Form form, GlyphEntry* e) {
  FT_GlyphSlot slot = f.face->glyph;
  const bool gray = form == Form::kGray;
  Glyph& g = gray ? e->gray : e->mono;
  ++g_renders;
  if (Lib().FT_Render_Glyph(slot, gray ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0)
    FromBitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, gray, &g);
  else
    g.Blank();
  (gray ? e->has_gray : e->has_mono) = true;
}

// The cached character, with the form asked for: metrics only (advance and black box: a load,
// no render), the monochrome bitmap (drawing) or the coverage bitmap (gray outlines). A form is
// rendered on its first request only. The entry stays valid until the next call for this face.
const GlyphEntry& GetGlyph(Face& f, char32_t cp, Form form) {
  auto found = f.index.find(cp);
  GlyphEntry* e;
  bool loaded = false;
  if (found != f.index.end()) {
    f.lru.splice(f.lru.begin(), f.lru, found->second);
    e = &*found->second;
  } else {
    // A new entry, or the least recently used one taken over with its buffers.
    if (f.lru.size() < kGlyphCacheEntries) {
      f.lru.emplace_front();
    } else {
      f.lru.splice(f.lru.begin(), f.lru, std::prev(f.lru.end()));
      auto node = f.index.extract(f.lru.front().cp);
      node.key() = cp;
      f.index.insert(std::move(node));
    }
    e = &f.lru.front();
    f.index[cp] = f.lru.begin();
    e->cp = cp;
    e->has_mono = e->has_gray = false;
    e->advance = e->box_left = e->box_width = 0;
    loaded = LoadSlot(f, cp, &e->advance);
    if (loaded) {
      const FT_GlyphSlot slot = f.face->glyph;
      if (f.bold || f.italic) {
        // Styled outlines: the box is what the monochrome rendering inks.
        RenderForm(f, Form::kMono, e);
        loaded = false;  // the slot now holds that bitmap
        e->box_left = e->mono.left;
        e->box_width = e->mono.width;
      } else if ((slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) ||
                 slot->format == FT_GLYPH_FORMAT_BITMAP) {
        // The bitmap size that FreeType sets when it loads for monochrome rendering (or the
        // face's own bitmap); an outline without points inks nothing.
        e->box_left = slot->bitmap_left;
        e->box_width = static_cast<int>(slot->bitmap.width);
      }
    } else {
      // A character that does not load is blank, and stays so.
      e->has_mono = e->has_gray = true;
      e->mono.Blank();
      e->gray.Blank();
    }
  }
  const bool ready = form == Form::kMetrics || (form == Form::kMono ? e->has_mono : e->has_gray);
  if (!ready) {
    if (!loaded && !LoadSlot(f, cp, nullptr)) {
      (form == Form::kMono ? e->mono : e->gray).Blank();
      (form == Form::kMono ? e->has_mono : e->has_gray) = true;
    } else {
      RenderForm(f, form, e);
    }
  }
  return *e;
}

// The realised font selected into a DC.
Face* DcFace(Dc* d) {
  if (!d->st.font) return nullptr;
  // The last description and its font: a DC asks for the same font call after call, and
  // realising it again would match the file and build its keys each time. (Under the GDI lock.)
  static LOGFONTA last{};
  static Face* last_face = nullptr;
  const LOGFONTA& lf = d->st.font->font;
  if (last_face && std::memcmp(&last, &lf, sizeof lf) == 0) return last_face;
  Face* f = Realize(lf);
  if (f) last = lf, last_face = f;
  return f;
}

int Advance(Face& f, const Char& c) {
  return GetGlyph(f, c.cp, Form::kMetrics).advance;
}

// Draws decoded text at logical (x, y) = cell top-left, clipped to the canvas rectangle clip.
// Returns the pen's end x.
long long DrawChars(const Canvas& c, Face& f, const std::vector<Char>& chars, long long x, long long y,
                    const RECT& clip, std::uint32_t px, const int* spacing) {
  long long pen = x;
  long long base = y + f.tm.tmAscent;
  int byte = 0;
  for (const Char& ch : chars) {
    const GlyphEntry& e = GetGlyph(f, ch.cp, Form::kMono);
    const Glyph& g = e.mono;
    long long gx = pen + g.left + c.ox, gy = base - g.top + c.oy;
    for (int r = 0; r < g.height; ++r) {
      long long cy = gy + r;
      if (cy < clip.top || cy >= clip.bottom) continue;
      std::uint8_t* row = c.Row(static_cast<int>(cy));
      const std::uint8_t* bits = g.bits.data() + static_cast<size_t>(g.pitch) * r;
      for (int col = 0; col < g.width; ++col) {
        if (!(bits[col >> 3] & (0x80 >> (col & 7)))) continue;
        long long cx = gx + col;
        if (cx < clip.left || cx >= clip.right) continue;
        Put(c.format, row, static_cast<int>(cx), px);
      }
    }
    if (spacing) {
      long long adv = 0;
      for (int k = 0; k < ch.bytes; ++k) adv += spacing[byte + k];
      pen += adv;
    } else {
      pen += e.advance;
    }
    byte += ch.bytes;
  }
  auto line = [&](long long ly, int thick) {
    RECT r{
        static_cast<LONG>(std::clamp(std::min(x, pen) + c.ox, (long long)clip.left, (long long)clip.right)),
        static_cast<LONG>(std::clamp(ly + c.oy, (long long)clip.top, (long long)clip.bottom)),
        static_cast<LONG>(std::clamp(std::max(x, pen) + c.ox, (long long)clip.left, (long long)clip.right)),
        static_cast<LONG>(std::clamp(ly + thick + c.oy, (long long)clip.top, (long long)clip.bottom))};
    for (int yy = r.top; yy < r.bottom; ++yy) FillSpan(c, yy, r.left, r.right, px);
  };
  if (f.underline) line(base + f.underline_pos, f.underline_thickness);
  if (f.strike) line(base - f.tm.tmAscent / 3, f.underline_thickness);
  return pen;
}

RECT ClipOf(const Canvas& c, const RECT& logical) {
  return ClipLogical(c, logical.left, logical.top, logical.right, logical.bottom);
}

// Text output shared by TextOutA and ExtTextOutA.
BOOL Output(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, long long count,
            const int* spacing) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  int n = text ? TextLength(text, count) : 0;
  if (n < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Face* f = DcFace(d);
  if (!f) return FALSE;
  Canvas c;
  if (!BeginDraw(d, &c)) return FALSE;
  std::vector<Char> chars = Decode(text ? text : "", n);
  long long width = 0;
  if (spacing) {
    for (int i = 0; i < n; ++i) width += spacing[i];
  } else {
    for (const Char& ch : chars) width += Advance(*f, ch);
  }
  RECT clip = c.clip;
  if (rect && (options & ETO_OPAQUE)) {
    RECT r = ClipOf(c, *rect);
    std::uint32_t bg = Encode(c.format, d->st.bk_color);
    for (int yy = r.top; yy < r.bottom; ++yy) FillSpan(c, yy, r.left, r.right, bg);
    c.Touch(r);
  }
  if (rect && (options & ETO_CLIPPED)) clip = ClipOf(c, *rect);
  if (d->st.bk_mode == OPAQUE) {
    RECT r = ClipLogical(c, std::min<long long>(x, x + width), y, std::max<long long>(x, x + width),
                         static_cast<long long>(y) + f->tm.tmHeight);
    RECT rc{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
            std::min(r.bottom, clip.bottom)};
    std::uint32_t bg = Encode(c.format, d->st.bk_color);
    for (int yy = rc.top; yy < rc.bottom; ++yy)
      if (rc.right > rc.left) FillSpan(c, yy, rc.left, rc.right, bg);
  }
  DrawChars(c, *f, chars, x, y, clip, Encode(c.format, d->st.text_color), spacing);
  RECT touched = ClipLogical(c, std::min<long long>(x, x + width) - f->ppem, y,
                             std::max<long long>(x, x + width) + f->ppem,
                             static_cast<long long>(y) + f->tm.tmHeight + f->underline_thickness + 1);
  c.Touch({std::max(touched.left, clip.left), std::max(touched.top, clip.top),
           std::min(touched.right, clip.right), std::min(touched.bottom, clip.bottom)});
  EndDraw(&c);
  return TRUE;
}

// The character of a GetGlyphOutlineA / GetCharABCWidthsA code; false for no cp932 character.
bool CodeChar(UINT code, char32_t* cp) {
  const Cp932Table& t = Cp932();
  if (code <= 0xFF) {
    if (IsLeadByte(static_cast<unsigned char>(code))) return false;
    *cp = t.code[code];
    return *cp != 0 || code == 0;
  }
  if (code > 0xFFFF || !IsLeadByte(static_cast<unsigned char>(code >> 8))) return false;
  *cp = t.code[code];
  return *cp != 0;
}

long long ExtentOf(Face& f, const char* text, int n) {
  long long w = 0;
  for (const Char& ch : Decode(text, n)) w += Advance(f, ch);
  return w;
}

// ---- DrawTextA's layout.

// One character of a paragraph as DrawTextA lays it out: its bytes as drawn, its advance (a
// tab's depends on where it lands), and where a wrapped line may break around it.
struct Cell {
  std::string bytes;
  long long width = 0;
  bool blank = false;  // a space: a wrapped line breaks after the last one that fits
  bool tab = false;    // moves on to the next tab stop (DT_EXPANDTABS)
  bool wide = false;   // a Japanese character: a line may break before or after it
};

// The cells of a paragraph (text between line breaks), with the prefixes taken out unless
// DT_NOPREFIX: "&&" is one '&', "&x" is x, a last lone '&' is dropped. A lead byte without its
// trail ends the text.
std::vector<Cell> Cells(Face& f, const char* text, int n, UINT format) {
  std::vector<Cell> out;
  for (int i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '&' && !(format & DT_NOPREFIX)) {
      if (++i >= n) break;
      if (text[i] != '&') continue;
    }
    const int len = IsLeadByte(c) ? 2 : 1;
    if (i + len > n) break;
    Cell cell;
    cell.bytes.assign(text + i, static_cast<size_t>(len));
    cell.blank = c == ' ';
    cell.tab = c == '\t' && (format & DT_EXPANDTABS);
    cell.wide = len == 2 || (c >= 0xA1 && c <= 0xDF);  // half-width katakana too
    if (!cell.tab) cell.width = ExtentOf(f, text + i, len);
    out.push_back(std::move(cell));
    i += len;
  }
  return out;
}

// Lays a paragraph's cells out as lines. With wrap, a line ends before the character that would
// pass width: after the last space that fits (the spaces at a break are drawn on neither line),
// else between the last two whole characters of which one is Japanese (text without spaces), else
// (a word longer than the line) right there. A line holds at least one character.
void LayOut(const std::vector<Cell>& cells, long long width, long long tab_stop, bool wrap,
            std::vector<TextLine>* lines) {
  auto advance = [&](const Cell& c, long long x) {
    return c.tab ? (x / tab_stop + 1) * tab_stop - x : c.width;
  };
  auto emit = [&](size_t from, size_t to) {
    TextLine line;
    long long x = 0;
    bool after_tab = true;
    for (size_t k = from; k < to; ++k) {
      const Cell& c = cells[k];
      line.text += c.bytes;
      if (c.tab) {
        x += advance(c, x);
        after_tab = true;
        continue;
      }
      if (after_tab) line.runs.push_back({x, ""});
      after_tab = false;
      line.runs.back().text += c.bytes;
      x += c.width;
    }
    line.width = x;
    lines->push_back(std::move(line));
  };
  const size_t n = cells.size();
  if (n == 0) {
    lines->push_back({});
    return;
  }
  for (size_t start = 0; start < n;) {
    size_t end = n, next = n;
    size_t brk = start;  // after the last break found on this line: where the next line starts
    long long x = 0;
    for (size_t j = start; j < n; ++j) {
      const Cell& c = cells[j];
      const long long w = advance(c, x);
      if (wrap && j > start && x + w > width) {
        end = next = (c.blank || brk == start) ? j : brk;
        break;
      }
      x += w;
      if (c.blank || c.wide || (j + 1 < n && cells[j + 1].wide)) brk = j + 1;
    }
    if (end < n) {
      while (end > start && cells[end - 1].blank) --end;
      while (next < n && cells[next].blank) ++next;
    }
    emit(start, end);
    start = next;
  }
}

// The lines of text: at line feeds (a CR before one is dropped) unless DT_SINGLELINE, and with
// DT_WORDBREAK at the width. Tabs stop every eight average character widths.
std::vector<TextLine> Lines(Face& f, const char* text, int n, long long width, UINT format) {
  const bool single = format & DT_SINGLELINE;
  const bool wrap = (format & DT_WORDBREAK) && !single;
  long long tab_stop = 8LL * f.tm.tmAveCharWidth;
  if (tab_stop <= 0) tab_stop = 8 * std::max<long long>(1, ExtentOf(f, " ", 1));
  std::vector<TextLine> lines;
  int from = 0;
  for (int i = 0; i <= n;) {
    // A trail byte is never a CR or LF: the bytes can be looked at one by one.
    const bool feed =
        i < n && !single && (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n'));
    if (i < n && !feed) {
      ++i;
      continue;
    }
    if (i < n || from < n || lines.empty())
      LayOut(Cells(f, text + from, i - from, format), width, tab_stop, wrap, &lines);
    if (i == n) break;
    i += text[i] == '\r' ? 2 : 1;
    from = i;
  }
  return lines;
}

}  // namespace

std::uint64_t GlyphRenders() {
  std::lock_guard<std::recursive_mutex> l(Lock());
  return g_renders;
}

std::uint64_t GlyphOutlineCalls() {
  std::lock_guard<std::recursive_mutex> l(Lock());
  return g_outline_calls;
}

}  // namespace orvane::gdi

using namespace orvane::gdi;

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d || !metrics) return FALSE;
  Face* f = DcFace(d);
  if (!f) return FALSE;
  *metrics = f->tm;
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d || !size) return FALSE;
  int n = text ? TextLength(text, count) : (count == 0 ? 0 : -1);
  if (n < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Face* f = DcFace(d);
  if (!f) return FALSE;
  long long w = ExtentOf(*f, text ? text : "", n);
  size->cx = static_cast<LONG>(std::min<long long>(w, INT32_MAX));
  size->cy = f->tm.tmHeight;
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  return Output(dc, x, y, 0, nullptr, text, count, nullptr);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const int* spacing) {
  if (!text && count > 0) return FALSE;
  return Output(dc, x, y, options, rect, text, static_cast<long long>(count), spacing);
}

std::vector<TextLine> orvane::gdi::DrawTextLines(HDC dc, const char* text, int count, int width,
                                                 UINT format) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  Face* f = d && text ? DcFace(d) : nullptr;
  if (!f) return {};
  return Lines(*f, text, TextLength(text, count < 0 ? INT32_MAX : count), width, format);
}

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d || !rect || !text) return 0;
  int n = TextLength(text, count < 0 ? INT32_MAX : count);
  Face* f = DcFace(d);
  if (!f) return 0;
  const long long width = static_cast<long long>(rect->right) - rect->left;
  const int line_h = f->tm.tmHeight;
  const std::vector<TextLine> lines = Lines(*f, text, n, width, format);
  int total = static_cast<int>(std::min<long long>(static_cast<long long>(lines.size()) * line_h, INT32_MAX));
  if (format & DT_CALCRECT) {
    long long widest = 0;
    for (const TextLine& line : lines) widest = std::max(widest, line.width);
    rect->right = static_cast<LONG>(std::min<long long>(rect->left + widest, INT32_MAX));
    rect->bottom =
        static_cast<LONG>(std::min<long long>(static_cast<long long>(rect->top) + total, INT32_MAX));
    return total;
  }
  long long y = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = rect->top + (static_cast<long long>(rect->bottom - rect->top) - line_h) / 2;
    else if (format & DT_BOTTOM)
      y = static_cast<long long>(rect->bottom) - line_h;
  }
  UINT opts = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (const TextLine& line : lines) {
    // Lines wholly below or above the rectangle are not drawn (a long text in a small box).
    if (opts && (y >= rect->bottom || y + line_h <= rect->top)) {
      y += line_h;
      continue;
    }
    long long x = rect->left;
    if (format & DT_CENTER)
      x = rect->left + (width - line.width) / 2;
    else if (format & DT_RIGHT)
      x = rect->right - line.width;
    for (const TextRun& run : line.runs)
      Output(dc, static_cast<int>(std::clamp<long long>(x + run.x, INT32_MIN, INT32_MAX)),
             static_cast<int>(std::clamp<long long>(y, INT32_MIN, INT32_MAX)), opts, rect, run.text.data(),
             static_cast<long long>(run.text.size()), nullptr);
    y += line_h;
  }
  return total;
}

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d || !widths || last < first || last > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Face* f = DcFace(d);
  if (!f) return FALSE;
  for (UINT code = first; code <= last; ++code) {
    char32_t cp;
    if (!CodeChar(code, &cp)) cp = 0xFFFF;
    const GlyphEntry& e = GetGlyph(*f, cp, Form::kMetrics);
    ABC& abc = widths[code - first];
    abc.abcA = e.box_width ? e.box_left : 0;
    abc.abcB = static_cast<UINT>(e.box_width);
    abc.abcC = e.advance - abc.abcA - e.box_width;
  }
  return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, LPVOID buffer,
                       const MAT2*) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  ++g_outline_calls;
  Dc* d = FindDc(dc);
  char32_t cp;
  if (!d || !metrics || !CodeChar(code, &cp)) return GDI_ERROR;
  if (format != GGO_METRICS && format != GGO_BITMAP &&
      (format < GGO_GRAY2_BITMAP || format > GGO_GRAY8_BITMAP))
    return GDI_ERROR;
  Face* f = DcFace(d);
  if (!f) return GDI_ERROR;
  bool gray = format >= GGO_GRAY2_BITMAP;
  const GlyphEntry& e = GetGlyph(*f, cp, gray ? Form::kGray : Form::kMono);
  const Glyph& g = gray ? e.gray : e.mono;
  *metrics = GLYPHMETRICS{};
  metrics->gmBlackBoxX = static_cast<UINT>(g.width);
  metrics->gmBlackBoxY = static_cast<UINT>(g.height);
  metrics->gmptGlyphOrigin = {g.left, g.top};
  metrics->gmCellIncX = static_cast<short>(e.advance);
  if (format == GGO_METRICS || g.width == 0) return 0;
  DWORD row = gray ? (static_cast<DWORD>(g.width) + 3) / 4 * 4 : (static_cast<DWORD>(g.width) + 31) / 32 * 4;
  DWORD need = row * static_cast<DWORD>(g.height);
  if (!buffer || size == 0) return need;
  if (size < need) return GDI_ERROR;
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Coverage 0-255 as levels 0 to 4, 16 or 64, rounded: one table per gray format.
  static const auto kLevels = [] {
    std::array<std::array<std::uint8_t, 256>, 3> t{};
    const int levels[3] = {4, 16, 64};
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < 256; ++v) t[k][v] = static_cast<std::uint8_t>((v * levels[k] + 127) / 255);
    return t;
  }();
  const auto& to_level = kLevels[format == GGO_GRAY2_BITMAP ? 0 : format == GGO_GRAY4_BITMAP ? 1 : 2];
  const size_t used = gray ? static_cast<size_t>(g.width) : static_cast<size_t>(g.pitch);
  for (int y = 0; y < g.height; ++y) {
    const std::uint8_t* src = g.bits.data() + static_cast<size_t>(g.pitch) * y;
    std::uint8_t* dst = out + static_cast<size_t>(row) * y;
    if (gray) {
      for (int x = 0; x < g.width; ++x) dst[x] = to_level[src[x]];
    } else {
      std::memcpy(dst, src, used);
    }
    std::memset(dst + used, 0, row - used);
  }
  return need;
}
