// The hard failure of a text export that ran out of memory.
#pragma once

namespace zelkcrypt::platform {

// RaiseOutOfMemory ends the call the platform's way: on Windows a
// non-continuable STATUS_NO_MEMORY structured exception, elsewhere a message
// on standard error and abort().
[[noreturn]] void RaiseOutOfMemory() noexcept;

}  // namespace zelkcrypt::platform
