// The exported functions and their error boundary: no C++ exception leaves
// this file.
#include "library/zelkcrypt.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "library/classes.h"
#include "library/file_job.h"
#include "library/result_store.h"
#include "library/text_key.h"
#include "platform/fatal.h"
#include "platform/message_box.h"

namespace zelkcrypt {
namespace {

// Text reads a caller's zero-terminated text in place; null is the empty text.
std::string_view Text(const char* s) noexcept {
  return s == nullptr ? std::string_view() : std::string_view(s, std::strlen(s));
}

// RunTextExport is the whole of a text export: a fresh cipher keyed from the
// passphrase, an optional caller vector, one text operation, wipe (the
// cipher's destruction erases every byte of its key material, on every way
// out). With valid arguments the only failure is exhaustion of memory, which
// ends the call the platform's hard way.
template <class C>
const char* RunTextExport(Direction direction, const char* text, const char* passphrase,
                          const std::uint32_t* iv) noexcept {
  try {
    C cipher;
    KeyTextCipher(cipher, Text(passphrase), iv);
    std::string result = direction == Direction::kEncrypt ? cipher.EncryptString(Text(text))
                                                          : cipher.DecryptString(Text(text));
    return StoreResult(std::move(result));
  } catch (...) {
    platform::RaiseOutOfMemory();
  }
}

// RunFileExport is the whole of a file export: every failure, whatever its
// kind, shows the one error box and returns 0.
unsigned char RunFileExport(Direction direction, const char* source_path, const char* dest_path,
                            const char* passphrase) noexcept {
  try {
    if (RunFileJob(direction, Text(source_path), Text(dest_path), Text(passphrase)).ok) return 1;
  } catch (...) {
    // Exhaustion of memory takes the same failure path as a file error.
  }
  platform::ShowErrorBox("File IO error !");
  return 0;
}

}  // namespace
}  // namespace zelkcrypt

using zelkcrypt::Direction;
using zelkcrypt::RunFileExport;
using zelkcrypt::RunTextExport;

extern "C" {

unsigned char ZELKCRYPT_CALL blowfishdecfile(const char* sourcePath, const char* destPath,
                                             const char* passphrase) {
  return RunFileExport(Direction::kDecrypt, sourcePath, destPath, passphrase);
}
unsigned char ZELKCRYPT_CALL blowfishencfile(const char* sourcePath, const char* destPath,
                                             const char* passphrase) {
  return RunFileExport(Direction::kEncrypt, sourcePath, destPath, passphrase);
}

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
