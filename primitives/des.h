// DES and Triple DES (encrypt-decrypt-encrypt), 64-bit blocks.
#pragma once

#include <array>
#include <cstdint>

#include "framework/block_cipher.h"

namespace zelkcrypt {

// A DES subkey table: two words per round, rounds 1 to 16.
using DesSubkeys = std::array<std::uint32_t, 32>;

// CustomDes holds the DES key schedule and block transforms shared by both
// ciphers; they use no instance state.
struct CustomDes {
  static void MakeSubkeys(const std::uint8_t* key, DesSubkeys& subkeys) noexcept;
  static void DesEncryptBlock(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys& subkeys) noexcept;
  static void DesDecryptBlock(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys& subkeys) noexcept;
};

class Des : public BlockCipherImpl<Des, BlockCipher64> {
 public:
  static constexpr int GetId() noexcept { return kIdDes; }
  static constexpr const char* GetAlgorithm() noexcept { return "DES"; }
  static constexpr int GetMaxKeySize() noexcept { return 64; }
  static bool SelfTest();

  Des() = default;
  void Wipe() override;

 protected:
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<Des, BlockCipher64>;
  // The unguarded block functions that the chaining modes run.
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 8;
    const Des& cipher;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  };
  Kernel MakeKernel() const noexcept { return {*this}; }

  Secret<DesSubkeys> subkeys_;
};

class TripleDes : public BlockCipherImpl<TripleDes, BlockCipher64> {
 public:
  static constexpr int GetId() noexcept { return kIdTripleDes; }
  static constexpr const char* GetAlgorithm() noexcept { return "3DES"; }
  static constexpr int GetMaxKeySize() noexcept { return 192; }
  static bool SelfTest();

  TripleDes() = default;
  void Wipe() override;

 protected:
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<TripleDes, BlockCipher64>;
  // The unguarded block functions that the chaining modes run.
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 8;
    const TripleDes& cipher;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
  };
  Kernel MakeKernel() const noexcept { return {*this}; }

  Secret<DesSubkeys> subkeys1_;
  Secret<DesSubkeys> subkeys2_;
  Secret<DesSubkeys> subkeys3_;
};

}  // namespace zelkcrypt
