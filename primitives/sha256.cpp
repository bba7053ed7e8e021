// PLACEHOLDER: replaced by the real SHA-256.
#include "primitives/sha256.h"

namespace zelkcrypt {
bool Sha256::SelfTest() { return false; }
void Sha256::Init() { Wipe(); initialized_ = true; }
void Sha256::Final(std::uint8_t* digest) {
  if (!initialized_) throw HashError(kMsgHashNotInitialized);
  for (int i = 0; i < 32; ++i) digest[i] = 0;
  Wipe();
}
void Sha256::Wipe() { state_.Wipe(); initialized_ = false; }
void Sha256::Update(const std::uint8_t*, std::uint32_t) {
  if (!initialized_) throw HashError(kMsgHashNotInitialized);
}
void Sha256::Compress() noexcept {}
}  // namespace zelkcrypt
