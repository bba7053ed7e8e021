// PLACEHOLDER: replaced by the real Rijndael.
#include "primitives/rijndael.h"

#include <cstring>

namespace zelkcrypt {
bool Rijndael::SelfTest() { return false; }
void Rijndael::Wipe() { round_count_ = 0; enc_round_keys_.Wipe(); dec_round_keys_.Wipe(); BlockCipher128::Wipe(); }
void Rijndael::InitKey(const std::uint8_t*, std::uint32_t) {}
void Rijndael::Kernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { std::memmove(out, in, 16); }
void Rijndael::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { std::memmove(out, in, 16); }
}  // namespace zelkcrypt
