// RaiseOutOfMemory for Windows and POSIX.
#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelkcrypt::platform {

void RaiseOutOfMemory() noexcept {
#ifdef _WIN32
  RaiseException(STATUS_NO_MEMORY, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#endif
  std::fputs("zelkcrypt: out of memory\n", stderr);
  std::abort();
}

}  // namespace zelkcrypt::platform
