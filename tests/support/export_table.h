// The ten text exports as a table, so one test body serves every export.
#pragma once

#include <cstdint>
#include <string>

#include "library/text_operation.h"
#include "library/zelkcrypt.h"

namespace zelkcrypt::test {

// TextPair is an encrypting export and its decrypting twin. The plain pairs
// ignore |iv|; the Blowfish vector pair passes it on.
struct TextPair {
  const char* name;
  TextAlgorithm algorithm;
  bool takes_iv;
  const char* (*encrypt)(const char* text, const char* passphrase, std::uint32_t iv);
  const char* (*decrypt)(const char* text, const char* passphrase, std::uint32_t iv);

  std::string Enc(const char* text, const char* pass, std::uint32_t iv = 0) const {
    return encrypt(text, pass, iv);
  }
  std::string Dec(const char* text, const char* pass, std::uint32_t iv = 0) const {
    return decrypt(text, pass, iv);
  }
};

#define ZELKCRYPT_PLAIN_PAIR(algo, enc, dec)                                             \
  TextPair {                                                                             \
#enc, algo, false,                                                                   \
        [](const char* t, const char* p,                                                 \
           std::uint32_t) { return enc(t, p); }, [](const char* t, const char* p,        \
                                                    std::uint32_t) { return dec(t, p); } \
  }

inline const TextPair kTextPairs[] = {
    ZELKCRYPT_PLAIN_PAIR(TextAlgorithm::kBlowfish, blowfishencstr, blowfishdecstr),
    TextPair{
        "blowfishencstriv", TextAlgorithm::kBlowfish, true,
        [](const char* t, const char* p, std::uint32_t iv) { return blowfishencstriv(t, p, iv); },
        [](const char* t, const char* p, std::uint32_t iv) { return blowfishdecstriv(t, p, iv); }},
    ZELKCRYPT_PLAIN_PAIR(TextAlgorithm::kDes, desencstr, desdecstr),
    ZELKCRYPT_PLAIN_PAIR(TextAlgorithm::kDes3, des3encstr, des3decstr),
    ZELKCRYPT_PLAIN_PAIR(TextAlgorithm::kAes, aesencstr, aesdecstr),
};

#undef ZELKCRYPT_PLAIN_PAIR

}  // namespace zelkcrypt::test
