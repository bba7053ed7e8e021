// SHA-256 (FIPS 180-2), the digest from which every key is made.
#pragma once

#include <cstdint>

#include "erasure/wipe.h"
#include "framework/cipher.h"
#include "primitives/sha256_block.h"

namespace zelkcrypt {

// Sha256 is the SHA-256 message digest of FIPS 180-2 as a Hash: Init, any
// number of Update calls of any sizes, then one Final that writes 32 bytes.
class Sha256 final : public Hash {
 public:
  static constexpr int GetId() noexcept { return kIdSha256; }
  static constexpr const char* GetAlgorithm() noexcept { return "SHA256"; }
  // GetHashSize is in bits.
  static constexpr int GetHashSize() noexcept { return 256; }
  // SelfTest checks the two FIPS 180-2 examples ("abc" and the 56-byte one)
  // on an instance of its own; both digests are always computed.
  static bool SelfTest();

  // Init wipes any digest in progress and starts a new one from H(0).
  void Init() override;
  // Final writes the 32-byte digest to |digest| and wipes the state. Raises
  // HashError("Hash not initialized") without writing when no digest is open.
  void Final(std::uint8_t* digest) override;
  // Wipe zeroes every field and clears Initialized.
  void Wipe() override;
  // Update raises HashError("Hash not initialized"), changing nothing, when
  // no digest is open.
  void Update(const std::uint8_t* buffer, std::uint32_t size) override;

 private:
  // The block function is sha256_choice::choice.Active(), the one chosen for
  // this processor (cpu_features::Detected).
  Secret<sha256_block::State> state_;
};

}  // namespace zelkcrypt
