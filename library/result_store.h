// Per-thread storage of the text that a text export hands back.
#pragma once

#include <cstddef>

namespace zelkcrypt {

// ResultSpace makes the calling thread's result slot hold |size| + 1 bytes,
// wipes the result it held, and returns it: the caller writes the new text
// and its terminating zero there, so no result is ever copied. The space
// stays valid until the same thread asks for space again. Throws
// std::bad_alloc when memory is exhausted.
char* ResultSpace(std::size_t size);

// ResultHolds tells whether |text| points into the calling thread's result
// slot: a previous result handed back as the next call's text, which must be
// read before ResultSpace reuses its storage.
bool ResultHolds(const char* text) noexcept;

// SlotKeeps tells whether a slot of |capacity| bytes serves a request of
// |need| bytes as it is: it must fit and not be far too large, so a thread
// calling with texts of similar sizes allocates once.
constexpr bool SlotKeeps(std::size_t capacity, std::size_t need) noexcept {
  return capacity >= need && capacity / 4 <= need + 256;
}

#ifdef _WIN32
// ReleaseResultStore wipes and frees the result of every thread, live or not,
// and the storage index itself. The DLL calls it when it is unloaded; no text
// export may run during or after the call.
void ReleaseResultStore() noexcept;
#endif

}  // namespace zelkcrypt
