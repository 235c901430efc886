// Resource records, file lookup by extension, the image and sound caches, colour texts and the
// wrappers that make engine objects.
#include "game/resource.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/dpath.h"
#include "base/dreflist.h"
#include "base/dstring.h"
#include "game/common.h"
#include "game/engine_api.h"
#include "game/error_report.h"
#include "game/tokenizer.h"

namespace {

// FindImageFile tries these extensions in list order.
char g_image_extensions[kResourceNameSize] = "png:bmp:jpg";
// The defaults that ResetResourceDefaults restores.
uint32_t g_image_cache_limit = 32;
uint32_t g_sound_cache_limit = 8;
// Front: least recently used; back: most recently used.
DRefList<DImageRes> g_image_cache;
// Same order as the image cache: the front entry is evicted first.
DRefList<DSoundRes> g_sound_cache;

// Sound extensions are tried in this order.
const char* const kSoundExtensions[] = {"wav", "ogg", "mp3"};

// A hit moves to the back and is returned; a miss returns an empty reference.
template <class T>
DRef<T> CacheLookup(DRefList<T>& cache, const char* path) {
  // A linear scan by resolved path. A hit is erased and pushed back, which makes it the most
  // recently used.
  for (auto it = cache.Begin(); !(it == cache.End()); it = it.Next()) {
    DRef<T> record = it.Value();
    if (!IsName(record->name, path)) continue;
    cache.Erase(it);
    cache.PushBack(record);
    return record;
  }
  return DRef<T>();
}

// At the limit the least recently used entry goes first (one at most), then the record joins.
template <class T>
void CacheInsert(DRefList<T>& cache, uint32_t limit, const DRef<T>& record) {
  // At most one entry is evicted. With a limit of 0 the empty cache still takes the new record, so
  // the newest one stays.
  if (cache.GetCount() >= limit && !cache.IsEmpty()) cache.Erase(cache.Begin());
  cache.PushBack(record);
}

template <class T>
void CacheTrim(DRefList<T>& cache, uint32_t limit) {
  while (cache.GetCount() > limit) cache.Erase(cache.Begin());
}

// Negative values become 0 and values above high become high. Example: Clamp(2000, 1024) is 1024.
uint32_t Clamp(int32_t value, uint32_t high) {
  if (value < 0) return 0;
  return static_cast<uint32_t>(value) > high ? high : static_cast<uint32_t>(value);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The next two characters (fewer at the end, a double-byte one counting as one) as a
// hexadecimal number up to the first character that is no digit, over 255, clamped to 0..1.
float HexPair(const char*& cursor) {
  // Room for two double-byte characters and the NUL.
  char digits[5] = {};
  size_t n = 0;
  for (int i = 0; i < 2 && *cursor; ++i) {
    // A lead byte followed by another byte is one character of two bytes.
    size_t width = DIsLeadByte(*cursor) && cursor[1] ? 2 : 1;
    for (size_t k = 0; k < width; ++k) digits[n++] = cursor[k];
    cursor += width;
  }
  int value = 0;
  // Parsing stops at the first character that is not a hex digit. Example: "7F" gives 127, which
  // is about 0.498.
  for (size_t i = 0; i < n && IsHexDigit(digits[i]); ++i) {
    const char c = digits[i];
    // OR with 0x20 makes A to F lower case.
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  float result = static_cast<float>(value) / 255.0f;
  return result > 1.0f ? 1.0f : result;
}

}  // namespace

// Each record destroys its engine object only when it holds one.
DImageRes::~DImageRes() {
  if (handle) {
    g_engine.ovtsDestroyImage(handle);
    handle = nullptr;
  }
  name[0] = '\0';
}

DSoundRes::~DSoundRes() {
  name[0] = '\0';
  if (handle) {
    g_engine.ovDestroySound(handle);
    handle = nullptr;
  }
}

DWipeRes::~DWipeRes() {
  if (handle) {
    g_engine.ovtsDestroyWipe(handle);
    handle = nullptr;
  }
  name[0] = '\0';
}

DSpriteRes::~DSpriteRes() {
  if (handle) {
    g_engine.ovtsDestroySprite(handle);
    handle = nullptr;
  }
}

DCharRes::~DCharRes() {
  if (handle) {
    g_engine.ovDestroyChar(handle);
    handle = nullptr;
  }
}

DFileRes::~DFileRes() {
  if (handle) {
    g_engine.ovDestroyFile(handle);
    handle = nullptr;
  }
}

// The handle goes into a fresh record, whose destructor closes the file at the last release.
DRef<DFileRes> OpenFileRes(const char* path, int32_t mode) {
  DRef<DFileRes> file;
  file.Alloc(1);
  file->handle = g_engine.ovCreateFile(path, mode);
  if (!file->handle) ScriptError("ファイル \"%s\" が開けません。", path);
  return file;
}

bool JoinProbe(char* out, const char* directory, const char* name, const char* extension) {
  return DMargeWholePath(out, DString(directory), DString(name), DString(extension));
}

void JoinPath(char* out, const char* directory, const char* name, const char* extension) {
  if (JoinProbe(out, directory, name, extension)) return;
  // The whole name is rebuilt only for the error text. Example: "data", "x", "mot" gives
  // "data/x.mot".
  std::string whole = directory ? directory : "";
  if (!whole.empty() && whole.back() != '/' && whole.back() != '\\') whole += '/';
  whole += name ? name : "";
  if (extension && extension[0]) whole += std::string(".") + extension;
  ScriptError("ファイル \"%s\" が開けません。", whole.c_str());
}

DataLines::DataLines(const char* path)
    : file_(OpenFileRes(path, 1)), path_(path), size_(g_engine.ovGetFileSize(file_->handle)) {}

// A quiet open starts with size -1 and sets it only when the file opened.
DataLines::DataLines(const char* path, Quiet) : path_(path), size_(-1), quiet_(true) {
  file_.Alloc(1);
  file_->handle = g_engine.ovCreateFile(path, 1);
  failed_ = !file_->handle;
  if (file_->handle) size_ = g_engine.ovGetFileSize(file_->handle);
}

const char* DataLines::Next() {
  if (failed_) return nullptr;
  // Where the file stands: asked for now, as the caller is done with the last line.
  const int32_t at = g_engine.ovTellFile(file_->handle);
  const char* line = g_engine.ovReadFileLine(file_->handle);
  if (line || (size_ >= 0 && at == size_)) return line;
  // A quiet reader only records the failure.
  if (!quiet_) ScriptError("ファイル \"%s\" が開けません。", path_);
  failed_ = true;
  return nullptr;
}

void SetImageExtensions(const char* list) {
  DStrCopyToCharBoundary(list, g_image_extensions, sizeof(g_image_extensions));
}

void ResetResourceDefaults() {
  SetImageExtensions("png:bmp:jpg");
  g_image_cache_limit = 32;
  g_sound_cache_limit = 8;
}

bool FindImageFile(const char* name, char* out, size_t size) {
  // The name as written wins over any extension.
  if (!g_engine.ovIsFileExist(name)) {
    char token[kResourceNameSize];
    size_t length = 0;
    const char* cursor = g_image_extensions;
    for (;;) {
      // Characters gather into a token until ":" or the end of the list; each ":" or a non-empty
      // final token triggers one probe.
      const CharCode c = ReadChar(cursor);
      if (c != 0 && c != ':') {
        PutChar(token, sizeof(token), length, c);
        continue;
      }
      if (c == ':' || length > 0) {
        token[length] = '\0';
        // A join that does not fit is no file here: its cut form would be another one.
        char path[kResourceNameSize];
        // The path must fit out with its NUL before it is copied.
        if (JoinProbe(path, "", name, token) && g_engine.ovIsFileExist(path) && std::strlen(path) < size) {
          std::strcpy(out, path);
          return true;
        }
      }
      if (c == 0) break;
      length = 0;
    }
  }
  // With no file found, the name itself is the result; false only when even it does not fit.
  out[0] = '\0';
  if (std::strlen(name) >= size) return false;
  std::strcpy(out, name);
  return true;
}

bool IsImageFileExist(const char* name) {
  char path[kResourceNameSize];
  // FindImageFile returns the bare name even when it is missing, so the existence check is
  // repeated here.
  return FindImageFile(name, path, sizeof(path)) && g_engine.ovIsFileExist(path) != 0;
}

bool FindSoundFile(const char* path) {
  if (g_engine.ovIsFileExist(path)) return true;
  char joined[kResourceNameSize];
  for (const char* extension : kSoundExtensions) {
    if (JoinProbe(joined, "", path, extension) && g_engine.ovIsFileExist(joined)) return true;
  }
  return false;
}

DRef<DImageRes> LoadImageCached(int32_t cell_width, int32_t cell_height, const char* name, bool use_cache,
                                const char* mode) {
  char path[kResourceNameSize];
  // A name too long to be a file here is refused, never cut into another picture's.
  if (!FindImageFile(name, path, sizeof(path))) ScriptError("画像 \"%s\" が読み込めません。", name);
  // The cache is keyed by resolved path, so names that resolve to the same file share one record.
  if (use_cache) {
    DRef<DImageRes> hit = CacheLookup(g_image_cache, path);
    if (hit) return hit;
  }
  const char* mode_text = mode ? mode : "";
  int32_t alpha_mode = 0;
  if (IsName(mode_text, "alpha")) alpha_mode = 2;
  if (IsName(mode_text, "alayer")) alpha_mode = 1;
  DRef<DImageRes> image;
  image.Alloc(1);
  image->handle = g_engine.ovtsLoadImage(cell_width, cell_height, path, alpha_mode);
  if (!image->handle) ScriptError("画像 \"%s\" が読み込めません。", name);
  DStrCopyToCharBoundary(path, image->name, sizeof(image->name));
  // Any other mode text must be a colour; ParseColor's fatal error rejects the rest.
  if (mode_text[0] && !IsName(mode_text, "none") && alpha_mode == 0 && !IsName(mode_text, "leftup")) {
    float color[4];
    ParseColor(mode_text, color);
  }
  // Only a successful load reaches the cache.
  if (use_cache) CacheInsert(g_image_cache, g_image_cache_limit, image);
  return image;
}

DRef<DSoundRes> LoadSoundCached(const char* name, int32_t voices) {
  char path[kResourceNameSize] = "";
  // A name too long to be a file here is a missing sound, never cut into another one's.
  if (std::strlen(name) < sizeof(path) && g_engine.ovIsFileExist(name)) {
    std::strcpy(path, name);
  } else {
    for (const char* extension : kSoundExtensions) {
      if (JoinProbe(path, "", name, extension) && g_engine.ovIsFileExist(path)) break;
      // path is cleared after each miss, so it is empty after the loop only when no file exists.
      path[0] = '\0';
    }
  }
  DRef<DSoundRes> sound;
  if (path[0] == '\0') {
    // A missing sound is never cached and is looked up again on each call.
    sound.Alloc(1);
    return sound;
  }
  sound = CacheLookup(g_sound_cache, path);
  if (sound) return sound;
  sound.Alloc(1);
  // The record is cached even when the load gave a null handle.
  sound->handle = g_engine.ovLoadSound(path, voices);
  DStrCopyToCharBoundary(path, sound->name, sizeof(sound->name));
  CacheInsert(g_sound_cache, g_sound_cache_limit, sound);
  return sound;
}

void FlushCaches() {
  g_image_cache.Clear();
  g_sound_cache.Clear();
}

void SetImageCacheLimit(int32_t limit) {
  // Example: -5 becomes 0 and 2000 becomes 1024; the surplus entries are then trimmed.
  g_image_cache_limit = Clamp(limit, 1024);
  CacheTrim(g_image_cache, g_image_cache_limit);
}

void SetSoundCacheLimit(int32_t limit) {
  g_sound_cache_limit = Clamp(limit, 32);
  CacheTrim(g_sound_cache, g_sound_cache_limit);
}

uint32_t ImageCacheCount() {
  return g_image_cache.GetCount();
}

uint32_t SoundCacheCount() {
  return g_sound_cache.GetCount();
}

void ReleaseCaches() {
  g_sound_cache.Clear();
  g_image_cache.Clear();
}

void ParseColor(const char* text, float out[4]) {
  static const struct {
    const char* name;
    float rgb[3];
  } kNamed[] = {{"white", {1, 1, 1}},
                {"black", {0, 0, 0}},
                {"red", {1, 0, 0}},
                {"green", {0, 1, 0}},
                {"blue", {0, 0, 1}}};
  // A null text is taken as "".
  const DString word(text ? text : "");
  for (const auto& named : kNamed) {
    if (!IsName(word.Text(), named.name)) continue;
    for (int i = 0; i < 3; ++i) out[i] = named.rgb[i];
    out[3] = 1.0f;
    return;
  }
  if (word.Text()[0] != '#') FatalError("認識できない色%sです。", word.Text());
  const char* cursor = word.Text() + 1;
  // Example: "#FF8000" gives 1, 128/255 and 0, with alpha 1. A short "#F" gives red 15/255 and 0
  // for the rest.
  for (int i = 0; i < 3; ++i) out[i] = HexPair(cursor);
  out[3] = *cursor ? HexPair(cursor) : 1.0f;
}

DRef<DCharRes> CreateCharRes(const char* face, int32_t height, int32_t weight, uint8_t italic,
                             uint8_t fixed_pitch, int32_t quality) {
  DRef<DCharRes> chars;
  chars.Alloc(1);
  chars->handle = g_engine.ovCreateChar(face, height, weight, italic, fixed_pitch, quality);
  if (!chars->handle) ScriptError("フォント\"%s\"が存在しません。", face);
  return chars;
}

DRef<DSpriteRes> CreateSpriteRes(const DRef<DImageRes>& image, int32_t level, int32_t flags) {
  DRef<DSpriteRes> sprite;
  sprite.Alloc(1);
  // An empty image reference passes a null image handle to the engine.
  sprite->handle = g_engine.ovtsCreateSprite(image ? image->handle : nullptr, level, flags);
  if (!sprite->handle) ScriptError("スプライトを作成できません。");
  return sprite;
}

DRef<DImageRes> CreateDynamicImageRes(int32_t width, int32_t height) {
  DRef<DImageRes> image;
  image.Alloc(1);
  image->handle = g_engine.ovtsCreateDynamicImage(width, height);
  if (!image->handle) ScriptError("画像が作成できません。");
  DStrCopyToCharBoundary("<black>", image->name, sizeof(image->name));
  return image;
}

DRef<DImageRes> CreateColorImageRes(int32_t width, int32_t height, const char* color) {
  DRef<DImageRes> image;
  image.Alloc(1);
  image->handle = g_engine.ovtsCreateImage(width, height);
  if (!image->handle) ScriptError("画像が作成できません。");
  float rgba[4];
  ParseColor(color, rgba);
  g_engine.ovtsFillImage(image->handle, rgba[0], rgba[1], rgba[2], rgba[3]);
  char name[kResourceNameSize * 2];
  // %.263s bounds the colour text; the name is then cut to fit the record. Example: "red" gives
  // "<red>".
  std::snprintf(name, sizeof(name), "<%.263s>", color ? color : "");
  DStrCopyToCharBoundary(name, image->name, sizeof(image->name));
  return image;
}

DRef<DWipeRes> LoadWipeRes(const char* name) {
  char path[kResourceNameSize];
  // Resolved like an image, but never cached.
  if (!FindImageFile(name, path, sizeof(path))) ScriptError("ワイプ \"%s\" が読み込めません。", name);
  DRef<DWipeRes> wipe;
  wipe.Alloc(1);
  wipe->handle = g_engine.ovtsLoadWipe(path);
  if (!wipe->handle) ScriptError("ワイプ \"%s\" が読み込めません。", name);
  DStrCopyToCharBoundary(path, wipe->name, sizeof(wipe->name));
  return wipe;
}
