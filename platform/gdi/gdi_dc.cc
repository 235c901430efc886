// Device contexts: memory, display, information and window DCs, their selections and saved
// states, the pixels they draw into, and the drawing operations (pattern fills, blits, lines).
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/colour_bits.h"
#include "platform/gdi/client_surface.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/user/user.h"

namespace orvane::gdi {

// Gives the bitmap a new memory DC starts with; NewDc marks it as owned by the new DC unless it is
// a stock object.
ObjectPtr DefaultBitmap();

namespace {

// Widen a 5-bit or 6-bit channel to 8 bits for ToXrgb; WidenBits does the work.
std::uint32_t Expand5(std::uint32_t v) {
  return WidenBits(v, 5);
}
std::uint32_t Expand6(std::uint32_t v) {
  return WidenBits(v, 6);
}

// A pixel value from 0x00RRGGBB.
std::uint32_t FromXrgb(PixelFormat f, std::uint32_t xrgb) {
  // Narrows by dropping low bits, so it is lossy. For example 0x00FF8040 in k565 is (31 << 11) |
  // (32 << 5) | 8 = 0xFC08. k565G5 keeps 5 bits of green in bits 6 to 10 and leaves bit 5 clear.
  // Any other format keeps the 24 colour bits.
  std::uint32_t r = (xrgb >> 16) & 0xFF, g = (xrgb >> 8) & 0xFF, b = xrgb & 0xFF;
  switch (f) {
    case PixelFormat::k555:
      return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelFormat::k565:
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PixelFormat::k565G5:
      return ((r >> 3) << 11) | ((g >> 3) << 6) | (b >> 3);
    default:
      return xrgb & 0xFFFFFF;
  }
}

// kX888 is 4 bytes, k888 is 3, and every other format (the 16-bit layouts) is 2.
int BytesPerPixel(PixelFormat f) {
  return f == PixelFormat::kX888 ? 4 : f == PixelFormat::k888 ? 3 : 2;
}

// Takes one reference for each object a state names. SaveDC uses it so a saved copy holds its own
// references; LetGoState gives them back when a state is dropped.
void RetainState(const DcState& s) {
  Retain(s.pen), Retain(s.brush), Retain(s.font), Retain(s.bitmap), Retain(s.palette);
}
void LetGoState(const DcState& s) {
  LetGo(s.pen), LetGo(s.brush), LetGo(s.font), LetGo(s.bitmap), LetGo(s.palette);
}

// Callers hold Lock(). Only memory DCs get a bitmap, so window, display and information DCs have
// no bitmap to draw into. Every selected default is retained once here and released again by
// DropDc.
HDC NewDc(Dc::Kind kind) {
  auto o = std::make_shared<Object>();
  o->kind = kind == Dc::kMemory ? OBJ_MEMDC : OBJ_DC;
  o->dc = std::make_unique<Dc>();
  Dc& dc = *o->dc;
  dc.kind = kind;
  dc.st.pen = Find(GetStockObject(BLACK_PEN));
  dc.st.brush = Find(GetStockObject(WHITE_BRUSH));
  dc.st.font = Find(GetStockObject(SYSTEM_FONT));
  dc.st.palette = Find(GetStockObject(DEFAULT_PALETTE));
  if (kind == Dc::kMemory) dc.st.bitmap = DefaultBitmap();
  RetainState(dc.st);
  HDC h = static_cast<HDC>(Insert(o));
  // The owner is recorded only after Insert, because the handle exists only then; SelectObject
  // compares this owner with the handle of the DC it is given.
  if (dc.st.bitmap && !dc.st.bitmap->stock) dc.st.bitmap->owner_dc = h;
  return h;
}

bool IsDisplay(LPCSTR driver, LPCSTR device) {
  // The driver name decides when there is one, and the device name is looked at only when the
  // driver is null. Both comparisons ignore case: (nullptr, "display") is a display, while
  // ("WINSPOOL", "DISPLAY") is not.
  return (driver && strcasecmp(driver, "DISPLAY") == 0) ||
         (!driver && device && strcasecmp(device, "DISPLAY") == 0);
}

// Deletes a DC's table entry and lets go of everything it holds.
BOOL DropDc(HDC dc) {
  // Takes the recursive lock itself, so ReleaseDC can call it while already holding the lock.
  std::lock_guard<std::recursive_mutex> l(Lock());
  ObjectPtr o = Find(dc);
  if (!o || !o->dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Both the current state and every saved state give back their references, and the state is then
  // emptied so the entry names no object when it leaves the table.
  LetGoState(o->dc->st);
  for (const DcState& s : o->dc->saved) LetGoState(s);
  o->dc->saved.clear();
  o->dc->st = DcState{};
  o->doomed = true;
  o->selected = 1;
  LetGo(o);  // leaves the table
  return TRUE;
}

RECT Intersect(const RECT& a, const RECT& b) {
  // Never inverted: rectangles that do not overlap give a zero-width or zero-height result that
  // Empty reports. {0,0,10,10} with {20,0,30,10} gives left 20, and right is lifted from 10 to 20.
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool Empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

bool HatchBit(ULONG_PTR hatch, int x, int y) {
  // An 8 x 8 pattern. Masking with 7 also folds negative coordinates (-1 & 7 is 7), so the pattern
  // runs on across the origin. The default case covers HS_DIAGCROSS and any unknown hatch value.
  x &= 7, y &= 7;
  switch (hatch) {
    case HS_HORIZONTAL:
      return y == 0;
    case HS_VERTICAL:
      return x == 0;
    case HS_FDIAGONAL:
      return x == y;
    case HS_BDIAGONAL:
      return x + y == 7;
    case HS_CROSS:
      return x == 0 || y == 0;
    default:
      return x == y || x + y == 7;
  }
}

// Fills canvas rectangle r with the DC's brush.
void FillWithBrush(const Dc& dc, const Canvas& c, const RECT& r) {
  // A missing brush or a BS_NULL brush draws nothing, and every style other than BS_HATCHED fills
  // solid. r is in canvas coordinates and is already clipped.
  const Object* b = dc.st.brush.get();
  if (!b || b->style == BS_NULL) return;
  if (b->style != BS_HATCHED) {
    std::uint32_t px = Encode(c.format, b->color);
    for (int y = r.top; y < r.bottom; ++y) FillSpan(c, y, r.left, r.right, px);
    return;
  }
  std::uint32_t fg = Encode(c.format, b->color), bg = Encode(c.format, dc.st.bk_color);
  bool opaque = dc.st.bk_mode == OPAQUE;
  for (int y = r.top; y < r.bottom; ++y) {
    std::uint8_t* row = c.Row(y);
    for (int x = r.left; x < r.right; ++x) {
      // The hatch phase comes from logical coordinates (canvas minus ox, oy), so the pattern is
      // anchored at the DC's origin rather than at the surface. In TRANSPARENT mode the background
      // pixels are left as they were.
      bool on = HatchBit(b->hatch, x - c.ox, y - c.oy);
      if (on)
        Put(c.format, row, x, fg);
      else if (opaque)
        Put(c.format, row, x, bg);
    }
  }
}

std::int64_t FloorDiv(__int128 a, __int128 b) {
  // C++ division truncates toward zero, and this corrects the result to round toward minus
  // infinity: -7 / 2 gives -3 with remainder -1, the signs differ, so the result is -4.
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<std::int64_t>(q);
}

// Plots the pixels of a line from p0 towards p1 (logical coordinates), leaving out p1; only the
// steps whose major coordinate lies near the clip rectangle are visited.
void DrawLine(Canvas& c, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, int width,
              std::uint32_t px) {
  // The major axis is the one with the larger delta, and ties go to x. Step t runs over 0..n-1, so
  // the end point p1 is never plotted.
  std::int64_t dx = x1 - x0, dy = y1 - y0;
  if (dx == 0 && dy == 0) return;
  bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  std::int64_t n = x_major ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
  std::int64_t minor_d = x_major ? dy : dx;
  int step = (x_major ? dx : dy) < 0 ? -1 : 1;
  std::int64_t m0 = x_major ? x0 : y0;
  std::int64_t n0 = x_major ? y0 : x0;
  // Each step fills a w x w square starting half to its left and top. A width of 0 or below draws
  // as 1; for width 3 the square covers lx-1 up to lx+2 (exclusive).
  int half = std::max(width, 1) / 2;
  int w = std::max(width, 1);
  // The major coordinates worth visiting, in logical units.
  std::int64_t lo = (x_major ? c.clip.left - c.ox : c.clip.top - c.oy) - w;
  std::int64_t hi = (x_major ? c.clip.right - c.ox : c.clip.bottom - c.oy) + w;
  std::int64_t t_lo, t_hi;  // t in [t_lo, t_hi)
  // Maps the clip range of major coordinates to a range of t. For a descending line (step -1) the
  // major coordinate is m0 - t, so the bounds are mirrored.
  if (step > 0) {
    t_lo = lo - m0, t_hi = hi - m0;
  } else {
    t_lo = m0 - hi, t_hi = m0 - lo;
  }
  // Clamping to [0, n) means a line millions of pixels long costs only about the clip's extent
  // plus 2w steps.
  t_lo = std::max<std::int64_t>(t_lo, 0);
  t_hi = std::min<std::int64_t>(t_hi, n);
  for (std::int64_t t = t_lo; t < t_hi; ++t) {
    std::int64_t major = m0 + step * t;
    // Rounds t * minor_d / n to the nearest integer, with halves rounded up. From (0,0) to (4,1):
    // n = 4, and t = 0..3 gives floor(4/8), floor(6/8), floor(8/8), floor(10/8), that is 0, 0, 1,
    // 1. The 128-bit product cannot overflow for any 64-bit t and delta.
    std::int64_t minor =
        n0 + FloorDiv(static_cast<__int128>(2) * t * minor_d + n, static_cast<__int128>(2) * n);
    std::int64_t lx = x_major ? major : minor, ly = x_major ? minor : major;
    RECT r = ClipLogical(c, lx - half, ly - half, lx - half + w, ly - half + w);
    for (int y = r.top; y < r.bottom; ++y) FillSpan(c, y, r.left, r.right, px);
    // Only the clipped square is reported, so EndDraw presents no more than the pixels that were
    // drawn.
    c.Touch(r);
  }
}

// A copy of canvas pixels, for blits whose source and destination share memory.
struct Snapshot {
  // bytes owns the copied pixels and canvas.row0 points into them, so the Snapshot must outlive
  // every use of canvas.
  std::vector<std::uint8_t> bytes;
  Canvas canvas;
};

void TakeSnapshot(const Canvas& src, Snapshot* s) {
  int bpp = BytesPerPixel(src.format);
  // Copies width * bpp bytes per row, dropping any stride padding. The copy keeps the source's ox,
  // oy and clip, with a packed stride.
  std::size_t row = static_cast<std::size_t>(src.width) * bpp;
  s->bytes.resize(row * static_cast<std::size_t>(src.height));
  for (int y = 0; y < src.height; ++y) std::memcpy(s->bytes.data() + row * y, src.Row(y), row);
  s->canvas = src;
  s->canvas.row0 = s->bytes.data();
  s->canvas.stride = static_cast<std::ptrdiff_t>(row);
}

}  // namespace

std::uint32_t Encode(PixelFormat f, COLORREF color) {
  // COLORREF is 0x00BBGGRR and is swapped to XRGB first: red 0x0000FF becomes 0x00FF0000 before it
  // is encoded.
  std::uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return FromXrgb(f, (r << 16) | (g << 8) | b);
}

// Reads pixel x of a row. 16-bit pixels are little-endian, 24-bit pixels are stored blue, green,
// red, and the top byte of a 32-bit pixel is dropped.
std::uint32_t ToXrgb(PixelFormat f, const std::uint8_t* row, int x) {
  switch (f) {
    case PixelFormat::k555: {
      std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
      return (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
    }
    case PixelFormat::k565: {
      std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
      return (Expand5((v >> 11) & 31) << 16) | (Expand6((v >> 5) & 63) << 8) | Expand5(v & 31);
    }
    case PixelFormat::k565G5: {
      std::uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
      return (Expand5((v >> 11) & 31) << 16) | (Expand5((v >> 6) & 31) << 8) | Expand5(v & 31);
    }
    case PixelFormat::k888:
      return (static_cast<std::uint32_t>(row[3 * x + 2]) << 16) | (row[3 * x + 1] << 8) | row[3 * x];
    default: {
      std::uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v & 0xFFFFFF;
    }
  }
}

// pixel must already be in the format's encoding (Encode or FromXrgb); only the format's low 2, 3
// or 4 bytes are written.
void Put(PixelFormat f, std::uint8_t* row, int x, std::uint32_t pixel) {
  switch (f) {
    case PixelFormat::k555:
    case PixelFormat::k565:
    case PixelFormat::k565G5:
      row[2 * x] = static_cast<std::uint8_t>(pixel);
      row[2 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
      break;
    case PixelFormat::k888:
      row[3 * x] = static_cast<std::uint8_t>(pixel);
      row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
      break;
    default:
      std::memcpy(row + 4 * x, &pixel, 4);
      break;
  }
}

// Fills columns [x0, x1) of row y with no bounds check, so callers pass spans already clipped by
// ClipLogical or the canvas clip. 32-bit canvases use a word fill.
void FillSpan(const Canvas& c, int y, int x0, int x1, std::uint32_t pixel) {
  std::uint8_t* row = c.Row(y);
  if (c.format == PixelFormat::kX888) {
    auto* p = reinterpret_cast<std::uint32_t*>(row);
    std::fill(p + x0, p + x1, pixel);
    return;
  }
  for (int x = x0; x < x1; ++x) Put(c.format, row, x, pixel);
}

void Canvas::Touch(const RECT& r) {
  // Grows touched into the bounding box of everything drawn, ignoring empty rectangles. EndDraw
  // hands this box to ClientSurfaceUnlock as the part to present.
  if (Empty(r)) return;
  if (Empty(touched)) {
    touched = r;
  } else {
    touched = {std::min(touched.left, r.left), std::min(touched.top, r.top), std::max(touched.right, r.right),
               std::max(touched.bottom, r.bottom)};
  }
}

// Logical coordinates become canvas coordinates by adding ox, oy, and are then clipped, all in 64
// bits so that huge int sums cannot wrap. With ox 10, oy 0 and clip {10,0,110,50}, the rectangle
// (-5,-5,20,20) becomes {10,0,30,20}. No overlap gives {0,0,0,0}.
RECT ClipLogical(const Canvas& c, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  std::int64_t l = std::max<std::int64_t>(x0 + c.ox, c.clip.left);
  std::int64_t t = std::max<std::int64_t>(y0 + c.oy, c.clip.top);
  std::int64_t r = std::min<std::int64_t>(x1 + c.ox, c.clip.right);
  std::int64_t b = std::min<std::int64_t>(y1 + c.oy, c.clip.bottom);
  if (r <= l || b <= t) return {0, 0, 0, 0};
  return {static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
}

// Every true return must be paired with EndDraw, which releases the surface lock a window DC
// takes. A false return leaves nothing locked. A memory DC draws into its selected bitmap at
// offset 0 and is clipped to the bitmap. Display and information DCs fail with
// ERROR_INVALID_HANDLE.
bool BeginDraw(Dc* dc, Canvas* c) {
  *c = Canvas{};
  if (dc->kind == Dc::kMemory) {
    Bitmap* b = dc->st.bitmap ? dc->st.bitmap->bitmap.get() : nullptr;
    if (!b) return false;
    c->row0 = b->row0;
    c->stride = b->stride;
    c->width = b->width;
    c->height = b->height;
    c->format = b->format;
    c->clip = {0, 0, b->width, b->height};
    return true;
  }
  if (dc->kind != Dc::kWindow || !IsWindow(dc->hwnd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  HWND top = TopLevel(dc->hwnd);
  ClientSurfaceView v;
  // Locks the top-level window itself, so the view spans the whole top-level client surface, and
  // the window's own offset is worked out below.
  if (!ClientSurfaceLock(top, &v)) return false;
  c->row0 = reinterpret_cast<std::uint8_t*>(v.pixels);
  c->stride = v.pitch;
  c->width = v.width;
  c->height = v.height;
  c->format = PixelFormat::kX888;
  c->surface = top;
  POINT t{0, 0}, o{0, 0};
  ClientToScreen(top, &t);
  ClientToScreen(dc->hwnd, &o);
  RECT client;
  GetClientRect(dc->hwnd, &client);
  // This is the window's client area in top-level client coordinates. With the top-level client at
  // screen (100,50) and a child's client at (130,70) of size 200 x 100, area is {30,20,230,120}
  // and ox is 30.
  RECT area{o.x - t.x, o.y - t.y, o.x - t.x + client.right, o.y - t.y + client.bottom};
  c->ox = area.left;
  c->oy = area.top;
  // A GetWindowDC DC starts at the window rectangle, frame included. A frame outside the top-level
  // client gives a negative origin, which the clip below cuts away.
  if (dc->whole_window) {
    RECT wr;
    GetWindowRect(dc->hwnd, &wr);
    area = {wr.left - t.x, wr.top - t.y, wr.right - t.x, wr.bottom - t.y};
    c->ox = area.left;
    c->oy = area.top;
  }
  // The clip is the area within the surface, further cut by the DC's own clip (BeginPaint's update
  // rectangle, in logical coordinates shifted by ox, oy).
  c->clip = Intersect(area, RECT{0, 0, v.width, v.height});
  if (dc->has_clip) {
    RECT pc{dc->clip.left + c->ox, dc->clip.top + c->oy, dc->clip.right + c->ox, dc->clip.bottom + c->oy};
    c->clip = Intersect(c->clip, pc);
  }
  return true;
}

void EndDraw(Canvas* c) {
  // Memory DCs lock nothing. touched is in the top-level surface's coordinates, which are the
  // client coordinates of c->surface, so the unlock adds no offset. Clearing surface makes a
  // second EndDraw do nothing.
  if (!c->surface) return;
  RECT d = c->touched;
  ClientSurfaceUnlock(c->surface, &d);  // an empty rectangle: nothing new to show
  c->surface = nullptr;
}

HWND TopLevel(HWND hwnd) {
  HWND h = hwnd;
  // Climbs while the window has WS_CHILD and a parent. The guard stops after 1000 steps and
  // returns the window reached, so a parent chain that loops cannot spin for ever.
  for (int guard = 0; guard < 1000; ++guard) {
    LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
    HWND parent = GetParent(h);
    if (!(static_cast<DWORD>(style) & WS_CHILD) || !parent) return h;
    h = parent;
  }
  return h;
}

}  // namespace orvane::gdi

using namespace orvane::gdi;

// ---------------------------------------------------------------- creation

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA*) {
  // Only the display driver is accepted; the output name and the mode are ignored.
  if (!IsDisplay(driver, device)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> l(Lock());
  return NewDc(Dc::kDisplay);
}

HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA*) {
  if (!IsDisplay(driver, device)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> l(Lock());
  return NewDc(Dc::kInfo);
}

HDC CreateCompatibleDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  // A null DC is allowed, but a non-null one must be a live DC. The result is always a memory DC,
  // whatever kind the given DC is.
  if (dc && !FindDc(dc)) return nullptr;
  return NewDc(Dc::kMemory);
}

BOOL DeleteDC(HDC dc) {
  return DropDc(dc);
}

HDC ResetDCA(HDC dc, const DEVMODEA*) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return nullptr;
  // Display and information DCs come back unchanged; memory and window DCs fail with
  // ERROR_NOT_SUPPORTED.
  if (d->kind != Dc::kDisplay && d->kind != Dc::kInfo) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return dc;
}

int GetDeviceCaps(HDC dc, int index) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return 0;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case HORZRES:
      return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
      // A memory DC reports the depth of its selected bitmap; every other DC reports 32, the depth
      // of the XRGB client surface.
      return d->kind == Dc::kMemory && d->st.bitmap ? d->st.bitmap->bitmap->bpp : 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // -1 is GDI's answer for a device with more than 256 colours.
      return -1;
    case RASTERCAPS:
      return 0x0001 | 0x0080 | 0x0800;  // bit blits, device-independent bitmaps, stretching
    default:
      return 0;
  }
}

int SaveDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return 0;
  // The saved copy holds its own references. The result is the new depth, 1 for the first save,
  // which RestoreDC takes as a positive level.
  RetainState(d->st);
  d->saved.push_back(d->st);
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  // A negative value counts back from the latest save: with 3 saved, -1 is 3 and -3 is 1, while -4
  // gives 0 and fails, as 0 does.
  long long level = saved < 0 ? static_cast<long long>(d->saved.size()) + 1 + saved : saved;
  if (level < 1 || level > static_cast<long long>(d->saved.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Restoring level 2 of 3: the current state's references are released, st takes saved[1] with
  // its references, saved[2] is released, and the stack shrinks to 1 entry.
  LetGoState(d->st);
  d->st = d->saved[static_cast<std::size_t>(level - 1)];  // its references move to the current state
  for (std::size_t i = static_cast<std::size_t>(level); i < d->saved.size(); ++i) LetGoState(d->saved[i]);
  d->saved.resize(static_cast<std::size_t>(level - 1));
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  ObjectPtr o = Find(object);
  if (!d || !o) return nullptr;
  ObjectPtr* slot;
  // Picks the state slot for the object's kind. Unknown kinds, DCs among them, fail with
  // ERROR_INVALID_HANDLE and change nothing.
  switch (o->kind) {
    case OBJ_PEN:
      slot = &d->st.pen;
      break;
    case OBJ_BRUSH:
      slot = &d->st.brush;
      break;
    case OBJ_FONT:
      slot = &d->st.font;
      break;
    case OBJ_PAL:
      slot = &d->st.palette;
      break;
    case OBJ_BITMAP:
      // Bitmaps go into memory DCs, one DC at a time (the shared default bitmap excepted).
      if (d->kind != Dc::kMemory || (!o->stock && o->owner_dc && o->owner_dc != dc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      slot = &d->st.bitmap;
      break;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
  }
  ObjectPtr old = *slot;
  HGDIOBJ prev = old ? old->handle : nullptr;
  // Selecting the object that is already selected returns at once, so the reference count is not
  // raised twice.
  if (old == o) return prev;
  // The new object is retained before the old one is let go.
  Retain(o);
  if (o->kind == OBJ_BITMAP && !o->stock) o->owner_dc = dc;
  *slot = o;
  LetGo(old);
  return prev;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return nullptr;
  const ObjectPtr* o = nullptr;
  switch (kind) {
    case OBJ_PEN:
      o = &d->st.pen;
      break;
    case OBJ_BRUSH:
      o = &d->st.brush;
      break;
    case OBJ_FONT:
      o = &d->st.font;
      break;
    case OBJ_PAL:
      o = &d->st.palette;
      break;
    case OBJ_BITMAP:
      o = &d->st.bitmap;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  // OBJ_BITMAP on a DC other than a memory DC gives NULL, because only memory DCs ever fill that
  // slot.
  return *o ? (*o)->handle : nullptr;
}

COLORREF GetTextColor(HDC dc) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  // 0xFFFFFFFF is GDI's CLR_INVALID, given for a bad handle; the setters store only the low 24
  // bits.
  return d ? d->st.text_color : 0xFFFFFFFFu;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return 0xFFFFFFFFu;
  COLORREF old = d->st.text_color;
  d->st.text_color = color & 0xFFFFFF;
  return old;
}

COLORREF GetBkColor(HDC dc) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  return d ? d->st.bk_color : 0xFFFFFFFFu;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return 0xFFFFFFFFu;
  COLORREF old = d->st.bk_color;
  d->st.bk_color = color & 0xFFFFFF;
  return old;
}

int GetBkMode(HDC dc) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  return d ? d->st.bk_mode : 0;
}

int SetBkMode(HDC dc, int mode) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return 0;
  // Only TRANSPARENT and OPAQUE are taken, and the previous mode is returned.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = d->st.bk_mode;
  d->st.bk_mode = mode;
  return old;
}

BOOL DPtoLP(HDC dc, LPPOINT points, int count) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  // Under MM_TEXT the points are left unchanged. The call succeeds for a live DC given points, or
  // for a count of 0.
  return FindDc(dc) && (points || count == 0) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- drawing

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  // Negative sizes are normalised by swapping the ends, in 64 bits so x + width cannot wrap: x 10
  // with width -4 fills [6, 10).
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  if (rop != PATCOPY && rop != BLACKNESS && rop != WHITENESS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Canvas c;
  if (!BeginDraw(d, &c)) return FALSE;
  std::int64_t x0 = x, x1 = std::int64_t{x} + width, y0 = y, y1 = std::int64_t{y} + height;
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  RECT r = ClipLogical(c, x0, y0, x1, y1);
  if (!Empty(r)) {
    if (rop == PATCOPY) {
      FillWithBrush(*d, c, r);
    } else {
      // BLACKNESS and WHITENESS ignore the brush.
      std::uint32_t px = Encode(c.format, rop == BLACKNESS ? 0x000000 : 0xFFFFFF);
      for (int row = r.top; row < r.bottom; ++row) FillSpan(c, row, r.left, r.right, px);
    }
    c.Touch(r);
  }
  EndDraw(&c);
  return TRUE;
}

namespace {
bool Is16(PixelFormat f) {
  return f == PixelFormat::k555 || f == PixelFormat::k565 || f == PixelFormat::k565G5;
}

// n 16-bit pixels to 0x00RRGGBB by bit replication of the format's fields, through one table per
// format of every 16-bit value (256 KiB each, made on first use).
void ConvertRow16(PixelFormat f, const std::uint8_t* src, std::uint32_t* dst, int n) {
  // Each format's table is a function-local static, built once even with concurrent first calls
  // and never freed.
  auto table = [](PixelFormat format) {
    auto* t = new std::uint32_t[65536];
    for (std::uint32_t v = 0; v < 65536; ++v) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
      t[v] = ToXrgb(format, bytes, 0);
    }
    return t;
  };
  const std::uint32_t* t;
  if (f == PixelFormat::k565) {
    static const std::uint32_t* const t565 = table(PixelFormat::k565);
    t = t565;
  } else if (f == PixelFormat::k555) {
    static const std::uint32_t* const t555 = table(PixelFormat::k555);
    t = t555;
  } else {
    static const std::uint32_t* const t565g5 = table(PixelFormat::k565G5);
    t = t565g5;
  }
  for (int x = 0; x < n; ++x) {
    std::uint16_t v;
    std::memcpy(&v, src + 2 * x, 2);
    dst[x] = t[v];
  }
}

// A 16-bit value of one layout in another, for every value: widened to 8-bit channels, then
// narrowed. Made on first use per pair (128 KiB each); the caller holds the GDI lock.
const std::uint16_t* Table16(PixelFormat from, PixelFormat to) {
  static std::uint16_t* tables[5][5] = {};
  std::uint16_t*& t = tables[static_cast<int>(from)][static_cast<int>(to)];
  if (!t) {
    t = new std::uint16_t[65536];
    for (std::uint32_t v = 0; v < 65536; ++v) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
      t[v] = static_cast<std::uint16_t>(FromXrgb(to, ToXrgb(from, bytes, 0)));
    }
  }
  return t;
}
}  // namespace

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                int sheight, DWORD rop) {
  // Pattern operations go to PatBlt before the source is looked at, which is why BitBlt can pass a
  // null source for them.
  if (rop != SRCCOPY) {
    if (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS) return PatBlt(dc, x, y, width, height, rop);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  Dc* s = FindDc(source);
  if (!d || !s) return FALSE;
  // Zero sizes succeed without drawing, once both handles are found to be live.
  if (width == 0 || height == 0 || swidth == 0 || sheight == 0) return TRUE;
  Canvas dst, src;
  if (!BeginDraw(d, &dst)) return FALSE;
  // If the source cannot be opened, the destination lock is released before failing.
  if (!BeginDraw(s, &src)) {
    EndDraw(&dst);
    return FALSE;
  }
  // Normalised rectangles; a negative size on one side only mirrors.
  std::int64_t dx0 = std::min<std::int64_t>(x, std::int64_t{x} + width),
               dw = width < 0 ? -std::int64_t{width} : width;
  std::int64_t dy0 = std::min<std::int64_t>(y, std::int64_t{y} + height),
               dh = height < 0 ? -std::int64_t{height} : height;
  std::int64_t sx0 = std::min<std::int64_t>(sx, std::int64_t{sx} + swidth),
               sw = swidth < 0 ? -std::int64_t{swidth} : swidth;
  std::int64_t sy0 = std::min<std::int64_t>(sy, std::int64_t{sy} + sheight),
               sh = sheight < 0 ? -std::int64_t{sheight} : sheight;
  // Mirroring happens only when the two signs differ: width -10 with swidth 10 mirrors, while both
  // negative does not.
  bool mirror_x = (width < 0) != (swidth < 0), mirror_y = (height < 0) != (sheight < 0);
  Snapshot snap;
  const Canvas* from = &src;
  // Two DCs on one top-level window share the surface's pixels, so reading the source while
  // writing would see the copy's own output; the snapshot holds the source as it was.
  if (src.row0 == dst.row0) {
    TakeSnapshot(src, &snap);
    from = &snap.canvas;
  }
  RECT r = ClipLogical(dst, dx0, dy0, dx0 + dw, dy0 + dh);
  if (!Empty(r)) {
    // Source column of each destination column (-1: outside the source).
    std::vector<int> cols(static_cast<std::size_t>(r.right - r.left));
    for (int cx = r.left; cx < r.right; ++cx) {
      std::int64_t i = cx - dst.ox - dx0;
      // Samples at pixel centres: j = floor((2i + 1) * sw / (2 dw)). With dw 4 and sw 2, i = 0..3
      // gives 0, 0, 1, 1. i is never negative here, so truncation equals floor, and j stays in [0,
      // sw).
      std::int64_t j = static_cast<std::int64_t>((__int128{2} * i + 1) * sw / (__int128{2} * dw));
      if (mirror_x) j = sw - 1 - j;
      std::int64_t scx = sx0 + j + from->ox;
      // Source columns outside the source's clip are marked -1, and the destination pixel there is
      // left as it was.
      cols[static_cast<std::size_t>(cx - r.left)] =
          (scx >= from->clip.left && scx < from->clip.right) ? static_cast<int>(scx) : -1;
    }
    bool same_format = from->format == dst.format;
    // A same-size copy of 16-bit pixels onto 32 bits (the 16-bit back images shown in windows):
    // whole rows converted at once.
    int run_from = cols.front();
    // Columns never decrease without mirroring, and the source clip is one interval, so when the
    // first and last entries are both in range and span exactly the width, every column between is
    // consecutive and in range: for three columns, {5,6,7}. Rows may still be scaled or mirrored.
    bool straight = !same_format && dst.format == PixelFormat::kX888 && Is16(from->format) && run_from >= 0 &&
                    cols.back() == run_from + (r.right - r.left - 1);
    for (int cy = r.top; cy < r.bottom && straight; ++cy) {
      std::int64_t i = cy - dst.oy - dy0;
      std::int64_t j = static_cast<std::int64_t>((__int128{2} * i + 1) * sh / (__int128{2} * dh));
      if (mirror_y) j = sh - 1 - j;
      std::int64_t scy = sy0 + j + from->oy;
      if (scy < from->clip.top || scy >= from->clip.bottom) continue;
      ConvertRow16(from->format, from->Row(static_cast<int>(scy)) + 2 * run_from,
                   reinterpret_cast<std::uint32_t*>(dst.Row(cy)) + r.left, r.right - r.left);
    }
    for (int cy = r.top; cy < r.bottom && !straight; ++cy) {
      std::int64_t i = cy - dst.oy - dy0;
      std::int64_t j = static_cast<std::int64_t>((__int128{2} * i + 1) * sh / (__int128{2} * dh));
      if (mirror_y) j = sh - 1 - j;
      std::int64_t scy = sy0 + j + from->oy;
      if (scy < from->clip.top || scy >= from->clip.bottom) continue;
      const std::uint8_t* srow = from->Row(static_cast<int>(scy));
      std::uint8_t* drow = dst.Row(cy);
      // Same-format 32-bit copies go one word per column.
      if (same_format && dst.format == PixelFormat::kX888) {
        auto* dp = reinterpret_cast<std::uint32_t*>(drow);
        for (int cx = r.left; cx < r.right; ++cx) {
          int scx = cols[static_cast<std::size_t>(cx - r.left)];
          if (scx >= 0) std::memcpy(dp + cx, srow + 4 * scx, 4);
        }
      } else if (!same_format && Is16(dst.format) && Is16(from->format)) {
        // Between 16-bit layouts (the Draw unit's back image onto a 5-6-5 primary) through a
        // table of every value.
        const std::uint16_t* t = Table16(from->format, dst.format);
        for (int cx = r.left; cx < r.right; ++cx) {
          int scx = cols[static_cast<std::size_t>(cx - r.left)];
          if (scx < 0) continue;
          std::uint16_t v;
          std::memcpy(&v, srow + 2 * scx, 2);
          std::memcpy(drow + 2 * cx, &t[v], 2);
        }
      } else {
        for (int cx = r.left; cx < r.right; ++cx) {
          int scx = cols[static_cast<std::size_t>(cx - r.left)];
          if (scx < 0) continue;
          // Same-format 16-bit and 24-bit pixels are copied byte for byte; any other pair goes
          // through XRGB, and narrowing drops low bits.
          if (same_format) {
            int bpp = BytesPerPixel(dst.format);
            std::memcpy(drow + bpp * cx, srow + bpp * scx, static_cast<std::size_t>(bpp));
          } else {
            Put(dst.format, drow, cx, FromXrgb(dst.format, ToXrgb(from->format, srow, scx)));
          }
        }
      }
    }
    // The whole destination rectangle is reported, including columns or rows skipped because they
    // fell outside the source.
    dst.Touch(r);
  }
  EndDraw(&src);
  EndDraw(&dst);
  return TRUE;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  if (rop != SRCCOPY) return StretchBlt(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
  // Non-positive sizes succeed without drawing when both handles are live.
  if (width <= 0 || height <= 0) {
    // Nothing to copy (a blit does not mirror).
    std::lock_guard<std::recursive_mutex> l(Lock());
    return FindDc(dc) && FindDc(source) ? TRUE : FALSE;
  }
  return StretchBlt(dc, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  // Only the current position changes; nothing is drawn.
  if (previous) *previous = d->st.pos;
  d->st.pos = {x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  if (!d) return FALSE;
  Canvas c;
  if (!BeginDraw(d, &c)) return FALSE;
  const Object* pen = d->st.pen.get();
  // A PS_NULL pen draws nothing, but the current position still moves to (x, y).
  if (pen && (pen->style & PS_STYLE_MASK) != PS_NULL) {
    DrawLine(c, d->st.pos.x, d->st.pos.y, x, y, pen->width, Encode(c.format, pen->color));
  }
  d->st.pos = {x, y};
  EndDraw(&c);
  return TRUE;
}

BOOL GdiFlush() {
  // Window DCs report what they drew as they draw; presenting shows it.
  for (HWND top : DirtySurfaces()) ClientSurfacePresent(top);
  return TRUE;
}

// ---------------------------------------------------------------- window DCs

namespace {

HDC WindowDc(HWND hwnd, bool whole) {
  // A null window gives a display DC, whose drawing fails in BeginDraw.
  if (!hwnd) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    return NewDc(Dc::kDisplay);  // the screen: queries only
  }
  if (!IsWindow(hwnd)) {
    SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> l(Lock());
  HDC h = NewDc(Dc::kWindow);
  Dc* d = FindDc(h);
  d->hwnd = hwnd;
  d->whole_window = whole;
  return h;
}

}  // namespace

HDC GetDC(HWND hwnd) {
  return WindowDc(hwnd, false);
}

HDC GetWindowDC(HWND hwnd) {
  return WindowDc(hwnd, true);
}

HWND WindowFromDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  Dc* d = FindDc(dc);
  return d ? d->hwnd : nullptr;
}

// The hwnd argument is ignored, because the DC names its window. Display DCs are dropped too, and
// memory DCs are refused with 0.
int ReleaseDC(HWND, HDC dc) {
  HWND hwnd;
  {
    std::lock_guard<std::recursive_mutex> l(Lock());
    Dc* d = FindDc(dc);
    if (!d || (d->kind != Dc::kWindow && d->kind != Dc::kDisplay)) return 0;
    hwnd = d->hwnd;
    DropDc(dc);
  }
  // Presents after the GDI lock is released, so the clock's scripted events run with that lock
  // free.
  if (hwnd && IsWindow(hwnd)) ClientSurfacePresent(TopLevel(hwnd));
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!paint || !IsWindow(hwnd)) {
    SetLastError(paint ? 1400 : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *paint = PAINTSTRUCT{};
  RECT r{0, 0, 0, 0};
  // The update rectangle is read before ValidateRect empties it. With no update region the clip is
  // {0,0,0,0} and every drawing call through this DC is clipped away.
  if (!GetUpdateRect(hwnd, &r, FALSE)) r = {0, 0, 0, 0};
  ValidateRect(hwnd, nullptr);
  HDC h = WindowDc(hwnd, false);
  if (!h) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> l(Lock());
    Dc* d = FindDc(h);
    d->has_clip = true;
    d->clip = r;
  }
  paint->hdc = h;
  paint->rcPaint = r;
  return h;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  // Always TRUE, even when the DC was already released.
  ReleaseDC(hwnd, paint->hdc);
  return TRUE;
}
