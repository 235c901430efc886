// Modules on dlopen: loading by cp932 path, the running program as a module, exported functions.
#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cp932.h"
#include "platform/hostpath.h"

namespace {

// Opened on the first call only and kept open for the life of the process; dlopen(nullptr) gives
// the running program's global symbol scope, and OrvaneGetModuleHostPath compares handles against
// this value.
HMODULE ProgramHandle() {
  static void* const self = dlopen(nullptr, RTLD_NOW);
  return static_cast<HMODULE>(self);
}

// Empty when realpath fails (no such file, or a path it cannot resolve), so an empty result never
// equals a real path.
std::string RealPath(const std::string& host) {
  char buf[PATH_MAX];
  return realpath(host.c_str(), buf) ? std::string(buf) : std::string();
}

// Walks the path in cp932: a lead byte takes its trail byte with it, because a trail byte can have
// the value of '\\', and that byte must not count as a separator.
bool HasDirectory(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (orvane::cp932::IsLeadByte(static_cast<unsigned char>(path[i]))) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') return true;
  }
  return false;
}

// The reason the calling thread's last load failed, in the host loader's words.
thread_local std::string t_load_error;

HMODULE OpenHost(const std::string& host) {
  std::string real = RealPath(host);
  // Compared by resolved path, so a symlink or a relative name of the executable is recognised
  // too.
  if (!real.empty() && real == RealPath("/proc/self/exe")) {
    // The program itself: an executable cannot be opened twice, but its exports are reachable.
    return static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
  }
  void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    // dlerror can give null; the reason is then made from the host path, so the thread's load
    // error is never left empty after a failure.
    t_load_error = why ? why : host + ": cannot be loaded";
    OutputDebugStringA(("[LoadLibrary] " + t_load_error + "\n").c_str());
  }
  return static_cast<HMODULE>(h);
}

// Keeps the trailing slash, so dir + host joins directly: "/opt/app/run" gives "/opt/app/".
std::string ProgramDirectory() {
  std::string exe = RealPath("/proc/self/exe");
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

}  // namespace

const char* OrvaneLastLoadError() {
  return t_load_error.c_str();
}

HMODULE LoadLibraryA(LPCSTR path) {
  // Cleared first so that a success on the first try leaves no reason from an earlier call.
  t_load_error.clear();
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string engine = path;
  std::string host;
  if (!orvane::HostPathFromEngine(engine, &host)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE h = nullptr;
  if (HasDirectory(engine)) {
    h = OpenHost(host);
  } else {
    // Beside the program, then the current directory, then the host's own library search.
    std::string dir = ProgramDirectory();
    // Each candidate is checked for existence first, so a file that is not there is skipped
    // without a loader message; the "./" prefix makes dlopen take the current directory instead of
    // its own search.
    if (!dir.empty() && access((dir + host).c_str(), F_OK) == 0) h = OpenHost(dir + host);
    if (!h && access(host.c_str(), F_OK) == 0) h = OpenHost("./" + host);
    if (!h) h = OpenHost(host);
  }
  if (!h) SetLastError(ERROR_MOD_NOT_FOUND);
  return h;
}

HMODULE LoadLibraryExA(LPCSTR path, HANDLE, DWORD) {
  return LoadLibraryA(path);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void FreeLibraryAndExitThread(HMODULE module, DWORD exit_code) {
  (void)module;
  (void)exit_code;
  OutputDebugStringA("[FreeLibraryAndExitThread] not supported on this platform.\n");
  SetLastError(ERROR_NOT_SUPPORTED);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // A value that fits in 16 bits is an ordinal, not a string; dlsym finds symbols by name only, so
  // it is refused.
  if (!name || (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Clears any earlier loader error before the lookup.
  dlerror();
  void* sym = dlsym(module ? static_cast<void*>(module) : static_cast<void*>(ProgramHandle()), name);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return ProgramHandle();
  std::string host;
  if (!orvane::HostPathFromEngine(name, &host)) return nullptr;
  // RTLD_NOLOAD never loads anything: it gives a handle only for a module that is already open.
  void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(h);  // NOLOAD still counted one reference: give it back
  return static_cast<HMODULE>(h);
}

BOOL DisableThreadLibraryCalls(HMODULE) {
  return TRUE;
}

DWORD OrvaneGetModuleHostPath(HMODULE module, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string path;
  struct link_map* map = nullptr;
  if (module && module != ProgramHandle() && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map &&
      map->l_name && map->l_name[0]) {
    path = map->l_name;
  } else if (module && module != ProgramHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  } else {
    path = RealPath("/proc/self/exe");
  }
  // With size 4 and the path "/lib/x.so", 3 bytes are copied, buffer[3] gets the terminator, and 3
  // is returned.
  DWORD n = static_cast<DWORD>(std::min<size_t>(path.size(), size - 1));
  std::memcpy(buffer, path.data(), n);
  buffer[n] = 0;
  return n;
}
