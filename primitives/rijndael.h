// Rijndael (AES, FIPS-197): 128-bit blocks, keys of 128, 192 and 256 bits;
// other key sizes are zero-padded to the next of those.
#pragma once

#include <array>
#include <cstdint>

#include "framework/block_cipher.h"

namespace zelkcrypt {

class Rijndael : public BlockCipherImpl<Rijndael, BlockCipher128> {
 public:
  static constexpr int GetId() noexcept { return kIdRijndael; }
  static constexpr const char* GetAlgorithm() noexcept { return "Rijndael"; }
  static constexpr int GetMaxKeySize() noexcept { return 256; }
  static bool SelfTest();

  Rijndael() = default;
  void Wipe() override;
  std::uint32_t RoundCount() const noexcept { return round_count_; }

 protected:
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<Rijndael, BlockCipher128>;
  // The unguarded block functions that the chaining modes run.
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 16;
    const Rijndael& cipher;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  };
  Kernel MakeKernel() const noexcept { return {*this}; }

  using RoundKeys = std::array<std::array<std::uint32_t, 8>, 15>;
  std::uint32_t round_count_ = 0;
  Secret<RoundKeys> enc_round_keys_;
  Secret<RoundKeys> dec_round_keys_;
};

}  // namespace zelkcrypt
