// The file exports' work composed from OpenSSL: the benchmark's yardstick for
// them (POSIX only, as its file handling is).
#pragma once

#include <string>
#include <string_view>

#include "tests/support/openssl_oracle.h"

namespace zelkcrypt::oracle {

// OpensslFile does what a file export does: Blowfish-CBC with a 256-bit key
// and the vector E(0), 8 KiB reads, encrypts in place and writes. It handles
// whole blocks only, so the benchmark's files are a multiple of 8 bytes long.
// As OpensslText, it fetches its algorithms and contexts once and still
// digests and keys afresh on every call.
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

}  // namespace zelkcrypt::oracle
