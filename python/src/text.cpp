// One-shot text calls and the keyed cipher, on the library's cipher classes
// and its text keying.
#include "python/src/text.h"

#include "library/text_operation.h"

namespace zelkcrypt::python {

std::string RunText(TextAlgorithm kind, Direction direction, std::string_view text,
                    std::string_view passphrase, const std::uint32_t* iv) {
  return WithTextCipherClass(kind, [&]<class C>() {
    C cipher;
    KeyTextCipher(cipher, passphrase);
    return RunTextOperation(cipher, direction, text, iv);
  });
}

KeyedCipher::KeyedCipher(TextAlgorithm kind, std::string_view passphrase, const std::uint32_t* iv)
    : kind_(kind), cipher_(MakeTextCipher(kind)) {
  KeyTextCipher(*cipher_, passphrase);
  if (iv != nullptr) iv_ = *iv;
}

std::string KeyedCipher::Run(Direction direction, std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (cipher_ == nullptr) throw py::value_error("operation on a closed Cipher");
  return RunTextOperation(*cipher_, direction, text, iv_ ? &*iv_ : nullptr);
}

void KeyedCipher::Close() noexcept {
  const std::lock_guard lock(mutex_);
  cipher_.reset();
  closed_.store(true);
}

}  // namespace zelkcrypt::python
