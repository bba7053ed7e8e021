// The text exports' work composed from OpenSSL's pieces: the tests' oracle of
// the text exports and the benchmark's yardstick for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/text_operation.h"
#include "tests/support/openssl_oracle.h"

namespace zelkcrypt::oracle {

// OpensslText does what a text export does: key = the first bytes of
// SHA-256(passphrase), vector = E(0) or the caller's |iv|, CFB-8 over the
// text, Base64 (and the reverse). OpenSSL has no Blowfish CFB-8, so Blowfish
// runs the textbook CFB-8 loop over OpenSSL's Blowfish block function.
//
// The algorithms and contexts are fetched once and reused, as favourably for
// OpenSSL as its API allows, so a call pays only for the work itself; every
// call still digests and keys afresh.
class OpensslText final {
 public:
  explicit OpensslText(TextAlgorithm cipher);

  // Encrypt and Decrypt take |iv| as a vector export does: its four bytes,
  // least significant first, then zeros to the block length.
  std::string Encrypt(std::string_view text, std::string_view passphrase,
                      std::optional<std::uint32_t> iv = std::nullopt);
  std::string Decrypt(std::string_view base64, std::string_view passphrase,
                      std::optional<std::uint32_t> iv = std::nullopt);

 private:
  // Crypt runs CFB-8 over |data| in place, keyed from |passphrase|.
  void Crypt(bool encrypt, std::string& data, std::string_view passphrase,
             std::optional<std::uint32_t> iv);
  void Digest(std::string_view passphrase, std::uint8_t out[32]);

  TextAlgorithm cipher_;
  EvpPtr<EVP_MD> sha256_;
  EvpPtr<EVP_MD_CTX> md_ctx_;
  EvpPtr<EVP_CIPHER> ecb_;   // for the vector E(0)
  EvpPtr<EVP_CIPHER> cfb8_;  // for the text
  EvpPtr<EVP_CIPHER_CTX> ecb_ctx_;
  EvpPtr<EVP_CIPHER_CTX> cfb8_ctx_;
};

// EncryptText and DecryptText are one call of a fresh OpensslText.
std::string EncryptText(TextAlgorithm cipher, std::string_view text, std::string_view passphrase,
                        std::optional<std::uint32_t> iv = std::nullopt);
std::string DecryptText(TextAlgorithm cipher, std::string_view base64, std::string_view passphrase,
                        std::optional<std::uint32_t> iv = std::nullopt);

}  // namespace zelkcrypt::oracle
