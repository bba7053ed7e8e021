// OpenSSL's libcrypto as an independent oracle: the block transforms and
// standard modes by their OpenSSL names, SHA-256, and the text exports
// composed from those pieces.
#pragma once

#include <string>
#include <string_view>

#include "library/text_operation.h"
#include "tests/support/hex.h"

namespace zelkcrypt::oracle {

using test::Bytes;

// Crypt runs the OpenSSL cipher |name| ("AES-256-ECB", "BF-CBC", "DES-EDE3-CFB8",
// ...) without padding. |iv| may be empty for ECB. Blowfish takes keys of any
// length from 4 to 56 bytes.
Bytes Crypt(std::string_view name, bool encrypt, const Bytes& key, const Bytes& iv,
            const Bytes& in);

// EcbName is the OpenSSL name of the ECB transform for a cipher and key length.
std::string EcbName(std::string_view algorithm, std::size_t key_len);

Bytes Sha256(const Bytes& in);

// Base64 is OpenSSL's encoder with no line breaks.
std::string Base64(const Bytes& in);
Bytes Base64Decode(std::string_view text);

// EncryptText composes a text export from OpenSSL's pieces: key = the first
// bytes of SHA-256(passphrase), vector = E(0) or |iv| given as a block,
// CFB-8 over the text, Base64. OpenSSL has no Blowfish CFB-8, so that one
// runs the textbook CFB-8 loop over OpenSSL's Blowfish ECB.
std::string EncryptText(TextAlgorithm cipher, std::string_view text, std::string_view passphrase,
                        const Bytes* iv = nullptr);
std::string DecryptText(TextAlgorithm cipher, std::string_view text, std::string_view passphrase,
                        const Bytes* iv = nullptr);

}  // namespace zelkcrypt::oracle
