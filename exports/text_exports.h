// The text exports as pairs, read from the one table of the text operations
// (service/text_algorithms.h), for the callers that call the exports
// themselves: the command's self-test and demo, the tests, the fuzz target,
// the benchmark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "exports/zelkcrypt.h"
#include "service/text_algorithms.h"

namespace zelkcrypt {

using TextExport = const char*(ZELKCRYPT_CALL*)(const char* text, const char* passphrase);
using TextExportIv = const char*(ZELKCRYPT_CALL*)(const char* text, const char* passphrase,
                                                  std::uint32_t iv);

// TextExportPair is an encrypting export and its decrypting twin: an
// algorithm's plain pair, or the pair that takes the caller's vector.
struct TextExportPair {
  TextAlgorithm algorithm;
  bool takes_iv;
  const char* encrypt_name;
  const char* decrypt_name;
  TextExport encrypt;  // the plain pair, null in a vector pair
  TextExport decrypt;
  TextExportIv encrypt_iv;  // the vector pair, null in a plain pair
  TextExportIv decrypt_iv;

  // Encrypt and Decrypt call the pair; a plain pair ignores |iv|.
  const char* Encrypt(const char* text, const char* passphrase, std::uint32_t iv) const {
    return takes_iv ? encrypt_iv(text, passphrase, iv) : encrypt(text, passphrase);
  }
  const char* Decrypt(const char* text, const char* passphrase, std::uint32_t iv) const {
    return takes_iv ? decrypt_iv(text, passphrase, iv) : decrypt(text, passphrase);
  }
};

namespace text_exports_detail {
struct Row {
  TextExport encrypt, decrypt;
  TextExportIv encrypt_iv, decrypt_iv;
};
#define ZELKCRYPT_ROW_EXPORTS(algorithm, name, cipher_class, encrypt, decrypt, vector) \
  {encrypt, decrypt, vector},
#define ZELKCRYPT_VECTOR_EXPORTS(encrypt, decrypt) encrypt, decrypt
#define ZELKCRYPT_NO_VECTOR_EXPORTS() nullptr, nullptr
inline constexpr Row kRows[] = {ZELKCRYPT_TEXT_ALGORITHMS(
    ZELKCRYPT_ROW_EXPORTS, ZELKCRYPT_VECTOR_EXPORTS, ZELKCRYPT_NO_VECTOR_EXPORTS)};
#undef ZELKCRYPT_ROW_EXPORTS
#undef ZELKCRYPT_VECTOR_EXPORTS
#undef ZELKCRYPT_NO_VECTOR_EXPORTS
}  // namespace text_exports_detail

// kTextExportPairs are the five pairs, in the order of kTextFunctions.
inline constexpr auto kTextExportPairs = [] {
  std::array<TextExportPair, kTextExportPairCount> pairs{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kTextAlgorithmCount; ++i) {
    const TextAlgorithmInfo& row = kTextAlgorithms[i];
    const text_exports_detail::Row& exports = text_exports_detail::kRows[i];
    pairs[n++] = {row.algorithm,   false,           row.encrypt_name, row.decrypt_name,
                  exports.encrypt, exports.decrypt, nullptr,          nullptr};
    if (row.encrypt_iv_name != nullptr) {
      pairs[n++] = {row.algorithm, true,    row.encrypt_iv_name, row.decrypt_iv_name,
                    nullptr,       nullptr, exports.encrypt_iv,  exports.decrypt_iv};
    }
  }
  return pairs;
}();

// TextExportPairOf is |algorithm|'s plain pair, or its vector pair.
constexpr const TextExportPair& TextExportPairOf(TextAlgorithm algorithm, bool takes_iv) noexcept {
  for (const TextExportPair& pair : kTextExportPairs) {
    if (pair.algorithm == algorithm && pair.takes_iv == takes_iv) return pair;
  }
  return kTextExportPairs[0];
}

}  // namespace zelkcrypt
