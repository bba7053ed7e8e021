// SecureFill's general case: the fill as a call of memset.
#include "framework/wipe.h"

#include <cstring>

namespace zelkcrypt {

void SecureFillOutOfLine(void* dst, std::uint8_t value, std::size_t len) noexcept {
  if (len == 0) return;
  // Stores through a pointer from outside are never dead here; SecureFill
  // keeps them alive where this call is inlined.
  std::memset(dst, value, len);
}

}  // namespace zelkcrypt
