// A file whose reads really fail part way: this process's own memory read through /proc/self/mem.
// Bytes are placed in pages mapped below 2 GiB (so 32-bit file positions reach them) and the page
// after them is left unmapped, where the system's read fails with EIO.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace orvane_test {

class FailingRead {
 public:
  // Places the bytes; Offset() is 0 when no low address could be had.
  explicit FailingRead(const std::string& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() + page - 1) / page * page;
    for (uintptr_t at = 0x10000000; at < 0x70000000 && !base_; at += 0x08000000) {
      // The mapped bytes and one page more, which is given back so that it stays unmapped.
      void* p = mmap(reinterpret_cast<void*>(at), size_ + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (p == MAP_FAILED) continue;
      if (p != reinterpret_cast<void*>(at)) {  // an old kernel took the address as a hint
        munmap(p, size_ + page);
        continue;
      }
      munmap(static_cast<char*>(p) + size_, page);
      base_ = static_cast<char*>(p);
    }
    if (!base_) return;
    // The bytes end where the mapping ends, so the read fails right after the last one.
    offset_ = reinterpret_cast<uintptr_t>(base_) + size_ - bytes.size();
    std::memcpy(reinterpret_cast<char*>(offset_), bytes.data(), bytes.size());
  }
  ~FailingRead() {
    if (base_) munmap(base_, size_);
  }
  FailingRead(const FailingRead&) = delete;
  FailingRead& operator=(const FailingRead&) = delete;

  static constexpr const char* kPath = "/proc/self/mem";
  // Where the bytes start in kPath; reading on past them fails.
  int32_t Offset() const { return static_cast<int32_t>(offset_); }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
  uintptr_t offset_ = 0;
};

}  // namespace orvane_test
