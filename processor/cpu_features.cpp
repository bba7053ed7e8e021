// The one reading of the processor's features in the library (CPUID on x86,
// AT_HWCAP on Arm).
#include "processor/cpu_features.h"

#include <cstdint>

#if ZELKCRYPT_X86
#include <cpuid.h>
#endif
#if ZELKCRYPT_ARM64
#include <sys/auxv.h>
#endif

namespace zelkcrypt::cpu_features {
namespace {

#if ZELKCRYPT_X86
// XGETBV is read through its encoding so that no target attribute is needed
// here; only called once CPUID has reported OSXSAVE.
std::uint64_t ReadXcr0() noexcept {
  std::uint32_t lo = 0, hi = 0;
  __asm__ __volatile__(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}
#endif

}  // namespace

Features Probe() noexcept {
  Features f;
#if ZELKCRYPT_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool sse2 = (d >> 26) & 1;
  const bool ssse3 = (c >> 9) & 1;
  const bool sse41 = (c >> 19) & 1;
  const bool aes = (c >> 25) & 1;
  const bool osxsave = (c >> 27) & 1;
  const bool avx = (c >> 28) & 1;
  f.sse2 = sse2;
  f.aesni = sse2 && ssse3 && aes;

  // Leaf 7 exists only when leaf 0 reports it; __get_cpuid_count checks that.
  unsigned b7 = 0, c7 = 0;
  if (__get_cpuid_count(7, 0, &a, &b7, &c7, &d) == 0) return f;
  const bool sha = (b7 >> 29) & 1;
  f.bmi1 = (b7 >> 3) & 1;
  f.sha = sse2 && ssse3 && sse41 && sha;

  if (!f.aesni || !osxsave || !avx) return f;
  // XCR0 bits 1 and 2: the operating system saves XMM and YMM registers.
  if ((ReadXcr0() & 6) != 6) return f;
  const bool avx2 = (b7 >> 5) & 1;
  const bool vaes = (c7 >> 9) & 1;
  f.vaes = avx2 && vaes;
#elif ZELKCRYPT_ARM64
  // Linux reports in AT_HWCAP what the processor has and the kernel lets user
  // code run.
  const unsigned long hwcap = getauxval(AT_HWCAP);
  const bool asimd = (hwcap & HWCAP_ASIMD) != 0;
  f.armaes = asimd && (hwcap & HWCAP_AES) != 0;
  f.armsha2 = asimd && (hwcap & HWCAP_SHA2) != 0;
#endif
  return f;
}

}  // namespace zelkcrypt::cpu_features
