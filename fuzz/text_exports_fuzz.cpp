// The text exports on arbitrary text and passphrase. A decrypting export never
// crashes and returns the cipher's decryption of exactly the bytes the Base64
// decoder yields, seen as a C string (it ends at the first zero byte); an
// encrypting export's result decrypts back to its text. Both SHA-256
// implementations the processor has must give one digest of the passphrase;
// the exports key with the active one (ZELKCRYPT_CPU_DISABLE=sha for the other).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "exports/text_exports.h"
#include "framework/base64.h"
#include "primitives/sha256.h"
#include "primitives/sha256_block.h"

namespace {

namespace sha = zelkcrypt::sha256_choice;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Digest(std::string_view text, sha::Implementation impl) {
  zelkcrypt::sha256_block::State state{};
  zelkcrypt::sha256_block::Start(state);
  zelkcrypt::sha256_block::Absorb(state, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::uint32_t>(text.size()), impl);
  std::string digest(32, '\0');
  zelkcrypt::sha256_block::Finish(state, reinterpret_cast<std::uint8_t*>(digest.data()), impl);
  return digest;
}

// Reference decrypts through the framework, with no zero-byte cut.
std::string Reference(zelkcrypt::TextAlgorithm algorithm, std::string_view text,
                      std::string_view passphrase, const std::uint32_t* iv) {
  return zelkcrypt::WithTextCipherClass(algorithm, [&]<class C>() {
    C cipher;
    cipher.template InitFromText<zelkcrypt::Sha256>(passphrase);
    if (iv != nullptr) {
      std::uint8_t block[C::kBlockBytes] = {};
      for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(*iv >> (8 * i));
      cipher.SetIV(block);
    }
    return cipher.DecryptString(text);
  });
}

// CString is what a caller's pointer shows: the bytes before the first zero.
std::string_view CString(const std::string& s) {
  return std::string_view(s.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto& pairs = zelkcrypt::kTextExportPairs;
  const zelkcrypt::TextExportPair& pair =
      pairs[in.ConsumeIntegralInRange<std::size_t>(0, pairs.size() - 1)];
  const auto iv = in.ConsumeIntegral<std::uint32_t>();
  const bool null_passphrase = in.ConsumeBool();
  const bool null_text = in.ConsumeBool();
  const bool sha_ni = in.ConsumeBool();
  const std::string passphrase_bytes = in.ConsumeRandomLengthString(80);
  const std::string text_bytes = in.ConsumeRemainingBytesAsString();

  // A null pointer stands for the empty text, so it is only tried there.
  const std::string_view passphrase = CString(passphrase_bytes);
  const std::string_view text = CString(text_bytes);
  const char* passphrase_arg = null_passphrase && passphrase.empty() ? nullptr : passphrase.data();
  const char* text_arg = null_text && text.empty() ? nullptr : text.data();
  const std::uint32_t* iv_arg = pair.takes_iv ? &iv : nullptr;

  auto impl = sha_ni ? sha::Implementation::kShaNi : sha::Implementation::kPortable;
  if (!sha::choice.Supported(impl)) impl = sha::Implementation::kPortable;
  if (impl != sha::Implementation::kPortable) {
    Check(Digest(passphrase, impl) == Digest(passphrase, sha::Implementation::kPortable));
  }

  // Decryption of arbitrary text.
  const std::string expected = Reference(pair.algorithm, text, passphrase, iv_arg);
  Check(expected.size() == zelkcrypt::Base64DecodeText(text).size());
  const char* got = pair.Decrypt(text_arg, passphrase_arg, iv);
  Check(got != nullptr);
  Check(std::string_view(got) == CString(expected));

  // Encryption of the same text, and back.
  const char* sealed = pair.Encrypt(text_arg, passphrase_arg, iv);
  Check(sealed != nullptr);
  const std::string cipher_text(sealed);
  Check(cipher_text.size() == (text.size() + 2) / 3 * 4);
  Check(cipher_text == zelkcrypt::Base64EncodeText(zelkcrypt::Base64DecodeText(cipher_text)));
  Check(std::string_view(pair.Decrypt(cipher_text.c_str(), passphrase_arg, iv)) == text);
  return 0;
}
