// Erasure of key material that the optimiser may not remove.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zelkcrypt {

// SecureFillOutOfLine is SecureFill's general case: a call of memset.
void SecureFillOutOfLine(void* dst, std::uint8_t value, std::size_t len) noexcept;

// SecureFill sets |len| bytes at |dst| to |value|. Unlike memset, the stores
// survive optimisation even when the memory is never read again. A small
// fill whose length the compiler knows is done in place, as a few vector
// stores (a call each would cost more than the stores); any other goes to
// memset, which for larger sizes beats the string instruction that the
// compiler would inline.
inline void SecureFill(void* dst, std::uint8_t value, std::size_t len) noexcept {
  if (__builtin_constant_p(len) && len <= 128) {
    std::memset(dst, value, len);
  } else {
    SecureFillOutOfLine(dst, value, len);
  }
  // The empty assembly statement claims to read all memory behind |dst|, so
  // the stores above, or those of the call once inlined, cannot be proven
  // dead and removed.
  __asm__ __volatile__("" : : "r"(dst) : "memory");
}

// SecureWipe sets |len| bytes at |dst| to zero, as SecureFill does.
inline void SecureWipe(void* dst, std::size_t len) noexcept {
  SecureFill(dst, 0, len);
}

// SecureWipe(object) zeroes a trivially copyable object in place.
template <class T>
requires std::is_trivially_copyable_v<T>
void SecureWipe(T& object) noexcept {
  SecureFill(&object, 0, sizeof(T));
}

// Secret holds a trivially copyable value that is erased when the holder is
// destroyed, so key schedules and chaining values never outlive their object.
template <class T>
requires std::is_trivially_copyable_v<T>
class Secret {
 public:
  // The value starts as all zero bytes, set by the out-of-line fill: for the
  // larger schedules, the string instruction that the compiler would inline
  // for a value-initialisation costs more to start than the whole fill.
  Secret() noexcept { SecureWipe(value_); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { SecureWipe(value_); }

  T& operator*() noexcept { return value_; }
  const T& operator*() const noexcept { return value_; }
  T* operator->() noexcept { return &value_; }
  const T* operator->() const noexcept { return &value_; }
  void Wipe() noexcept { SecureWipe(value_); }

 private:
  T value_;
};

}  // namespace zelkcrypt
