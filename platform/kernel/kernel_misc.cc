// Local time, the debugger output and the program's own path.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/hostpath.h"
#include "platform/kernel/kernel.h"

// Fills the structure from the wall clock in the local time zone; struct tm counts years from 1900
// and months from 0, so both are shifted, and milliseconds come from the nanosecond part, e.g.
// 250999999 ns gives 250.
void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

namespace {
// Set and read from any thread, so it is atomic.
std::atomic<void (*)(LPCSTR)> g_debug_listener{nullptr};
}  // namespace

void OrvaneSetDebugListener(void (*listener)(LPCSTR text)) {
  g_debug_listener.store(listener);
}

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  // The listener gets the raw text before the environment check, so it hears every output even
  // when ORVANE_DEBUG is not set.
  if (auto listener = g_debug_listener.load()) listener(text);
  // Read once per process; setting the variable later changes nothing.
  static const bool enabled = std::getenv("ORVANE_DEBUG") != nullptr;
  if (!enabled) return;
  std::string utf8;
  orvane::Cp932ToUtf8(text, &utf8, true);
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  // Only the null module, the program itself, is answered.
  if (module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  char host[4096];
  // readlink writes no terminator, and a result that fills the whole buffer may be cut short, so
  // it counts as a failure.
  ssize_t n = readlink("/proc/self/exe", host, sizeof host);
  std::string path;
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof host)) {
    buffer[0] = '\0';
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  orvane::EngineTextFromHost(std::string_view(host, n), &path);
  // A path that does not fit is cut to size - 1 bytes plus the terminator and size is returned:
  // size 8 and a 20-byte path copy 7 bytes and return 8.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  SetLastError(0);
  return static_cast<DWORD>(path.size());
}
