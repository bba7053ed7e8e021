// Test access to the key schedules of a Rijndael, to compare the ones that
// different implementations build for the same key.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "primitives/rijndael.h"

namespace zelkcrypt {

// RijndaelProbe reads the private schedules of a Rijndael.
struct RijndaelProbe {
  // EncRoundKeys and DecRoundKeys are every word of the two schedules, the
  // unused ones included, row by row.
  static std::vector<std::uint32_t> EncRoundKeys(const Rijndael& c) {
    return Words(*c.enc_round_keys_);
  }
  static std::vector<std::uint32_t> DecRoundKeys(const Rijndael& c) {
    return Words(*c.dec_round_keys_);
  }

 private:
  static std::vector<std::uint32_t> Words(const Rijndael::RoundKeys& keys) {
    std::vector<std::uint32_t> out(sizeof keys / sizeof(std::uint32_t));
    std::memcpy(out.data(), &keys, sizeof keys);
    return out;
  }
};

}  // namespace zelkcrypt
