// What the instruction kernels of Rijndael share: the layout of the schedule
// rows they read, the round counts they are unrolled for, and how a kernel
// file asks the compiler for its processor's instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ZELKCRYPT_TARGET_BEGIN("features") ... ZELKCRYPT_TARGET_END compiles every
// function defined between them, templates included, for those instruction
// sets, while the rest of the file keeps the baseline ones: the kernels run
// only once the choice of implementation has seen the instructions.
#define ZELKCRYPT_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define ZELKCRYPT_TARGET_BEGIN(features) \
  ZELKCRYPT_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define ZELKCRYPT_TARGET_END ZELKCRYPT_PRAGMA(clang attribute pop)
#else
#define ZELKCRYPT_TARGET_BEGIN(features) \
  ZELKCRYPT_PRAGMA(GCC push_options) ZELKCRYPT_PRAGMA(GCC target(features))
#define ZELKCRYPT_TARGET_END ZELKCRYPT_PRAGMA(GCC pop_options)
#endif

namespace zelkcrypt::rijndael_kernel {

// Row r of a schedule is 8 words, its round key the first 16 bytes.
constexpr std::size_t kRowBytes = 32;

// WithRounds calls |f| with the round count as a constant, so that every
// kernel is unrolled for 10, 12 and 14 rounds. Keyed schedules have no other.
template <class F>
void WithRounds(std::uint32_t rounds, F&& f) noexcept {
  switch (rounds) {
    case 10:
      f(std::integral_constant<unsigned, 10>{});
      break;
    case 12:
      f(std::integral_constant<unsigned, 12>{});
      break;
    default:
      f(std::integral_constant<unsigned, 14>{});
      break;
  }
}

}  // namespace zelkcrypt::rijndael_kernel
