// Table indices cut from 32-bit words, and the choice of cutting them with
// BEXTR. The table-driven ciphers index their tables by bytes of a word; a
// middle byte costs a shift and a zero extension in portable code, one BEXTR
// where the processor has it. Blowfish and DES interleaved blocks are bound
// by their instruction count, and a lone Blowfish block by the latency of
// the byte that indexes its first table sum, so the one instruction saved
// counts in both: the benchmark's des3decstr/64KiB and blowfishdecstr/64KiB
// cases measure the first, blowfishencstr/64KiB the second, each against
// itself under ZELKCRYPT_CPU_DISABLE=bmi1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "processor/cpu_features.h"

namespace zelkcrypt::table_index_choice {

// Implementation names a way of cutting the same bytes: with BEXTR where the
// processor has it, or in portable code.
enum class Implementation : std::uint8_t { kPortable, kBextr };

inline constinit cpu_features::Choice<Implementation, 2> choice{{{
    {Implementation::kBextr, "Bextr", []() noexcept { return cpu_features::Detected().bmi1; }},
    {Implementation::kPortable, "Portable", nullptr},
}}};

// ByteAt is the byte of |x| that starts at bit kShift, as an index.
template <bool kBextr, unsigned kShift>
[[gnu::always_inline]] inline std::size_t ByteAt(std::uint32_t x) noexcept {
  static_assert(kShift % 8 == 0 && kShift < 32);
#if ZELKCRYPT_X86
  if constexpr (kBextr && kShift != 0 && kShift != 24) {
    // Inline assembly needs no target attribute, so the rounds that use it
    // still inline into every mode. The 32-bit BEXTR clears the upper half
    // of its destination; declaring that destination a full word tells the
    // compiler so, and it adds no zero extension before the load.
    std::size_t b;
    __asm__("{bextr %k2, %k1, %k0|bextr %k0, %k1, %k2}" : "=r"(b) : "r"(x), "r"(kShift | 8u << 8));
    return b;
  }
#endif
  return (x >> kShift) & 0xFF;
}

}  // namespace zelkcrypt::table_index_choice
