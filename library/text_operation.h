// One text operation of the text exports on a cipher that is already made,
// and a cipher kept keyed across calls for callers that run one text function
// over many values (the SQL functions).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/cipher.h"
#include "framework/wiped_string.h"
#include "library/classes.h"
#include "library/text_algorithms.h"

namespace zelkcrypt {

// StartTextChain puts the keyed |cipher|'s chain at the start of a text: the
// vector made from |iv| when it is given (its four bytes, least significant
// first, then zero bytes), otherwise the key's own vector.
void StartTextChain(BlockCipher& cipher, const std::uint32_t* iv);

// RunTextOperation encrypts |text| into Base64 text, or decrypts Base64 text,
// from the start of the chain (StartTextChain). |cipher| must be keyed.
// Throws std::bad_alloc.
std::string RunTextOperation(BlockCipher& cipher, Direction direction, std::string_view text,
                             const std::uint32_t* iv);

// MakeTextCipher makes an unkeyed cipher of |algorithm|'s class. Throws
// std::bad_alloc.
std::unique_ptr<BlockCipher> MakeTextCipher(TextAlgorithm algorithm);

// RunTextOnce is a whole text call on a cipher of its own: a fresh cipher of
// |algorithm| keyed from |passphrase|, one RunTextOperation, and the
// cipher's destruction, which wipes it. Throws std::bad_alloc.
std::string RunTextOnce(TextAlgorithm algorithm, Direction direction, std::string_view text,
                        std::string_view passphrase, const std::uint32_t* iv);

// KeyedTextCipher runs one text function call after call with the result of
// the export, keying its cipher again only when the passphrase differs from
// the one it was keyed with. Keying costs far more than a short text. It
// holds a copy of that passphrase, which it wipes when the passphrase
// changes and when it is destroyed; the cipher wipes its key likewise.
class KeyedTextCipher final {
 public:
  // Throws std::bad_alloc.
  explicit KeyedTextCipher(const TextFunction& function);
  KeyedTextCipher(const KeyedTextCipher&) = delete;
  KeyedTextCipher& operator=(const KeyedTextCipher&) = delete;

  // Run returns what the export returns for |text| and |passphrase| (and
  // |iv|, read only by the functions that take one), except that both are
  // taken whole: they may hold zero bytes. Throws std::bad_alloc.
  std::string Run(std::string_view text, std::string_view passphrase, std::uint32_t iv);

  // Start keys the cipher for |passphrase| as Run does and puts its chain at
  // the start of a text, for a caller that runs the operation itself (in
  // pieces: Cipher::EncryptStringTo). Throws what Run throws.
  BlockCipher& Start(std::string_view passphrase, std::uint32_t iv);

 private:
  void KeyFor(std::string_view passphrase);
  void Rekey(std::string_view passphrase);

  const TextFunction& function_;
  std::unique_ptr<BlockCipher> cipher_;
  WipedString passphrase_;  // the passphrase cipher_ is keyed with, if keyed_
  bool keyed_ = false;
};

}  // namespace zelkcrypt
