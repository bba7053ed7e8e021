// Key-size rule, key set-up from a passphrase, text and stream wrapping, and
// the mode dispatch of block ciphers.
#include "framework/cipher.h"

#include <algorithm>
#include <array>
#include <limits>

#include "erasure/wipe.h"
#include "framework/base64.h"
#include "framework/chunk_loop.h"

namespace zelkcrypt {
namespace {

using enum ChainingMode;

// Data in memory may be longer than the 32-bit counts of the operations.
// Pieces of 2^31 bytes (a multiple of every block size) chain exactly as one
// call would, in every mode. |fn| runs at least once, so an empty buffer
// still passes through the operation's guard.
template <class Fn>
void InPieces(std::size_t len, Fn&& fn) {
  constexpr std::size_t kPiece = std::size_t{1} << 31;
  std::size_t done = 0;
  do {
    const std::size_t n = std::min(len - done, kPiece);
    fn(done, static_cast<std::uint32_t>(n));
    done += n;
  } while (done < len);
}

std::uint8_t* Bytes(std::string& s) {
  return reinterpret_cast<std::uint8_t*>(s.data());
}
const std::uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

void XorBuffer(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t count) noexcept {
  for (std::uint32_t i = 0; i < count; ++i) dst[i] ^= src[i];
}

void Hash::UpdateText(std::string_view text) {
  InPieces(text.size(), [&](std::size_t at, std::uint32_t n) { Update(Bytes(text) + at, n); });
}

void Cipher::Init(const std::uint8_t* /*key*/, std::uint32_t size,
                  const std::uint8_t* /*init_vector*/) {
  if (initialized_) Wipe();
  if (size == 0 || size % 4 != 0 || size > static_cast<std::uint32_t>(MaxKeySize())) {
    throw CipherError(kMsgInvalidKeySize);
  }
  initialized_ = true;
}

void Cipher::Wipe() {
  initialized_ = false;
}

std::string Cipher::EncryptString(std::string_view str) {
  std::string text(Base64EncodedSize(str.size()), '\0');
  EncryptStringTo(str, text.data());
  return text;
}

std::string Cipher::DecryptString(std::string_view str) {
  std::string plain(str.size() / 4 * 3, '\0');
  plain.resize(DecryptStringTo(str, Bytes(plain)));
  return plain;
}

void Cipher::EncryptStringTo(std::string_view str, char* out) {
  // The ciphertext is only the input of the encoding: it passes through the
  // stack in pieces of whole Base64 groups, each encoded where it belongs.
  // The operation chains across the pieces as over one call.
  constexpr std::size_t kPiece = 3 * 1024;
  std::uint8_t cipher[kPiece];
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(str.size() - at, kPiece);
    EncryptText(Bytes(str) + at, cipher, static_cast<std::uint32_t>(n));
    Base64Encode(cipher, out + at / 3 * 4, n);
    at += n;
  } while (at < str.size());
}

std::size_t Cipher::DecryptStringTo(std::string_view str, std::uint8_t* out) {
  Base64Slots slots;
  return DecryptStringTo(str, out, slots);
}

std::size_t Cipher::DecryptStringTo(std::string_view str, std::uint8_t* out, Base64Slots& slots) {
  const std::size_t n = Base64Decode(str.data(), out, str.size(), slots);
  InPieces(n, [&](std::size_t at, std::uint32_t len) { DecryptText(out + at, out + at, len); });
  return n;
}

void Cipher::InitFromText(std::string_view key, const HashClass& hash_class) {
  if (initialized_) Wipe();

  // The digest buffer is filled with 0xFF on every way out of the region.
  // Digests of up to 512 bits, SHA-256's among them, live on the stack.
  struct DigestBuffer {
    std::array<std::uint8_t, 64> inline_bytes;
    std::unique_ptr<std::uint8_t[]> heap_bytes;
    std::uint8_t* bytes = nullptr;
    std::size_t len = 0;
    void Allocate(std::size_t n) {
      len = n;
      if (n <= inline_bytes.size()) {
        bytes = inline_bytes.data();
      } else {
        heap_bytes = std::make_unique<std::uint8_t[]>(n);
        bytes = heap_bytes.get();
      }
    }
    ~DigestBuffer() {
      if (bytes != nullptr) SecureFill(bytes, 0xFF, len);
    }
  } digest;

  try {
    const int hash_size = hash_class.hash_size;
    digest.Allocate(static_cast<std::size_t>(hash_size > 0 ? hash_size / 8 : 0));
    hash_class.digest_text(key, digest.bytes);
    const int max_key_size = MaxKeySize();
    const int size = max_key_size < hash_size ? max_key_size : hash_size;
    Init(digest.bytes, static_cast<std::uint32_t>(size), nullptr);
  } catch (...) {
    throw CipherError(kMsgHashAllocFailed);
  }
}

// The stream operations are the chunk loop with the reads fixed by |size|;
// the count fits the 32-bit result, since it never passes |size|.
std::uint32_t Cipher::EncryptStream(ByteSource& source, ByteSink& dest, std::uint32_t size) {
  return static_cast<std::uint32_t>(RunChunkLoop(*this, true, source, dest, size).done);
}

std::uint32_t Cipher::DecryptStream(ByteSource& source, ByteSink& dest, std::uint32_t size) {
  return static_cast<std::uint32_t>(RunChunkLoop(*this, false, source, dest, size).done);
}

void BlockCipher::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) {
  switch (cipher_mode_) {
    case cmCBC:
      return EncryptCBC(in, out, size);
    case cmCFB8bit:
      return EncryptCFB8bit(in, out, size);
    case cmCFBblock:
      return EncryptCFBblock(in, out, size);
    case cmOFB:
      return EncryptOFB(in, out, size);
    case cmCTR:
      return EncryptCTR(in, out, size);
  }
  // Any other stored value selects nothing.
}

void BlockCipher::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) {
  switch (cipher_mode_) {
    case cmCBC:
      return DecryptCBC(in, out, size);
    case cmCFB8bit:
      return DecryptCFB8bit(in, out, size);
    case cmCFBblock:
      return DecryptCFBblock(in, out, size);
    case cmOFB:
      return DecryptOFB(in, out, size);
    case cmCTR:
      return DecryptCTR(in, out, size);
  }
}

}  // namespace zelkcrypt
