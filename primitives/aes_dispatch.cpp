// The cached choice of Rijndael implementation.
#include "primitives/aes_dispatch.h"

#include <atomic>

namespace zelkcrypt::aes {
namespace {

// The detected choice is made once; a forced one (tests only) overrides it.
// Both are read with relaxed loads on every operation: the value, not its
// ordering against other memory, is what matters.
constexpr int kNotForced = -1;
std::atomic<int> forced{kNotForced};

Implementation Detect() noexcept {
  return Implementation::kTable;
}

}  // namespace

bool Supported(Implementation impl) noexcept {
  return impl == Implementation::kTable;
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

}  // namespace zelkcrypt::aes
