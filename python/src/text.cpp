// One-shot text calls and the keyed cipher, on the library's cipher classes
// and its text keying.
#include "python/src/text.h"

#include "framework/wipe.h"
#include "library/text_key.h"

namespace zelkcrypt::python {
namespace {

template <class C>
std::string RunTextWith(Direction direction, std::string_view text, std::string_view passphrase,
                        const std::uint32_t* iv) {
  C cipher;
  KeyTextCipher(cipher, passphrase, iv);
  return direction == Direction::kEncrypt ? cipher.EncryptString(text) : cipher.DecryptString(text);
}

std::unique_ptr<BlockCipher> MakeCipher(CipherKind kind) {
  switch (kind) {
    case CipherKind::kBlowfish:
      return std::make_unique<blowfish>();
    case CipherKind::kDes:
      return std::make_unique<des>();
    case CipherKind::kDes3:
      return std::make_unique<des3>();
    case CipherKind::kAes:
      break;
  }
  return std::make_unique<aes>();
}

}  // namespace

WipedString::~WipedString() {
  SecureWipe(text.data(), text.size());
}

std::string RunText(CipherKind kind, Direction direction, std::string_view text,
                    std::string_view passphrase, const std::uint32_t* iv) {
  switch (kind) {
    case CipherKind::kBlowfish:
      return RunTextWith<blowfish>(direction, text, passphrase, iv);
    case CipherKind::kDes:
      return RunTextWith<des>(direction, text, passphrase, iv);
    case CipherKind::kDes3:
      return RunTextWith<des3>(direction, text, passphrase, iv);
    case CipherKind::kAes:
      break;
  }
  return RunTextWith<aes>(direction, text, passphrase, iv);
}

KeyedCipher::KeyedCipher(CipherKind kind, std::string_view passphrase, const std::uint32_t* iv)
    : kind_(kind), cipher_(MakeCipher(kind)) {
  KeyTextCipher(*cipher_, passphrase, iv);
}

std::string KeyedCipher::Run(Direction direction, std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (cipher_ == nullptr) throw py::value_error("operation on a closed Cipher");
  cipher_->Reset();
  return direction == Direction::kEncrypt ? cipher_->EncryptString(text)
                                          : cipher_->DecryptString(text);
}

void KeyedCipher::Close() noexcept {
  const std::lock_guard lock(mutex_);
  cipher_.reset();
  closed_.store(true);
}

}  // namespace zelkcrypt::python
