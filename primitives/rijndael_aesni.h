// The block kernel of Rijndael on the processor's AES instructions, and the
// key expansion on them (rijndael_aesni_key.cpp); built on x86 only, run where
// rijndael_choice chose them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "primitives/rijndael_choice.h"

#if ZELKCRYPT_RIJNDAEL_X86

namespace zelkcrypt::rijndael_aesni {

// AesNiKernel is the block kernel on the AES instructions. It reads the same
// schedules as the table kernel: rows of 8 words, the round key in the first
// 16 bytes of each row in the byte order the instructions take. The
// decryption rows are already the equivalent inverse cipher's keys, which is
// what AESDEC expects. The bulk functions load the round keys into registers
// once per call.
struct AesNiKernel {
  static constexpr std::size_t kBlockBytes = 16;

  // AesNiKernel reads the schedules in place; |use_vaes| picks the two-block
  // instructions for the bulk functions.
  AesNiKernel(const std::uint32_t* enc_rows, const std::uint32_t* dec_rows,
              std::uint32_t round_count, bool use_vaes) noexcept
      : enc(reinterpret_cast<const std::uint8_t*>(enc_rows)),
        dec(reinterpret_cast<const std::uint8_t*>(dec_rows)),
        rounds(round_count),
        wide(use_vaes) {}

  // EncryptBlock and DecryptBlock transform one block; EncryptBlocks and
  // DecryptBlocks |count| independent ones. |in| may equal |out|.
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
  // EncryptCFB8bit and DecryptCFB8bit are 8-bit cipher feedback over |size| bytes
  // with the 16-byte shift register |cv|, which they advance.
  void EncryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                      std::uint32_t size) const noexcept;
  void DecryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                      std::uint32_t size) const noexcept;

  const std::uint8_t* enc;
  const std::uint8_t* dec;
  std::uint32_t rounds;
  bool wide;  // VAES for the bulk paths
};

// ExpandKeyRows is the KeyExpansion of FIPS-197 5.2 with AESKEYGENASSIST for
// a key of |nk| words (4, 6 or 8) at |key|: it writes round key r to words 0
// to 3 of row r (8 words apart) from |rows| on, for r = 0 to nk + 6, and
// touches nothing else. The words are those of the table expansion.
void ExpandKeyRows(const std::uint8_t* key, std::uint32_t nk, std::uint32_t* rows) noexcept;

// InvMixColumnRows replaces words 0 to 3 of |count| consecutive schedule rows
// (8 words apart), starting at |row|, by InvMixColumns of them, with AESIMC.
void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept;

}  // namespace zelkcrypt::rijndael_aesni

#endif  // ZELKCRYPT_RIJNDAEL_X86
