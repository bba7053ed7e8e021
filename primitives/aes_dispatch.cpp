// The choice of Rijndael implementation, from the shared CPUID check.
#include "primitives/aes_dispatch.h"

#include <atomic>

#include "primitives/cpu_features.h"

namespace zelkcrypt::aes_dispatch {
namespace {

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
      return cpu_features::Detected().aesni;
    case Implementation::kVaes:
      return cpu_features::Detected().vaes;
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
