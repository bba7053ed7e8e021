// Per-thread storage of the text that a text export hands back.
#pragma once

#include <string>

namespace zelkcrypt {

// StoreResult keeps |text| as the calling thread's result, wiping the one it
// replaces, and returns it zero-terminated. The pointer stays valid until the
// same thread stores its next result.
const char* StoreResult(std::string&& text);

}  // namespace zelkcrypt
