// The exported functions and their error boundary: no C++ exception leaves
// this file.
#include "exports/zelkcrypt.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <emmintrin.h>
#endif

#include "erasure/wiped_string.h"
#include "exports/result_store.h"
#include "platform/fatal.h"
#include "platform/message_box.h"
#include "processor/cpu_features.h"
#include "service/classes.h"
#include "service/file_job.h"
#include "service/text_job.h"

namespace zelkcrypt {
namespace {

#ifdef _WIN32
// Length is strlen. The Windows C runtime's may read a byte at a time (Wine's
// does, in both DLLs), which for a long text costs as much as decrypting it;
// this one compares 16 bytes at a time where the processor has SSE2 (every
// x86-64 one), else a word at a time. Aligned loads never cross into a page
// that the text does not reach.
__attribute__((target("sse2"))) std::size_t LengthSse2(const char* s) noexcept {
  const auto misalign = reinterpret_cast<std::uintptr_t>(s) % 16;
  const char* p = s - misalign;
  const __m128i zero = _mm_setzero_si128();
  // The first load's bytes before |s| are masked off.
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                      _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), zero))) >>
                  misalign << misalign;
  while (mask == 0) {
    p += 16;
    mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), zero)));
  }
  return static_cast<std::size_t>(p + __builtin_ctz(mask) - s);
}

std::size_t Length(const char* s) noexcept {
  if (cpu_features::Detected().sse2) return LengthSse2(s);
  using Word = std::uintptr_t;
  constexpr Word kOnes = ~Word{0} / 0xFF, kHighs = kOnes << 7;
  const char* p = s;
  for (; reinterpret_cast<Word>(p) % sizeof(Word) != 0; ++p) {
    if (*p == '\0') return static_cast<std::size_t>(p - s);
  }
  for (;; p += sizeof(Word)) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    if (((w - kOnes) & ~w & kHighs) != 0) break;  // a zero byte in |w|
  }
  while (*p != '\0') ++p;
  return static_cast<std::size_t>(p - s);
}
#else
// Length is strlen: the C library's is the fastest there is.
std::size_t Length(const char* s) noexcept {
  return std::strlen(s);
}
#endif

// Text reads a caller's zero-terminated text in place; null is the empty text.
std::string_view Text(const char* s) noexcept {
  return s == nullptr ? std::string_view() : std::string_view(s, Length(s));
}

// RunTextExport is the whole of a text export: the text job on a cipher of
// its own (wiped on every way out), with the result made in the thread's
// result slot itself: no other buffer than the stack's is needed, and nothing
// is copied. Only a text that is the thread's last result, about to be
// overwritten, is read from a copy. With valid arguments the only failure is
// exhaustion of memory, which ends the call the platform's hard way.
const char* RunTextExport(TextAlgorithm algorithm, Direction direction, const char* text,
                          const char* passphrase, const std::uint32_t* iv) noexcept {
  try {
    std::string_view in = Text(text);
    WipedString copy;  // a text may be a plaintext
    if (text != nullptr && ResultHolds(text)) in = copy.Assign(in);
    char* out = nullptr;
    const std::size_t size =
        RunTextOnceInto(algorithm, direction, in, Text(passphrase), iv,
                        [&](std::size_t capacity) { return out = ResultSpace(capacity); });
    out[size] = '\0';
    return out;
  } catch (...) {
    platform::RaiseOutOfMemory();
  }
}

}  // namespace
}  // namespace zelkcrypt

using zelkcrypt::Direction;
using zelkcrypt::RunTextExport;
using zelkcrypt::TextAlgorithm;

extern "C" {

unsigned char ZELKCRYPT_CALL blowfishdecfile(const char* sourcePath, const char* destPath,
                                             const char* passphrase) {
  return zelkcrypt::RunFileExport(Direction::kDecrypt, sourcePath, destPath, passphrase,
                                  &zelkcrypt::platform::ShowErrorBox);
}
unsigned char ZELKCRYPT_CALL blowfishencfile(const char* sourcePath, const char* destPath,
                                             const char* passphrase) {
  return zelkcrypt::RunFileExport(Direction::kEncrypt, sourcePath, destPath, passphrase,
                                  &zelkcrypt::platform::ShowErrorBox);
}

const char* ZELKCRYPT_CALL blowfishencstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kBlowfish, Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL blowfishdecstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kBlowfish, Direction::kDecrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL blowfishencstriv(const char* text, const char* passphrase, uint32_t iv) {
  return RunTextExport(TextAlgorithm::kBlowfish, Direction::kEncrypt, text, passphrase, &iv);
}
const char* ZELKCRYPT_CALL blowfishdecstriv(const char* text, const char* passphrase, uint32_t iv) {
  return RunTextExport(TextAlgorithm::kBlowfish, Direction::kDecrypt, text, passphrase, &iv);
}
const char* ZELKCRYPT_CALL desencstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kDes, Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL desdecstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kDes, Direction::kDecrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL des3encstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kDes3, Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL des3decstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kDes3, Direction::kDecrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL aesencstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kAes, Direction::kEncrypt, text, passphrase, nullptr);
}
const char* ZELKCRYPT_CALL aesdecstr(const char* text, const char* passphrase) {
  return RunTextExport(TextAlgorithm::kAes, Direction::kDecrypt, text, passphrase, nullptr);
}

}  // extern "C"
