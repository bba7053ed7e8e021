// The cipher classes of the exports, each its algorithm class unchanged, and
// how every export keys them.
#pragma once

#include <string_view>

#include "framework/cipher.h"
#include "primitives/blowfish.h"
#include "primitives/des.h"
#include "primitives/rijndael.h"

namespace zelkcrypt {

class blowfish final : public Blowfish {};
class des final : public Des {};
class des3 final : public TripleDes {};
class aes final : public Rijndael {};

enum class Direction { kEncrypt, kDecrypt };

// KeyFromPassphrase keys |cipher| as every export does, text and file: with
// the SHA-256 digest of the bytes of |passphrase|, cut to the cipher's
// largest key.
void KeyFromPassphrase(Cipher& cipher, std::string_view passphrase);

}  // namespace zelkcrypt
