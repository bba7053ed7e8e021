// DES and Triple DES (encrypt-decrypt-encrypt) on 64-bit blocks, in the byte
// order of the published test vectors; key parity bits are ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/block_cipher.h"

namespace zelkcrypt {

// DesSubkeys is a DES subkey table: two words per round, rounds 1 to 16, each
// pair holding the round's 48 subkey bits where the round function needs them.
using DesSubkeys = std::array<std::uint32_t, 32>;

// CustomDes is the common base of Des and TripleDes: the key schedule and the
// one-block transforms, which use no instance state. It is never instantiated.
class CustomDes : public BlockCipher64 {
 public:
  // MakeSubkeys fills |subkeys| with the 16 round subkeys of the 8-byte |key|.
  static void MakeSubkeys(const std::uint8_t* key, DesSubkeys& subkeys) noexcept;
  // DesEncryptBlock DES-encrypts 8 bytes; |in| may equal |out|.
  static void DesEncryptBlock(const std::uint8_t* in, std::uint8_t* out,
                              const DesSubkeys& subkeys) noexcept;
  // DesDecryptBlock DES-decrypts 8 bytes (subkeys in reverse); |in| may equal |out|.
  static void DesDecryptBlock(const std::uint8_t* in, std::uint8_t* out,
                              const DesSubkeys& subkeys) noexcept;

 protected:
  CustomDes() = default;
};

// Des is single DES: the first 8 key bytes, zero-padded when shorter.
class Des : public BlockCipherImpl<Des, CustomDes> {
 public:
  // GetId, GetAlgorithm and GetMaxKeySize (bits) are the class facts.
  static constexpr int GetId() noexcept { return kIdDes; }
  static constexpr const char* GetAlgorithm() noexcept { return "DES"; }
  static constexpr int GetMaxKeySize() noexcept { return 64; }
  // SelfTest runs two entries of the NIST SP 800-17 substitution-table test
  // in both directions on a fresh instance.
  static bool SelfTest();

  Des() = default;
  // Wipe erases the subkeys, then the vector and chaining value.
  void Wipe() override;

 protected:
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<Des, CustomDes>;
  // The unguarded block functions that the chaining modes run.
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 8;
    const DesSubkeys& subkeys;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    // |count| independent blocks with their rounds interleaved.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
  };
  Kernel MakeKernel() const noexcept { return {*subkeys_}; }

  Secret<DesSubkeys> subkeys_;
};

// TripleDes is DES in encrypt-decrypt-encrypt form with keys K1, K2, K3 from
// bytes 0..7, 8..15 and 16..23 of the zero-padded key; a key of at most 128
// bits has K3 = K1 (two-key Triple DES).
class TripleDes : public BlockCipherImpl<TripleDes, CustomDes> {
 public:
  // GetId, GetAlgorithm and GetMaxKeySize (bits) are the class facts.
  static constexpr int GetId() noexcept { return kIdTripleDes; }
  static constexpr const char* GetAlgorithm() noexcept { return "3DES"; }
  static constexpr int GetMaxKeySize() noexcept { return 192; }
  // SelfTest runs one three-key vector in both directions on a fresh instance.
  static bool SelfTest();

  TripleDes() = default;
  // Wipe erases the three subkey tables, then the vector and chaining value.
  void Wipe() override;

 protected:
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<TripleDes, CustomDes>;
  // The unguarded block functions that the chaining modes run.
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 8;
    const DesSubkeys& k1;
    const DesSubkeys& k2;
    const DesSubkeys& k3;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    // |count| independent blocks with their rounds interleaved.
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
  };
  Kernel MakeKernel() const noexcept { return {*subkeys1_, *subkeys2_, *subkeys3_}; }

  Secret<DesSubkeys> subkeys1_;
  Secret<DesSubkeys> subkeys2_;
  Secret<DesSubkeys> subkeys3_;
};

}  // namespace zelkcrypt
