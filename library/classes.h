// The cipher classes of the exports: each is its algorithm class unchanged.
#pragma once

#include "primitives/blowfish.h"
#include "primitives/des.h"
#include "primitives/rijndael.h"

namespace zelkcrypt {

class blowfish final : public Blowfish {};
class des final : public Des {};
class des3 final : public TripleDes {};
class aes final : public Rijndael {};

enum class Direction { kEncrypt, kDecrypt };

}  // namespace zelkcrypt
