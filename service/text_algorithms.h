// The one table of the text operations. Every list of the text algorithms
// (the command's, the tests', the fuzz target's, the benchmark's, the SQL
// functions', the names in messages) is derived from it: adding an algorithm
// is adding a row.
//
// The table is a macro so that it can be read twice: here for the names and
// classes, and in exports/text_exports.h for the export pointers. A file
// that defines functions of the exports' names (the PostgreSQL module's
// entry points) must not see the exports' declarations, and still reads the
// table here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "service/classes.h"

// Each row: ROW(enumerator, name, cipher class, encrypting export, decrypting
// export, VECTOR(encrypting, decrypting export with the caller's vector) or
// NO_VECTOR()).
#define ZELKCRYPT_TEXT_ALGORITHMS(ROW, VECTOR, NO_VECTOR)              \
  ROW(kBlowfish, "blowfish", blowfish, blowfishencstr, blowfishdecstr, \
      VECTOR(blowfishencstriv, blowfishdecstriv))                      \
  ROW(kDes, "des", des, desencstr, desdecstr, NO_VECTOR())             \
  ROW(kDes3, "des3", des3, des3encstr, des3decstr, NO_VECTOR())        \
  ROW(kAes, "aes", aes, aesencstr, aesdecstr, NO_VECTOR())

namespace zelkcrypt {

#define ZELKCRYPT_ROW_ENUMERATOR(algorithm, ...) algorithm,
#define ZELKCRYPT_NOTHING(...)
enum class TextAlgorithm : std::uint8_t {
  ZELKCRYPT_TEXT_ALGORITHMS(ZELKCRYPT_ROW_ENUMERATOR, ZELKCRYPT_NOTHING, ZELKCRYPT_NOTHING)
};
#undef ZELKCRYPT_ROW_ENUMERATOR

// TextAlgorithmInfo is a row's algorithm, name and export names; the vector
// pair's names are null where the algorithm has none.
struct TextAlgorithmInfo {
  TextAlgorithm algorithm;
  std::string_view name;  // as the command and the Python module take it
  const char* encrypt_name;
  const char* decrypt_name;
  const char* encrypt_iv_name;
  const char* decrypt_iv_name;
};

#define ZELKCRYPT_ROW_INFO(algorithm, name, cipher_class, encrypt, decrypt, vector) \
  {TextAlgorithm::algorithm, name, #encrypt, #decrypt, vector},
#define ZELKCRYPT_VECTOR_NAMES(encrypt, decrypt) #encrypt, #decrypt
#define ZELKCRYPT_NO_VECTOR_NAMES() nullptr, nullptr
// kTextAlgorithms are the rows, in the order of TextAlgorithm.
inline constexpr TextAlgorithmInfo kTextAlgorithms[] = {ZELKCRYPT_TEXT_ALGORITHMS(
    ZELKCRYPT_ROW_INFO, ZELKCRYPT_VECTOR_NAMES, ZELKCRYPT_NO_VECTOR_NAMES)};
#undef ZELKCRYPT_ROW_INFO
#undef ZELKCRYPT_VECTOR_NAMES
#undef ZELKCRYPT_NO_VECTOR_NAMES

inline constexpr std::size_t kTextAlgorithmCount = std::size(kTextAlgorithms);

// kTextAlgorithmNames are the algorithms' names, in the order of TextAlgorithm.
inline constexpr auto kTextAlgorithmNames = [] {
  std::array<std::string_view, kTextAlgorithmCount> names{};
  for (std::size_t i = 0; i < kTextAlgorithmCount; ++i) names[i] = kTextAlgorithms[i].name;
  return names;
}();

constexpr const TextAlgorithmInfo& TextAlgorithmOf(TextAlgorithm algorithm) noexcept {
  return kTextAlgorithms[static_cast<std::size_t>(algorithm)];
}

// TextAlgorithmNamed is the algorithm that |name| names, if any.
constexpr std::optional<TextAlgorithm> TextAlgorithmNamed(std::string_view name) noexcept {
  for (const TextAlgorithmInfo& row : kTextAlgorithms) {
    if (name == row.name) return row.algorithm;
  }
  return std::nullopt;
}

// TextAlgorithmList lists the algorithms' names for a message, or only those
// of the algorithms with a vector pair: "blowfish|des|des3|aes" with
// |separator| and |last| "|", "blowfish, des, des3 or aes" with ", " and
// " or ".
inline std::string TextAlgorithmList(std::string_view separator, std::string_view last,
                                     bool with_vector_only = false) {
  std::array<std::string_view, kTextAlgorithmCount> names{};
  std::size_t count = 0;
  for (const TextAlgorithmInfo& row : kTextAlgorithms) {
    if (!with_vector_only || row.encrypt_iv_name != nullptr) names[count++] = row.name;
  }
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? last : separator;
    list += names[i];
  }
  return list;
}

// UnknownTextAlgorithm is thrown for an algorithm that is no row of the
// table (an index from outside the library): never a silent first row.
class UnknownTextAlgorithm : public std::invalid_argument {
 public:
  UnknownTextAlgorithm() : std::invalid_argument("unknown text algorithm") {}
};

// WithTextCipherClass returns op.template operator()<C>() for the cipher
// class C of |algorithm|'s row, for callers that make the cipher on the
// stack. Throws UnknownTextAlgorithm for a value that is no row.
template <class Op>
decltype(auto) WithTextCipherClass(TextAlgorithm algorithm, Op&& op) {
#define ZELKCRYPT_ROW_CASE(row_algorithm, name, cipher_class, ...) \
  case TextAlgorithm::row_algorithm:                               \
    return op.template operator()<cipher_class>();
  switch (algorithm) {
    ZELKCRYPT_TEXT_ALGORITHMS(ZELKCRYPT_ROW_CASE, ZELKCRYPT_NOTHING, ZELKCRYPT_NOTHING)
  }
#undef ZELKCRYPT_ROW_CASE
  throw UnknownTextAlgorithm();
}
#undef ZELKCRYPT_NOTHING

// TextFunction describes one of the ten text exports.
struct TextFunction {
  const char* name;
  TextAlgorithm algorithm;
  Direction direction;
  bool takes_iv;
};

inline constexpr std::size_t kTextExportPairCount = [] {
  std::size_t n = 0;
  for (const TextAlgorithmInfo& row : kTextAlgorithms) n += row.encrypt_iv_name != nullptr ? 2 : 1;
  return n;
}();

// kTextFunctions lists the ten text exports, in the order of the export
// table: each algorithm's pair, then its vector pair if it has one.
inline constexpr auto kTextFunctions = [] {
  std::array<TextFunction, 2 * kTextExportPairCount> functions{};
  std::size_t n = 0;
  for (const TextAlgorithmInfo& row : kTextAlgorithms) {
    functions[n++] = {row.encrypt_name, row.algorithm, Direction::kEncrypt, false};
    functions[n++] = {row.decrypt_name, row.algorithm, Direction::kDecrypt, false};
    if (row.encrypt_iv_name != nullptr) {
      functions[n++] = {row.encrypt_iv_name, row.algorithm, Direction::kEncrypt, true};
      functions[n++] = {row.decrypt_iv_name, row.algorithm, Direction::kDecrypt, true};
    }
  }
  return functions;
}();
static_assert(kTextFunctions.size() == 10, "the export table has ten text exports");

}  // namespace zelkcrypt
