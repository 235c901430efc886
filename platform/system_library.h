// System libraries opened by name on first use instead of linked, so that the platform library
// loads without them and a missing one costs only what needs it.
#pragma once

#include <dlfcn.h>

#include <string>

namespace orvane {

// One system library (a soname such as "libsoxr.so.0") and its functions, each looked up by name
// into a function pointer. The library stays loaded for the rest of the run: static destructors
// may still call into it at exit. error() is empty while the library opened and every function
// asked for was found; otherwise it says why not (the first failure), and later lookups are
// skipped.
class SystemLibrary {
 public:
  // `what` names the library in the message for a missing function.
  SystemLibrary(const char* soname, const char* what) : what_(what) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = why ? why : soname;
    }
  }

  template <typename F>
  void Find(const char* name, F* fn) {
    if (!error_.empty()) return;
    *fn = reinterpret_cast<F>(dlsym(handle_, name));
    if (!*fn) error_ = std::string(name) + ": no such function in " + what_;
  }

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  const char* what_;
  std::string error_;
};

}  // namespace orvane
