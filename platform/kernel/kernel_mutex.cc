// Named mutexes as lock files: the name claimed across processes with flock, in a folder of the
// user's own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/kernel/kernel_object.h"

namespace orvane::kernel {
namespace {

// Longest escaped name kept in a file name; longer ones keep their start and a digest of the
// whole name, so distinct names stay distinct files.
constexpr size_t kMaxNameInFile = 160;

// Why the calling thread's last claim could not be made.
thread_local std::string t_mutex_error;

class MutexObject : public Object {
 public:
  MutexObject(int fd, std::string path) : Object(ObjectKind::kMutex), fd_(fd), path_(std::move(path)) {}
  ~MutexObject() override {
    if (fd_ < 0) return;
    // The file goes while it is still held: a process that opened it before finds, once it has
    // the lock, that the name no longer leads to its file and opens the name again.
    ::unlink(path_.c_str());
    ::close(fd_);  // closing the descriptor gives the lock back
  }

 private:
  int fd_;
  std::string path_;
};

std::uint64_t Fnv1a(const std::string& text, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

// A folder that only this user can write: it exists (made 0700 when make is set), is a folder
// and no link, belongs to the user and lets no one else write.
bool OwnFolder(const std::string& path, bool make) {
  if (make && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Why $XDG_RUNTIME_DIR cannot hold the lock files; empty when it can. It must be a folder (a
// link to one is followed: the variable is the user's own choice) that belongs to the user, that
// no one else can write, and that the user can write (one kept across a change of user is
// another's).
std::string RuntimeFolderProblem(const char* runtime) {
  if (*runtime != '/') return "not an absolute path";
  struct stat st;
  if (::stat(runtime, &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != ::geteuid())
    return "belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
           std::to_string(::geteuid()) + ")";
  if ((st.st_mode & 022) != 0) return "other users can write it";
  if (::faccessat(AT_FDCWD, runtime, W_OK | X_OK, AT_EACCESS) != 0)
    return std::string("cannot be written (") + std::strerror(errno) + ")";
  return "";
}

// The lock files' folder: $XDG_RUNTIME_DIR when it is the user's own and can be written, else
// the user's $HOME/.cache, else /tmp/orvane-<uid>. Never a folder that other users share: their
// games would hold our names. A runtime folder passed over is said once per process in the log.
bool Directory(std::string* dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    const std::string problem = RuntimeFolderProblem(runtime);
    if (problem.empty()) {
      *dir = runtime;
      return true;
    }
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
      OutputDebugStringA(("[CreateMutex] XDG_RUNTIME_DIR " + std::string(runtime) + ": " + problem +
                          "; the lock files go to the next folder\n")
                             .c_str());
    }
  }
  struct stat st;
  const char* home = std::getenv("HOME");
  if (home && *home == '/' && ::stat(home, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    std::string cache = std::string(home) + "/.cache";
    if (OwnFolder(cache, true)) {
      *dir = cache;
      return true;
    }
  }
  std::string own = "/tmp/orvane-" + std::to_string(::geteuid());
  if (OwnFolder(own, true)) {
    *dir = own;
    return true;
  }
  t_mutex_error = "no folder of this user for lock files (" + own + ": " + std::strerror(errno) + ")";
  return false;
}

}  // namespace

// The lock file's name for a mutex name: bytes outside [A-Za-z0-9._-] become %XX.
std::string MutexFileName(const std::string& name) {
  std::string escaped;
  for (unsigned char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (plain) {
      escaped += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      escaped += hex;
    }
  }
  if (escaped.size() > kMaxNameInFile) {
    char digest[40];
    std::snprintf(digest, sizeof digest, "~%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(name, 0xcbf29ce484222325ULL)),
                  static_cast<unsigned long long>(Fnv1a(name, 0x84222325cbf29ce4ULL)));
    escaped = escaped.substr(0, kMaxNameInFile - 40) + digest;
  }
  return "orvane-mutex-" + escaped + ".lock";
}

}  // namespace orvane::kernel

using namespace orvane::kernel;

const char* OrvaneLastMutexError() {
  return t_mutex_error.c_str();
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name) {
  (void)security;
  (void)initial_owner;
  t_mutex_error.clear();
  if (!name || !*name) {
    SetLastError(0);
    return Register(std::make_shared<MutexObject>(-1, std::string()));
  }
  std::string dir;
  if (!Directory(&dir)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const std::string path = dir + "/" + MutexFileName(name);
  // A holder removes the file as it ends: a lock taken on a file that is no longer the name's is
  // given back and the name opened again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      const int error = errno;
      t_mutex_error = "cannot make the lock file " + path + ": " + std::strerror(error);
      SetLastError(ErrorFromErrno(error));
      return nullptr;
    }
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
      const int error = errno;
      ::close(fd);
      if (error != EWOULDBLOCK) {
        t_mutex_error = "cannot lock " + path + ": " + std::strerror(error);
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
      }
      HANDLE h = Register(std::make_shared<MutexObject>(-1, std::string()));
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      HANDLE h = Register(std::make_shared<MutexObject>(fd, path));
      SetLastError(0);
      return h;
    }
    ::close(fd);
  }
  t_mutex_error = "the lock file " + path + " keeps changing";
  SetLastError(ERROR_GEN_FAILURE);
  return nullptr;
}
