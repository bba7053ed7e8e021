// SecureFill's general case: the fill as a call of memset, or on Windows
// the string instruction.
#include "framework/wipe.h"

#include <cstring>

namespace zelkcrypt {

void SecureFillOutOfLine(void* dst, std::uint8_t value, std::size_t len) noexcept {
  if (len == 0) return;
#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
  // The Windows C runtime's memset may store four bytes at a time (Wine's
  // 32-bit one does); the string instruction stores a cache line per cycle
  // or two on processors with fast strings, and a wiped key schedule is a
  // few hundred bytes to 4 KiB.
  __asm__ __volatile__("rep stosb" : "+D"(dst), "+c"(len) : "a"(value) : "memory");
#else
  // Stores through a pointer from outside are never dead here; SecureFill
  // keeps them alive where this call is inlined.
  std::memset(dst, value, len);
#endif
}

}  // namespace zelkcrypt
