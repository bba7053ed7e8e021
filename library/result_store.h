// Per-thread storage of the text that a text export hands back.
#pragma once

#include <string>

namespace zelkcrypt {

// StoreResult keeps |text| as the calling thread's result, wiping the one it
// replaces, and returns it zero-terminated. The pointer stays valid until the
// same thread stores its next result. Throws std::bad_alloc when memory is
// exhausted.
const char* StoreResult(std::string&& text);

#ifdef _WIN32
// ReleaseResultStore wipes and frees the result of every thread, live or not,
// and the storage index itself. The DLL calls it when it is unloaded; no text
// export may run during or after the call.
void ReleaseResultStore() noexcept;
#endif

}  // namespace zelkcrypt
