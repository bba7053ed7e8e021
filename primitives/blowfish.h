// Blowfish: 64-bit blocks, keys of 8 to 448 bits, 16 rounds over four
// key-dependent S-boxes. The block functions live here so that every mode
// instantiated over them inlines the rounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/block_cipher.h"

namespace zelkcrypt {

// Blowfish is the standard cipher with the designer's key schedule; blocks are
// read as two big-endian 32-bit halves, left half first.
class Blowfish : public BlockCipherImpl<Blowfish, BlockCipher64> {
 public:
  // GetId is the algorithm identifier, 5.
  static constexpr int GetId() noexcept { return kIdBlowfish; }
  // GetAlgorithm is the algorithm's name, "Blowfish".
  static constexpr const char* GetAlgorithm() noexcept { return "Blowfish"; }
  // GetMaxKeySize is the longest key in bits, 448 (56 bytes).
  static constexpr int GetMaxKeySize() noexcept { return 448; }
  // SelfTest runs two published known-answer vectors on a fresh instance,
  // each in both directions, and is true only if all four checks hold.
  static bool SelfTest();

  // Blowfish makes an unkeyed cipher whose tables hold nothing.
  Blowfish() = default;
  // Wipe erases the S-boxes, then the P-array, then the vector and chain.
  void Wipe() override;

  using SBoxes = std::array<std::array<std::uint32_t, 256>, 4>;
  using PArray = std::array<std::uint32_t, 18>;

 protected:
  // InitKey runs the standard key schedule over the first |size| / 8 key
  // bytes, used cyclically. A |size| of 4 holds no whole byte and is refused
  // with CipherError("Invalid key size").
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<Blowfish, BlockCipher64>;

  // The unguarded block functions that the chaining modes and the key
  // schedule run. in == out is allowed: both halves are read first.
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 8;
    const SBoxes& s;
    const PArray& p;

    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
      std::uint32_t l = Load(in), r = Load(in + 4);
      Encrypt(l, r);
      Store(out, l);
      Store(out + 4, r);
    }
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
      std::uint32_t l = Load(in), r = Load(in + 4);
      Decrypt(l, r);
      Store(out, l);
      Store(out + 4, r);
    }

    // F is the round function: ((S1[a] + S2[b]) ^ S3[c]) + S4[d], with a
    // the most significant byte of x.
    [[gnu::always_inline]] std::uint32_t F(std::uint32_t x) const noexcept {
      return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
    }

    // Encrypt transforms the halves in place. Each line is one round with the
    // next round's P word folded in, so the halves never swap places; the
    // final exchange is undone by returning them crosswise.
    [[gnu::always_inline]] void Encrypt(std::uint32_t& left, std::uint32_t& right) const noexcept {
      std::uint32_t l = left ^ p[0], r = right;
      r ^= F(l) ^ p[1];
      l ^= F(r) ^ p[2];
      r ^= F(l) ^ p[3];
      l ^= F(r) ^ p[4];
      r ^= F(l) ^ p[5];
      l ^= F(r) ^ p[6];
      r ^= F(l) ^ p[7];
      l ^= F(r) ^ p[8];
      r ^= F(l) ^ p[9];
      l ^= F(r) ^ p[10];
      r ^= F(l) ^ p[11];
      l ^= F(r) ^ p[12];
      r ^= F(l) ^ p[13];
      l ^= F(r) ^ p[14];
      r ^= F(l) ^ p[15];
      l ^= F(r) ^ p[16];
      left = r ^ p[17];
      right = l;
    }

    // Decrypt is Encrypt with the P-array taken from P18 down to P1.
    [[gnu::always_inline]] void Decrypt(std::uint32_t& left, std::uint32_t& right) const noexcept {
      std::uint32_t l = left ^ p[17], r = right;
      r ^= F(l) ^ p[16];
      l ^= F(r) ^ p[15];
      r ^= F(l) ^ p[14];
      l ^= F(r) ^ p[13];
      r ^= F(l) ^ p[12];
      l ^= F(r) ^ p[11];
      r ^= F(l) ^ p[10];
      l ^= F(r) ^ p[9];
      r ^= F(l) ^ p[8];
      l ^= F(r) ^ p[7];
      r ^= F(l) ^ p[6];
      l ^= F(r) ^ p[5];
      r ^= F(l) ^ p[4];
      l ^= F(r) ^ p[3];
      r ^= F(l) ^ p[2];
      l ^= F(r) ^ p[1];
      left = r ^ p[0];
      right = l;
    }

    static std::uint32_t Load(const std::uint8_t* b) noexcept {
      return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
             std::uint32_t{b[3]};
    }
    static void Store(std::uint8_t* b, std::uint32_t v) noexcept {
      b[0] = static_cast<std::uint8_t>(v >> 24);
      b[1] = static_cast<std::uint8_t>(v >> 16);
      b[2] = static_cast<std::uint8_t>(v >> 8);
      b[3] = static_cast<std::uint8_t>(v);
    }
  };
  Kernel MakeKernel() const noexcept { return {*sboxes_, *parray_}; }

  Secret<SBoxes> sboxes_;
  Secret<PArray> parray_;
};

}  // namespace zelkcrypt
