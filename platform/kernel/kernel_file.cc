// Files on POSIX descriptors: each handle keeps its own pointer and transfers with pread/pwrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/hostpath.h"
#include "platform/kernel/kernel_object.h"

namespace orvane::kernel {
namespace {

// One open file. The descriptor is closed when the last shared_ptr to it goes, and the access
// flags are fixed at open. The position is shared by every transfer through this handle.
class FileObject : public Object {
 public:
  FileObject(int fd, bool readable, bool writable)
      : Object(ObjectKind::kFile), fd(fd), readable(readable), writable(writable) {}
  ~FileObject() override { close(fd); }

  const int fd;
  const bool readable;
  const bool writable;
  std::mutex mutex;  // guards position
  std::int64_t position = 0;
};

std::shared_ptr<FileObject> GetFile(HANDLE handle) {
  return LookupAs<FileObject>(handle, ObjectKind::kFile);
}

// A null or empty name gives ERROR_PATH_NOT_FOUND; a name the conversion rejects gives
// ERROR_INVALID_PARAMETER. On success, seen and seen_status report what the look-up learnt of the
// name.
bool ToHost(LPCSTR name, std::string* host, orvane::HostPathSeen* seen, struct stat* seen_status) {
  if (!name || !*name || !orvane::HostPathFromEngine(name, host, seen, seen_status)) {
    SetLastError(name && *name ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}
// The same conversion without the look-up's findings; they are used only by callers that reuse
// them.
bool ToHost(LPCSTR name, std::string* host) {
  orvane::HostPathSeen seen;
  struct stat seen_status;
  return ToHost(name, host, &seen, &seen_status);
}

// Joins the two halves into a 64-bit offset: OffsetHigh 1 and Offset 0x10 give 0x100000010.
std::int64_t OverlappedOffset(const OVERLAPPED* o) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(o->OffsetHigh) << 32) | o->Offset);
}

}  // namespace

namespace {

// OpenRegularFile with what the path look-up learnt of the name: a name it found (not a link) or
// found missing is not asked for again before the open, which checks what it opened anyway.
int OpenSeenRegularFile(const std::string& host, int oflags, unsigned mode, bool* existed, struct stat* st,
                        bool* not_regular, orvane::HostPathSeen seen, const struct stat& seen_status) {
  if (not_regular) *not_regular = false;
  struct stat before;
  // A link's status from the look-up describes the link itself, so a link must still be followed
  // by stat.
  if (seen == orvane::HostPathSeen::kPresent && !S_ISLNK(seen_status.st_mode)) {
    before = seen_status;
    *existed = true;
  } else {
    *existed = seen != orvane::HostPathSeen::kMissing && stat(host.c_str(), &before) == 0;
  }
  // An existing non-regular name is refused before any open.
  if (*existed && !S_ISREG(before.st_mode)) {
    if (not_regular) *not_regular = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  // O_NONBLOCK keeps an open of a FIFO with no writer from waiting.
  const int fd = open(host.c_str(), oflags | O_NONBLOCK, static_cast<mode_t>(mode));
  if (fd < 0) {
    const int e = errno;
    // EEXIST comes from O_EXCL (CREATE_NEW), so it gets ERROR_FILE_EXISTS.
    SetLastError(e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e));
    return -1;
  }
  struct stat opened;
  // fstat checks what was actually opened, since the name may have been replaced after the first
  // look.
  const bool known = fstat(fd, &opened) == 0;
  // F_SETFL takes only the status flags (O_APPEND, O_NONBLOCK, O_DIRECT, O_NOATIME) and keeps the
  // rest: the open's own flags without O_NONBLOCK are the descriptor's flags in blocking mode.
  if (!known || !S_ISREG(opened.st_mode) || fcntl(fd, F_SETFL, oflags & ~O_NONBLOCK) != 0) {
    // Reports not_regular only when fstat succeeded and showed another kind of file.
    if (not_regular) *not_regular = known && !S_ISREG(opened.st_mode);
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (st) *st = opened;
  return fd;
}

}  // namespace

int OpenRegularFile(const std::string& host, int oflags, unsigned mode, bool* existed, struct stat* st,
                    bool* not_regular) {
  // With kUnknown the name is always checked with stat before the open.
  return OpenSeenRegularFile(host, oflags, mode, existed, st, not_regular, orvane::HostPathSeen::kUnknown,
                             {});
}

}  // namespace orvane::kernel

using namespace orvane::kernel;

namespace {

// Atomic, so one thread can set the watcher while others open files, with no lock.
std::atomic<void (*)(const char*, const char*, DWORD)> g_open_watcher{nullptr};

// host is filled before any check fails, so the watcher can see it even for a refused open. Access
// with neither GENERIC bit opens read-only and allows no transfers.
HANDLE OpenHostFile(LPCSTR name, DWORD access, DWORD creation, std::string& host) {
  orvane::HostPathSeen seen;
  struct stat seen_status;
  if (!ToHost(name, &host, &seen, &seen_status)) return INVALID_HANDLE_VALUE;
  bool readable = access & GENERIC_READ;
  bool writable = access & GENERIC_WRITE;
  int oflags = O_CLOEXEC | (writable ? (readable ? O_RDWR : O_WRONLY) : O_RDONLY);
  switch (creation) {
    case CREATE_NEW:
      oflags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      oflags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      oflags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      // Truncating needs write access, so it is refused up front.
      if (!writable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      oflags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  bool existed = false;
  // Mode 0666 is reduced by the process umask when open creates the file.
  const int fd = OpenSeenRegularFile(host, oflags, 0666, &existed, nullptr, nullptr, seen, seen_status);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  HANDLE h = Register(std::make_shared<FileObject>(fd, readable, writable));
  // Success with any other creation mode clears the last error.
  SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : 0);
  return h;
}

}  // namespace

void orvane::kernel::SetFileOpenWatcher(void (*watch)(const char* name, const char* host, DWORD error)) {
  g_open_watcher = watch;
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags, HANDLE template_file) {
  (void)share;
  (void)security;
  (void)flags;
  (void)template_file;
  std::string host;
  HANDLE h = OpenHostFile(name, access, creation, host);
  if (auto watch = g_open_watcher.load()) {
    const DWORD error = GetLastError();
    watch(name ? name : "", host.c_str(),
          h == INVALID_HANDLE_VALUE ? (error ? error : ERROR_INVALID_PARAMETER) : 0);
    SetLastError(error);  // the watcher leaves the caller's error as the open set it
  }
  return h;
}

namespace {
// The file behind a handle for a read or a write of count bytes at buffer, or null with the error
// set: an unknown handle, a file not opened for that access, or no buffer for a non-empty transfer.
std::shared_ptr<FileObject> GetFileForTransfer(HANDLE file, bool write, const void* buffer, DWORD count) {
  auto f = GetFile(file);
  if (!f) return nullptr;
  if (!(write ? f->writable : f->readable)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // A null buffer is allowed only for a transfer of zero bytes.
  if (!buffer && count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return f;
}
}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  auto f = GetFileForTransfer(file, false, buffer, count);
  if (!f) return FALSE;
  // The lock covers the whole transfer, so two reads through one handle cannot both start at the
  // same position.
  std::lock_guard lock(f->mutex);
  std::int64_t at = overlapped ? OverlappedOffset(overlapped) : f->position;
  DWORD got = 0;
  // pread may return fewer bytes than asked, so it loops. EINTR is retried, and 0 (end of file)
  // ends the read with TRUE and a shorter count.
  while (got < count) {
    ssize_t r = pread(f->fd, static_cast<char*>(buffer) + got, count - got, at + got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetLastError(ErrorFromErrno(errno));
      // On an error the position still moves past the bytes already read, and *done reports them.
      f->position = at + got;
      if (done) *done = got;
      return FALSE;
    }
    if (r == 0) break;
    got += static_cast<DWORD>(r);
  }
  f->position = at + got;
  if (done) *done = got;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  auto f = GetFileForTransfer(file, true, buffer, count);
  if (!f) return FALSE;
  std::lock_guard lock(f->mutex);
  std::int64_t at = overlapped ? OverlappedOffset(overlapped) : f->position;
  DWORD put = 0;
  while (put < count) {
    ssize_t r = pwrite(f->fd, static_cast<const char*>(buffer) + put, count - put, at + put);
    if (r < 0 && errno == EINTR) continue;
    // A pwrite of 0 bytes makes no progress and is reported as a full disk, not retried.
    if (r <= 0) {
      SetLastError(r == 0 ? ERROR_DISK_FULL : ErrorFromErrno(errno));
      f->position = at + put;
      if (done) *done = put;
      return FALSE;
    }
    put += static_cast<DWORD>(r);
  }
  f->position = at + put;
  if (done) *done = put;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG high, DWORD method) {
  auto f = GetFile(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With high, high:distance forms a 64-bit distance; without it, distance is sign-extended. With
  // high -1 and distance -16 the move is -16.
  std::int64_t move =
      high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*high)) << 32) |
                                       static_cast<DWORD>(distance))
           : static_cast<std::int64_t>(distance);
  std::lock_guard lock(f->mutex);
  std::int64_t base;
  switch (method) {
    case FILE_BEGIN:
      base = 0;
      break;
    case FILE_CURRENT:
      base = f->position;
      break;
    case FILE_END: {
      struct stat st;
      if (fstat(f->fd, &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
      }
      base = st.st_size;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  // Overflow or a target before 0 both fail and leave the position as it was.
  if ((move > 0 && base > INT64_MAX - move) || base + move < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t target = base + move;
  // Without high the result must stay below 0xFFFFFFFF, because that value means failure.
  if (!high && target >= static_cast<std::int64_t>(INVALID_SET_FILE_POINTER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  f->position = target;
  if (high) *high = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
  // With high, a low half of 0xFFFFFFFF is a valid result; the cleared error is what tells it from
  // a failure.
  SetLastError(0);
  return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  auto f = GetFile(file);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The same limit as SetFilePointer: without high, a size that would read as the failure value
  // fails.
  if (!high && size >= INVALID_FILE_SIZE) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return INVALID_FILE_SIZE;
  }
  if (high) *high = static_cast<DWORD>(size >> 32);
  SetLastError(0);
  return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = GetFile(file);
  if (!f) return FALSE;
  if (!f->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard lock(f->mutex);
  // Under the lock, so the position cannot move during the cut; extending fills with zero bytes.
  if (ftruncate(f->fd, f->position) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = GetFile(file);
  if (!f) return FALSE;
  if (!f->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // fdatasync writes the data and the metadata needed to read it back.
  if (fdatasync(f->fd) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  (void)security;
  std::string host;
  if (!ToHost(path, &host)) return FALSE;
  // Mode 0777 is reduced by the umask; ENOENT means the parent is missing.
  if (mkdir(host.c_str(), 0777) != 0) {
    int e = errno;
    SetLastError(e == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e));
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR source, LPCSTR destination, BOOL fail_if_exists) {
  std::string from, to;
  if (!ToHost(source, &from) || !ToHost(destination, &to)) return FALSE;
  // Both ends are regular files: a FIFO, a directory or a device is refused, and neither open blocks.
  bool existed = false;
  struct stat st;
  const int in = OpenRegularFile(from, O_RDONLY | O_CLOEXEC, 0, &existed, &st);
  if (in < 0) return FALSE;
  struct stat dst_st;
  // The same device and inode means the same file, even under another name or a hard link.
  if (stat(to.c_str(), &dst_st) == 0 && dst_st.st_dev == st.st_dev && dst_st.st_ino == st.st_ino) {
    // Copying a file onto itself would truncate it first and lose its bytes.
    close(in);
    SetLastError(fail_if_exists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The destination takes the source's permission bits. fail_if_exists adds O_EXCL, so an existing
  // file fails; otherwise O_TRUNC empties it.
  const int out = OpenRegularFile(to, O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC),
                                  st.st_mode & 0777, &existed, nullptr);
  if (out < 0) {
    close(in);  // leaves the error the open set
    return FALSE;
  }
  char buf[65536];
  bool ok = true;
  int error = 0;
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ok = false;
      error = errno;
      break;
    }
    if (r == 0) break;
    // Writes the whole chunk before the next read; a write of 0 bytes counts as ENOSPC.
    for (ssize_t done = 0; done < r && ok;) {
      ssize_t w = write(out, buf + done, r - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        error = w == 0 ? ENOSPC : errno;
      } else {
        done += w;
      }
    }
    if (!ok) break;
  }
  // A failure of close also counts, as a delayed write error can show up there.
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  close(in);
  if (!ok) {
    // Runs on any failure after the destination was opened, so no partial copy is left.
    unlink(to.c_str());
    SetLastError(ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  std::string host;
  if (!ToHost(path, &host)) return FALSE;
  struct stat st;
  // lstat: a link to a directory is unlinked as a link, while a real directory gives
  // ERROR_ACCESS_DENIED.
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR destination, DWORD flags) {
  if ((flags & ~MOVEFILE_REPLACE_EXISTING) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string from, to;
  if (!ToHost(existing, &from) || !ToHost(destination, &to)) return FALSE;
  struct stat st;
  // lstat, so a link is moved as itself and not as its target.
  if (lstat(from.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
    // Without replacing, an existing destination is refused; link-then-unlink keeps the check and
    // the rename one step for regular files.
    if (S_ISREG(st.st_mode) && link(from.c_str(), to.c_str()) == 0) {
      // The new name already exists, so removing the old one completes the move; a failed unlink
      // leaves the file under both names.
      unlink(from.c_str());
      return TRUE;
    }
    // When link was not used or failed for another reason, such as another file system, the
    // destination is checked by name before rename.
    if (errno == EEXIST || access(to.c_str(), F_OK) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
  }
  // rename replaces an existing destination in one step.
  if (rename(from.c_str(), to.c_str()) != 0) {
    int e = errno;
    // Errors from a directory at either end map to ERROR_ACCESS_DENIED.
    SetLastError(e == EISDIR || e == ENOTEMPTY || e == EEXIST ? ERROR_ACCESS_DENIED : ErrorFromErrno(e));
    return FALSE;
  }
  return TRUE;
}

int _stat(const char* path, struct _stat* status) {
  std::string host;
  struct stat st;
  orvane::HostPathSeen seen = orvane::HostPathSeen::kUnknown;
  // What the look-up saw of the name stands for stat(2) unless it is a link, to be followed.
  const bool looked = path && status && orvane::HostPathFromEngine(path, &host, &seen, &st) && !host.empty();
  const bool known = seen == orvane::HostPathSeen::kPresent && !S_ISLNK(st.st_mode);
  // A name the look-up found missing fails with no system call; otherwise stat follows any link.
  if (!looked || seen == orvane::HostPathSeen::kMissing || (!known && stat(host.c_str(), &st) != 0)) {
    errno = ENOENT;
    return -1;
  }
  // Kinds other than directory or regular file get kind 0; the permission bits are kept either
  // way.
  unsigned short kind = S_ISDIR(st.st_mode) ? _S_IFDIR : S_ISREG(st.st_mode) ? _S_IFREG : 0;
  status->st_mode = static_cast<unsigned short>(kind | (st.st_mode & 0777));
  // The link count is narrowed to short.
  status->st_nlink = static_cast<short>(st.st_nlink);
  status->st_size = st.st_size;
  return 0;
}
