// Draw-unit images for scripts and plug-ins: making, loading, copying, writing and selecting them,
// the wipe patterns, and their attributes, status stack and connection.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "api/api_common.h"
#include "api/builtin_installers.h"
#include "api/draw/draw_api.h"
#include "api/files/api_path.h"
#include "api/ov_api.h"
#include "base/dfile.h"
#include "base/dpath.h"
#include "imaging/blit/dimg_blit.h"
#include "imaging/codec/dimg_bmp.h"
#include "imaging/codec/dimg_load.h"
#include "imaging/codec/dimg_png.h"
#include "platform/colour_bits.h"
#include "vm/dispatch.h"
#include "vm/runtime_error.h"
#include "vm/startup_config.h"

const DRef<ImageHandle>& ScreenImageHandle() {
  // Built on the first call and reached through a pointer that is never deleted, so the handle
  // outlives every static destructor. A function-local static is initialised once even when first
  // calls race.
  static DRef<ImageHandle>* handle = new DRef<ImageHandle>(MakeScreenImageHandle(DrawScreen()));
  return *handle;
}

void SelectScreenImage(uint32_t startup_flags) {
  // In the sprite-system mode the current image is left as it was, not cleared.
  if (startup_flags & kStartupTss) return;
  CurrentObjects().image = DRef<void>::Convert(ScreenImageHandle());
}

namespace {

// Bit values tested by the makers below. 1 reads a level layer from the file's alpha, 2 hides the
// new image and 4 shows it (copies only). 8 skips sprite registration and 16 splits the picture
// into a colour half and a mask half.
constexpr uint32_t kMakeAlpha = 1, kMakeHidden = 2, kMakeShown = 4, kMakeUnlisted = 8, kMakeSplit = 16;

const char kCreateError[] = "イメージを作成できません。\nメモリが不足しています。";

// ---- Files.

// Opens an image or wipe file (only the archive while one is mounted, else the disk) and decodes
// it by its signature.
bool LoadPicture(const char* path, DImage& out) {
  DFile file;
  return ApiOpenPath(path, file) && DimgLoad(file, out);
}

// ---- Makers.

// Registers a made image unless the flags say otherwise; false for a level out of range.
bool Register(DrawImage& image, int32_t level, int32_t flags) {
  // An unlisted image is reported as registered without touching the sprite list. Otherwise an
  // image with no owner fails.
  if (flags & kMakeUnlisted) return true;
  return image.GetOwner() && image.GetOwner()->GetSpriteList().SetImageLevel(image, level);
}

// A positive size that got no pixels (past the image cap, no memory) is a failure.
bool GotPixels(const DrawImage& image, int32_t width, int32_t height) {
  // Asking for 640×480 and getting 0×0 fails. Asking for 0×10 or a negative size passes whatever
  // came back, since no pixels were expected.
  return width <= 0 || height <= 0 || (image.GetWidth() == width && image.GetHeight() == height);
}

DRef<ImageHandle> NewHandle(const DRef<DrawImage>& image) {
  // The handle is allocated with one element and takes the image as a ConnectedImage reference.
  DRef<ImageHandle> h;
  h.Alloc(1);
  h->Attach(DRef<ConnectedImage>::Convert(image));
  return h;
}

DRef<ImageHandle> CreateWorker(int32_t width, int32_t height, int32_t level, int32_t flags) {
  if (InTssMode()) return {};
  // The steps run as create, check the size, register, then fill. A failed registration returns
  // before any pixels are written.
  DRef<DrawImage> image = DrawScreen().CreateImage(width, height);
  if (!image || !GotPixels(*image, width, height) || !Register(*image, level, flags)) return {};
  image->Fill(0);  // a blank image: new storage holds whatever the heap left there
  DRef<ImageHandle> h = NewHandle(image);
  image->SetUpdate();
  // Only the hidden and unlisted flags affect a made image; the alpha, split and shown bits are
  // not read on this path.
  if (flags & kMakeHidden) image->SetDraw(false);
  return h;
}

// The luma of one mask pixel as a level: the nearest integer (ties to even) of the weighted sum,
// its low 8 bits, then 5 bits.
uint8_t MaskLevel(uint8_t r, uint8_t g, uint8_t b) {
  // The weights sum to 1, so a grey pixel keeps its value. 128,128,128 gives 128, then 128 >> 3 =
  // 16, and white gives 255 and then 31. The & 0xFF keeps the low byte of the rounded sum.
  const double sum = 0.11 * b + 0.59 * g + 0.30 * r;
  const auto l = static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(sum)) & 0xFF);
  return static_cast<uint8_t>(l >> 3);
}

DRef<ImageHandle> LoadWorker(const char* path, int32_t level, int32_t flags) {
  if (InTssMode()) return {};
  DImage d;
  if (!LoadPicture(path, d)) return {};
  // Sizes come from the decoded picture. With the split flag the image is half as wide, rounded
  // down: a width of 5 gives a 2-column image whose mask is read from columns 2 and 3, and column
  // 4 is not read.
  const int32_t W = static_cast<int32_t>(d.GetWidth()), H = static_cast<int32_t>(d.GetHeight());
  const bool split = flags & kMakeSplit;
  const int32_t iw = split ? W / 2 : W;
  if (iw <= 0 || H <= 0) return {};  // a file of one column has no halves to split
  DRef<DrawImage> image = DrawScreen().CreateImage(iw, H);
  if (!image || !GotPixels(*image, iw, H)) return {};
  DImage* px = image->GetImage();
  if (iw > 0 && H > 0) {
    // A split picture copies only its left half, as colour. A whole picture copies colour with
    // alpha over its full width.
    if (split)
      DimgBltColorUnscaled(*px, d, 0, 0, uint32_t(iw), uint32_t(H), 0, 0);
    else
      DimgBltColorAlphaUnscaled(*px, d, 0, 0, uint32_t(W), uint32_t(H), 0, 0, 0);
  }
  // The handle exists from here on; every later failure still returns an empty handle.
  DRef<ImageHandle> h = NewHandle(image);
  if (split) {
    // The layer is enabled for any mask, and the load fails when no plane is available.
    image->EnableAlpha(true);
    uint8_t* plane = image->ValidAlpha();
    if (iw > 0 && H > 0) {
      if (!plane) return {};
      DImage temp;
      const DImage* mask = &d;
      int32_t mx = iw;
      // An RGB888 picture is read in place from column iw. Any other format first has its right
      // half converted into a temporary RGB888 image that starts at column 0.
      if (d.GetFormat() != DimgFormat::RGB888) {
        if (!temp.Create(uint32_t(iw), uint32_t(H), 0, DimgFormat::RGB888)) return {};
        DimgBltColorUnscaled(temp, d, 0, 0, uint32_t(iw), uint32_t(H), iw, 0);
        mask = &temp;
        mx = 0;
      }
      for (int32_t y = 0; y < H; ++y) {
        // Each pixel is three bytes, handed to MaskLevel in their stored order.
        const uint8_t* row = mask->GetPixelPointer(mx, y);
        uint8_t* out = plane + int64_t(y) * iw;
        for (int32_t x = 0; x < iw; ++x) out[x] = MaskLevel(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
      }
    }
  } else if (flags & kMakeAlpha) {
    image->EnableAlpha(true);
    uint8_t* plane = image->ValidAlpha();
    if (W > 0 && H > 0) {
      if (!plane) return {};
      DImage temp;
      const DImage* alpha = &d;
      // A picture not in RGBA8888 layout is converted whole into a temporary, so the fourth byte
      // of each pixel is its alpha.
      if (d.GetFormat() != DimgFormat::RGBA8888) {
        if (!temp.Create(uint32_t(W), uint32_t(H), 0, DimgFormat::RGBA8888)) return {};
        DimgBltAlphaUnscaled(temp, d, 0, 0, uint32_t(W), uint32_t(H), 0, 0);
        alpha = &temp;
      }
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = alpha->GetPixelPointer(0, y);
        uint8_t* out = plane + int64_t(y) * W;
        // Only the top five alpha bits are kept, so 255 becomes 31 and 128 becomes 16.
        for (int32_t x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(row[4 * x + 3] >> 3);
      }
    }
  }
  // Registration comes last, after the pixels and layer are in place. A level the list refuses
  // fails the whole load.
  if (!Register(*image, level, flags)) return {};
  if (flags & kMakeHidden) image->SetDraw(false);
  image->SetUpdate();
  return h;
}

DRef<ImageHandle> CopyWorker(const DRef<ImageHandle>& source, int32_t level, int32_t flags, bool duplicate) {
  // A null source or the sprite-system mode gives an empty handle before any lookup.
  if (InTssMode() || !source) return {};
  DrawImage* s = DrawOf(source);
  if (!s) return {};
  DRef<DrawImage> src;
  src.Attach(s);  // not owned: the source handle keeps it
  // GotPixels checks only a copy, whose size must match the source exactly; a duplicate is not
  // checked.
  DRef<DrawImage> image = duplicate ? DrawScreen().DuplicateImage(src) : DrawScreen().CopyImage(src);
  if (!image || (!duplicate && !GotPixels(*image, s->GetWidth(), s->GetHeight())) ||
      !Register(*image, level, flags))
    return {};
  DRef<ImageHandle> h;
  h.Alloc(1);
  h->Attach(DRef<ConnectedImage>::Convert(image));
  // CopyFrom takes the source handle's state. The image is then set again so the new handle points
  // at the new image, whatever CopyFrom copied.
  h->CopyFrom(*source);
  h->image = DRef<ConnectedImage>::Convert(image);
  image->SetUpdate();
  if (flags & kMakeHidden) image->SetDraw(false);
  // Shown is applied after hidden, so when both flags are set the copy is drawn.
  if (flags & kMakeShown) image->SetDraw(true);
  return h;
}

// A Draw-unit image as 8-bit RGB, each 5-bit channel widened by repeating its bits (31 gives 255);
// RGB565 images keep their colours in the top five of the six green bits. False without memory.
bool WidenDrawColours(const DImage& image, DImage& out) {
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  if (!out.Create(w, h, 0, DimgFormat::RGB888)) return false;
  // Field positions differ by format. RGB565 puts red at bit 11 and green at bits 5..10, whose top
  // five bits start at 6. ARGB1555 puts red at 10 and green at 5. Blue is the low five bits in
  // both.
  const int green_shift = image.GetFormat() == DimgFormat::RGB565 ? 6 : 5;
  const int red_shift = image.GetFormat() == DimgFormat::RGB565 ? 11 : 10;
  auto widen = [](uint32_t v) { return orvane::WidenBits(v & 31, 5); };
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = image.GetPixelPointer(0, static_cast<int32_t>(y));
    uint8_t* dst = out.GetPixelPointer(0, static_cast<int32_t>(y));
    for (uint32_t x = 0; x < w; ++x, src += 2, dst += 3) {
      // Pixels are read low byte first. A 5-bit value of 16 widens to 132 (10000 followed by 100),
      // and 31 widens to 255.
      const uint32_t p = src[0] | uint32_t{src[1]} << 8;
      dst[0] = widen(p >> red_shift), dst[1] = widen(p >> green_shift), dst[2] = widen(p);
    }
  }
  return true;
}

bool WriteWorker(const char* path, int32_t format, const DRef<ImageHandle>& handle) {
  if (InTssMode()) return false;
  DrawImage* image = DrawOf(handle);
  // Format 1 writes a bitmap and format 2 a PNG; any other number fails before a file is touched.
  if (!image || !image->GetImage() || (format != 1 && format != 2)) return false;
  char full[kApiPathSize];
  // A path whose absolute form does not fit kApiPathSize bytes fails here instead of being cut.
  if (!ApiAbsolutePath(path, full)) return false;
  DFile file;
  if (!file.Open(DString(full), DFile::kRead | DFile::kWrite | DFile::kOpenAlways | DFile::kCreateNew))
    return false;
  // The 16-bit pixels leave the engine widened as the window shows them.
  const DImage* pixels = image->GetImage();
  DImage widened;
  const DimgFormat f = pixels->GetFormat();
  // Only 16-bit images of nonzero size are widened; every other format, and an empty image, is
  // written as stored.
  if ((f == DimgFormat::RGB565 || f == DimgFormat::ARGB1555) && pixels->GetWidth() > 0 &&
      pixels->GetHeight() > 0) {
    if (!WidenDrawColours(*pixels, widened)) return false;
    pixels = &widened;
  }
  // The widened copy, when one was made, lives in `widened` until the write returns.
  return format == 1 ? DimgWriteBitmap(file, *pixels) : DimgWritePNG(file, *pixels, false);
}

DRef<WipeMap> LoadWipeWorker(const char* path, int32_t mode) {
  // Only modes 0 and 1 are accepted, and the mode reaches LoadWipe unchanged.
  if (InTssMode() || (mode != 0 && mode != 1)) return {};
  DImage d;
  if (!LoadPicture(path, d)) return {};
  return DrawScreen().LoadWipe(d, mode);
}

// A run-time error with the path on a second line in double quotes.
void RaisePathError(ScriptContext* ctx, const char* what, const char* path) {
  // For what = X and path a.png, the message is X, a newline, then "a.png" in double quotes.
  const std::string text = std::string(what) + "\n\"" + path + "\"";
  ReportRuntimeError(text.c_str(), ctx);
}

void SetImageResult(ScriptContext* ctx, const DRef<ImageHandle>& h) {
  SetObjectValue(ctx->result(), kScriptImage, DRef<void>::Convert(h));
}

// ---- Built-ins of the makers.

bool BiCreateImage(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  // Arguments 1 to 4 are width, height, level and flags. Every failure, whatever its cause,
  // reports the same out-of-memory message.
  DRef<ImageHandle> h = CreateWorker(ctx->GetArg(1)->ToInt(), ctx->GetArg(2)->ToInt(),
                                     ctx->GetArg(3)->ToInt(), ctx->GetArg(4)->ToInt());
  if (!h) return ReportRuntimeError(kCreateError, ctx), false;
  return SetImageResult(ctx, h), false;
}
bool BiLoadImage(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  // The path is taken before arguments 2 and 3 are converted.
  PathArg path(ctx, 1);
  DRef<ImageHandle> h = LoadWorker(path.text(), ctx->GetArg(2)->ToInt(), ctx->GetArg(3)->ToInt());
  if (!h) return RaisePathError(ctx, "イメージを読み込めません。", path.text()), false;
  return SetImageResult(ctx, h), false;
}
template <bool Duplicate>
bool BiCopyImage(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  DRef<ImageHandle> current = CurrentImageHandle();
  // With no current image the built-in returns without an error or a result.
  if (!DrawOf(current)) return false;
  // Arguments 1 and 2 are the level and flags; the source is always the current image.
  DRef<ImageHandle> h = CopyWorker(current, ctx->GetArg(1)->ToInt(), ctx->GetArg(2)->ToInt(), Duplicate);
  if (!h) return ReportRuntimeError(kCreateError, ctx), false;
  return SetImageResult(ctx, h), false;
}
bool BiWriteImage(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  PathArg path(ctx, 1);
  DRef<ImageHandle> current = CurrentImageHandle();
  if (!DrawOf(current)) return false;
  // Argument 2 is the format. Every failure, from a bad format to a failed write, quotes the path.
  if (!WriteWorker(path.text(), ctx->GetArg(2)->ToInt(), current))
    RaisePathError(ctx, "イメージを書き出せません。", path.text());
  return false;
}
bool BiLoadWipe(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  PathArg path(ctx, 1);
  DRef<WipeMap> w = LoadWipeWorker(path.text(), ctx->GetArg(2)->ToInt());
  if (!w) return RaisePathError(ctx, "ワイプを読み込めません。", path.text()), false;
  SetObjectValue(ctx->result(), kScriptWipe, DRef<void>::Convert(w));
  return false;
}
bool BiGetScreen(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  // Each call returns the one handle built by ScreenImageHandle.
  return SetImageResult(ctx, ScreenImageHandle()), false;
}

// ---- Attribute workers (image present).

void SetPosW(DrawImage& i, int32_t x, int32_t y) {
  i.SetPos(x, y);
  i.SetUpdate();
}
void SetRectW(DrawImage& i, int32_t x, int32_t y, int32_t w, int32_t h) {
  i.SetRect(DRect(x, y, w, h));
  i.SetUpdate();
}
void SetDrawW(DrawImage& i, int32_t flag) {
  i.SetDraw(flag != 0);
  i.SetUpdate();
}
void SetUpdateW(DrawImage& i, int32_t flag) {
  // Zero clears only the kImageUpdate bit and leaves the other flags; nonzero goes through
  // SetUpdate.
  if (flag != 0)
    i.SetUpdate();
  else
    i.SetFlags(i.GetFlags() & ~kImageUpdate);
}
bool IsUpdateW(const DrawImage& i) {
  return (i.GetFlags() & kImageUpdate) != 0;
}
// Unregistered images, and images whose level change failed, read level 0.
int32_t GetLevelW(const DrawImage& i) {
  return i.sprite_list_ ? static_cast<int32_t>(i.level_) : 0;
}
void SetLevelW(DrawImage& i, int32_t level) {
  // A refused level, or an image without an owner, is ignored without a report.
  if (i.GetOwner()) i.GetOwner()->GetSpriteList().SetImageLevel(i, level);
}
void SetTransW(DrawImage& i, int32_t flag, int32_t r, int32_t g, int32_t b) {
  // Any nonzero flag turns transparency on; the key colour is clamped to 0..31 per channel.
  i.SetTrans(flag != 0, Channel(r), Channel(g), Channel(b));
  i.SetUpdate();
}
void SetBlendW(DrawImage& i, int32_t kind) {
  i.SetBlend(static_cast<uint32_t>(kind));
  i.SetUpdate();
}
void PopStatusW(DrawImage& i) {
  i.PopStatus();
  i.SetUpdate();
}
void ConnectW(DrawImage& i, DrawImage* parent) {
  // A null parent disconnects; either way the image is marked for update.
  if (parent)
    i.Connect(parent);
  else
    i.Disconnect();
  i.SetUpdate();
}
// Overlap of the two drawn rectangles; sums in 64 bits.
bool HitW(const DrawImage& a, const DrawImage& b, int32_t flags) {
  // Flag bit 4 tests even hidden images. Without it, a hidden image on either side never hits.
  if (!(flags & 4) && (!a.GetDraw() || !b.GetDraw())) return false;
  // Flag bit 2 uses the whole image size; otherwise the rectangle's width and height are used.
  auto size = [flags](const DrawImage& i, int64_t* w, int64_t* h) {
    if (flags & 2) {
      *w = i.GetWidth(), *h = i.GetHeight();
    } else {
      *w = i.GetRect().width, *h = i.GetRect().height;
    }
  };
  // Flag bit 1 uses the 64-bit absolute position; otherwise the image's own position is used.
  auto pos = [flags](const DrawImage& i) {
    DPoint64 p;
    if (flags & 1) {
      p = i.GetAbsolutePos64();
    } else {
      p.x = i.GetPos().x, p.y = i.GetPos().y;
    }
    return p;
  };
  int64_t aw, ah, bw, bh;
  size(a, &aw, &ah);
  size(b, &bw, &bh);
  const DPoint64 pa = pos(a), pb = pos(b);
  // Edges that only touch do not hit. With a at (0,0) and b at (10,0), both 10 wide and 10 high, 0
  // + 10 > 10 is false.
  return pa.x < pb.x + bw && pa.x + aw > pb.x && pa.y < pb.y + bh && pa.y + ah > pb.y;
}

// ---- Attribute built-ins: each acts on the current image and does nothing without one.

// Runs `body` on the current image after the mode test.
template <class F>
bool OnCurrent(ScriptContext* ctx, F body) {
  // The mode refusal comes before the image lookup, so it is reported even when no image is
  // current.
  if (RefuseInTssMode(ctx)) return false;
  DRef<ImageHandle> h = CurrentImageHandle();
  if (DrawImage* i = DrawOf(h)) body(*i);
  return false;
}
int32_t IntArg(ScriptContext* ctx, uint32_t k) {
  return ctx->GetArg(k)->ToInt();
}

bool BiSetImagePos(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { SetPosW(i, IntArg(ctx, 1), IntArg(ctx, 2)); });
}
bool BiGetImagePos(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) {
    // Argument 1 receives the point as elements 0 and 1.
    ctx->SetArgElementInt(1, 0, i.GetPos().x);
    ctx->SetArgElementInt(1, 1, i.GetPos().y);
  });
}
bool BiGetImageAbsPos(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) {
    // This reads GetAbsolutePos, a 32-bit point, unlike the 64-bit position HitW uses.
    const DPoint p = i.GetAbsolutePos();
    ctx->SetArgElementInt(1, 0, p.x);
    ctx->SetArgElementInt(1, 1, p.y);
  });
}
bool BiSetImageRect(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) {
    SetRectW(i, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4));
  });
}
bool BiGetImageRect(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) {
    const DRect r = i.GetRect();
    // Elements 0..3 of argument 1 receive x, y, width and height.
    ctx->SetArgElementInt(1, 0, r.x);
    ctx->SetArgElementInt(1, 1, r.y);
    ctx->SetArgElementInt(1, 2, r.width);
    ctx->SetArgElementInt(1, 3, r.height);
  });
}
bool BiGetImageSize(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) {
    ctx->SetArgElementInt(1, 0, i.GetWidth());
    ctx->SetArgElementInt(1, 1, i.GetHeight());
  });
}
bool BiSetImageDraw(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { SetDrawW(i, IntArg(ctx, 1)); });
}
bool BiIsImageDraw(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { ctx->result()->SetBool(i.GetDraw()); });
}
bool BiSetImageUpdate(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { SetUpdateW(i, IntArg(ctx, 1)); });
}
bool BiIsImageUpdate(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { ctx->result()->SetBool(IsUpdateW(i)); });
}
bool BiSetImageLevel(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { SetLevelW(i, IntArg(ctx, 1)); });
}
bool BiGetImageLevel(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { ctx->result()->SetInt(GetLevelW(i)); });
}
bool BiSetImageTrans(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) {
    SetTransW(i, IntArg(ctx, 1), IntArg(ctx, 2), IntArg(ctx, 3), IntArg(ctx, 4));
  });
}
bool BiGetImageTrans(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) {
    uint8_t r, g, b;
    i.GetTransColor(&r, &g, &b);
    ctx->SetArgElementInt(1, 0, r);
    ctx->SetArgElementInt(1, 1, g);
    ctx->SetArgElementInt(1, 2, b);
  });
}
bool BiIsImageTrans(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { ctx->result()->SetBool(i.IsTrans()); });
}
bool BiSetImageFastTrans(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { i.SetFastTrans(IntArg(ctx, 1) != 0); });
}
bool BiSetImageBlend(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { SetBlendW(i, IntArg(ctx, 1)); });
}
bool BiGetImageBlend(ScriptContext* ctx) {
  return OnCurrent(ctx, [ctx](DrawImage& i) { ctx->result()->SetInt(static_cast<int32_t>(i.GetBlend())); });
}
bool BiPushImageStatus(ScriptContext* ctx) {
  // Pushing leaves the update mark alone; PopStatusW marks the image after restoring the state.
  return OnCurrent(ctx, [](DrawImage& i) { i.PushStatus(); });
}
bool BiPopImageStatus(ScriptContext* ctx) {
  return OnCurrent(ctx, [](DrawImage& i) { PopStatusW(i); });
}
bool BiConnectImage(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  // The parent is checked before the current image, so a bad parent raises the kind error even
  // when no image is current.
  DRef<ImageHandle> parent = ObjectOfValueAs<ImageHandle>(*ctx->GetArg(1), kScriptImage);
  if (!DrawOf(parent)) return ctx->RaiseError(kScriptKindErrorBase + kScriptImage), false;
  // The parent handle stays held in `parent` while the lambda connects to its image.
  return OnCurrent(ctx, [&parent](DrawImage& i) { ConnectW(i, DrawOf(parent)); });
}
bool BiDisconnectImage(ScriptContext* ctx) {
  return OnCurrent(ctx, [](DrawImage& i) { ConnectW(i, nullptr); });
}
bool BiIsImageHit(ScriptContext* ctx) {
  if (RefuseInTssMode(ctx)) return false;
  DRef<ImageHandle> other = ObjectOfValueAs<ImageHandle>(*ctx->GetArg(1), kScriptImage);
  if (!DrawOf(other)) return ctx->RaiseError(kScriptKindErrorBase + kScriptImage), false;
  // Argument 2 holds HitW's flags. The result is 1 for a hit and 0 otherwise.
  return OnCurrent(ctx,
                   [&](DrawImage& i) { ctx->result()->SetInt(HitW(i, *DrawOf(other), IntArg(ctx, 2))); });
}

}  // namespace

// ---- Exports.

extern "C" {

ApiHandle* ovCreateImage(int32_t width, int32_t height, int32_t level, int32_t flags) noexcept {
  try {
    // The worker's handle, empty on failure, goes to NewApiHandle as it is; the same holds for the
    // other makers below.
    return NewApiHandle(kScriptImage, DRef<void>::Convert(CreateWorker(width, height, level, flags)));
  } catch (...) {
    return nullptr;
  }
}
ApiHandle* ovLoadImage(const char* path, int32_t level, int32_t flags) noexcept {
  try {
    return NewApiHandle(kScriptImage, DRef<void>::Convert(LoadWorker(path, level, flags)));
  } catch (...) {
    return nullptr;
  }
}
ApiHandle* ovCopyImage(ApiHandle* image, int32_t level, int32_t flags) noexcept {
  try {
    // ExportImage gives an empty handle for a handle of another kind and in sprite-system mode.
    // CopyWorker then gives an empty handle too.
    return NewApiHandle(kScriptImage, DRef<void>::Convert(CopyWorker(ExportImage(image, "ovCopyImage"), level,
                                                                     flags, false)));
  } catch (...) {
    return nullptr;
  }
}
ApiHandle* ovDuplicateImage(ApiHandle* image, int32_t level, int32_t flags) noexcept {
  try {
    return NewApiHandle(kScriptImage, DRef<void>::Convert(CopyWorker(ExportImage(image, "ovDuplicateImage"),
                                                                     level, flags, true)));
  } catch (...) {
    return nullptr;
  }
}
int32_t ovWriteImage(const char* path, int32_t format, ApiHandle* image) noexcept {
  try {
    return WriteWorker(path, format, ExportImage(image, "ovWriteImage")) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
ApiHandle* ovGetScreen(void) noexcept {
  try {
    if (InTssMode()) return nullptr;
    // Each call wraps the one shared screen handle in a new plug-in handle.
    return NewApiHandle(kScriptImage, DRef<void>::Convert(ScreenImageHandle()));
  } catch (...) {
    return nullptr;
  }
}
void ovDestroyImage(ApiHandle* image) noexcept {
  try {
    // In sprite-system mode the handle is left alone.
    if (!InTssMode()) DestroyApiHandle(image, kScriptImage, "ovDestroyImage");
  } catch (...) {
  }
}
ApiHandle* ovLoadWipe(const char* path, int32_t mode) noexcept {
  try {
    return NewApiHandle(kScriptWipe, DRef<void>::Convert(LoadWipeWorker(path, mode)));
  } catch (...) {
    return nullptr;
  }
}
void ovDestroyWipe(ApiHandle* wipe) noexcept {
  try {
    if (!InTssMode()) DestroyApiHandle(wipe, kScriptWipe, "ovDestroyWipe");
  } catch (...) {
  }
}

}  // extern "C"

namespace {

// Runs `body` on the image behind an export's handle; `fallback` otherwise.
template <class R, class F>
R OnExport(ApiHandle* handle, const char* name, R fallback, F body) noexcept {
  // Any exception, and a missing image, give the fallback. Otherwise the lambda's result is
  // converted to R.
  try {
    DRef<ImageHandle> h = ExportImage(handle, name);
    DrawImage* i = DrawOf(h);
    if (!i) return fallback;
    return body(*i);
  } catch (...) {
    return fallback;
  }
}
template <class F>
void OnExportVoid(ApiHandle* handle, const char* name, F body) noexcept {
  try {
    DRef<ImageHandle> h = ExportImage(handle, name);
    if (DrawImage* i = DrawOf(h)) body(*i);
  } catch (...) {
  }
}

}  // namespace

extern "C" {

OvSize ovGetImageSize(ApiHandle* image) noexcept {
  // A bad handle gives zeroes, the same as a real image of zero size.
  return OnExport(image, "ovGetImageSize", OvSize{}, [](DrawImage& i) {
    return OvSize{i.GetWidth(), i.GetHeight()};
  });
}
int32_t ovGetImageLevel(ApiHandle* image) noexcept {
  // A bad handle gives 0, the same value an unregistered image reads.
  return OnExport(image, "ovGetImageLevel", int32_t{0}, [](DrawImage& i) { return GetLevelW(i); });
}
void ovSetImageLevel(ApiHandle* image, int32_t level) noexcept {
  OnExportVoid(image, "ovSetImageLevel", [level](DrawImage& i) { SetLevelW(i, level); });
}
void ovConnectImage(ApiHandle* image, ApiHandle* parent) noexcept {
  OnExportVoid(image, "ovConnectImage", [parent](DrawImage& i) {
    // A null parent disconnects. A non-null parent that does not resolve to an image leaves the
    // connection unchanged.
    DRef<ImageHandle> p = parent ? ExportImage(parent, "ovConnectImage") : DRef<ImageHandle>();
    if (parent && !DrawOf(p)) return;
    ConnectW(i, DrawOf(p));
  });
}
OvPoint ovGetImagePos(ApiHandle* image) noexcept {
  return OnExport(image, "ovGetImagePos", OvPoint{}, [](DrawImage& i) {
    return OvPoint{i.GetPos().x, i.GetPos().y};
  });
}
OvPoint ovGetImageAbsPos(ApiHandle* image) noexcept {
  return OnExport(image, "ovGetImageAbsPos", OvPoint{}, [](DrawImage& i) {
    const DPoint p = i.GetAbsolutePos();
    return OvPoint{p.x, p.y};
  });
}
void ovSetImagePos(ApiHandle* image, int32_t x, int32_t y) noexcept {
  OnExportVoid(image, "ovSetImagePos", [x, y](DrawImage& i) { SetPosW(i, x, y); });
}
OvRect ovGetImageRect(ApiHandle* image) noexcept {
  return OnExport(image, "ovGetImageRect", OvRect{}, [](DrawImage& i) {
    const DRect r = i.GetRect();
    return OvRect{r.x, r.y, r.width, r.height};
  });
}
void ovSetImageRect(ApiHandle* image, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  OnExportVoid(image, "ovSetImageRect", [=](DrawImage& i) { SetRectW(i, x, y, w, h); });
}
int32_t ovIsImageDraw(ApiHandle* image) noexcept {
  return OnExport(image, "ovIsImageDraw", int32_t{0}, [](DrawImage& i) { return int32_t(i.GetDraw()); });
}
void ovSetImageDraw(ApiHandle* image, int32_t flag) noexcept {
  OnExportVoid(image, "ovSetImageDraw", [flag](DrawImage& i) { SetDrawW(i, flag); });
}
int32_t ovIsImageUpdate(ApiHandle* image) noexcept {
  return OnExport(image, "ovIsImageUpdate", int32_t{0}, [](DrawImage& i) { return int32_t(IsUpdateW(i)); });
}
void ovSetImageUpdate(ApiHandle* image, int32_t flag) noexcept {
  OnExportVoid(image, "ovSetImageUpdate", [flag](DrawImage& i) { SetUpdateW(i, flag); });
}
int32_t ovIsImageTrans(ApiHandle* image) noexcept {
  return OnExport(image, "ovIsImageTrans", int32_t{0}, [](DrawImage& i) { return int32_t(i.IsTrans()); });
}
OvColor ovGetImageTrans(ApiHandle* image) noexcept {
  return OnExport(image, "ovGetImageTrans", OvColor{}, [](DrawImage& i) {
    OvColor c{};
    i.GetTransColor(&c.r, &c.g, &c.b);
    return c;
  });
}
void ovSetImageTrans(ApiHandle* image, int32_t flag, uint8_t r, uint8_t g, uint8_t b) noexcept {
  OnExportVoid(image, "ovSetImageTrans", [=](DrawImage& i) { SetTransW(i, flag, r, g, b); });
}
void ovSetImageFastTrans(ApiHandle* image, int32_t flag) noexcept {
  OnExportVoid(image, "ovSetImageFastTrans", [flag](DrawImage& i) { i.SetFastTrans(flag != 0); });
}
int32_t ovGetImageBlend(ApiHandle* image) noexcept {
  return OnExport(image, "ovGetImageBlend", int32_t{0}, [](DrawImage& i) { return int32_t(i.GetBlend()); });
}
void ovSetImageBlend(ApiHandle* image, int32_t kind) noexcept {
  OnExportVoid(image, "ovSetImageBlend", [kind](DrawImage& i) { SetBlendW(i, kind); });
}
void ovPushImageStatus(ApiHandle* image) noexcept {
  OnExportVoid(image, "ovPushImageStatus", [](DrawImage& i) { i.PushStatus(); });
}
void ovPopImageStatus(ApiHandle* image) noexcept {
  OnExportVoid(image, "ovPopImageStatus", [](DrawImage& i) { PopStatusW(i); });
}

}  // extern "C"

// Uses the same pattern as the blit table: a number and its handler wrapped in Guarded, installed
// in table order.
ORVANE_START_CODE void InstallDrawImageBuiltins() {
  const struct {
    uint32_t n;
    VmHandler h;
  } table[] = {
      {33, Guarded<BiCreateImage>},       {2, Guarded<BiLoadImage>},
      {105, Guarded<BiCopyImage<false>>}, {89, Guarded<BiCopyImage<true>>},
      {144, Guarded<BiWriteImage>},       {244, Guarded<BiLoadWipe>},
      {78, Guarded<BiGetScreen>},         {25, Guarded<BiSetImagePos>},
      {24, Guarded<BiGetImagePos>},       {175, Guarded<BiGetImageAbsPos>},
      {27, Guarded<BiSetImageRect>},      {26, Guarded<BiGetImageRect>},
      {34, Guarded<BiGetImageSize>},      {29, Guarded<BiSetImageDraw>},
      {28, Guarded<BiIsImageDraw>},       {31, Guarded<BiSetImageUpdate>},
      {30, Guarded<BiIsImageUpdate>},     {43, Guarded<BiSetImageLevel>},
      {261, Guarded<BiGetImageLevel>},    {35, Guarded<BiSetImageTrans>},
      {263, Guarded<BiGetImageTrans>},    {262, Guarded<BiIsImageTrans>},
      {36, Guarded<BiSetImageFastTrans>}, {203, Guarded<BiSetImageBlend>},
      {202, Guarded<BiGetImageBlend>},    {189, Guarded<BiPushImageStatus>},
      {190, Guarded<BiPopImageStatus>},   {22, Guarded<BiConnectImage>},
      {23, Guarded<BiDisconnectImage>},   {179, Guarded<BiIsImageHit>},
  };
  for (const auto& e : table) SetVmBuiltin(e.n, e.h);
}
