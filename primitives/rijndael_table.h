// Rijndael in portable code: the schedule layout that every implementation
// reads, the key expansion and the block kernel on the tables of FIPS-197.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelkcrypt::rijndael_table {

// RoundKeys is the layout of both schedules: row r holds the key of round r
// in words 0 to 3, each word four schedule bytes, the first in its least
// significant byte; words 4 to 7 and the rows after the last round stay zero.
using RoundKeys = std::array<std::array<std::uint32_t, 8>, 15>;

// ExpandKeyRows is the KeyExpansion of FIPS-197 5.2 for a key of |nk| words
// (4, 6 or 8) at |key|: it writes round key r to words 0 to 3 of row r (8
// words apart) from |rows| on, for r = 0 to nk + 6, and touches nothing else.
// The instruction kernels' key expansions keep the same contract.
void ExpandKeyRows(const std::uint8_t* key, std::uint32_t nk, std::uint32_t* rows) noexcept;

// InvMixColumnRows replaces words 0 to 3 of |count| consecutive schedule rows
// (8 words apart), starting at |row|, by InvMixColumns of them: what turns the
// inner round keys into those of the equivalent inverse cipher.
void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept;

// TableKernel is the block kernel on the tables, unguarded, as the chaining
// modes run it: the encryption schedule and the equivalent inverse cipher's.
struct TableKernel {
  static constexpr std::size_t kBlockBytes = 16;
  const RoundKeys& enc;
  const RoundKeys& dec;
  std::uint32_t rounds;
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
};

}  // namespace zelkcrypt::rijndael_table
