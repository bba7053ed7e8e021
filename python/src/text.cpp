// The keyed cipher, on the library's cipher classes and its text keying.
#include "python/src/text.h"

#include <pybind11/pybind11.h>

namespace zelkcrypt::python {

KeyedCipher::KeyedCipher(TextAlgorithm algorithm, std::string_view passphrase,
                         std::optional<std::uint32_t> iv)
    : algorithm_(algorithm), iv_(iv), cipher_(MakeKeyedTextCipher(algorithm, passphrase)) {}

std::string KeyedCipher::Run(Direction direction, std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (cipher_ == nullptr) throw pybind11::value_error("operation on a closed Cipher");
  return RunText(*cipher_, direction, text, iv_ ? &*iv_ : nullptr);
}

void KeyedCipher::Close() noexcept {
  const std::lock_guard lock(mutex_);
  cipher_.reset();
  closed_.store(true);
}

}  // namespace zelkcrypt::python
