// The exit status a run records.
#include "platform/kernel/exit_status.h"

#include <atomic>

namespace {
std::atomic<int> g_status{0};
}  // namespace

void OrvaneRecordExitStatus(int status) {
  if (status == 0) return;
  int none = 0;
  // The exchange replaces only a 0, so the first non-zero status wins even between threads.
  g_status.compare_exchange_strong(none, status);
}

int OrvaneRecordedExitStatus() {
  return g_status.load();
}

void OrvaneResetExitStatus() {
  g_status.store(0);
}
