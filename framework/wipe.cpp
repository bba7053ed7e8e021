// SecureFill's general case: a fill the compiler must perform.
#include "framework/wipe.h"

#include <cstring>

namespace zelkcrypt {

void SecureFillOutOfLine(void* dst, std::uint8_t value, std::size_t len) noexcept {
  if (len == 0) return;
  std::memset(dst, value, len);
  // The empty assembly statement claims to read all memory behind |dst|, so
  // the stores above cannot be proven dead and removed.
  __asm__ __volatile__("" : : "r"(dst) : "memory");
}

}  // namespace zelkcrypt
