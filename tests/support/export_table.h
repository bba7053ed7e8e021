// The ten text exports as a table, so one test body serves every export. It
// is read from the library's one table of the text operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "exports/text_exports.h"

namespace zelkcrypt::test {

// TextPair is an encrypting export and its decrypting twin. The plain pairs
// ignore |iv|; the Blowfish vector pair passes it on.
struct TextPair {
  const char* name;  // of the encrypting export
  TextAlgorithm algorithm;
  bool takes_iv;
  const TextExportPair* exports;

  const char* encrypt(const char* text, const char* pass, std::uint32_t iv) const {
    return exports->Encrypt(text, pass, iv);
  }
  const char* decrypt(const char* text, const char* pass, std::uint32_t iv) const {
    return exports->Decrypt(text, pass, iv);
  }
  std::string Enc(const char* text, const char* pass, std::uint32_t iv = 0) const {
    return encrypt(text, pass, iv);
  }
  std::string Dec(const char* text, const char* pass, std::uint32_t iv = 0) const {
    return decrypt(text, pass, iv);
  }
};

inline const auto kTextPairs = [] {
  std::array<TextPair, kTextExportPairs.size()> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const TextExportPair& p = kTextExportPairs[i];
    pairs[i] = {p.encrypt_name, p.algorithm, p.takes_iv, &p};
  }
  return pairs;
}();

}  // namespace zelkcrypt::test
