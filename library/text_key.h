// Keying of a text cipher the way every text export does it, shared by the
// exports and the language bindings.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/block_cipher.h"
#include "primitives/sha256.h"

namespace zelkcrypt {

// KeyTextCipher keys |cipher| with the SHA-256 digest of |passphrase| and, if
// |iv| is given, makes the initialisation vector from it: bytes 0 to 3 the
// value, least significant byte first; the rest of the block zero.
inline void KeyTextCipher(BlockCipher& cipher, std::string_view passphrase,
                          const std::uint32_t* iv) {
  cipher.InitFromText<Sha256>(passphrase);
  if (iv != nullptr) {
    // SetIV reads one block: 8 or 16 bytes, so the larger holds either.
    std::uint8_t block[BlockCipher128::kBlockBytes] = {};
    for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(*iv >> (8 * i));
    cipher.SetIV(block);
  }
}

}  // namespace zelkcrypt
