// The bulk paths of Rijndael on VAES, two blocks per instruction, which the
// AES-NI kernel hands over to where rijndael_choice chose VAES; x86 only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "primitives/rijndael_choice.h"

#if ZELKCRYPT_RIJNDAEL_X86

namespace zelkcrypt::rijndael_vaes {

// EncryptBlocks and DecryptBlocks transform |count| independent blocks with
// the schedule rows at |rows| (encryption or decryption ones) of |rounds|
// rounds. DecryptCFB8bit is 8-bit cipher feedback decryption over |size|
// bytes with the encryption rows and the 16-byte shift register |cv|, which
// it advances. |in| may equal |out|.
void EncryptBlocks(const std::uint8_t* rows, std::uint32_t rounds, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t count) noexcept;
void DecryptBlocks(const std::uint8_t* rows, std::uint32_t rounds, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t count) noexcept;
void DecryptCFB8bit(const std::uint8_t* rows, std::uint32_t rounds, std::uint8_t* cv,
                    const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) noexcept;

}  // namespace zelkcrypt::rijndael_vaes

#endif  // ZELKCRYPT_RIJNDAEL_X86
