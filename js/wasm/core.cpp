// The WebAssembly core of the JavaScript package: the text operations on byte
// arrays taken whole, a text cipher keyed once, and the Blowfish chunk work of
// the file functions. JavaScript copies its arguments into memory from
// zk_alloc and hands every such buffer back to zk_free, which wipes it: no
// passphrase, plaintext or key outlives the call or the cipher that used it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "framework/wipe.h"
#include "framework/wiped_string.h"
#include "library/classes.h"
#include "library/text_job.h"

#define ZK_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace zelkcrypt::wasm {
namespace {

std::string_view Bytes(const void* data, std::size_t size) {
  return {static_cast<const char*>(data), size};
}

// Result copies |text| out of the library's string into a buffer that
// JavaScript reads and hands back to zk_free, and wipes the string's own.
std::uint8_t* Result(std::string&& text, std::size_t* size) {
  const WipedString result(std::move(text));
  auto* out = static_cast<std::uint8_t*>(std::malloc(result.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, result.c_str(), result.size());
  *size = result.size();
  return out;
}

Direction DirectionOf(int direction) {
  return direction == 0 ? Direction::kEncrypt : Direction::kDecrypt;
}

// AlgorithmOf is the row |algorithm| of the table. The package passes only
// indexes it took from the table; any other is a fault of the caller, which
// ends the call with a trap rather than running some other algorithm.
TextAlgorithm AlgorithmOf(int algorithm) {
  const std::optional<TextAlgorithm> row = TextAlgorithmAt(algorithm);
  if (!row) __builtin_trap();
  return *row;
}

// TextCipher is a cipher keyed once; every text starts from the vector, as a
// one-shot call does. Destroying it wipes the key.
struct TextCipher {
  std::unique_ptr<BlockCipher> cipher;
  bool has_iv;
  std::uint32_t iv;
};

}  // namespace
}  // namespace zelkcrypt::wasm

using namespace zelkcrypt;
using namespace zelkcrypt::wasm;

ZK_EXPORT void* zk_alloc(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

ZK_EXPORT void zk_free(void* data, std::size_t size) {
  if (data == nullptr) return;
  SecureFill(data, 0, size);
  std::free(data);
}

// zk_text is one call of a text function: |algorithm| in the order of
// kTextAlgorithmNames, |direction| 0 to encrypt and 1 to decrypt. Returns the
// result, |*size| bytes, or null when memory ran out.
ZK_EXPORT std::uint8_t* zk_text(int algorithm, int direction, const void* text,
                                std::size_t text_size, const void* passphrase,
                                std::size_t passphrase_size, int has_iv, std::uint32_t iv,
                                std::size_t* size) {
  return Result(RunTextOnce(AlgorithmOf(algorithm), DirectionOf(direction), Bytes(text, text_size),
                            Bytes(passphrase, passphrase_size), has_iv != 0 ? &iv : nullptr),
                size);
}

ZK_EXPORT TextCipher* zk_cipher_new(int algorithm, const void* passphrase,
                                    std::size_t passphrase_size, int has_iv, std::uint32_t iv) {
  const TextAlgorithm row = AlgorithmOf(algorithm);
  auto* keyed = new (std::nothrow) TextCipher{nullptr, has_iv != 0, iv};
  if (keyed == nullptr) return nullptr;
  keyed->cipher = MakeKeyedTextCipher(row, Bytes(passphrase, passphrase_size));
  return keyed;
}

ZK_EXPORT std::uint8_t* zk_cipher_run(TextCipher* keyed, int direction, const void* text,
                                      std::size_t text_size, std::size_t* size) {
  return Result(RunText(*keyed->cipher, DirectionOf(direction), Bytes(text, text_size),
                        keyed->has_iv ? &keyed->iv : nullptr),
                size);
}

ZK_EXPORT void zk_cipher_free(TextCipher* keyed) {
  delete keyed;
}

// The file functions' cipher: Blowfish keyed from the passphrase in its
// default chaining, each chunk transformed in place as one stream operation
// transforms it, so that chunks of 8192 bytes chain as the library's do.
ZK_EXPORT blowfish* zk_file_new(const void* passphrase, std::size_t passphrase_size) {
  auto* cipher = new (std::nothrow) blowfish;
  if (cipher == nullptr) return nullptr;
  KeyFromPassphrase(*cipher, Bytes(passphrase, passphrase_size));
  return cipher;
}

ZK_EXPORT void zk_file_run(blowfish* cipher, int direction, std::uint8_t* data,
                           std::uint32_t size) {
  if (direction == 0) {
    cipher->Encrypt(data, data, size);
  } else {
    cipher->Decrypt(data, data, size);
  }
}

ZK_EXPORT void zk_file_free(blowfish* cipher) {
  delete cipher;
}
