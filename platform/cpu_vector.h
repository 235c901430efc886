// The widest vector instruction set that this processor has and the system saves the state of,
// asked with CPUID and XGETBV where it is needed. The compiler's own feature check runs a
// constructor at load instead, with a dozen CPUID instructions that a virtual machine traps: every
// program linked against libplatform.so would pay for it at start, drawing or not.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace orvane {

enum class CpuVector { kNone, kSse2, kAvx2, kAvx512 };

// AVX2 needs the YMM state saved by the system; AVX-512 (F, BW and VL) the opmask and ZMM states
// too. Callers keep the answer (it does not change while the program runs).
inline CpuVector DetectCpuVector() {
#if defined(__x86_64__) && defined(__GNUC__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return CpuVector::kSse2;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return CpuVector::kSse2;  // XMM and YMM state
  if (__get_cpuid_max(0, nullptr) < 7) return CpuVector::kSse2;
  __cpuid_count(7, 0, a, b, c, d);
  if ((b & bit_AVX2) == 0) return CpuVector::kSse2;
  constexpr unsigned kAvx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
  if ((b & kAvx512) == kAvx512 && (lo & 0xE6) == 0xE6) return CpuVector::kAvx512;
  return CpuVector::kAvx2;
#elif defined(__SSE2__)
  return CpuVector::kSse2;
#else
  return CpuVector::kNone;
#endif
}

}  // namespace orvane
