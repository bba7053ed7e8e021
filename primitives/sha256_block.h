// SHA-256 below the Hash interface: the state between calls, its operations,
// and the block function of each implementation, each callable on its own.
// Sha256 holds one State and runs it on the active implementation.
#pragma once

#include <array>
#include <cstdint>

#include "primitives/sha256_choice.h"

namespace zelkcrypt::sha256_block {

// State holds the fields in their defined order. Between calls block_fill
// <= 63, every byte of block_buffer from block_fill on is zero, and the two
// counts hold eight times the bytes fed since Start, modulo 2^64.
struct State {
  std::uint32_t bit_count_high;
  std::uint32_t bit_count_low;
  std::uint32_t block_fill;
  std::array<std::uint32_t, 8> chaining_value;  // H0..H7 in host order
  std::array<std::uint8_t, 64> block_buffer;
};

// AdvanceBitCount adds 8 * |size| bits to the 64-bit count high:low.
constexpr void AdvanceBitCount(std::uint32_t& high, std::uint32_t& low,
                               std::uint32_t size) noexcept {
  const std::uint32_t bits = size << 3;
  high += size >> 29;
  low += bits;
  if (low < bits) ++high;  // the low word wrapped
}

// Start sets the chaining value to H(0); the other fields are left as they
// are (zero, for a wiped state).
void Start(State& s) noexcept;
// Absorb feeds |size| bytes of |buffer|, compressing each block that fills
// on |impl|'s block function, which this processor must have.
void Absorb(State& s, const std::uint8_t* buffer, std::uint32_t size,
            sha256_choice::Implementation impl) noexcept;
// Finish pads what is left and writes the 32-byte digest; the state is
// spent, and its caller wipes it.
void Finish(State& s, std::uint8_t* digest, sha256_choice::Implementation impl) noexcept;

// The block functions run the 64-byte block at |block| into H0..H7 at |h|.
// CompressPortable runs on every processor; its message schedule goes
// through a stack array, wiped before it returns.
void CompressPortable(std::uint32_t* h, const std::uint8_t* block) noexcept;
#if ZELKCRYPT_X86
void CompressShaNi(std::uint32_t* h, const std::uint8_t* block) noexcept;
#endif
#if ZELKCRYPT_ARM64
void CompressArmSha2(std::uint32_t* h, const std::uint8_t* block) noexcept;
#endif

}  // namespace zelkcrypt::sha256_block
