// PLACEHOLDER: replaced by the real DES.
#include "primitives/des.h"

#include <cstring>

namespace zelkcrypt {
void CustomDes::MakeSubkeys(const std::uint8_t*, DesSubkeys&) noexcept {}
void CustomDes::DesEncryptBlock(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys&) noexcept { std::memmove(out, in, 8); }
void CustomDes::DesDecryptBlock(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys&) noexcept { std::memmove(out, in, 8); }
bool Des::SelfTest() { return false; }
void Des::Wipe() { subkeys_.Wipe(); BlockCipher64::Wipe(); }
void Des::InitKey(const std::uint8_t*, std::uint32_t) {}
void Des::Kernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { CustomDes::DesEncryptBlock(in, out, *cipher.subkeys_); }
void Des::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { CustomDes::DesDecryptBlock(in, out, *cipher.subkeys_); }
bool TripleDes::SelfTest() { return false; }
void TripleDes::Wipe() { subkeys1_.Wipe(); subkeys2_.Wipe(); subkeys3_.Wipe(); BlockCipher64::Wipe(); }
void TripleDes::InitKey(const std::uint8_t*, std::uint32_t) {}
void TripleDes::Kernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { std::memmove(out, in, 8); }
void TripleDes::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept { std::memmove(out, in, 8); }
}  // namespace zelkcrypt
