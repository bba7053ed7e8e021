// The exported functions and their error boundary: no C++ exception leaves
// this file.
#include "library/zelkcrypt.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "library/result_store.h"
#include "platform/fatal.h"
#include "primitives/blowfish.h"
#include "primitives/des.h"
#include "primitives/rijndael.h"
#include "primitives/sha256.h"

namespace zelkcrypt {
namespace {

// The classes of the exports; each is its algorithm class unchanged.
class blowfish final : public Blowfish {};
class des final : public Des {};
class des3 final : public TripleDes {};
class aes final : public Rijndael {};

// Text reads a caller's zero-terminated text in place; null is the empty text.
std::string_view Text(const char* s) noexcept {
  return s == nullptr ? std::string_view() : std::string_view(s, std::strlen(s));
}

enum class Direction { kEncrypt, kDecrypt };

// RunTextExport is the whole of a text export: a fresh cipher keyed from the
// passphrase, an optional caller vector, one text operation, wipe. With valid
// arguments the only failure is exhaustion of memory, which ends the call the
// platform's hard way.
template <class C>
const char* RunTextExport(Direction direction, const char* text, const char* passphrase,
                          const std::uint32_t* iv) noexcept {
  try {
    C cipher;
    cipher.template InitFromText<Sha256>(Text(passphrase));
    if (iv != nullptr) {
      // Bytes 0 to 3: the value, least significant byte first; 4 to 7: zero.
      std::uint8_t block[C::kBlockBytes] = {};
      for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(*iv >> (8 * i));
      cipher.SetIV(block);
    }
    std::string result = direction == Direction::kEncrypt ? cipher.EncryptString(Text(text))
                                                          : cipher.DecryptString(Text(text));
    cipher.Wipe();
    return StoreResult(std::move(result));
  } catch (...) {
    platform::RaiseOutOfMemory();
  }
}

}  // namespace
}  // namespace zelkcrypt

using zelkcrypt::Direction;
using zelkcrypt::RunTextExport;

extern "C" {

const char* ZELKCRYPT_CALL blowfishencstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::blowfish>(Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL blowfishdecstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::blowfish>(Direction::kDecrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL blowfishencstriv(const char* text, const char* passphrase, uint32_t iv) {
  return RunTextExport<zelkcrypt::blowfish>(Direction::kEncrypt, text, passphrase, &iv);
}
const char* ZELKCRYPT_CALL blowfishdecstriv(const char* text, const char* passphrase, uint32_t iv) {
  return RunTextExport<zelkcrypt::blowfish>(Direction::kDecrypt, text, passphrase, &iv);
}
const char* ZELKCRYPT_CALL desencstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::des>(Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL desdecstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::des>(Direction::kDecrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL des3encstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::des3>(Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL des3decstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::des3>(Direction::kDecrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL aesencstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::aes>(Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL aesdecstr(const char* text, const char* passphrase) {
  return RunTextExport<zelkcrypt::aes>(Direction::kDecrypt, text, passphrase, nullptr);
}

}  // extern "C"
