// The cipher kept keyed between calls of one text function.
#include "service/text_operation.h"

namespace zelkcrypt {

BlockCipher& KeyedTextCipher::KeyedFor(std::string_view passphrase) {
  if (cipher_ == nullptr || passphrase != passphrase_.view()) {
    // Forgotten first, so that a failure below leaves no cipher that its
    // passphrase copy does not name.
    cipher_.reset();
    passphrase_.Clear();
    std::unique_ptr<BlockCipher> keyed = MakeKeyedTextCipher(function_.algorithm, passphrase);
    passphrase_.Assign(passphrase);
    cipher_ = std::move(keyed);
  }
  return *cipher_;
}

std::string KeyedTextCipher::Run(std::string_view text, std::string_view passphrase,
                                 std::uint32_t iv, const TextStop& stop) {
  return RunText(KeyedFor(passphrase), function_.direction, text, Iv(iv), stop);
}

}  // namespace zelkcrypt
