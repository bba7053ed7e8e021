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

#if defined(__x86_64__) || defined(__i386__)
// ClearVectorRegisters zeroes the SSE registers. Code on the processor's AES
// and SHA instructions leaves round keys and digest state in them, and what
// runs next may store them in memory: the dynamic linker's lazy binding, for
// one, saves every vector register on the stack. So that code clears them
// before it returns. The clobbers make the compiler save and restore any
// value of its own that lives in them.
__attribute__((target("sse2"))) inline void ClearVectorRegisters() noexcept {
  __asm__ __volatile__(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#if defined(__x86_64__)
  __asm__ __volatile__(
      "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t"
      "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\t"
      "pxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
      :
      :
      : "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#endif
}
#elif defined(__aarch64__)
// ClearVectorRegisters zeroes the Advanced SIMD registers, for the same
// reason as on x86: the AES and SHA-256 instructions work in them. The
// procedure call standard keeps only the low halves of v8 to v15 across a
// call; the clobbers make the compiler restore those, the caller's own
// values, while the upper halves stay zero.
inline void ClearVectorRegisters() noexcept {
  __asm__ __volatile__(
      "movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
      "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
      "movi v8.16b, #0\n\tmovi v9.16b, #0\n\tmovi v10.16b, #0\n\tmovi v11.16b, #0\n\t"
      "movi v12.16b, #0\n\tmovi v13.16b, #0\n\tmovi v14.16b, #0\n\tmovi v15.16b, #0\n\t"
      "movi v16.16b, #0\n\tmovi v17.16b, #0\n\tmovi v18.16b, #0\n\tmovi v19.16b, #0\n\t"
      "movi v20.16b, #0\n\tmovi v21.16b, #0\n\tmovi v22.16b, #0\n\tmovi v23.16b, #0\n\t"
      "movi v24.16b, #0\n\tmovi v25.16b, #0\n\tmovi v26.16b, #0\n\tmovi v27.16b, #0\n\t"
      "movi v28.16b, #0\n\tmovi v29.16b, #0\n\tmovi v30.16b, #0\n\tmovi v31.16b, #0"
      :
      :
      : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13",
        "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26",
        "v27", "v28", "v29", "v30", "v31");
}
#endif

// ScrubStack zeroes |N| bytes of the stack below its caller's frame: where
// the functions that the caller has just called kept what the compiler
// spilled from registers (round keys among it), which no wipe of a named
// object reaches. Call it right after such a call returns.
template <std::size_t N>
[[gnu::noinline]] void ScrubStack() noexcept {
  std::uint8_t area[N];
  SecureWipe(area, N);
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
