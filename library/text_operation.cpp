// The text exports' operation on a cipher, and the cipher kept keyed between
// calls of one text function.
#include "library/text_operation.h"

#include "framework/endian.h"

namespace zelkcrypt {

std::unique_ptr<BlockCipher> MakeTextCipher(TextAlgorithm algorithm) {
  return WithTextCipherClass(
      algorithm, []<class C>() -> std::unique_ptr<BlockCipher> { return std::make_unique<C>(); });
}

void StartTextChain(BlockCipher& cipher, const std::uint32_t* iv) {
  if (iv != nullptr) {
    // Large enough for every block size; bytes past the fourth stay zero. The
    // word goes in least significant byte first, as the x86 DLL held it.
    std::uint8_t block[16] = {};
    StoreLe32(block, *iv);
    cipher.SetIV(block);
  } else {
    cipher.Reset();
  }
}

std::string RunTextOperation(BlockCipher& cipher, Direction direction, std::string_view text,
                             const std::uint32_t* iv) {
  StartTextChain(cipher, iv);
  return direction == Direction::kEncrypt ? cipher.EncryptString(text) : cipher.DecryptString(text);
}

std::string RunTextOnce(TextAlgorithm algorithm, Direction direction, std::string_view text,
                        std::string_view passphrase, const std::uint32_t* iv) {
  return WithTextCipherClass(algorithm, [&]<class C>() {
    C cipher;
    KeyFromPassphrase(cipher, passphrase);
    return RunTextOperation(cipher, direction, text, iv);
  });
}

KeyedTextCipher::KeyedTextCipher(const TextFunction& function)
    : function_(function), cipher_(MakeTextCipher(function.algorithm)) {}

void KeyedTextCipher::Rekey(std::string_view passphrase) {
  keyed_ = false;
  passphrase_.Clear();
  KeyFromPassphrase(*cipher_, passphrase);
  passphrase_.Assign(passphrase);
  keyed_ = true;
}

void KeyedTextCipher::KeyFor(std::string_view passphrase) {
  if (!keyed_ || passphrase != passphrase_.view()) Rekey(passphrase);
}

std::string KeyedTextCipher::Run(std::string_view text, std::string_view passphrase,
                                 std::uint32_t iv) {
  KeyFor(passphrase);
  return RunTextOperation(*cipher_, function_.direction, text, function_.takes_iv ? &iv : nullptr);
}

BlockCipher& KeyedTextCipher::Start(std::string_view passphrase, std::uint32_t iv) {
  KeyFor(passphrase);
  StartTextChain(*cipher_, function_.takes_iv ? &iv : nullptr);
  return *cipher_;
}

}  // namespace zelkcrypt
