// Text into Draw-unit images for scripts and plug-ins: text infos (fonts with their last output),
// each image's text attributes, output and measuring, and the image's alpha key.
#include <algorithm>
#include <cstdio>
#include <string>

#include "api/builtin_installers.h"
#include "api/draw/draw_api.h"
#include "api/frame/api_frame.h"
#include "api/ov_api.h"
#include "api/text_input/text_api.h"
#include "display/text/text_unit.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"

namespace {

// Shown by ReportRuntimeError when BiCreateText gets no font; the exports report nothing and give
// a null handle instead.
const char kCreateTextError[] = "フォントを作成できません。\nメモリが不足しています。";

// ---- Workers.

DRef<TextFont> CreateTextWorker(int32_t height, int32_t weight) {
  // The height goes through unchanged and the weight index is mapped by FontWeightOf: 0 gives 100,
  // 3 gives 400, 8 gives 900, and -1 or 9 fall back to 400.
  return CreateTextFont(height, FontWeightOf(weight));
}

// The script's layout byte as the Display's layout flags: 0x01 right beats 0x02 centre (else left),
// 0x04 bottom beats 0x08 centre (else top), then one of 0x20 overflow-right, 0x40 overflow-bottom,
// 0x10 wrap, in that order.
uint32_t LayoutOf(uint32_t value) {
  // Only the low byte counts, so any bits above 0xFF in the script's value are dropped.
  const uint32_t b = value & 0xFF;
  const uint32_t h = (b & 0x01) ? 0x04 : (b & 0x02) ? 0x08 : 0x02;
  const uint32_t v = (b & 0x04) ? 0x20 : (b & 0x08) ? 0x40 : 0x10;
  // Worked example: 0x05 gives h 0x04, v 0x20, extra 0, so 0x24. 0x3A has 0x02, 0x08, 0x10 and
  // 0x20 set, giving 0x08 | 0x40 | 0x80 = 0xC8, because overflow-right beats wrap.
  const uint32_t extra = (b & 0x20) ? 0x80 : (b & 0x40) ? 0x100 : (b & 0x10) ? 0x200 : 0;
  return h | v | extra;
}

// Channels 0-31 (out-of-range ones clamped so none spills into its neighbour) packed by format.
uint16_t PackText(const DrawImage& image, int32_t r, int32_t g, int32_t b) {
  r = Channel(r), g = Channel(g), b = Channel(b);
  // Format 6 puts green at bits 6-10 and leaves bit 5 clear; any other format is 5-5-5 with the
  // top bit clear. For example, (31, 0, 31) packs to 0xF81F in format 6 and to 0x7C1F otherwise.
  return static_cast<uint16_t>(image.GetFormat() == 6 ? r << 11 | g << 6 | b : r << 10 | g << 5 | b);
}
// Reads the channels back from the bit positions PackText used. The stored colour does not record
// its format, so it is unpacked with the image's current format.
void UnpackText(const DrawImage& image, uint16_t c, uint8_t out[3]) {
  if (image.GetFormat() == 6) {
    // Shifting the 16-bit value by 11 already leaves only 5 bits, so red needs no mask here.
    out[0] = static_cast<uint8_t>(c >> 11);
    out[1] = static_cast<uint8_t>((c >> 6) & 31);
  } else {
    out[0] = static_cast<uint8_t>((c >> 10) & 31);
    out[1] = static_cast<uint8_t>((c >> 5) & 31);
  }
  out[2] = static_cast<uint8_t>(c & 31);
}

// Draws with the image's text attributes; the result is the drawn height (0 without the unit's
// canvas). The image is flagged as changed.
int32_t Output(ImageHandle& handle, DrawImage& image, TextFont& font, const std::string& text) {
  // The image is flagged before the canvas test, so it counts as changed even when nothing is
  // drawn and 0 is returned.
  image.SetUpdate();
  DGdiCanvas* canvas = TextCanvas();
  if (!canvas) return 0;
  return OutputTextToImage(handle, *canvas, font, DString(text.c_str()));
}

// Nothing is drawn. Without the unit's canvas the result is a default DRect, which the callers
// report as the size.
DRect Extent(TextFont& font, const std::string& text) {
  DGdiCanvas* canvas = TextCanvas();
  if (!canvas) return DRect();
  return MeasureTextExtent(*canvas, font, DString(text.c_str()));
}

// The key is converted by LayerValue before it is stored, and the image is flagged so the new key
// takes effect.
void SetAlphaKey(DrawImage& image, int32_t value) {
  image.SetAlphaKey(LayerValue(value));
  image.SetUpdate();
}

// ---- Built-ins: each refuses in TSS mode and does nothing without its current objects.

DRef<TextFont> CurrentText() {
  // The current text info is converted from CurrentObjects().text. An empty result makes output
  // give 0 and the size queries leave their arrays alone.
  return DRef<TextFont>::Convert(CurrentObjects().text);
}
int32_t IntArg(ScriptContext* ctx, uint32_t k) {
  // Argument k of the script call as an integer; the first argument is index 1.
  return ctx->GetArg(k)->ToInt();
}

// Runs `body` with the current image's handle and image after the mode test.
template <class F>
bool OnImage(ScriptContext* ctx, F body) {
  // Every built-in routed through here returns false whatever the body did. Values go back through
  // ctx->result() or the array argument instead.
  if (RefuseInTssMode(ctx)) return false;
  DRef<ImageHandle> h = CurrentImageHandle();
  // The body runs only when the current handle has a Draw image; otherwise the call silently does
  // nothing.
  if (DrawImage* i = DrawOf(h)) body(*h, *i);
  return false;
}

bool BiCreateText(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  // Argument 1 is the height and argument 2 the weight index.
  DRef<TextFont> font = CreateTextWorker(IntArg(ctx, 1), IntArg(ctx, 2));
  if (!font) {
    ReportRuntimeError(kCreateTextError, ctx);
    return false;
  }
  // The font becomes the call's result as an object of kind kScriptTextInfo. Until a script makes
  // it current, CurrentText will not see it.
  SetObjectValue(ctx->result(), kScriptTextInfo, DRef<void>::Convert(font));
  return false;
}
bool BiSetTextPos(ScriptContext* ctx) {
  return OnImage(ctx,
                 [ctx](ImageHandle& h, DrawImage&) { h.text_pos = DPoint(IntArg(ctx, 1), IntArg(ctx, 2)); });
}
bool BiGetTextPos(ScriptContext* ctx) {
  return OnImage(ctx, [ctx](ImageHandle& h, DrawImage&) {
    // Writes x and y into elements 0 and 1 of the array passed as argument 1.
    ctx->SetArgElementInt(1, 0, h.text_pos.x);
    ctx->SetArgElementInt(1, 1, h.text_pos.y);
  });
}
bool BiSetTextRect(ScriptContext* ctx) {
  return OnImage(ctx, [ctx](ImageHandle& h, DrawImage&) {
    // Arguments 1-4 are left, top, right, bottom, in that order.
    SetTextRectEdges(h, TextRectEdges{IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4)});
  });
}
bool BiGetTextRect(ScriptContext* ctx) {
  return OnImage(ctx, [ctx](ImageHandle& h, DrawImage&) {
    const TextRectEdges e = GetTextRectEdges(h);
    ctx->SetArgElementInt(1, 0, e.left);
    ctx->SetArgElementInt(1, 1, e.top);
    ctx->SetArgElementInt(1, 2, e.right);
    ctx->SetArgElementInt(1, 3, e.bottom);
  });
}
bool BiSetTextColor(ScriptContext* ctx) {
  return OnImage(ctx, [ctx](ImageHandle& h, DrawImage& i) {
    // Packed with the image's format as it is now; see UnpackText for reading it back.
    h.text_color = PackText(i, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3));
  });
}
bool BiGetTextColor(ScriptContext* ctx) {
  return OnImage(ctx, [ctx](ImageHandle& h, DrawImage& i) {
    uint8_t c[3];
    UnpackText(i, h.text_color, c);
    // Red, green and blue go into elements 0-2 of the array passed as argument 1.
    for (int32_t k = 0; k < 3; ++k) ctx->SetArgElementInt(1, k, c[k]);
  });
}
bool BiSetTextMode(ScriptContext* ctx) {
  // Stored as given, with no range check.
  return OnImage(ctx,
                 [ctx](ImageHandle& h, DrawImage&) { h.text_mode = static_cast<uint32_t>(IntArg(ctx, 1)); });
}
bool BiSetTextLayout(ScriptContext* ctx) {
  return OnImage(
      ctx, [ctx](ImageHandle& h, DrawImage&) { h.layout = LayoutOf(static_cast<uint32_t>(IntArg(ctx, 1))); });
}
// OutputText (text at argument 1) and OutputTextPos (x, y, text).
template <bool WithPos>
bool BiOutputText(ScriptContext* ctx) {
  return OnImage(ctx, [ctx](ImageHandle& h, DrawImage& i) {
    // With a position, x and y overwrite the stored text position before drawing, so the new
    // position stays for later outputs too.
    if (WithPos) h.text_pos = DPoint(IntArg(ctx, 1), IntArg(ctx, 2));
    const std::string text = ctx->GetArg(WithPos ? 3 : 1)->ToStaticString();
    DRef<TextFont> font = CurrentText();
    // The result is 0 without a current text info, and also without the unit's canvas (see
    // Output).
    ctx->result()->SetInt(font ? Output(h, i, *font, text) : 0);
  });
}
bool BiGetTextOutSize(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  if (DRef<TextFont> font = CurrentText()) {
    // Gives the size recorded on the text info by its last output, not the size of any new text.
    // Without a current text info the array is left untouched.
    ctx->SetArgElementInt(1, 0, font->last_output.width);
    ctx->SetArgElementInt(1, 1, font->last_output.height);
  }
  return false;
}
bool BiGetTextExtent(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  DRef<TextFont> font = CurrentText();
  if (!font) return false;
  // The text is argument 2, and its width and height go into elements 0 and 1 of the array passed
  // as argument 1.
  const DRect r = Extent(*font, ctx->GetArg(2)->ToStaticString());
  ctx->SetArgElementInt(1, 0, r.width);
  ctx->SetArgElementInt(1, 1, r.height);
  return false;
}
bool BiSetImageAlphaKey(ScriptContext* ctx) {
  return OnImage(ctx, [ctx](ImageHandle&, DrawImage& i) { SetAlphaKey(i, IntArg(ctx, 1)); });
}

// ---- Export helpers: nothing in TSS mode, for a null handle or one of another kind.

template <class R, class F>
R OnExportImage(ApiHandle* handle, const char* name, R fallback, F body) noexcept {
  // Every exception is caught so that none crosses the C export boundary. A missing handle, a
  // handle of another kind or one without a Draw image gives the fallback.
  try {
    DRef<ImageHandle> h = ExportImage(handle, name);
    DrawImage* i = DrawOf(h);
    return i ? body(*h, *i) : fallback;
  } catch (...) {
    return fallback;
  }
}
template <class F>
void OnExportImageVoid(ApiHandle* handle, const char* name, F body) noexcept {
  // Adapts a void body by returning 0, which is then discarded.
  OnExportImage(handle, name, 0, [&body](ImageHandle& h, DrawImage& i) {
    body(h, i);
    return 0;
  });
}
DRef<TextFont> ExportText(const ApiHandle* handle, const char* name) {
  // In TSS mode the text handle is ignored and the result is empty, so output gives 0.
  if (InTssMode()) return {};
  return ApiHandleAs<TextFont>(handle, kScriptTextInfo, name);
}
int32_t OutputExport(ApiHandle* image, ApiHandle* text, const char* string, const char* name,
                     const int32_t* x, const int32_t* y) noexcept {
  try {
    // A null string gives 0 before any handle is looked up.
    if (string == nullptr) return 0;
    DRef<TextFont> font = ExportText(text, name);
    if (!font) return 0;
    return OnExportImage(image, name, int32_t{0}, [&](ImageHandle& h, DrawImage& i) {
      // x and y are always given together, both from ovOutputTextPos or both null from
      // ovOutputText, so testing x alone is enough.
      if (x) h.text_pos = DPoint(*x, *y);
      return Output(h, i, *font, string);
    });
  } catch (...) {
    return 0;
  }
}

}  // namespace

// Registers 14 built-ins, each under its VM number with its handler wrapped in Guarded; both
// OutputText forms come from one template.
ORVANE_START_CODE void InstallTextBuiltins() {
  const struct {
    uint32_t n;
    VmHandler h;
  } table[] = {
      {79, Guarded<BiCreateText>},        {75, Guarded<BiSetTextPos>},       {74, Guarded<BiGetTextPos>},
      {11, Guarded<BiSetTextRect>},       {10, Guarded<BiGetTextRect>},      {73, Guarded<BiSetTextColor>},
      {72, Guarded<BiGetTextColor>},      {12, Guarded<BiSetTextMode>},      {87, Guarded<BiSetTextLayout>},
      {71, Guarded<BiOutputText<false>>}, {88, Guarded<BiOutputText<true>>}, {139, Guarded<BiGetTextOutSize>},
      {140, Guarded<BiGetTextExtent>},    {37, Guarded<BiSetImageAlphaKey>},
  };
  for (const auto& e : table) SetVmBuiltin(e.n, e.h);
}

// ---- Exports.

extern "C" {

// Null in TSS mode or when anything throws.
ApiHandle* ovCreateText(int32_t height, int32_t weight) noexcept {
  try {
    if (InTssMode()) return nullptr;
    return NewApiHandle(kScriptTextInfo, DRef<void>::Convert(CreateTextWorker(height, weight)));
  } catch (...) {
    return nullptr;
  }
}

// Outside TSS mode the handle is freed; in TSS mode the call leaves it alone.
void ovDestroyText(ApiHandle* text) noexcept {
  if (InTssMode()) return;
  DestroyApiHandle(text, kScriptTextInfo, "ovDestroyText");
}

void ovSetTextPos(ApiHandle* image, int32_t x, int32_t y) noexcept {
  OnExportImageVoid(image, "ovSetTextPos", [&](ImageHandle& h, DrawImage&) { h.text_pos = DPoint(x, y); });
}

OvPoint ovGetTextPos(ApiHandle* image) noexcept {
  return OnExportImage(image, "ovGetTextPos", OvPoint{}, [](ImageHandle& h, DrawImage&) {
    return OvPoint{h.text_pos.x, h.text_pos.y};
  });
}

void ovSetTextRect(ApiHandle* image, int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
  OnExportImageVoid(image, "ovSetTextRect", [&](ImageHandle& h, DrawImage&) {
    SetTextRectEdges(h, {left, top, right, bottom});
  });
}

OvEdges ovGetTextRect(ApiHandle* image) noexcept {
  return OnExportImage(image, "ovGetTextRect", OvEdges{}, [](ImageHandle& h, DrawImage&) {
    const TextRectEdges e = GetTextRectEdges(h);
    return OvEdges{e.left, e.top, e.right, e.bottom};
  });
}

void ovSetTextColor(ApiHandle* image, uint8_t r, uint8_t g, uint8_t b) noexcept {
  OnExportImageVoid(image, "ovSetTextColor",
                    [&](ImageHandle& h, DrawImage& i) { h.text_color = PackText(i, r, g, b); });
}

// colour must have room for three bytes. It is left untouched when the handle has no image.
void ovGetTextColor(uint8_t* colour, ApiHandle* image) noexcept {
  if (colour == nullptr) return;
  OnExportImageVoid(image, "ovGetTextColor",
                    [colour](ImageHandle& h, DrawImage& i) { UnpackText(i, h.text_color, colour); });
}

void ovSetTextMode(ApiHandle* image, int32_t mode) noexcept {
  OnExportImageVoid(image, "ovSetTextMode",
                    [mode](ImageHandle& h, DrawImage&) { h.text_mode = static_cast<uint32_t>(mode); });
}

// Only 8 bits reach LayoutOf here, the same byte the script form keeps.
void ovSetTextLayout(ApiHandle* image, uint8_t flags) noexcept {
  OnExportImageVoid(image, "ovSetTextLayout",
                    [flags](ImageHandle& h, DrawImage&) { h.layout = LayoutOf(flags); });
}

int32_t ovOutputText(ApiHandle* image, ApiHandle* text, const char* string) noexcept {
  return OutputExport(image, text, string, "ovOutputText", nullptr, nullptr);
}

int32_t ovOutputTextPos(ApiHandle* image, int32_t x, int32_t y, ApiHandle* text,
                        const char* string) noexcept {
  return OutputExport(image, text, string, "ovOutputTextPos", &x, &y);
}

// Reports the text info's last output size; zero size in TSS mode, for a bad handle or when
// anything throws.
OvSize ovGetTextOutSize(ApiHandle* text) noexcept {
  try {
    DRef<TextFont> font = ExportText(text, "ovGetTextOutSize");
    if (!font) return OvSize{};
    return OvSize{font->last_output.width, font->last_output.height};
  } catch (...) {
    return OvSize{};
  }
}

OvSize ovGetTextExtent(ApiHandle* text, const char* string) noexcept {
  try {
    DRef<TextFont> font = ExportText(text, "ovGetTextExtent");
    // A null string gives a zero size just like a bad handle.
    if (!font || string == nullptr) return OvSize{};
    const DRect r = Extent(*font, string);
    return OvSize{r.width, r.height};
  } catch (...) {
    return OvSize{};
  }
}

// The value is already limited to 0-255 by its type before LayerValue sees it.
void ovSetImageAlphaKey(ApiHandle* image, uint8_t value) noexcept {
  OnExportImageVoid(image, "ovSetImageAlphaKey",
                    [value](ImageHandle&, DrawImage& i) { SetAlphaKey(i, value); });
}

}  // extern "C"
