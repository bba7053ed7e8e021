// A cipher kept keyed across calls of one text function, for callers that
// run one text function over many values (the SQL functions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "erasure/wiped_string.h"
#include "framework/cipher.h"
#include "service/text_algorithms.h"
#include "service/text_job.h"

namespace zelkcrypt {

// KeyedTextCipher runs one text function call after call with the result of
// the export, keying its cipher again only when the passphrase differs from
// the one it was keyed with. Keying costs far more than a short text. It
// holds a copy of that passphrase, which it wipes when the passphrase
// changes and when it is destroyed; the cipher wipes its key likewise.
class KeyedTextCipher final {
 public:
  explicit KeyedTextCipher(const TextFunction& function) noexcept : function_(function) {}
  KeyedTextCipher(const KeyedTextCipher&) = delete;
  KeyedTextCipher& operator=(const KeyedTextCipher&) = delete;

  // Run returns what the export returns for |text| and |passphrase| (and
  // |iv|, read only by the functions that take one), except that both are
  // taken whole: they may hold zero bytes. A long text runs in pieces with
  // |stop| asked between two. Throws std::bad_alloc and TextStopped.
  std::string Run(std::string_view text, std::string_view passphrase, std::uint32_t iv,
                  const TextStop& stop = {});

  // KeyedFor returns the cipher keyed for |passphrase| as Run keys it, for a
  // caller that runs the job itself into a buffer of its own (TextPieces).
  // Throws what Run throws.
  BlockCipher& KeyedFor(std::string_view passphrase);

  // Iv is the vector argument of the function for |iv|: null for a function
  // that takes none.
  const std::uint32_t* Iv(const std::uint32_t& iv) const noexcept {
    return function_.takes_iv ? &iv : nullptr;
  }

 private:
  const TextFunction& function_;
  std::unique_ptr<BlockCipher> cipher_;
  WipedString passphrase_;  // the passphrase cipher_ is keyed with, if cipher_
};

}  // namespace zelkcrypt
