// DFile: disk files through the platform's file handles, memory files, and views of both.
#include "base/dfile.h"

#include <algorithm>
#include <cstring>

namespace {

// Every absolute position (view start plus position) must stay within 32 bits; Read, Write, Seek
// and OpenView all clamp to or refuse past this value.
constexpr uint64_t kMaxPosition = 0xFFFFFFFFu;

// Copies at most 263 characters and always terminates, so a 300-character name keeps its first
// 263; a null source gives an empty name.
void CopyName(char (&target)[264], const char* source) {
  size_t n = source ? strnlen(source, 263) : 0;
  std::memcpy(target, source ? source : "", n);
  target[n] = '\0';
}

// Unlocks a file's lock at the end of a scope.
class ScopedLock {
 public:
  explicit ScopedLock(DLock* lock) : lock_(lock) {
    if (lock_) lock_->Enter();
  }
  ~ScopedLock() {
    if (lock_) lock_->Leave();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  // May be null, in which case construction and destruction do nothing.
  DLock* lock_;
};

}  // namespace

// The copy becomes a view of the whole of the other file's range, starting at position 0 and
// sharing its handle, memory block and lock; an unopened source leaves the copy closed.
DFile::DFile(const DFile& other) : DObject() {
  OpenView(other, 0, kToEnd);
}

DFile& DFile::operator=(const DFile& other) {
  // Without this guard, Close would drop this file's references and OpenView would then refuse
  // itself as a source, leaving the object closed.
  if (this == &other) return *this;
  Close();
  OpenView(other, 0, kToEnd);
  return *this;
}

DFile::~DFile() {
  Close();
}

// Fails when already open or the name is null. kOpenAlways alone opens or creates, kCreateNew
// alone creates only, both together create or truncate, and neither opens an existing file; other
// handles may read and write the same file.
bool DFile::Open(const DString& name, uint32_t mode) {
  if (IsOpen() || !name.Get()) return false;
  DWORD access = ((mode & kRead) ? GENERIC_READ : 0) | ((mode & kWrite) ? GENERIC_WRITE : 0);
  DWORD creation = OPEN_EXISTING;
  switch (mode & (kOpenAlways | kCreateNew)) {
    case kOpenAlways:
      creation = OPEN_ALWAYS;
      break;
    case kCreateNew:
      creation = CREATE_NEW;
      break;
    case kOpenAlways | kCreateNew:
      creation = CREATE_ALWAYS;
      break;
  }
  HANDLE h = CreateFileA(name.Text(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Close();
    return false;
  }
  DRef<DFileHandle> record;
  DRef<DLock> lock;
  // If an allocation throws, the OS handle is closed before rethrowing so that it is not left open
  // with no record owning it.
  try {
    record.Alloc(1);
    lock.Alloc(1);
  } catch (...) {
    CloseHandle(h);
    throw;
  }
  record->handle = h;
  handle_ = record;
  lock_ = lock;
  position_ = 0;
  view_start_ = 0;
  // kToEnd marks an unsized view that reaches to the end of the underlying file.
  view_size_ = kToEnd;
  CopyName(name_, name.Text());
  return true;
}

// A zero size is refused. The block starts with size equal to capacity; only SetEnd changes the
// size later, and never above this capacity.
bool DFile::OpenMemory(const DString& name, uint32_t size, uint32_t mode) {
  if (IsOpen() || size == 0) return false;
  DRef<char> block;
  DRef<DLock> lock;
  block.Alloc(size);
  lock.Alloc(1);
  memory_ = block;
  lock_ = lock;
  position_ = 0;
  view_start_ = 0;
  view_size_ = kToEnd;
  memory_size_ = size;
  memory_capacity_ = size;
  memory_mode_ = mode;
  CopyName(name_, name.Get() ? name.Get() : "(In Memory)");
  return true;
}

bool DFile::OpenMemory(uint32_t size, uint32_t mode) {
  return OpenMemory(DString(), size, mode);
}

// A negative offset means the source's current position. The start is relative to the source's own
// start, so a source view at 100 with offset 20 gives an absolute start of 120. Both views then
// share one lock, and access through them is serialised.
bool DFile::OpenView(const DFile& source, int64_t offset, uint32_t size) {
  if (IsOpen() || !source.IsOpen() || &source == this) return false;
  DFile& src = const_cast<DFile&>(source);
  ScopedLock lock(src.lock_.Get());
  if (offset < 0) {
    offset = src.TellLocked();
    if (offset < 0) return false;
  }
  uint64_t start = uint64_t{src.view_start_} + static_cast<uint64_t>(offset);
  if (static_cast<uint64_t>(offset) > kMaxPosition || start > kMaxPosition) return false;
  uint32_t view_size = size;
  if (src.HasSize()) {
    // A view never reaches past its sized parent: an offset past the parent leaves 0 bytes.
    uint32_t remaining =
        static_cast<uint64_t>(offset) >= src.view_size_ ? 0 : src.view_size_ - static_cast<uint32_t>(offset);
    // With a sized source of 50 bytes and offset 20, kToEnd gives 30 and a size of 10 gives 10; an
    // offset of 60 gives 0. An unsized source keeps the requested size.
    view_size = size == kToEnd ? remaining : std::min(remaining, size);
  }
  position_ = 0;
  view_start_ = static_cast<uint32_t>(start);
  view_size_ = view_size;
  handle_ = src.handle_;
  memory_ = src.memory_;
  memory_size_ = src.memory_size_;
  memory_capacity_ = src.memory_capacity_;
  memory_mode_ = src.memory_mode_;
  throw_ = src.throw_;
  std::memcpy(name_, src.name_, sizeof name_);
  lock_ = src.lock_;
  return true;
}

// Returns false if nothing is open. The throw and read-failed flags are cleared here, so a later
// Open starts with exceptions off.
bool DFile::Close() {
  if (!IsOpen()) return false;
  // The OS handle closes when the last view drops its reference (see DFileHandle), so views
  // closed at once on several threads never leave it open.
  throw_ = 0;
  read_failed_ = 0;
  handle_.Release();
  memory_.Release();
  lock_.Release();
  memory_size_ = 0;
  memory_capacity_ = 0;
  memory_mode_ = 0;
  return true;
}

void DFile::Lock() const {
  if (lock_) lock_->Enter();
}

void DFile::Unlock() const {
  if (lock_) lock_->Leave();
}

// INVALID_SET_FILE_POINTER can also be a valid low half of a large position, so only a nonzero
// GetLastError marks failure.
bool DFile::SetOsPointer(uint64_t position) {
  LONG high = static_cast<LONG>(position >> 32);
  DWORD low = SetFilePointer(handle_->handle, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

// Brings the position inside its bounds before any transfer. For memory, with a size of 100, a
// view start of 40 and a position of 80, the absolute 120 is past the end: the position becomes 60
// and false is returned. A view starting past the memory end drops to 0.
bool DFile::SyncPosition() {
  if (IsDisk()) {
    if (HasSize() && position_ > view_size_) {
      position_ = view_size_;
      SetOsPointer(uint64_t{view_start_} + view_size_);
      return false;
    }
    // A failed move is tried once more at the same place and is still reported as a failure.
    if (!SetOsPointer(uint64_t{view_start_} + position_)) {
      SetOsPointer(uint64_t{view_start_} + position_);
      return false;
    }
    return true;
  }
  if (memory_) {
    if (HasSize() && position_ > view_size_) {
      position_ = view_size_;
      return false;
    }
    if (uint64_t{view_start_} + position_ > memory_size_) {
      position_ = view_start_ <= memory_size_ ? memory_size_ - view_start_ : 0;
      return false;
    }
    return true;
  }
  return false;
}

// Returns the bytes transferred, 0 at the end of a disk file, or -1. An unopened file sets
// read_failed_ and returns -1 without raising, even when throwing is enabled.
int64_t DFile::Read(void* buffer, uint32_t count) {
  if (!IsOpen()) {
    read_failed_ = 1;
    return -1;
  }
  int64_t result = -1;
  Lock();
  // Every -1 below is the end of the view or of the memory, except where failed is set.
  bool failed = false;
  do {
    if (HasSize()) {
      if (position_ >= view_size_) break;
      // A read is shortened to what remains in the view: with a size of 100, a position of 90 and
      // a count of 50, only 10 bytes are read.
      count = static_cast<uint32_t>(std::min<uint64_t>(count, view_size_ - position_));
    }
    if (!SyncPosition()) {
      failed = IsDisk();  // a disk file's pointer could not be moved; a memory file has ended
      break;
    }
    uint64_t at = uint64_t{view_start_} + position_;
    if (IsDisk()) {
      // Positions are 32-bit: a read never moves the position past the last one.
      count = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxPosition - at));
      // An explicit offset reads at this view's own place, whatever another view sharing the
      // handle did to the OS pointer.
      OVERLAPPED where = {};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      if (!ReadFile(handle_->handle, buffer, count, &got, &where)) {
        failed = true;
        break;
      }
      position_ += got;
      result = got;
    } else {
      if (!(memory_mode_ & kRead)) {
        failed = true;
        break;
      }
      // A memory position at or past the end gives -1 without marking the read as failed.
      if (at >= memory_size_) break;
      count = static_cast<uint32_t>(std::min<uint64_t>(count, memory_size_ - at));
      std::memcpy(buffer, memory_.Get() + at, count);
      position_ += count;
      result = count;
    }
  } while (false);
  read_failed_ = failed ? 1 : 0;
  // The decision to raise is taken under the lock, but the exception is thrown only after Unlock,
  // so the shared lock is never left held.
  bool raise = result < 0 && throw_;
  Unlock();
  if (raise) throw DExceptFile();
  return result;
}

// Returns the bytes written or -1. Memory files never grow here: a write starting at the current
// memory size returns -1, and only SetEnd changes the size.
int64_t DFile::Write(const void* buffer, uint32_t count) {
  if (!IsOpen()) return -1;
  int64_t result = -1;
  Lock();
  do {
    if (HasSize()) {
      if (position_ >= view_size_) break;
      count = static_cast<uint32_t>(std::min<uint64_t>(count, view_size_ - position_));
    }
    if (!SyncPosition()) break;
    uint64_t at = uint64_t{view_start_} + position_;
    if (IsDisk()) {
      if (at + count > kMaxPosition) break;  // the file would outgrow 32-bit positions
      OVERLAPPED where = {};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD put = 0;
      BOOL ok = WriteFile(handle_->handle, buffer, count, &put, &where);
      // The position advances by whatever the OS wrote, even when WriteFile reports a failure.
      position_ += put;
      if (!ok) break;
      result = put;
    } else {
      if (!(memory_mode_ & kWrite) || at >= memory_size_) break;
      count = static_cast<uint32_t>(std::min<uint64_t>(count, memory_size_ - at));
      std::memcpy(memory_.Get() + at, buffer, count);
      position_ += count;
      result = count;
    }
  } while (false);
  bool raise = result < 0 && throw_;
  Unlock();
  if (raise) throw DExceptFile();
  return result;
}

// Gives the size of the whole disk file or memory block, ignoring this view's start and size.
int64_t DFile::UnderlyingSize() {
  if (IsDisk()) {
    DWORD high = 0;
    DWORD low = GetFileSize(handle_->handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>((uint64_t{high} << 32) | low);
  }
  return memory_size_;
}

// Out-of-range targets are clamped and stored, but the call still returns false: on a 100-byte
// sized view, seeking to 150 from the start leaves the position at 100 and fails. An unknown
// origin leaves the position unchanged and fails.
bool DFile::Seek(int origin, int64_t offset) {
  if (!IsOpen()) return false;
  Lock();
  const int64_t p = position_;
  const int64_t s = view_start_;
  const int64_t v = view_size_;
  const bool sized = HasSize();
  const bool memory = !IsDisk();
  const int64_t m = memory_size_;
  // The memory bytes past this view's start, or 0 when the start lies beyond the memory.
  const int64_t memory_end = std::max<int64_t>(m - s, 0);
  int64_t target = p;
  bool ok = false;
  bool known = true;
  switch (origin) {
    case kSeekStart:
      if (offset < 0) {
        target = 0;
      } else if (sized && offset > v) {
        target = v;
      } else if (memory && s + offset > m) {
        target = memory_end;
      } else {
        target = offset;
        ok = true;
      }
      break;
    case kSeekCurrent:
      if (sized && offset >= 0 && p + offset > v) {
        target = v;
      } else if (offset < 0 && p < -offset) {
        target = 0;
      } else if (memory && s + p + offset > m) {
        target = memory_end;
      } else {
        target = p + offset;
        ok = true;
      }
      break;
    case kSeekEnd:
      // Any positive offset from the end lands exactly on the end and counts as a failure.
      if (offset > 0) {
        if (sized) {
          target = v;
        } else {
          int64_t end = UnderlyingSize();
          target = end < 0 ? p : std::max<int64_t>(end - s, 0);
        }
      } else if (sized && -offset > v) {
        target = 0;
      } else if (sized) {
        target = v + offset;
        ok = true;
      } else {
        int64_t end = UnderlyingSize();
        if (end < 0) {
          target = p;
        } else if (end + offset - s < 0) {
          // A target before the start moves a memory file to 0 but leaves a disk file where it
          // was.
          target = memory ? 0 : p;  // before the start
        } else {
          target = end + offset - s;
          ok = true;
        }
      }
      break;
    default:
      known = false;
      break;
  }
  if (known) {
    // Positions are 32-bit: a target that does not fit fails and keeps the position.
    if (target < 0 || s + target > static_cast<int64_t>(kMaxPosition)) {
      target = p;
      ok = false;
    }
    // On disk the OS pointer is moved as well; if that fails, it is put back at the old position
    // and the move fails.
    if (!memory && !SetOsPointer(static_cast<uint64_t>(s + target))) {
      SetOsPointer(static_cast<uint64_t>(s + p));
      target = p;
      ok = false;
    }
    position_ = static_cast<uint32_t>(target);
  }
  bool raise = !ok && throw_;
  Unlock();
  if (raise) throw DExceptFile();
  return ok;
}

// The caller must hold the lock. After syncing, the OS pointer is read back and made relative to
// the view start; a position clamped by SyncPosition gives -1.
int64_t DFile::TellLocked() {
  if (!SyncPosition()) return -1;
  if (IsDisk()) {
    LONG high = 0;
    DWORD low = SetFilePointer(handle_->handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    int64_t os = static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
    return os - view_start_;
  }
  return position_;
}

int64_t DFile::Tell() {
  if (!IsOpen()) return -1;
  Lock();
  int64_t result = TellLocked();
  bool raise = result < 0 && throw_;
  Unlock();
  if (raise) throw DExceptFile();
  return result;
}

// A sized view reports its own size. Otherwise the underlying size minus the view start is used,
// with 0 as the floor: a 500-byte file seen from 120 gives 380, and from 600 gives 0.
int64_t DFile::GetSize() {
  if (!IsOpen()) return -1;
  Lock();
  int64_t result;
  if (HasSize()) {
    result = view_size_;
  } else {
    result = UnderlyingSize();
    if (result >= 0) result = std::max<int64_t>(result - view_start_, 0);
  }
  bool raise = result < 0 && throw_;
  Unlock();
  if (raise) throw DExceptFile();
  return result;
}

// Disk files are truncated or extended at this view's absolute position. A memory file's size
// becomes that position, allowed only up to the capacity it was opened with, so a 64-byte block at
// position 10 shrinks to 10 bytes.
bool DFile::SetEnd() {
  if (!IsOpen()) return false;
  Lock();
  bool ok;
  uint64_t end = uint64_t{view_start_} + position_;
  if (IsDisk()) {
    // Truncates at this view's own position, not wherever another view left the handle.
    ok = SetOsPointer(end) && SetEndOfFile(handle_->handle);
  } else {
    ok = end <= memory_capacity_;
    if (ok) memory_size_ = static_cast<uint32_t>(end);
  }
  Unlock();
  return ok;
}

bool DFile::Flush() {
  if (!IsOpen()) return false;
  Lock();
  // Memory files have nothing to flush and always succeed.
  bool ok = IsDisk() ? FlushFileBuffers(handle_->handle) != FALSE : true;
  bool raise = !ok && throw_;
  Unlock();
  if (raise) throw DExceptFile();
  return ok;
}

bool DFile::GetThrow() {
  Lock();
  bool value = throw_ != 0;
  Unlock();
  return value;
}

// Returns the setting as it was before this call, so a caller can restore it afterwards.
bool DFile::SetThrow(bool enable) {
  Lock();
  bool previous = throw_ != 0;
  throw_ = enable ? 1 : 0;
  Unlock();
  return previous;
}

void DFile::ThrowIfEnabled() {
  if (GetThrow()) throw DExceptFile();
}

// The same 263-character cut as everywhere else applies; a null name gives an empty one.
void DFile::SetName(const DString& name) {
  CopyName(name_, name.Get());
}
