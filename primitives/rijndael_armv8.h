// The block kernel of Rijndael on the ARMv8 Cryptography Extensions; built
// on little-endian 64-bit Arm only, run where rijndael_choice chose it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "primitives/rijndael_choice.h"

#if ZELKCRYPT_ARM64

namespace zelkcrypt::rijndael_armv8 {

// ArmAesKernel is the block kernel on AESE, AESD, AESMC and AESIMC. It reads
// the schedules of the table kernel in place: rows of 8 words, the round key
// in the first 16 bytes of each, in the byte order the instructions take on
// a little-endian processor. The decryption rows are the equivalent inverse
// cipher's keys, as AESD with AESIMC expects. The bulk functions load the
// round keys into registers once per call.
struct ArmAesKernel {
  static constexpr std::size_t kBlockBytes = 16;

  ArmAesKernel(const std::uint32_t* enc_rows, const std::uint32_t* dec_rows,
               std::uint32_t round_count) noexcept
      : enc(reinterpret_cast<const std::uint8_t*>(enc_rows)),
        dec(reinterpret_cast<const std::uint8_t*>(dec_rows)),
        rounds(round_count) {}

  // EncryptBlock and DecryptBlock transform one block; EncryptBlocks and
  // DecryptBlocks |count| independent ones. |in| may equal |out|.
  void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
  // EncryptCFB8bit and DecryptCFB8bit are 8-bit cipher feedback over |size|
  // bytes with the 16-byte shift register |cv|, which they advance.
  void EncryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                      std::uint32_t size) const noexcept;
  void DecryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                      std::uint32_t size) const noexcept;

  const std::uint8_t* enc;
  const std::uint8_t* dec;
  std::uint32_t rounds;
};

// InvMixColumnRows replaces words 0 to 3 of |count| consecutive schedule rows
// (8 words apart), starting at |row|, by InvMixColumns of them, with AESIMC.
void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept;

}  // namespace zelkcrypt::rijndael_armv8

#endif  // ZELKCRYPT_ARM64
