// Helpers shared by the built-in and export families of this folder.
#pragma once

#include <cstdint>
#include <string>

#include "base/dstring.h"
#include "vm/script_context.h"

// Path buffers of built-ins and exports: 263 bytes and the terminator.
inline constexpr uint32_t kApiPathSize = 264;

// A text argument copied into a buffer of its own, so converting another argument cannot
// overwrite it; cut at size - 1 bytes. For texts that are not names of files.
template <uint32_t Size>
struct TextArg {
  char text[Size];
  TextArg(ScriptContext* ctx, uint32_t k) {
    DString::CopyTo(DString(ctx->GetArg(k)->ToStaticString()), text, Size);
  }
};

// A path argument: the whole text, copied so converting another argument cannot overwrite it.
// It is never cut: a cut path would name another file. Whoever opens it refuses one whose
// absolute form does not fit a path buffer (ApiAbsolutePath), and messages quote it whole.
class PathArg {
 public:
  PathArg(ScriptContext* ctx, uint32_t k) : text_(ctx->GetArg(k)->ToStaticString()) {}
  PathArg(const PathArg&) = delete;
  PathArg& operator=(const PathArg&) = delete;
  const char* text() const { return text_.c_str(); }

 private:
  std::string text_;
};

// Copies `source` (null counts as empty) into a path buffer when it fits 263 bytes whole; false,
// with `out` empty, when it does not: a cut path would name another file.
bool CopyWholePath(char* out, const char* source);
// GetAbsolutePath / GetRelativePath: the path resolved against (made relative to) the base, or the
// running directory when the base is empty. False, with `out` empty, when the path, the base or
// the result does not fit a path buffer whole.
bool AbsoluteOrRelativePath(char* out, const char* path, const char* base, bool absolute);
// The running task's directory, or the program's when no task runs.
const char* RunningDirectory();

// Workers shared by built-ins and exports.
int32_t RandomRange(int32_t lower, int32_t upper);
int32_t RandomBetween(int32_t a, int32_t b);
// Ends every task of the task list (the Exit built-in and ovExit).
void ExitEngine();
bool SetDataFile(const char* path);
