// Blowfish: 64-bit blocks, keys of 4 to 448 bits, key-dependent S-boxes.
#pragma once

#include <array>
#include <cstdint>

#include "framework/block_cipher.h"

namespace zelkcrypt {

class Blowfish : public BlockCipherImpl<Blowfish, BlockCipher64> {
 public:
  static constexpr int GetId() noexcept { return kIdBlowfish; }
  static constexpr const char* GetAlgorithm() noexcept { return "Blowfish"; }
  static constexpr int GetMaxKeySize() noexcept { return 448; }
  // SelfTest runs two published known-answer vectors on a fresh instance.
  static bool SelfTest();

  Blowfish() = default;
  void Wipe() override;

 protected:
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<Blowfish, BlockCipher64>;
  // The unguarded block functions that the chaining modes run.
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 8;
    const Blowfish& cipher;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  };
  Kernel MakeKernel() const noexcept { return {*this}; }

  Secret<std::array<std::array<std::uint32_t, 256>, 4>> sboxes_;
  Secret<std::array<std::uint32_t, 18>> parray_;
};

}  // namespace zelkcrypt
