// The fake engine: slot functions generated from the export list, and the modelled exports.
#include "tests/support/fake_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/dpath.h"
#include "base/dstring.h"
#include "platform/mm/mmsystem.h"

namespace orvane_test {

namespace {

// The fake that the exports forward to. The constructor sets it and the destructor puts the
// previous one back, so fakes nest like a stack.
FakeEngine* g_current = nullptr;

// Limit on undelivered mouse events that Deliver queues. Once the queue is full, further events
// that are not merged into a queued move are dropped.
constexpr size_t kMouseQueueSize = 64;
// Most key events RefreshKeys moves from the buffer into one batch that GetKeyEvent hands out. The
// rest wait for the next refresh.
constexpr size_t kKeyBatchSize = 32;
// Mouse kinds that Deliver treats specially. Moves replace queued moves, and a capture-cancel
// carries 0, 0 and leaves the cursor position as it was.
constexpr int32_t kMouseMove = 3;
constexpr int32_t kMouseCaptureCancelled = 7;

// Signed distance from now to a time of the 32-bit clock.
int32_t Until(DWORD time, DWORD now) {
  // Signed distance from now to a time of the 32-bit millisecond clock, computed by unsigned
  // subtraction so it stays right across the wrap. For example, time 5 with now 0xFFFFFFFE gives
  // 7, and a time already passed gives a negative value.
  return static_cast<int32_t>(time - now);
}

// Return value of an unmodelled slot: a value-initialized T (0, null or an empty struct), or
// nothing when T is void.
template <typename T>
T FailureValue() {
  if constexpr (!std::is_void_v<T>) return T{};
}

// The line rules of the engine's file objects: a line ends at "\n" or NUL (consumed), bytes below
// 0x20 other than TAB are dropped, a lead byte is taken with the byte after it, a line longer than
// 1023 bytes comes in pieces (a terminator right after a full piece ends it), a lone lead byte at
// the very end is dropped; with nothing left the read fails.
bool NextLine(const std::string& data, size_t& position, std::string& out) {
  out.clear();
  // At or past the end there is nothing to read. The caller then marks the file as failed.
  if (position >= data.size()) return false;
  const size_t n = data.size();
  while (position < n) {
    unsigned char c = static_cast<unsigned char>(data[position]);
    if (c == '\n' || c == '\0') {
      ++position;
      return true;
    }
    if (c < 0x20 && c != '\t') {
      ++position;
      continue;
    }
    // A lead byte is copied together with the byte after it, so a two-byte character is never
    // split across pieces.
    size_t width = DIsLeadByte(c) ? 2 : 1;
    // A lead byte that is the last byte of the data is dropped and ends the line. Position goes to
    // the end, so the next call fails.
    if (width == 2 && position + 1 >= n) {
      position = n;
      return true;
    }
    // With 1023 bytes already taken, another character would not fit in the 1024-byte buffer with
    // its NUL. The line is returned as one piece, and the rest comes on the next call.
    if (out.size() + width > 1023) {
      if (data[position] == '\n' || data[position] == '\0') ++position;
      return true;
    }
    out.append(data, position, width);
    position += width;
  }
  return true;
}

}  // namespace

// Slot functions of the exports that are not modelled: the call fails the test.
namespace unmodelled {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Each entry of the export list becomes a function with the export's signature. It records the
// name (through Unmodelled), adds a test failure and returns FailureValue. The constructor points
// every slot at these before it overrides the modelled ones.
#define OV_EXPORT(position, name, return_type, params) \
  return_type name params noexcept {                   \
    FakeEngine::Unmodelled(#name);                     \
    return FailureValue<return_type>();                \
  }
#include "api/export_list.h"
#undef OV_EXPORT
#pragma GCC diagnostic pop
}  // namespace unmodelled

// Slot functions of the modelled exports.
namespace modelled {

// Each modelled slot finds the current fake and forwards to it. Without one, Current has already
// added a failure, and the slot returns its neutral value (0, -1, null or an empty struct) without
// touching anything.
int32_t ovMessage(const char* text, const char* caption, int32_t flag) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->Message_(text, caption, flag) : 0;
}

int32_t ovIsExit() noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (fake) fake->Record("ovIsExit");
  return fake ? fake->IsExit() : 0;
}

ApiHandle* ovCreateFile(const char* path, int32_t mode) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->CreateFile(path, mode) : nullptr;
}

const char* ovReadFileLine(ApiHandle* file) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->ReadFileLine(file) : nullptr;
}

// -1 is the answer with no fake, and also the answer FileSizeOrPosition gives for a bad or failed
// handle.
int32_t ovGetFileSize(ApiHandle* file) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->FileSizeOrPosition(file, true, "ovGetFileSize") : -1;
}

int32_t ovTellFile(ApiHandle* file) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->FileSizeOrPosition(file, false, "ovTellFile") : -1;
}

// The destroy slots record the call first, so it appears in the call log even when Check then
// rejects the handle.
void ovDestroyFile(ApiHandle* file) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovDestroyFile");
  fake->Destroy(file, "file", "ovDestroyFile");
}

int32_t ovIsFileExist(const char* path) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->IsFileExist(path) : 0;
}

int32_t ovWaitEvent(int32_t ms) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->WaitEvent(ms) : 0;
}

void ovClearEvent() noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->ClearEvent();
}

void ovWaitKeyEvent(int32_t flag) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->WaitKeyEvent(flag);
}

void ovWaitMouseEvent(int32_t flag) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->WaitMouseEvent(flag);
}

int32_t ovGetKeyState(int32_t key) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->GetKeyState(key) : 0;
}

int32_t ovGetKeyEvent(int32_t* key, int32_t* state) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->GetKeyEvent(key, state) : 0;
}

void ovClearKey() noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->ClearKey();
}

int32_t ovGetMouse(int32_t* kind, int32_t* x, int32_t* y) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->GetMouse(kind, x, y) : 0;
}

void ovClearMouse() noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->ClearMouse();
}

void ovGetMousePos(int32_t* x, int32_t* y) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->GetMousePos(x, y);
}

void ovSetMousePos(int32_t x, int32_t y) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->SetMousePos(x, y);
}

// The image slots differ only in the kind they pass on: CreateImage makes "dynamic image" handles
// when asked and "image" handles otherwise.
ApiHandle* ovtsLoadImage(int32_t w, int32_t h, const char* path, int32_t flags) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->LoadImage(w, h, path, flags) : nullptr;
}

ApiHandle* ovtsCreateImage(int32_t w, int32_t h) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->CreateImage(w, h, false) : nullptr;
}

ApiHandle* ovtsCreateDynamicImage(int32_t w, int32_t h) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->CreateImage(w, h, true) : nullptr;
}

// The kind the handle already has is passed on. This lets one export destroy both plain and
// dynamic images, while handles of any other kind still fail in Check.
void ovtsDestroyImage(ApiHandle* image) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovtsDestroyImage");
  const FakeEngine::Handle* h = fake->Inspect(image);
  fake->Destroy(image, h && h->kind == "dynamic image" ? "dynamic image" : "image", "ovtsDestroyImage");
}

void ovtsFillImage(ApiHandle* image, float r, float g, float b, float a) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->FillImage(image, r, g, b, a);
}

ApiHandle* ovtsLoadWipe(const char* path) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->LoadWipe(path) : nullptr;
}

void ovtsDestroyWipe(ApiHandle* wipe) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovtsDestroyWipe");
  fake->Destroy(wipe, "wipe", "ovtsDestroyWipe");
}

ApiHandle* ovtsCreateSprite(ApiHandle* image, int32_t level, int32_t flags) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->CreateSprite(image, level, flags) : nullptr;
}

void ovtsDestroySprite(ApiHandle* sprite) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovtsDestroySprite");
  fake->Destroy(sprite, "sprite", "ovtsDestroySprite");
}

void ovtsFillImageRect(ApiHandle* image, int32_t x, int32_t y, int32_t w, int32_t h, float r, float g,
                       float b, float a) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->FillImageRect(image, x, y, w, h, r, g, b, a);
}

int32_t ovRenderChar(ApiHandle* set, uint32_t code) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->RenderChar(set, code) : 0;
}

// The three metrics exports read the glyph last set by ovRenderChar on this set. An empty struct
// comes back when the handle fails Check.
OvSize ovGetCharBoxSize(ApiHandle* set) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return {};
  const FakeEngine::Glyph g = fake->CurrentGlyph(set, "ovGetCharBoxSize");
  return {g.box_w, g.box_h};
}

OvPoint ovGetCharDrawPos(ApiHandle* set) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return {};
  const FakeEngine::Glyph g = fake->CurrentGlyph(set, "ovGetCharDrawPos");
  return {g.offset_x, g.offset_y};
}

OvSize ovGetCharFeedSize(ApiHandle* set) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return {};
  const FakeEngine::Glyph g = fake->CurrentGlyph(set, "ovGetCharFeedSize");
  return {g.feed_w, g.feed_h};
}

void ovtsDrawChar(ApiHandle* image, int32_t x, int32_t y, ApiHandle* set) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->DrawChar(image, x, y, set);
}

ApiHandle* ovCreateChar(const char* face, int32_t height, int32_t weight, int32_t italic, int32_t fixed_pitch,
                        int32_t quality) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->CreateChar(face, {height, weight, italic, fixed_pitch, quality}) : nullptr;
}

void ovDestroyChar(ApiHandle* chars) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovDestroyChar");
  fake->Destroy(chars, "char", "ovDestroyChar");
}

ApiHandle* ovLoadSound(const char* path, int32_t voices) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->LoadSound(path, voices) : nullptr;
}

void ovDestroySound(ApiHandle* sound) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovDestroySound");
  fake->Destroy(sound, "sound", "ovDestroySound");
}

void ovPlaySound(ApiHandle* sound, int32_t loop) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->PlaySound(sound, loop);
}

void ovSetFullscreen(int32_t flag) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->SetFullscreen(flag);
}

int32_t ovIsFullscreen() noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->IsFullscreen() : 0;
}

ApiHandle* ovCreateStream() noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->CreateStream() : nullptr;
}

int32_t ovAddStreamList(ApiHandle* stream, const char* path, int32_t repeat, float loop_seconds,
                        int32_t flags) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->AddStreamList(stream, path, repeat, loop_seconds, flags) : 0;
}

void ovPlayStream(ApiHandle* stream) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->PlayStream(stream, true);
}

void ovStopStream(ApiHandle* stream) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->PlayStream(stream, false);
}

void ovDestroyStream(ApiHandle* stream) noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->DestroyStream(stream);
}

// Body shared by the sprite setters: record the export name, check that the handle is a live
// sprite (Sprite reports a failure otherwise), then run the body on it. Bodies that return early
// after a failed argument check leave the sprite unchanged.
#define SPRITE_SETTER(name, params, body)                \
  void name params noexcept {                            \
    FakeEngine* fake = FakeEngine::Current();            \
    if (!fake) return;                                   \
    fake->Record(#name);                                 \
    FakeEngine::Handle* h = fake->Sprite(sprite, #name); \
    if (!h) return;                                      \
    body;                                                \
  }

// Out-of-range corners, blend modes or wipe directions are ignored. The map is clipped against the
// sprite's image window: with a 100x50 window, x 90 and w 20 give x0 90 and x1 100, so a width of
// 10. A parent must itself be a live sprite, and a wipe must be a live wipe or null.
SPRITE_SETTER(ovtsSetSpritePos, (ApiHandle * sprite, int32_t x, int32_t y), h->x = x; h->y = y)
SPRITE_SETTER(ovtsSetSpriteSize, (ApiHandle * sprite, int32_t w, int32_t h_), h->w = w; h->h = h_)
SPRITE_SETTER(ovtsSetSpritePivot, (ApiHandle * sprite, float px, float py), h->pivot[0] = px;
              h->pivot[1] = py)
SPRITE_SETTER(ovtsRotateSpriteNone, (ApiHandle * sprite), h->rotation.clear())
SPRITE_SETTER(ovtsRotateSpriteX, (ApiHandle * sprite, float d),
              h->rotation.push_back("x" + std::to_string(d)))
SPRITE_SETTER(ovtsRotateSpriteY, (ApiHandle * sprite, float d),
              h->rotation.push_back("y" + std::to_string(d)))
SPRITE_SETTER(ovtsRotateSpriteZ, (ApiHandle * sprite, float d),
              h->rotation.push_back("z" + std::to_string(d)))
SPRITE_SETTER(ovtsSetSpriteColorA, (ApiHandle * sprite, int32_t corner, float a),
              if (corner >= 0 && corner < 4) h->alpha[corner] = a)
SPRITE_SETTER(ovtsSetSpriteBlend, (ApiHandle * sprite, int32_t mode),
              if (mode >= 0 && mode < 8) h->blend = mode)
SPRITE_SETTER(ovtsSetSpriteMap, (ApiHandle * sprite, int32_t x, int32_t y, int32_t w, int32_t h_),
              const FakeEngine::Handle* image = fake->Inspect(h->image);
              // Clipped against the image's window.
              int32_t ww = image ? image->window_w : 0;
              int32_t wh = image ? image->window_h : 0; int32_t x0 = std::clamp(x, 0, ww);
              int32_t y0 = std::clamp(y, 0, wh); int32_t x1 = std::clamp(x + w, x0, ww);
              int32_t y1 = std::clamp(y + h_, y0, wh); h->map[0] = x0; h->map[1] = y0; h->map[2] = x1 - x0;
              h->map[3] = y1 - y0)
SPRITE_SETTER(ovtsConnectSprite, (ApiHandle * sprite, ApiHandle* parent),
              if (parent && !fake->Sprite(parent, "ovtsConnectSprite")) return;
              h->parent = parent)
SPRITE_SETTER(ovtsSetSpriteWipe, (ApiHandle * sprite, ApiHandle* wipe, int32_t direction),
              if (direction != 0 && direction != 1) return;
              if (wipe && !fake->Check(wipe, "wipe", "ovtsSetSpriteWipe")) return; h->wipe = wipe;
              h->direction = direction)
#undef SPRITE_SETTER

int32_t ovtsSetSpriteLevel(ApiHandle* sprite, int32_t level) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return 0;
  // The new level is part of the recorded line, so tests can tell level changes apart in the call
  // log.
  fake->Record(("ovtsSetSpriteLevel(" + std::to_string(level) + ")").c_str());
  FakeEngine::Handle* h = fake->Sprite(sprite, "ovtsSetSpriteLevel");
  if (!h) return 0;
  // SetSpriteLevel also moves the sprite to the end of its new level's drawing order. Setting the
  // level it already has changes nothing.
  fake->SetSpriteLevel(h, level);
  return 1;
}

int32_t ovtsGetSpriteLevel(ApiHandle* sprite) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return 0;
  fake->Record("ovtsGetSpriteLevel");
  FakeEngine::Handle* h = fake->Sprite(sprite, "ovtsGetSpriteLevel");
  return h ? h->level : 0;
}

// AnyImage accepts plain and dynamic images. Size reports the window, and ovtsGetImageSize2
// reports the whole source.
OvSize ovtsGetImageSize(ApiHandle* image) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return {};
  fake->Record("ovtsGetImageSize");
  FakeEngine::Handle* h = fake->AnyImage(image, "ovtsGetImageSize");
  return h ? OvSize{h->window_w, h->window_h} : OvSize{};
}

OvSize ovtsGetImageSize2(ApiHandle* image) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return {};
  fake->Record("ovtsGetImageSize2");
  FakeEngine::Handle* h = fake->AnyImage(image, "ovtsGetImageSize2");
  return h ? OvSize{h->source_w, h->source_h} : OvSize{};
}

void ovtsSetImagePos(ApiHandle* image, int32_t x, int32_t y) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record(("ovtsSetImagePos(" + std::to_string(x) + ", " + std::to_string(y) + ")").c_str());
  FakeEngine::Handle* h = fake->AnyImage(image, "ovtsSetImagePos");
  if (!h) return;
  // Cut so the window stays inside the source, then to 0.
  x = std::min<int64_t>(x, int64_t{h->source_w} - h->window_w);
  // Worked case: source 640 wide with a window of 320, x 500 becomes min(500, 320) = 320. A window
  // wider than its source makes the bound negative, and the max below turns that into 0.
  y = std::min<int64_t>(y, int64_t{h->source_h} - h->window_h);
  h->image_x = std::max(x, 0);
  h->image_y = std::max(y, 0);
}

int32_t ovtsIsImageLost(ApiHandle* image) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->IsImageLost(image) : 0;
}

// Render succeeds whether or not a fake exists. Only ovtsRenderScreen records a frame.
int32_t ovtsRender() noexcept {
  if (FakeEngine* fake = FakeEngine::Current()) fake->Record("ovtsRender");
  return 1;
}

int32_t ovtsRenderScreen() noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->RenderScreen() : 0;
}

// Only a dynamic image can take the rendered screen, and this just marks it as filled.
void ovtsGetRenderImage(ApiHandle* image) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovtsGetRenderImage");
  FakeEngine::Handle* h = fake->Check(image, "dynamic image", "ovtsGetRenderImage");
  if (h) h->filled = true;
}

void ovtsSetWipeLevel(ApiHandle* wipe, float level) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return;
  fake->Record("ovtsSetWipeLevel");
  FakeEngine::Handle* h = fake->Check(wipe, "wipe", "ovtsSetWipeLevel");
  if (!h) return;
  // The level is scaled to 0..255 and rounded: 0.5 gives lround(127.5) = 128, and 1.2 gives 306,
  // which is cut to 255.
  const uint32_t v = static_cast<uint32_t>(static_cast<int64_t>(std::lround(level * 255.0f)));
  h->level = v > 255 ? 255 : static_cast<int32_t>(v);
}

int32_t ovSetWindowSize(int32_t w, int32_t h) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->SetWindowSize(w, h) : 0;
}

// The engine settings the game makes at start-up: each is logged with its argument.
int32_t ovSetTitle(const char* text) noexcept {
  // These setters only log their argument (ovSetTitle also keeps the title). All of them succeed.
  FakeEngine* fake = FakeEngine::Current();
  if (!fake) return 0;
  fake->SetTitle(text ? text : "");
  return 1;
}

void ovUseGDI(int32_t flag) noexcept {
  if (FakeEngine* fake = FakeEngine::Current())
    fake->Record(("ovUseGDI(" + std::to_string(flag) + ")").c_str());
}

void ovSetCopyright(const char* text) noexcept {
  if (FakeEngine* fake = FakeEngine::Current())
    fake->Record(("ovSetCopyright(" + std::string(text ? text : "") + ")").c_str());
}

int32_t ovCheckSystemName(const char* name) noexcept {
  if (FakeEngine* fake = FakeEngine::Current())
    fake->Record(("ovCheckSystemName(" + std::string(name ? name : "") + ")").c_str());
  return 1;
}

void ovSetTimePause(int32_t flag) noexcept {
  if (FakeEngine* fake = FakeEngine::Current())
    fake->Record(("ovSetTimePause(" + std::to_string(flag) + ")").c_str());
}

void ovSetFPS(int32_t fps) noexcept {
  if (FakeEngine* fake = FakeEngine::Current())
    fake->Record(("ovSetFPS(" + std::to_string(fps) + ")").c_str());
}

void ovtsSetLinearMode(int32_t flag) noexcept {
  if (FakeEngine* fake = FakeEngine::Current())
    fake->Record(("ovtsSetLinearMode(" + std::to_string(flag) + ")").c_str());
}

int32_t ovSetDataFile(const char* path) noexcept {
  FakeEngine* fake = FakeEngine::Current();
  return fake ? fake->SetDataFile(path) : 0;
}

void ovMargePath(char* out, const char* directory, const char* name, const char* extension) noexcept {
  // Only the call is logged. The joined path comes from the real DMargePath.
  if (FakeEngine* fake = FakeEngine::Current()) fake->Record("ovMargePath");
  DMargePath(out, DString(directory), DString(name), DString(extension));
}

}  // namespace modelled

// previous_ keeps the fake that was current before, so a fake made inside another's lifetime hands
// back to it when destroyed.
FakeEngine::FakeEngine() : previous_(g_current) {
#define OV_EXPORT(position, name, return_type, params) exports_.name = &unmodelled::name;
#include "api/export_list.h"
#undef OV_EXPORT
  // These assignments come after the include, so they replace the unmodelled slots. An export left
  // out here fails the test when the game calls it.
  exports_.ovMessage = &modelled::ovMessage;
  exports_.ovIsExit = &modelled::ovIsExit;
  exports_.ovCreateFile = &modelled::ovCreateFile;
  exports_.ovReadFileLine = &modelled::ovReadFileLine;
  exports_.ovGetFileSize = &modelled::ovGetFileSize;
  exports_.ovTellFile = &modelled::ovTellFile;
  exports_.ovDestroyFile = &modelled::ovDestroyFile;
  exports_.ovIsFileExist = &modelled::ovIsFileExist;
  exports_.ovMargePath = &modelled::ovMargePath;
  exports_.ovWaitEvent = &modelled::ovWaitEvent;
  exports_.ovClearEvent = &modelled::ovClearEvent;
  exports_.ovWaitKeyEvent = &modelled::ovWaitKeyEvent;
  exports_.ovWaitMouseEvent = &modelled::ovWaitMouseEvent;
  exports_.ovGetKeyState = &modelled::ovGetKeyState;
  exports_.ovGetKeyEvent = &modelled::ovGetKeyEvent;
  exports_.ovClearKey = &modelled::ovClearKey;
  exports_.ovGetMouse = &modelled::ovGetMouse;
  exports_.ovClearMouse = &modelled::ovClearMouse;
  exports_.ovGetMousePos = &modelled::ovGetMousePos;
  exports_.ovSetMousePos = &modelled::ovSetMousePos;
  exports_.ovtsLoadImage = &modelled::ovtsLoadImage;
  exports_.ovtsCreateImage = &modelled::ovtsCreateImage;
  exports_.ovtsCreateDynamicImage = &modelled::ovtsCreateDynamicImage;
  exports_.ovtsDestroyImage = &modelled::ovtsDestroyImage;
  exports_.ovtsFillImage = &modelled::ovtsFillImage;
  exports_.ovtsLoadWipe = &modelled::ovtsLoadWipe;
  exports_.ovtsDestroyWipe = &modelled::ovtsDestroyWipe;
  exports_.ovtsCreateSprite = &modelled::ovtsCreateSprite;
  exports_.ovtsDestroySprite = &modelled::ovtsDestroySprite;
  exports_.ovCreateChar = &modelled::ovCreateChar;
  exports_.ovtsFillImageRect = &modelled::ovtsFillImageRect;
  exports_.ovRenderChar = &modelled::ovRenderChar;
  exports_.ovGetCharBoxSize = &modelled::ovGetCharBoxSize;
  exports_.ovGetCharDrawPos = &modelled::ovGetCharDrawPos;
  exports_.ovGetCharFeedSize = &modelled::ovGetCharFeedSize;
  exports_.ovtsDrawChar = &modelled::ovtsDrawChar;
  exports_.ovDestroyChar = &modelled::ovDestroyChar;
  exports_.ovLoadSound = &modelled::ovLoadSound;
  exports_.ovDestroySound = &modelled::ovDestroySound;
  exports_.ovtsSetSpritePos = &modelled::ovtsSetSpritePos;
  exports_.ovtsSetSpriteSize = &modelled::ovtsSetSpriteSize;
  exports_.ovtsSetSpritePivot = &modelled::ovtsSetSpritePivot;
  exports_.ovtsRotateSpriteNone = &modelled::ovtsRotateSpriteNone;
  exports_.ovtsRotateSpriteX = &modelled::ovtsRotateSpriteX;
  exports_.ovtsRotateSpriteY = &modelled::ovtsRotateSpriteY;
  exports_.ovtsRotateSpriteZ = &modelled::ovtsRotateSpriteZ;
  exports_.ovtsSetSpriteColorA = &modelled::ovtsSetSpriteColorA;
  exports_.ovtsSetSpriteBlend = &modelled::ovtsSetSpriteBlend;
  exports_.ovtsSetSpriteMap = &modelled::ovtsSetSpriteMap;
  exports_.ovtsConnectSprite = &modelled::ovtsConnectSprite;
  exports_.ovtsSetSpriteWipe = &modelled::ovtsSetSpriteWipe;
  exports_.ovtsSetSpriteLevel = &modelled::ovtsSetSpriteLevel;
  exports_.ovtsGetSpriteLevel = &modelled::ovtsGetSpriteLevel;
  exports_.ovtsGetImageSize = &modelled::ovtsGetImageSize;
  exports_.ovtsGetImageSize2 = &modelled::ovtsGetImageSize2;
  exports_.ovtsSetImagePos = &modelled::ovtsSetImagePos;
  exports_.ovtsIsImageLost = &modelled::ovtsIsImageLost;
  exports_.ovtsRender = &modelled::ovtsRender;
  exports_.ovtsRenderScreen = &modelled::ovtsRenderScreen;
  exports_.ovtsGetRenderImage = &modelled::ovtsGetRenderImage;
  exports_.ovtsSetWipeLevel = &modelled::ovtsSetWipeLevel;
  exports_.ovSetWindowSize = &modelled::ovSetWindowSize;
  exports_.ovSetTitle = &modelled::ovSetTitle;
  exports_.ovUseGDI = &modelled::ovUseGDI;
  exports_.ovSetCopyright = &modelled::ovSetCopyright;
  exports_.ovCheckSystemName = &modelled::ovCheckSystemName;
  exports_.ovSetTimePause = &modelled::ovSetTimePause;
  exports_.ovSetFPS = &modelled::ovSetFPS;
  exports_.ovtsSetLinearMode = &modelled::ovtsSetLinearMode;
  exports_.ovSetDataFile = &modelled::ovSetDataFile;
  exports_.ovPlaySound = &modelled::ovPlaySound;
  exports_.ovSetFullscreen = &modelled::ovSetFullscreen;
  exports_.ovIsFullscreen = &modelled::ovIsFullscreen;
  exports_.ovCreateStream = &modelled::ovCreateStream;
  exports_.ovAddStreamList = &modelled::ovAddStreamList;
  exports_.ovPlayStream = &modelled::ovPlayStream;
  exports_.ovStopStream = &modelled::ovStopStream;
  exports_.ovDestroyStream = &modelled::ovDestroyStream;
  // The fake becomes current only once its table is complete. The virtual clock starts at
  // kClockStart, so waits and scripted times are deterministic.
  g_current = this;
  orvane::clock::UseVirtualClock(kClockStart);
}

// Any handle still live at the end fails the test once per handle, naming its kind.
FakeEngine::~FakeEngine() {
  for (const auto& handle : handles_)
    if (handle->live) ADD_FAILURE() << "a " << handle->kind << " handle was never destroyed";
  g_current = previous_;
  // Only the outermost fake goes back to the real clock. A nested one leaves the outer fake's
  // virtual clock running.
  if (!previous_) orvane::clock::UseRealClock();
}

// Every modelled slot goes through here, so a call with no fake in place fails the test and the
// slot then does nothing.
FakeEngine* FakeEngine::Current() {
  if (!g_current) ADD_FAILURE() << "an export was called without a fake engine";
  return g_current;
}

// Resolves an export name to the current fake's slot by comparing against each name in the export
// list. An unknown name, or no fake, gives null.
void* FakeEngine::Lookup(void*, const char* name) {
  FakeEngine* fake = Current();
  if (!fake) return nullptr;
#define OV_EXPORT(position, export_name, return_type, params) \
  if (std::strcmp(name, #export_name) == 0) return reinterpret_cast<void*>(fake->exports_.export_name);
#include "api/export_list.h"
#undef OV_EXPORT
  return nullptr;
}

// Called from the unmodelled slots. The name is recorded before the failure, so the call log still
// shows where the game went.
void FakeEngine::Unmodelled(const char* name) {
  if (g_current) g_current->Record(name);
  ADD_FAILURE() << "the game called " << name << ", which the fake engine does not model";
}

int FakeEngine::OpenFileCount() const {
  int n = 0;
  for (const auto& handle : handles_) n += handle->live && handle->kind == "file";
  return n;
}

// The handle the game gets is the address of the fake's own record, and made_ maps it back.
// Destroy only marks a record as dead, so a stale handle is still found and reported as destroyed
// rather than as never made.
ApiHandle* FakeEngine::NewHandle(const std::string& kind) {
  handles_.push_back(std::make_unique<Handle>());
  handles_.back()->kind = kind;
  ApiHandle* const made = reinterpret_cast<ApiHandle*>(handles_.back().get());
  made_[made] = handles_.back().get();
  return made;
}

// Rejects in order: unknown handle, destroyed handle, wrong kind. Each adds a failure naming the
// export, and each returns null so the caller stops.
FakeEngine::Handle* FakeEngine::Check(ApiHandle* handle, const std::string& kind, const char* export_name) {
  const auto found = made_.find(handle);
  if (found == made_.end()) {
    ADD_FAILURE() << export_name << " got a handle the engine never made";
    return nullptr;
  }
  Handle* const h = found->second;
  if (!h->live) {
    ADD_FAILURE() << export_name << " got a destroyed " << h->kind << " handle";
    return nullptr;
  }
  if (h->kind != kind) {
    ADD_FAILURE() << export_name << " got a " << h->kind << " handle where a " << kind << " handle belongs";
    return nullptr;
  }
  return h;
}

void FakeEngine::Destroy(ApiHandle* handle, const std::string& kind, const char* export_name) {
  Handle* h = Check(handle, kind, export_name);
  if (!h) return;
  h->live = false;
  // The line buffer is overwritten before it is freed, so a caller still reading the last line
  // sees 0x7F bytes instead of the old text.
  if (h->line) std::memset(h->line.get(), 0x7F, 1024);
  h->line.reset();
}

// Every message is kept with null text or caption stored as "". The answer is the one the test set
// in message_answer_.
int32_t FakeEngine::Message_(const char* text, const char* caption, int32_t flag) {
  Record("ovMessage");
  messages_.push_back({text ? text : "", caption ? caption : "", flag});
  return message_answer_;
}

ApiHandle* FakeEngine::CreateFile(const char* path, int32_t mode) {
  Record("ovCreateFile");
  // Only mode 1 is modelled. Any other mode fails the test and gives null.
  if (mode != 1) {
    ADD_FAILURE() << "ovCreateFile mode " << mode << " is not modelled";
    return nullptr;
  }
  // A missing file is not a test failure: the game just gets null, as with a real missing file.
  if (!path || !Files().count(path)) return nullptr;
  ApiHandle* handle = NewHandle("file");
  reinterpret_cast<Handle*>(handle)->path = path;
  return handle;
}

const char* FakeEngine::ReadFileLine(ApiHandle* file) {
  Record("ovReadFileLine");
  Handle* h = Check(file, "file", "ovReadFileLine");
  if (!h) return nullptr;
  // The previous line's buffer is spoiled and freed: a pointer kept past this call is caught.
  if (h->line) std::memset(h->line.get(), 0x7F, 1024);
  h->line.reset();
  // Once a read has failed, the handle stays failed: later reads return null, and size and
  // position give -1.
  if (h->error) return nullptr;
  auto it = Files().find(h->path);
  std::string text;
  if (it == Files().end() || !NextLine(it->second, h->position, text)) {
    h->error = true;
    return nullptr;
  }
  // A fresh 1024-byte buffer per line. NextLine keeps a line to 1023 bytes, so the NUL always
  // fits.
  h->line = std::make_unique<char[]>(1024);
  std::memcpy(h->line.get(), text.data(), text.size());
  h->line[text.size()] = '\0';
  return h->line.get();
}

// Shared by size and position. With size true it returns the whole file's length, otherwise the
// read position NextLine has reached.
int32_t FakeEngine::FileSizeOrPosition(ApiHandle* file, bool size, const char* export_name) {
  Handle* h = Check(file, "file", export_name);
  if (!h || h->error) return -1;
  auto it = Files().find(h->path);
  if (it == Files().end()) return -1;
  return static_cast<int32_t>(size ? it->second.size() : h->position);
}

void FakeEngine::SetTitle(const std::string& text) {
  Record(("ovSetTitle(" + text + ")").c_str());
  title_ = text;
}

// The data file succeeds only for a path in files_. Success sets archive_mounted_ for tests to
// check.
int32_t FakeEngine::SetDataFile(const char* path) {
  Record(("ovSetDataFile(" + std::string(path ? path : "") + ")").c_str());
  if (!path || !files_.count(path)) return 0;
  archive_mounted_ = true;
  return 1;
}

int32_t FakeEngine::IsFileExist(const char* path) const {
  // Record is not const, and the existence check is logged like the other calls.
  const_cast<FakeEngine*>(this)->Record("ovIsFileExist");
  return path && Files().count(path) ? 1 : 0;
}

// Looks a handle up without Check's failures, whether live or destroyed. An unknown handle gives
// null.
const FakeEngine::Handle* FakeEngine::Inspect(ApiHandle* handle) const {
  const auto found = made_.find(handle);
  return found == made_.end() ? nullptr : found->second;
}

int FakeEngine::LiveCount(const std::string& kind) const {
  int n = 0;
  for (const auto& handle : handles_) n += handle->live && handle->kind == kind;
  return n;
}

// refusals_ counts, per export name, how many upcoming calls should fail. Each refusal used lowers
// the count by one, and at zero or with no entry the call goes ahead.
bool FakeEngine::Refused(const char* export_name) {
  auto it = refusals_.find(export_name);
  if (it == refusals_.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

namespace {

void PutBigEndian32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}
void PutLittleEndian32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(v >> shift));
}
// Reads `bytes` bytes (at most 4) starting at `at`, most significant first.
uint32_t BigEndian(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint32_t LittleEndian32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

// Builds only the PNG signature and the IHDR fields PictureSize reads: width at byte 16 and height
// at byte 20, 29 bytes in all.
std::string FakeEngine::PngFile(int32_t width, int32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  PutBigEndian32(out, 13);
  out += "IHDR";
  PutBigEndian32(out, static_cast<uint32_t>(width));
  PutBigEndian32(out, static_cast<uint32_t>(height));
  out += std::string("\x08\x06\0\0\0", 5);
  return out;
}

// A header-sized BMP: "BM" and 16 zero bytes, then width at byte 18 and height at byte 22,
// little-endian, padded to 54 bytes.
std::string FakeEngine::BmpFile(int32_t width, int32_t height) {
  std::string out = "BM";
  out.append(16, '\0');
  PutLittleEndian32(out, static_cast<uint32_t>(width));
  PutLittleEndian32(out, static_cast<uint32_t>(height));
  out.append(28, '\0');
  return out;
}

// A start marker, one 4-byte-long segment, then a frame header with height before width.
// PictureSize skips the first segment and finds the size at offset 8.
std::string FakeEngine::JpegFile(int32_t width, int32_t height) {
  std::string out("\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xC0\0\x0B\x08", 13);
  out.push_back(static_cast<char>(height >> 8));
  out.push_back(static_cast<char>(height));
  out.push_back(static_cast<char>(width >> 8));
  out.push_back(static_cast<char>(width));
  out += std::string("\x01\x01\x11\0", 4);
  return out;
}

// Reads width and height from the first bytes of a PNG, BMP or JPEG. It returns false for anything
// else, for data too short to hold the fields, and for a size that is not positive.
bool FakeEngine::PictureSize(const std::string& b, int32_t& width, int32_t& height) {
  if (b.size() >= 24 && b.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) == 0 &&
      b.compare(12, 4, "IHDR") == 0) {
    width = static_cast<int32_t>(BigEndian(b, 16, 4));
    height = static_cast<int32_t>(BigEndian(b, 20, 4));
  } else if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
    width = static_cast<int32_t>(LittleEndian32(b, 18));
    int32_t h = static_cast<int32_t>(LittleEndian32(b, 22));
    // A negative BMP height is taken as its absolute value.
    height = h < 0 ? -h : h;
  } else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
             static_cast<unsigned char>(b[1]) == 0xD8) {
    // Walks the JPEG segments from just after the start marker. Each step skips the 2 marker bytes
    // plus the segment's stored length, until a frame header is found or the data ends.
    size_t at = 2;
    for (;;) {
      if (at + 4 > b.size() || static_cast<unsigned char>(b[at]) != 0xFF) return false;
      const unsigned marker = static_cast<unsigned char>(b[at + 1]);
      const size_t length = BigEndian(b, at + 2, 2);
      // Frame headers are the markers 0xC0 to 0xCF apart from the three excluded ones. Their
      // height and width follow the length and one more byte.
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        if (at + 9 > b.size()) return false;
        height = static_cast<int32_t>(BigEndian(b, at + 5, 2));
        width = static_cast<int32_t>(BigEndian(b, at + 7, 2));
        break;
      }
      at += 2 + length;
    }
  } else {
    return false;
  }
  return width > 0 && height > 0;
}

// The call is recorded with all its arguments before any refusal or lookup, so refused and failed
// loads still show in the log.
ApiHandle* FakeEngine::LoadImage(int32_t w, int32_t h, const char* path, int32_t flags) {
  Record(("ovtsLoadImage(" + std::to_string(w) + ", " + std::to_string(h) + ", " + (path ? path : "") + ", " +
          std::to_string(flags) + ")")
             .c_str());
  if (Refused("ovtsLoadImage") || !path) return nullptr;
  auto file = Files().find(path);
  int32_t source_w, source_h;
  if (file == Files().end() || !PictureSize(file->second, source_w, source_h)) return nullptr;
  // Flag 2 halves the source width before the window is worked out: a 640-wide file is treated as
  // 320 wide.
  if (flags & 2) source_w /= 2;
  // The window as the engine makes it: positive as given, 0 the whole source, -n the source over
  // n; a window that comes out at 0 pixels is the whole source as well.
  auto window = [](int32_t value, int32_t source) {
    // Window examples for a 640 source: 100 gives 100, 0 gives 640, -2 gives 640/2 = 320, and
    // -1000 gives 0, which falls back to 640.
    if (value > 0) return value;
    const int32_t side =
        value == 0
            ? 0
            : static_cast<int32_t>(static_cast<uint32_t>(source) / (0u - static_cast<uint32_t>(value)));
    return side > 0 ? side : source;
  };
  ApiHandle* handle = NewHandle("image");
  Handle* image = reinterpret_cast<Handle*>(handle);
  image->path = path;
  image->flags = flags;
  image->source_w = source_w;
  image->source_h = source_h;
  image->window_w = window(w, source_w);
  image->window_h = window(h, source_h);
  return handle;
}

// Sizes that are not positive give null after the call is recorded. Plain and dynamic images start
// with window equal to source.
ApiHandle* FakeEngine::CreateImage(int32_t w, int32_t h, bool dynamic) {
  const char* name = dynamic ? "ovtsCreateDynamicImage" : "ovtsCreateImage";
  Record((std::string(name) + "(" + std::to_string(w) + ", " + std::to_string(h) + ")").c_str());
  if (Refused(name) || w <= 0 || h <= 0) return nullptr;
  ApiHandle* handle = NewHandle(dynamic ? "dynamic image" : "image");
  Handle* image = reinterpret_cast<Handle*>(handle);
  image->source_w = image->window_w = w;
  image->source_h = image->window_h = h;
  // Only plain images get RGBA pixels, all zero. FillPixels does nothing on a dynamic image, which
  // has none.
  if (!dynamic) image->pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  return handle;
}

namespace {

// Maps a float channel to 0..255 with rounding. NaN and values at or below 0 give 0, values at or
// above 1 give 255, and 0.5 gives 128.
uint8_t Channel(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// Fills the part of the rectangle inside the image (negative sizes count as 0).
void FillPixels(FakeEngine::Handle& image, int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t rgba[4],
                bool alpha_only) {
  if (image.pixels.empty()) return;
  // Clipping example on an image 4 pixels wide: x -2 and w 5 give columns 0 to 2, since x0 is 0
  // and x1 is min(3, 4).
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + std::max<int64_t>(w, 0), image.source_w);
  const int64_t y1 = std::min<int64_t>(y + std::max<int64_t>(h, 0), image.source_h);
  for (int64_t py = y0; py < y1; ++py) {
    for (int64_t px = x0; px < x1; ++px) {
      uint8_t* p = &image.pixels[static_cast<size_t>((py * image.source_w + px) * 4)];
      if (alpha_only) {
        p[3] = rgba[3];
      } else {
        std::memcpy(p, rgba, 4);
      }
    }
  }
}

}  // namespace

void FakeEngine::FillImageRect(ApiHandle* image, int32_t x, int32_t y, int32_t w, int32_t h, float r, float g,
                               float b, float a) {
  Record(("ovtsFillImageRect(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) +
          ", " + std::to_string(h) + ")")
             .c_str());
  // Only plain images take rectangle fills. A dynamic image fails Check here.
  Handle* handle = Check(image, "image", "ovtsFillImageRect");
  if (!handle) return;
  const uint8_t rgba[4] = {Channel(r), Channel(g), Channel(b), Channel(a)};
  FillPixels(*handle, x, y, w, h, rgba, false);
}

// A glyph the test put in glyphs_ wins. Otherwise the metrics derive from h, the absolute first
// value given to ovCreateChar (its height). With h 16, a space gets only an advance of 8 by 16, a
// code above 0xFF gets a 14 by 14 box, and other codes get a 7 by 14 box.
FakeEngine::Glyph FakeEngine::GlyphOf(const Handle& set, uint32_t code) const {
  auto it = glyphs_.find(code);
  if (it != glyphs_.end()) return it->second;
  const int32_t h = set.values.empty() ? 0 : std::abs(set.values[0]);
  if (code == 0x20) return {0, 0, 0, 0, h / 2, h};
  if (code > 0xFF) return {h - 2, h - 2, 1, 1, h, h};
  return {h / 2 - 1, h - 2, 0, 1, h / 2, h};
}

int32_t FakeEngine::RenderChar(ApiHandle* set, uint32_t code) {
  Record(("ovRenderChar(" + std::to_string(code) + ")").c_str());
  Handle* h = Check(set, "char", "ovRenderChar");
  if (!h) return 0;
  // Only the low 16 bits name the glyph: 0x10041 is treated as 0x41. A code listed in
  // failing_glyphs_ fails and clears the rendered mark.
  code &= 0xFFFF;
  for (uint32_t failing : failing_glyphs_) {
    if (failing == code) {
      h->rendered = false;
      return 0;
    }
  }
  h->glyph = code;
  h->rendered = true;
  return 1;
}

// Reading metrics before a successful ovRenderChar fails the test, though the metrics of the last
// glyph code are still returned.
FakeEngine::Glyph FakeEngine::CurrentGlyph(ApiHandle* set, const char* export_name) {
  Record(export_name);
  Handle* h = Check(set, "char", export_name);
  if (!h) return {};
  if (!h->rendered) ADD_FAILURE() << export_name << " without a rendered glyph";
  return GlyphOf(*h, h->glyph);
}

void FakeEngine::DrawChar(ApiHandle* image, int32_t x, int32_t y, ApiHandle* set) {
  Record(("ovtsDrawChar(" + std::to_string(x) + ", " + std::to_string(y) + ")").c_str());
  Handle* canvas = Check(image, "image", "ovtsDrawChar");
  Handle* chars = Check(set, "char", "ovtsDrawChar");
  if (!canvas || !chars) return;
  if (!chars->rendered) ADD_FAILURE() << "ovtsDrawChar without a rendered glyph";
  const Glyph g = GlyphOf(*chars, chars->glyph);
  const uint8_t rgba[4] = {0, 0, 0, 255};
  // Drawing sets only the alpha of the glyph box to 255 on the canvas, leaving its colour channels
  // as they were.
  FillPixels(*canvas, x, y, g.box_w, g.box_h, rgba, true);
}

// Test accessor for one RGBA pixel of a plain image. Out-of-range or pixel-less images fail the
// test and give zeros.
std::array<uint8_t, 4> FakeEngine::Pixel(ApiHandle* image, int32_t x, int32_t y) const {
  const Handle* h = Inspect(image);
  if (!h || h->pixels.empty() || x < 0 || y < 0 || x >= h->source_w || y >= h->source_h) {
    ADD_FAILURE() << "no pixel at " << x << ", " << y;
    return {};
  }
  const uint8_t* p = &h->pixels[(static_cast<size_t>(y) * static_cast<size_t>(h->source_w) + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Counts logged calls that start with the prefix, so "ovWaitEvent" counts every wait whatever its
// argument.
int FakeEngine::CountCalls(const std::string& prefix) const {
  int n = 0;
  for (const std::string& call : calls_) n += call.rfind(prefix, 0) == 0;
  return n;
}

// Keeps the float colour for tests and also paints every pixel of a plain image with the rounded
// channels.
void FakeEngine::FillImage(ApiHandle* image, float r, float g, float b, float a) {
  Record("ovtsFillImage");
  Handle* h = Check(image, "image", "ovtsFillImage");
  if (!h) return;
  h->filled = true;
  h->fill[0] = r, h->fill[1] = g, h->fill[2] = b, h->fill[3] = a;
  const uint8_t rgba[4] = {Channel(r), Channel(g), Channel(b), Channel(a)};
  FillPixels(*h, 0, 0, h->source_w, h->source_h, rgba, false);
}

ApiHandle* FakeEngine::LoadWipe(const char* path) {
  Record(("ovtsLoadWipe(" + std::string(path ? path : "") + ")").c_str());
  if (Refused("ovtsLoadWipe") || !path) return nullptr;
  auto file = Files().find(path);
  int32_t w, h;
  if (file == Files().end() || !PictureSize(file->second, w, h)) return nullptr;
  ApiHandle* handle = NewHandle("wipe");
  reinterpret_cast<Handle*>(handle)->path = path;
  // A wipe starts at the full level 255 until ovtsSetWipeLevel changes it.
  reinterpret_cast<Handle*>(handle)->level = 255;
  return handle;
}

// Chooses the kind to check from the handle itself, so plain and dynamic images pass while other
// kinds and unknown handles still fail.
FakeEngine::Handle* FakeEngine::AnyImage(ApiHandle* image, const char* export_name) {
  const Handle* h = Inspect(image);
  return Check(image, h && h->kind == "dynamic image" ? "dynamic image" : "image", export_name);
}

void FakeEngine::SetSpriteLevel(Handle* sprite, int32_t level) {
  if (sprite->level == level) return;
  sprite->level = level;
  // next_order_ is shared with CreateSprite, so the moved sprite is drawn after every sprite
  // already at that level.
  sprite->order = ++next_order_;  // appended to the new level's list
}

int32_t FakeEngine::IsImageLost(ApiHandle* image) {
  Record("ovtsIsImageLost");
  Handle* h = AnyImage(image, "ovtsIsImageLost");
  // Loss is reported only when lose_images_ is set and the clock has reached lose_at_, and then
  // only once per image handle.
  if (!h || !lose_images_ || Until(lose_at_, Now()) > 0 || h->lost_reported) return 0;
  h->lost_reported = 1;
  return 1;
}

// failing_renders_ makes that many next calls fail without recording a frame.
int32_t FakeEngine::RenderScreen() {
  Record("ovtsRenderScreen");
  if (failing_renders_ > 0) {
    --failing_renders_;
    return 0;
  }
  std::vector<const Handle*> shown;
  for (const auto& h : handles_)
    if (h->live && h->kind == "sprite") shown.push_back(h.get());
  // Sprites are drawn by level, and within a level by the order they were created or moved.
  std::stable_sort(shown.begin(), shown.end(), [](const Handle* a, const Handle* b) {
    return a->level != b->level ? a->level < b->level : a->order < b->order;
  });
  Frame frame{Now(), {}};
  for (const Handle* s : shown) {
    FrameSprite f{};
    f.sprite = reinterpret_cast<ApiHandle*>(const_cast<Handle*>(s));
    f.image = s->image;
    f.x = s->x;
    f.y = s->y;
    // The position adds the offsets of each live ancestor. A destroyed parent ends the chain
    // there.
    for (const Handle* p = Inspect(s->parent); p && p->live; p = Inspect(p->parent)) {
      f.x += p->x;
      f.y += p->y;
    }
    f.w = s->w;
    f.h = s->h;
    f.level = s->level;
    if (const Handle* image = Inspect(s->image)) {
      if (!image->live) ADD_FAILURE() << "a sprite shows a destroyed image";
      f.image_name = image->path;
      f.image_x = image->image_x;
      f.image_y = image->image_y;
    }
    std::copy(s->map, s->map + 4, f.map);
    std::copy(s->pivot, s->pivot + 2, f.pivot);
    f.rotation = s->rotation;
    std::copy(s->alpha, s->alpha + 4, f.alpha);
    f.blend = s->blend;
    f.wipe = s->wipe;
    f.direction = s->direction;
    const Handle* wipe = Inspect(s->wipe);
    f.wipe_level = wipe ? wipe->level : 0;
    if (wipe && !wipe->live) ADD_FAILURE() << "a sprite is shown through a destroyed wipe";
    frame.sprites.push_back(std::move(f));
  }
  frames_.push_back(std::move(frame));
  return 1;
}

// The image is checked before the refusal count, so a call with a bad image does not use up a
// refusal.
ApiHandle* FakeEngine::CreateSprite(ApiHandle* image, int32_t level, int32_t flags) {
  Record(("ovtsCreateSprite(" + std::to_string(level) + ", " + std::to_string(flags) + ")").c_str());
  const Handle* shown = Inspect(image);
  if (!shown || (shown->kind != "image" && shown->kind != "dynamic image") || !shown->live) {
    ADD_FAILURE() << "ovtsCreateSprite got no live image";
    return nullptr;
  }
  if (Refused("ovtsCreateSprite")) return nullptr;
  ApiHandle* handle = NewHandle("sprite");
  Handle* sprite = reinterpret_cast<Handle*>(handle);
  sprite->image = image;
  sprite->level = level;
  sprite->flags = flags;
  sprite->order = ++next_order_;
  // A new sprite takes its size and its map's width and height from the image window, with the map
  // starting at 0, 0.
  sprite->w = shown->window_w;
  sprite->h = shown->window_h;
  sprite->map[2] = shown->window_w;
  sprite->map[3] = shown->window_h;
  return handle;
}

ApiHandle* FakeEngine::CreateChar(const char* face, const std::vector<int32_t>& values) {
  Record(("ovCreateChar(" + std::string(face ? face : "") + ")").c_str());
  if (Refused("ovCreateChar")) return nullptr;
  ApiHandle* handle = NewHandle("char");
  reinterpret_cast<Handle*>(handle)->path = face ? face : "";
  reinterpret_cast<Handle*>(handle)->values = values;
  return handle;
}

ApiHandle* FakeEngine::LoadSound(const char* path, int32_t voices) {
  Record(("ovLoadSound(" + std::string(path ? path : "") + ", " + std::to_string(voices) + ")").c_str());
  if (Refused("ovLoadSound") || !path || !Files().count(path)) return nullptr;
  ApiHandle* handle = NewHandle("sound");
  reinterpret_cast<Handle*>(handle)->path = path;
  reinterpret_cast<Handle*>(handle)->voices = voices;
  return handle;
}

// The handle is checked first so the log can name the sound's path, or "?" when the handle is
// rejected.
void FakeEngine::PlaySound(ApiHandle* sound, int32_t loop) {
  Handle* h = Check(sound, "sound", "ovPlaySound");
  Record(("ovPlaySound(" + std::string(h ? h->path : "?") + ", " + std::to_string(loop) + ")").c_str());
  if (h) ++h->plays;
}

void FakeEngine::SetFullscreen(int32_t flag) {
  Record(("ovSetFullscreen(" + std::to_string(flag) + ")").c_str());
  fullscreen_ = flag != 0;
}

int32_t FakeEngine::IsFullscreen() {
  Record("ovIsFullscreen");
  return fullscreen_ ? 1 : 0;
}

// failing_streams_ makes that many next creations return null.
ApiHandle* FakeEngine::CreateStream() {
  Record("ovCreateStream");
  if (failing_streams_ > 0) {
    --failing_streams_;
    return nullptr;
  }
  return NewHandle("stream");
}

int32_t FakeEngine::AddStreamList(ApiHandle* stream, const char* path, int32_t repeat, float loop_seconds,
                                  int32_t flags) {
  const std::string p = path ? path : "";
  Record(("ovAddStreamList(" + p + ", " + std::to_string(repeat) + ", " + std::to_string(loop_seconds) +
          ", " + std::to_string(flags) + ")")
             .c_str());
  Handle* h = Check(stream, "stream", "ovAddStreamList");
  if (!h) return 0;
  // A path in refused_stream_paths_ is refused every time, unlike the counted refusals.
  if (std::find(refused_stream_paths_.begin(), refused_stream_paths_.end(), p) != refused_stream_paths_.end())
    return 0;
  h->stream_list.push_back({p, repeat, loop_seconds, flags});
  return 1;
}

void FakeEngine::PlayStream(ApiHandle* stream, bool play) {
  Record(play ? "ovPlayStream" : "ovStopStream");
  if (Handle* h = Check(stream, "stream", play ? "ovPlayStream" : "ovStopStream")) h->playing = play;
}

void FakeEngine::DestroyStream(ApiHandle* stream) {
  Record("ovDestroyStream");
  Destroy(stream, "stream", "ovDestroyStream");
}

void FakeEngine::SetExitAt(DWORD time) {
  exit_at_set_ = true;
  exit_at_ = time;
}

// Restarts the virtual clock at the given time.
void FakeEngine::SetClock(DWORD time) {
  orvane::clock::UseVirtualClock(time);
}

DWORD FakeEngine::Now() const {
  return timeGetTime();
}

// Scripted input waits in inputs_ until Deliver finds the clock at or past its time.
void FakeEngine::ScriptKey(DWORD time, int32_t key, bool pressed) {
  inputs_.push_back({time, Input::kKey, key, pressed ? 1 : 0, 0});
}

void FakeEngine::ScriptMouse(DWORD time, int32_t kind, int32_t x, int32_t y) {
  inputs_.push_back({time, Input::kMouse, kind, x, y});
}

void FakeEngine::ScriptMousePos(DWORD time, int32_t x, int32_t y) {
  inputs_.push_back({time, Input::kPosition, x, y, 0});
}

// True once the runaway limit set exiting_, or once the clock reaches a time set by SetExitAt.
int32_t FakeEngine::IsExit() const {
  if (exiting_) return 1;
  return exit_at_set_ && Until(exit_at_, Now()) <= 0 ? 1 : 0;
}

// Hands every input whose time has come to the live state: key changes to the held table and key
// buffer, mouse events to the live queue, and positions to the cursor. Inputs still in the future
// are kept in order.
void FakeEngine::Deliver() {
  const DWORD now = Now();
  std::vector<Input> later;
  for (const Input& input : inputs_) {
    if (Until(input.time, now) > 0) {
      later.push_back(input);
      continue;
    }
    switch (input.kind) {
      case Input::kKey:
        // Only keys 0..255 change the held table, but every key event goes into the buffer.
        if (input.a >= 0 && input.a < 256) keys_held_[input.a] = input.b != 0;
        key_buffer_.push_back({input.a, input.b != 0});
        break;
      case Input::kMouse: {
        MouseEvent event{input.a, input.b, input.c};
        if (input.a == kMouseCaptureCancelled) {
          event.x = event.y = 0;
        } else {
          mouse_x_ = input.b;
          mouse_y_ = input.c;
        }
        bool merged = false;
        // A move overwrites each queued move instead of queuing: with [move 1,1; press] queued, a
        // move to 5,5 leaves [move 5,5; press].
        if (event.kind == kMouseMove) {
          for (MouseEvent& queued : mouse_live_) {
            if (queued.kind != kMouseMove) continue;
            queued = event;
            merged = true;
          }
        }
        if (!merged && mouse_live_.size() < kMouseQueueSize) mouse_live_.push_back(event);
        break;
      }
      case Input::kPosition:
        mouse_x_ = input.a;
        mouse_y_ = input.b;
        break;
    }
  }
  inputs_ = std::move(later);
}

// Takes a new key batch only after ClearKey or a wait asked for one. Until then GetKeyState and
// GetKeyEvent keep reading the same snapshot.
void FakeEngine::RefreshKeys() {
  if (!key_refresh_) return;
  key_refresh_ = false;
  std::memcpy(batch_held_, keys_held_, sizeof(batch_held_));
  // With 40 buffered events, 32 form this batch and 8 wait for the next refresh.
  const size_t n = std::min(key_buffer_.size(), kKeyBatchSize);
  key_batch_.assign(key_buffer_.begin(), key_buffer_.begin() + n);
  key_buffer_.erase(key_buffer_.begin(), key_buffer_.begin() + n);
  key_cursor_ = 0;
}

// One check after the clock moves: deliver due input, then wake for exit, a non-empty key batch
// when keys are awaited, or mouse events when the mouse is awaited. Each of these wait kinds takes
// a fresh snapshot even when it does not wake.
bool FakeEngine::WaitPass() {
  Deliver();
  bool wake = IsExit() != 0;
  if (wake_on_keys_) {
    key_refresh_ = true;
    RefreshKeys();
    wake |= key_cursor_ < key_batch_.size();
  }
  if (wake_on_mouse_) {
    // The live queue becomes the snapshot GetMouse reads, and it is cleared so the next events
    // start a new queue.
    mouse_snapshot_ = std::move(mouse_live_);
    mouse_live_.clear();
    mouse_cursor_ = 0;
    wake |= !mouse_snapshot_.empty();
  }
  return wake;
}

// Milliseconds until the earliest scripted input or exit time, with times already passed counting
// as 0. It returns -1 when nothing is scheduled.
int64_t FakeEngine::NextWake() const {
  const DWORD now = Now();
  int64_t next = -1;
  auto consider = [&](DWORD time) {
    int64_t until = std::max<int32_t>(Until(time, now), 0);
    if (next < 0 || until < next) next = until;
  };
  for (const Input& input : inputs_) consider(input.time);
  if (exit_at_set_ && !exiting_) consider(exit_at_);
  return next;
}

int32_t FakeEngine::WaitEvent(int32_t ms) {
  Record(("ovWaitEvent(" + std::to_string(ms) + ")").c_str());
  // Past kRunawayWaits calls the game is told to exit. Only the first such call adds a failure,
  // and each one returns 1 with exiting_ set, so IsExit answers 1.
  if (++wait_calls_ > kRunawayWaits) {
    if (wait_calls_ == kRunawayWaits + 1)
      ADD_FAILURE() << "the game waited more than " << kRunawayWaits << " times";
    exiting_ = true;
    return 1;
  }
  const bool unlimited = ms < 0;
  // A wait of 0 counts as 1 ms. For example, ovWaitEvent(10) with a key scripted 4 ms ahead
  // advances 4 ms and returns 1 if keys are awaited, and otherwise advances the remaining 6 ms and
  // returns 0.
  const int64_t limit = unlimited ? 0 : std::max<int64_t>(ms, 1);
  int64_t elapsed = 0;
  for (;;) {
    const int64_t wake = NextWake();
    int64_t step;
    if (unlimited) {
      // An endless wait with nothing scheduled would never end, so it fails the test and returns
      // 0.
      if (wake < 0) {
        ADD_FAILURE() << "ovWaitEvent(-1) with nothing scripted to end it";
        return 0;
      }
      step = wake;
    } else {
      step = limit - elapsed;
      if (wake >= 0 && wake < step) step = wake;
    }
    // Every call takes at least 1 ms, so polling loops move the clock.
    if (elapsed == 0 && step == 0) step = 1;
    orvane::clock::AdvanceVirtualClock(static_cast<DWORD>(step));
    elapsed += step;
    if (WaitPass()) return 1;
    // A limited wait returns 0 once its full time has passed without a wake.
    if (!unlimited && elapsed >= limit) return 0;
  }
}

// Only the wait flags are cleared. Queued input and snapshots stay.
void FakeEngine::ClearEvent() {
  Record("ovClearEvent");
  wake_on_keys_ = wake_on_mouse_ = false;
}

void FakeEngine::WaitKeyEvent(int32_t flag) {
  Record(("ovWaitKeyEvent(" + std::to_string(flag) + ")").c_str());
  wake_on_keys_ = flag != 0;
}

void FakeEngine::WaitMouseEvent(int32_t flag) {
  Record(("ovWaitMouseEvent(" + std::to_string(flag) + ")").c_str());
  wake_on_mouse_ = flag != 0;
}

// Reports the held state of the current batch, which lags behind live input until a refresh.
int32_t FakeEngine::GetKeyState(int32_t key) {
  Record(("ovGetKeyState(" + std::to_string(key) + ")").c_str());
  RefreshKeys();
  return key >= 0 && key < 256 && batch_held_[key] ? 1 : 0;
}

int32_t FakeEngine::GetKeyEvent(int32_t* key, int32_t* state) {
  Record("ovGetKeyEvent");
  RefreshKeys();
  // An empty or used-up batch gives 0. Events report state 1 when pressed and 2 when released.
  if (key_cursor_ >= key_batch_.size()) return 0;
  *key = key_batch_[key_cursor_].first;
  *state = key_batch_[key_cursor_].second ? 1 : 2;
  ++key_cursor_;
  return 1;
}

// Just asks for a fresh batch. The next state or event read takes it.
void FakeEngine::ClearKey() {
  Record("ovClearKey");
  key_refresh_ = true;
}

// Reads the snapshot taken by the last mouse-awaiting wait or ClearMouse, one event per call.
int32_t FakeEngine::GetMouse(int32_t* kind, int32_t* x, int32_t* y) {
  Record("ovGetMouse");
  if (mouse_cursor_ >= mouse_snapshot_.size()) return 0;
  const MouseEvent& event = mouse_snapshot_[mouse_cursor_++];
  *kind = event.kind;
  *x = event.x;
  *y = event.y;
  return 1;
}

// Takes the live queue as the new snapshot, as a mouse-awaiting wait does.
void FakeEngine::ClearMouse() {
  Record("ovClearMouse");
  mouse_snapshot_ = std::move(mouse_live_);
  mouse_live_.clear();
  mouse_cursor_ = 0;
}

void FakeEngine::GetMousePos(int32_t* x, int32_t* y) {
  Record("ovGetMousePos");
  *x = mouse_x_;
  *y = mouse_y_;
}

// Each set is kept for tests and also moves the cursor that ovGetMousePos reports.
void FakeEngine::SetMousePos(int32_t x, int32_t y) {
  Record(("ovSetMousePos(" + std::to_string(x) + ", " + std::to_string(y) + ")").c_str());
  mouse_sets_.push_back({x, y});
  mouse_x_ = x;
  mouse_y_ = y;
}

}  // namespace orvane_test
