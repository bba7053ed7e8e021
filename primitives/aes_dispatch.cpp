// The cached choice of Rijndael implementation, from our own CPUID check.
#include "primitives/aes_dispatch.h"

#include <atomic>

#if ZELKCRYPT_AES_X86
#include <cpuid.h>
#endif

namespace zelkcrypt::aes_dispatch {
namespace {

#if ZELKCRYPT_AES_X86
struct Features {
  bool aesni = false;  // AES, with the SSSE3 byte shifts the kernel uses
  bool vaes = false;   // VAES and AVX2, with the operating system saving YMM state
};

// XGETBV is read through its encoding so that no target attribute is needed
// here; only called once CPUID has reported OSXSAVE.
std::uint64_t ReadXcr0() noexcept {
  std::uint32_t lo = 0, hi = 0;
  __asm__ __volatile__(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}

Features DetectFeatures() noexcept {
  Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool sse2 = (d >> 26) & 1;
  const bool ssse3 = (c >> 9) & 1;
  const bool aes = (c >> 25) & 1;
  const bool osxsave = (c >> 27) & 1;
  const bool avx = (c >> 28) & 1;
  f.aesni = sse2 && ssse3 && aes;
  if (!f.aesni || !osxsave || !avx) return f;
  // XCR0 bits 1 and 2: the operating system saves XMM and YMM registers.
  if ((ReadXcr0() & 6) != 6) return f;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
  const bool avx2 = (b >> 5) & 1;
  const bool vaes = (c >> 9) & 1;
  f.vaes = avx2 && vaes;
  return f;
}

const Features& CachedFeatures() noexcept {
  static const Features features = DetectFeatures();
  return features;
}
#endif

// A forced choice (tests only) overrides the detected one. Relaxed loads
// suffice: the value is all that is read, nothing is published through it.
constexpr int kNotForced = -1;
std::atomic<int> forced{kNotForced};

Implementation Detect() noexcept {
  if (Supported(Implementation::kVaes)) return Implementation::kVaes;
  if (Supported(Implementation::kAesNi)) return Implementation::kAesNi;
  return Implementation::kTable;
}

}  // namespace

bool Supported(Implementation impl) noexcept {
  switch (impl) {
    case Implementation::kTable:
      return true;
#if ZELKCRYPT_AES_X86
    case Implementation::kAesNi:
      return CachedFeatures().aesni;
    case Implementation::kVaes:
      return CachedFeatures().vaes;
#endif
    default:
      return false;
  }
}

Implementation ActiveImplementation() noexcept {
  const int f = forced.load(std::memory_order_relaxed);
  if (f != kNotForced) return static_cast<Implementation>(f);
  static const Implementation detected = Detect();
  return detected;
}

void SetImplementation(Implementation impl) noexcept {
  if (Supported(impl)) forced.store(static_cast<int>(impl), std::memory_order_relaxed);
}

void ResetImplementation() noexcept {
  forced.store(kNotForced, std::memory_order_relaxed);
}

}  // namespace zelkcrypt::aes_dispatch
