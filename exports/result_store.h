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
// |need| bytes as it is. A slot gives way to a larger one, and to a smaller
// one only when it is past kSlotKeptBytes and over four times the request:
// so a result read after the same thread's next, shorter call (the caller's
// error) still points into the slot, which holds the newer text, and a thread
// that once returned a huge text does not hold its memory for ever.
inline constexpr std::size_t kSlotKeptBytes = std::size_t{1} << 20;

constexpr bool SlotKeeps(std::size_t capacity, std::size_t need) noexcept {
  return capacity >= need && (capacity <= kSlotKeptBytes || capacity / 4 <= need);
}

}  // namespace zelkcrypt
