// A small stand-in engine for the game's fuzz targets: an in-memory file system read in 1023-byte
// line pieces, pictures of fixed sizes, made images, character sets with glyph metrics from the
// code, and images, sprites, sets and files tracked so that a handle of the wrong kind, a double
// destroy or a leak traps. Time is the platform's virtual clock, moved only by the event wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/dpath.h"
#include "base/dstring.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/resource.h"
#include "game/sprite.h"
#include "game/text_layer.h"
#include "game/timer.h"
#include "game/wipe.h"
#include "platform/mm/mmsystem.h"

namespace stand_in_engine {

// One record per handle: the handle is the address of its own Object, so each handle is also its
// key in g_objects. Character sets reuse w for the last rendered code and h for the height given
// at creation.
struct Object {
  const char* kind;
  bool live;
  int32_t w = 0, h = 0;                // images: the window
  int32_t source_w = 0, source_h = 0;  // images: the picture
  std::string path;                    // files
  size_t position = 0;                 // files
  // A piece of at most 1023 bytes plus its closing NUL fills this exactly; the pointer
  // ReadFileLine returns is overwritten by the next read of the same file.
  char line[1024] = {};                // files: the last piece handed out
};
// Destroying a handle only marks it not live and never erases it, so a destroyed handle is still
// found and traps in Need. Its address cannot be handed out again by Make until EndPlay clears the
// map.
inline std::unordered_map<ApiHandle*, std::unique_ptr<Object>> g_objects;
// Keyed by the exact path string, so IsFileExist and CreateFile match only that spelling.
inline std::map<std::string, std::string> g_files;
// Path to the picture's source width and height; StartPlay sets it before each play.
inline std::map<std::string, std::pair<int32_t, int32_t>> g_pictures;
// IsExit turns true once the virtual clock reaches this; StartPlay puts it back to the largest
// DWORD.
inline DWORD g_exit_at = 0xFFFFFFFFu;

// The map takes ownership, so the handle stays valid and distinct while its entry stays.
inline ApiHandle* Make(const char* kind) {
  auto object = std::make_unique<Object>();
  object->kind = kind;
  object->live = true;
  ApiHandle* h = reinterpret_cast<ApiHandle*>(object.get());
  g_objects[h] = std::move(object);
  return h;
}

// Traps on an unknown handle, a destroyed one or one of another kind. Kinds are compared by
// content, so equal literals from different places match.
inline Object& Need(ApiHandle* h, const char* kind) {
  auto it = g_objects.find(h);
  if (it == g_objects.end() || !it->second->live || std::strcmp(it->second->kind, kind) != 0)
    __builtin_trap();
  return *it->second;
}

// A second destroy traps, because Need asks for a live object first.
inline void Kill(ApiHandle* h, const char* kind) {
  Need(h, kind).live = false;
}

inline int LiveObjects() {
  int n = 0;
  for (auto& [h, o] : g_objects) n += o->live;
  return n;
}

// A value-initialized T, meaning zero, nullptr or a zeroed struct; for void nothing is returned.
template <typename T>
T FailureValue() {
  if constexpr (!std::is_void_v<T>) return T{};
}

namespace failing {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// For each entry of the export list, this defines a function of the same signature that ignores
// its arguments and returns FailureValue. Lookup hands these out for names without a model.
#define OV_EXPORT(position, name, return_type, params) \
  inline return_type name params noexcept {            \
    return FailureValue<return_type>();                \
  }
#include "api/export_list.h"
#undef OV_EXPORT
#pragma GCC diagnostic pop
}  // namespace failing

namespace model {
inline int32_t IsExit() noexcept {
  return timeGetTime() >= g_exit_at;
}
// Text files and pictures both count as existing.
inline int32_t IsFileExist(const char* path) noexcept {
  return g_files.count(path) || g_pictures.count(path);
}
inline void MargePath(char* out, const char* d, const char* n, const char* e) noexcept {
  DMargePath(out, DString(d), DString(n), DString(e));
}
// The only step that moves the clock. A wait of 0 or less still advances 1 ms, so a loop that
// waits 0 keeps going: WaitEvent(0) moves 1 ms and WaitEvent(16) moves 16 ms.
inline int32_t WaitEvent(int32_t ms) noexcept {
  orvane::clock::AdvanceVirtualClock(ms > 0 ? static_cast<DWORD>(ms) : 1);
  return 0;
}
inline ApiHandle* CreateFile(const char* path, int32_t mode) noexcept {
  // Only mode 1 on a known path opens; anything else gives nullptr and makes no object.
  if (mode != 1 || !g_files.count(path)) return nullptr;
  ApiHandle* h = Make("file");
  Need(h, "file").path = path;
  return h;
}
inline void DestroyFile(ApiHandle* h) noexcept {
  Kill(h, "file");
}
// Lines end at "\n"; bytes below 0x20 other than TAB go; pieces of at most 1023 bytes.
inline const char* ReadFileLine(ApiHandle* h) noexcept {
  Object& f = Need(h, "file");
  // Reads the current text under the stored path, so later changes to g_files show on the next
  // read.
  const std::string& text = g_files[f.path];
  // nullptr only once every byte has been consumed; for "\n" the first call gives "" and the
  // second gives nullptr.
  if (f.position >= text.size()) return nullptr;
  size_t n = 0;
  // Stopping at 1023 leaves position on the next unread byte, and the next call carries on in the
  // same line. A 1023-byte line followed by "\n" comes back as the full piece and then an empty
  // one.
  while (f.position < text.size() && n < 1023) {
    const char c = text[f.position];
    if (c == '\n' || c == '\0') {
      ++f.position;
      break;
    }
    ++f.position;
    // Dropped bytes still advance position, so "ab\r\ncd" reads as "ab", then "cd", then nullptr.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
    f.line[n++] = c;
  }
  f.line[n] = '\0';
  return f.line;
}
inline int32_t GetFileSize(ApiHandle* h) noexcept {
  // Counts every byte of the text, including those ReadFileLine drops, so TellFile equals this
  // after the last piece.
  return static_cast<int32_t>(g_files[Need(h, "file").path].size());
}
inline int32_t TellFile(ApiHandle* h) noexcept {
  return static_cast<int32_t>(Need(h, "file").position);
}
inline ApiHandle* LoadImage(int32_t w, int32_t h, const char* path, int32_t) noexcept {
  auto it = g_pictures.find(path);
  // An unknown path gives nullptr; the last argument is ignored.
  if (it == g_pictures.end()) return nullptr;
  // The engine's window: positive as given, 0 the whole source, -n the source over n, and a
  // window that comes out at 0 pixels the whole source too.
  auto window = [](int32_t value, int32_t source) {
    if (value > 0) return value;
    const int32_t side =
        value == 0
            ? 0
            : static_cast<int32_t>(static_cast<uint32_t>(source) / (0u - static_cast<uint32_t>(value)));
    // Source 40 with value -3 gives 40/3 = 13. With -64 the quotient is 0, so the window is the
    // whole 40. For INT32_MIN, 0u minus 0x80000000 is 0x80000000, so the quotient is 0 and the
    // whole source is used.
    return side > 0 ? side : source;
  };
  ApiHandle* handle = Make("image");
  Object& image = Need(handle, "image");
  image.source_w = it->second.first;
  image.source_h = it->second.second;
  image.w = window(w, image.source_w);
  image.h = window(h, image.source_h);
  return handle;
}
inline void DestroyImage(ApiHandle* h) noexcept {
  Kill(h, "image");
}
inline ApiHandle* CreateImage(int32_t w, int32_t h) noexcept {
  // A made image has its window equal to its source; non-positive sizes are refused.
  if (w <= 0 || h <= 0) return nullptr;
  ApiHandle* handle = Make("image");
  Object& image = Need(handle, "image");
  image.w = image.source_w = w;
  image.h = image.source_h = h;
  return handle;
}
inline void FillImage(ApiHandle* h, float, float, float, float) noexcept {
  // Drawing calls only check that the handle is a live image.
  Need(h, "image");
}
inline void FillImageRect(ApiHandle* h, int32_t, int32_t, int32_t, int32_t, float, float, float,
                          float) noexcept {
  Need(h, "image");
}
// Character sets: the code rendered last is kept; metrics come from the code, some of them
// negative or empty, and every 97th code cannot be rendered.
inline ApiHandle* CreateChar(const char*, int32_t height, int32_t, int32_t, int32_t, int32_t) noexcept {
  ApiHandle* handle = Make("char");
  // Kept in h and handed back as the feed height.
  Need(handle, "char").h = height;
  return handle;
}
inline void DestroyChar(ApiHandle* h) noexcept {
  Kill(h, "char");
}
inline int32_t RenderChar(ApiHandle* h, uint32_t code) noexcept {
  // Only the low 16 bits are kept for the metrics, but the check below uses the full code. 0x10061
  // keeps 97 yet renders, since 65633 % 97 is 61. Code 0 cannot be rendered.
  Need(h, "char").w = static_cast<int32_t>(code & 0xFFFF);
  return code % 97 != 0;
}
inline OvSize CharBox(ApiHandle* h) noexcept {
  const int32_t c = Need(h, "char").w;
  // Since c is at most 0xFFFF, the width ranges over -3..19 and the height over 0..18. For c = 69
  // this gives {-3, 12}. Before any RenderChar, c is 0, giving {-3, 0}.
  return {c % 23 - 3, c % 19};
}
inline OvPoint CharPos(ApiHandle* h) noexcept {
  const int32_t c = Need(h, "char").w;
  // x ranges over -2..2 and y over -3..3; for c = 69 this gives {2, 3}.
  return {c % 5 - 2, c % 7 - 3};
}
inline OvSize CharFeed(ApiHandle* h) noexcept {
  const int32_t c = Need(h, "char").w;
  // The width ranges over -5..35; for c = 69 it is 28 - 5 = 23.
  return {c % 41 - 5, Need(h, "char").h};
}
inline void DrawChar(ApiHandle* image, int32_t, int32_t, ApiHandle* set) noexcept {
  Need(image, "image");
  Need(set, "char");
}
inline ApiHandle* CreateSprite(ApiHandle* image, int32_t, int32_t) noexcept {
  // The image must be live when the sprite is made but is not recorded, so destroying it later
  // leaves the sprite alone.
  Need(image, "image");
  return Make("sprite");
}
inline void DestroySprite(ApiHandle* h) noexcept {
  Kill(h, "sprite");
}
inline OvSize GetImageSize(ApiHandle* h) noexcept {
  // The window size, as opposed to GetImageSize2's source size.
  const Object& image = Need(h, "image");
  return {image.w, image.h};
}
inline OvSize GetImageSize2(ApiHandle* h) noexcept {
  const Object& image = Need(h, "image");
  return {image.source_w, image.source_h};
}
inline void SetImagePos(ApiHandle* h, int32_t, int32_t) noexcept {
  Need(h, "image");
}
inline int32_t RenderScreen() noexcept {
  return 1;
}
inline int32_t SetSpriteLevel(ApiHandle* h, int32_t) noexcept {
  Need(h, "sprite");
  return 1;
}
inline void SpriteInt2(ApiHandle* h, int32_t, int32_t) noexcept {
  Need(h, "sprite");
}
inline void SpriteInt4(ApiHandle* h, int32_t, int32_t, int32_t, int32_t) noexcept {
  Need(h, "sprite");
}
inline void SpriteFloat2(ApiHandle* h, float, float) noexcept {
  Need(h, "sprite");
}
inline void SpriteFloat(ApiHandle* h, float) noexcept {
  Need(h, "sprite");
}
inline void Sprite0(ApiHandle* h) noexcept {
  Need(h, "sprite");
}
inline void SpriteInt(ApiHandle* h, int32_t) noexcept {
  Need(h, "sprite");
}
// Both must be live sprites; the link itself is not recorded.
inline void Connect(ApiHandle* h, ApiHandle* parent) noexcept {
  Need(h, "sprite");
  Need(parent, "sprite");
}
}  // namespace model

// The first argument is ignored. Names whose signatures match share one model: position and size
// use SpriteInt2, and the three rotations use SpriteFloat.
inline void* Lookup(void*, const char* name) {
  static const std::unordered_map<std::string, void*> kModelled = {
      {"ovIsExit", reinterpret_cast<void*>(&model::IsExit)},
      {"ovIsFileExist", reinterpret_cast<void*>(&model::IsFileExist)},
      {"ovMargePath", reinterpret_cast<void*>(&model::MargePath)},
      {"ovWaitEvent", reinterpret_cast<void*>(&model::WaitEvent)},
      {"ovCreateFile", reinterpret_cast<void*>(&model::CreateFile)},
      {"ovDestroyFile", reinterpret_cast<void*>(&model::DestroyFile)},
      {"ovReadFileLine", reinterpret_cast<void*>(&model::ReadFileLine)},
      {"ovGetFileSize", reinterpret_cast<void*>(&model::GetFileSize)},
      {"ovTellFile", reinterpret_cast<void*>(&model::TellFile)},
      {"ovtsLoadImage", reinterpret_cast<void*>(&model::LoadImage)},
      {"ovtsDestroyImage", reinterpret_cast<void*>(&model::DestroyImage)},
      {"ovtsCreateSprite", reinterpret_cast<void*>(&model::CreateSprite)},
      {"ovtsCreateImage", reinterpret_cast<void*>(&model::CreateImage)},
      {"ovtsFillImage", reinterpret_cast<void*>(&model::FillImage)},
      {"ovtsFillImageRect", reinterpret_cast<void*>(&model::FillImageRect)},
      {"ovCreateChar", reinterpret_cast<void*>(&model::CreateChar)},
      {"ovDestroyChar", reinterpret_cast<void*>(&model::DestroyChar)},
      {"ovRenderChar", reinterpret_cast<void*>(&model::RenderChar)},
      {"ovGetCharBoxSize", reinterpret_cast<void*>(&model::CharBox)},
      {"ovGetCharDrawPos", reinterpret_cast<void*>(&model::CharPos)},
      {"ovGetCharFeedSize", reinterpret_cast<void*>(&model::CharFeed)},
      {"ovtsDrawChar", reinterpret_cast<void*>(&model::DrawChar)},
      {"ovtsDestroySprite", reinterpret_cast<void*>(&model::DestroySprite)},
      {"ovtsGetImageSize", reinterpret_cast<void*>(&model::GetImageSize)},
      {"ovtsGetImageSize2", reinterpret_cast<void*>(&model::GetImageSize2)},
      {"ovtsSetImagePos", reinterpret_cast<void*>(&model::SetImagePos)},
      {"ovtsRenderScreen", reinterpret_cast<void*>(&model::RenderScreen)},
      {"ovtsSetSpriteLevel", reinterpret_cast<void*>(&model::SetSpriteLevel)},
      {"ovtsSetSpritePos", reinterpret_cast<void*>(&model::SpriteInt2)},
      {"ovtsSetSpriteSize", reinterpret_cast<void*>(&model::SpriteInt2)},
      {"ovtsSetSpriteMap", reinterpret_cast<void*>(&model::SpriteInt4)},
      {"ovtsSetSpritePivot", reinterpret_cast<void*>(&model::SpriteFloat2)},
      {"ovtsRotateSpriteNone", reinterpret_cast<void*>(&model::Sprite0)},
      {"ovtsRotateSpriteX", reinterpret_cast<void*>(&model::SpriteFloat)},
      {"ovtsRotateSpriteY", reinterpret_cast<void*>(&model::SpriteFloat)},
      {"ovtsRotateSpriteZ", reinterpret_cast<void*>(&model::SpriteFloat)},
      {"ovtsSetSpriteBlend", reinterpret_cast<void*>(&model::SpriteInt)},
      {"ovtsConnectSprite", reinterpret_cast<void*>(&model::Connect)},
  };
  auto it = kModelled.find(name);
  if (it != kModelled.end()) return it->second;
// Reached only for names without a model; any name in the export list gets its failing stub.
#define OV_EXPORT(position, export_name, return_type, params) \
  if (std::strcmp(name, #export_name) == 0) return reinterpret_cast<void*>(&failing::export_name);
#include "api/export_list.h"
#undef OV_EXPORT
  // Names in neither table are not found.
  return nullptr;
}

// Binds the engine once, restarts the clock and the game's globals, and sets the pictures.
inline void StartPlay() {
  // The static runs BindEngineApi once per process; every later StartPlay sees the same result and
  // traps if that bind failed.
  static const bool bound = BindEngineApi(&Lookup, nullptr);
  if (!bound) __builtin_trap();
  orvane::clock::UseVirtualClock(1000);
  g_exit_at = 0xFFFFFFFFu;
  // Reset each play, so a fuzz target that changes the pictures cannot affect the next run.
  g_pictures = {{"d/pic.png", {40, 20}}, {"d/a.png", {64, 32}}, {"d/b.png", {16, 8}}};
  ResetTimerGlobals();
  ResetResourceDefaults();
  ResetSpriteGlobals();
  ResetTextLayerGlobals();
  SetTimerRedraw(&sprRender);
}

// The game's clean-up at the end of start; nothing may stay live.
inline void EndPlay() {
  ResetTextLayerGlobals();
  sprClearAll();
  ClearWipes();
  ReleaseCaches();
  ResetTimerGlobals();
  // A leaked image, sprite, set or file traps here, after the game's clean-up has had its chance.
  if (LiveObjects() != 0) __builtin_trap();
  // Cleared only after the check, so handles from this run cannot be matched in the next one.
  g_objects.clear();
  g_files.clear();
}

}  // namespace stand_in_engine
