// OpenSSL's libcrypto as an independent oracle: its providers and objects, the
// block transforms and standard modes by their OpenSSL names, SHA-256, Base64.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/hex.h"

namespace zelkcrypt::oracle {

using test::Bytes;

// LoadProviders loads the default and the legacy provider (Blowfish and single
// DES live in the latter) once for the process; it throws if either is missing.
void LoadProviders();

struct EvpDeleter {
  void operator()(EVP_CIPHER* p) const noexcept { EVP_CIPHER_free(p); }
  void operator()(EVP_CIPHER_CTX* p) const noexcept { EVP_CIPHER_CTX_free(p); }
  void operator()(EVP_MD* p) const noexcept { EVP_MD_free(p); }
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};
template <class T>
using EvpPtr = std::unique_ptr<T, EvpDeleter>;

// Check throws unless |ok| is OpenSSL's success, 1.
void Check(int ok, const char* what);

// FetchCipher and FetchSha256 fetch an algorithm (loading the providers first);
// NewCipherContext and NewDigestContext make an empty context. All throw on failure.
EvpPtr<EVP_CIPHER> FetchCipher(const std::string& name);
EvpPtr<EVP_MD> FetchSha256();
EvpPtr<EVP_CIPHER_CTX> NewCipherContext();
EvpPtr<EVP_MD_CTX> NewDigestContext();

// PrepareContext gives |ctx| its algorithm, key length and no padding, but no
// key yet. Rekey then passes only key and vector (|iv| may be null for ECB):
// the provider keeps the key length and padding, so re-keying a reusable
// context pays for neither parameter lookup again.
void PrepareContext(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, std::size_t key_len);
void Rekey(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv);

// EncryptZeroBlock keys the ECB context |ecb| with |key| and writes E(0), a
// block of |block_len| bytes (at most 16), to |out|.
void EncryptZeroBlock(EVP_CIPHER_CTX* ecb, const std::uint8_t* key, std::size_t block_len,
                      std::uint8_t* out);

// Crypt runs the OpenSSL cipher |name| ("AES-256-ECB", "BF-CBC", "DES-EDE3-CFB8",
// ...) without padding. |iv| may be empty for ECB. Blowfish takes keys of any
// length from 4 to 56 bytes.
Bytes Crypt(std::string_view name, bool encrypt, const Bytes& key, const Bytes& iv,
            const Bytes& in);

// EcbName is the OpenSSL name of the ECB transform for a cipher and key length.
std::string EcbName(std::string_view algorithm, std::size_t key_len);

Bytes Sha256(const Bytes& in);

// FileExport is a file export's output for a file holding |in|, by its
// definition: key = SHA-256(passphrase), vector = BF-ECB(0), BF-CBC over the
// full blocks, and the final partial block XOR BF-ECB of the last full
// ciphertext block (of the vector when there is none).
Bytes FileExport(bool encrypt, const Bytes& in, std::string_view passphrase);

// Base64 is OpenSSL's encoder with no line breaks; Base64Decode its decoder,
// which throws on text that is not Base64. The decoded bytes are returned in a
// string, the form in which the text compositions work on them.
std::string Base64(std::span<const std::uint8_t> in);
std::string Base64Decode(std::string_view text);

}  // namespace zelkcrypt::oracle
