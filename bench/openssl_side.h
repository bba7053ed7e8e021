// The benchmark's yardstick: the work of each export done with OpenSSL's
// libcrypto, set up as favourably for OpenSSL as its public API allows.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "library/text_operation.h"

namespace zelkcrypt::bench {

// LoadOpensslProviders loads the default and the legacy provider (Blowfish
// and single DES live in the latter); it throws if either is missing.
void LoadOpensslProviders();

struct EvpDeleter {
  void operator()(EVP_CIPHER* p) const noexcept { EVP_CIPHER_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const noexcept { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_MD* p) const noexcept { EVP_MD_free(p); }
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};
template <class T>
using EvpPtr = std::unique_ptr<T, EvpDeleter>;

// OpensslText does what a text export does: SHA-256 of the passphrase, the
// key cut from it, E(0) as the vector, CFB-8, Base64 (and the reverse). The
// algorithms and contexts are fetched once and reused, so a call pays only
// for the work itself; every call still digests and keys afresh.
class OpensslText final {
 public:
  explicit OpensslText(TextAlgorithm cipher);

  std::string Encrypt(std::string_view text, std::string_view passphrase);
  std::string Decrypt(std::string_view base64, std::string_view passphrase);

 private:
  // Crypt runs CFB-8 over |data| in place, keyed from |passphrase|.
  void Crypt(bool encrypt, std::string& data, std::string_view passphrase);
  // CryptBlowfish is the textbook CFB-8 loop over OpenSSL's Blowfish block
  // function, since OpenSSL has no Blowfish CFB-8 mode.
  static void CryptBlowfish(bool encrypt, const std::uint8_t key[32], std::string& data);
  void Digest(std::string_view passphrase, std::uint8_t out[32]);

  TextAlgorithm cipher_;
  EvpPtr<EVP_MD> sha256_;
  EvpPtr<EVP_MD_CTX> md_ctx_;
  EvpPtr<EVP_CIPHER> ecb_;   // for the vector E(0)
  EvpPtr<EVP_CIPHER> cfb8_;  // for the text
  EvpPtr<EVP_CIPHER_CTX> ecb_ctx_;
  EvpPtr<EVP_CIPHER_CTX> cfb8_ctx_;
};

// OpensslFile does what a file export does: Blowfish-CBC with a 256-bit key
// and the vector E(0), 8 KiB reads, encrypts in place and writes. It handles
// whole blocks only, so the benchmark's files are a multiple of 8 bytes long.
class OpensslFile final {
 public:
  OpensslFile();

  // Run processes |source| into |dest| (created or truncated); it throws on
  // any failure, including a size that is not a multiple of 8.
  void Run(bool encrypt, const std::string& source, const std::string& dest,
           std::string_view passphrase);

 private:
  EvpPtr<EVP_MD> sha256_;
  EvpPtr<EVP_CIPHER> ecb_;
  EvpPtr<EVP_CIPHER> cbc_;
  EvpPtr<EVP_CIPHER_CTX> ecb_ctx_;
  EvpPtr<EVP_CIPHER_CTX> cbc_ctx_;
};

}  // namespace zelkcrypt::bench
