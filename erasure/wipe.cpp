// SecureFill's general case: the fill as a call of memset, or on Windows
// with vector stores of its own.
#include "erasure/wipe.h"

#include <cstring>

#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
#include <emmintrin.h>

#include "processor/cpu_features.h"
#define ZELKCRYPT_WIPE_SSE2 1
#endif

namespace zelkcrypt {

#if ZELKCRYPT_WIPE_SSE2
namespace {

// VectorFill stores 16 bytes at a time, the last 16 overlapping the ones
// before. The Windows C runtime's memset may store four bytes at a time
// (Wine's 32-bit one does), and the string instruction takes longer to start
// than a wiped key schedule of a few hundred bytes takes to fill. The empty
// assembly statement in each loop keeps the compiler from turning it back
// into a call of memset.
__attribute__((target("sse2"))) void VectorFill(std::uint8_t* p, std::uint8_t value,
                                                std::size_t len) noexcept {
  if (len < 16) {
    for (; len > 0; --len, ++p) {
      *p = value;
      __asm__ __volatile__("" : : "r"(p) : "memory");
    }
    return;
  }
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  std::uint8_t* const last = p + len - 16;
  for (; p < last; p += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    __asm__ __volatile__("" : : "r"(p) : "memory");
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), v);
}

}  // namespace
#endif

void SecureFillOutOfLine(void* dst, std::uint8_t value, std::size_t len) noexcept {
  if (len == 0) return;
#if ZELKCRYPT_WIPE_SSE2
  if (cpu_features::Detected().sse2) {
    VectorFill(static_cast<std::uint8_t*>(dst), value, len);
    return;
  }
#endif
  // Stores through a pointer from outside are never dead here; SecureFill
  // keeps them alive where this call is inlined.
  std::memset(dst, value, len);
}

}  // namespace zelkcrypt
