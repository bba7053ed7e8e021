// PLACEHOLDER: replaced by the real Blowfish.
#include "primitives/blowfish.h"

#include <cstring>

namespace zelkcrypt {
bool Blowfish::SelfTest() { return false; }
void Blowfish::Wipe() {
  sboxes_.Wipe();
  parray_.Wipe();
  BlockCipher64::Wipe();
}
void Blowfish::InitKey(const std::uint8_t*, std::uint32_t) {}
void Blowfish::Kernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { std::memmove(out, in, 8); }
void Blowfish::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { std::memmove(out, in, 8); }
}  // namespace zelkcrypt
