// DES and Triple DES: the table-driven word transform, the key schedule, the
// key splits and the self-tests.
#include "primitives/des.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "primitives/des_tables.h"

namespace zelkcrypt {
namespace {

using des_tables::kPc2Tables;
using des_tables::kSp;

inline std::uint32_t Load32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline void Store32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// F is the cipher function f of one round: E, the subkey, S1..S8 and P, with
// E folded into the group offsets and S with P into the kSp tables.
inline std::uint32_t F(std::uint32_t source, const std::uint32_t* k) noexcept {
  const std::uint32_t u = source ^ k[0];
  const std::uint32_t t = std::rotr(source ^ k[1], 4);
  return kSp[0][(u >> 2) & 0x3F] ^ kSp[2][(u >> 10) & 0x3F] ^ kSp[4][(u >> 18) & 0x3F] ^
         kSp[6][(u >> 26) & 0x3F] ^ kSp[1][(t >> 2) & 0x3F] ^ kSp[3][(t >> 10) & 0x3F] ^
         kSp[5][(t >> 18) & 0x3F] ^ kSp[7][(t >> 26) & 0x3F];
}

// Rounds runs the 16 rounds on the words after IP (r holds L, l holds R);
// kDecrypt takes the subkeys from round 16 down. Afterwards l holds R16 and
// r holds L16, which is the next DES's input after IP: Triple DES chains
// three calls with the halves swapped and no FP/IP between them.
template <bool kDecrypt>
inline void Rounds(std::uint32_t& l, std::uint32_t& r, const DesSubkeys& ks) noexcept {
  const std::uint32_t* k = ks.data();
#pragma GCC unroll 8
  for (int i = 0; i < 16; i += 2) {
    const int first = kDecrypt ? 15 - i : i;
    const int second = kDecrypt ? 14 - i : i + 1;
    r ^= F(l, k + 2 * first);
    l ^= F(r, k + 2 * second);
  }
}

inline void LoadBlock(const std::uint8_t* in, std::uint32_t& l, std::uint32_t& r) noexcept {
  l = Load32(in);
  r = Load32(in + 4);
  des_tables::InitialPermutation(l, r);
}

// StoreBlock takes l = R16, r = L16: the pre-output block R16 L16 is the
// swapped pair, which FP then undoes into bytes.
inline void StoreBlock(std::uint8_t* out, std::uint32_t l, std::uint32_t r) noexcept {
  des_tables::FinalPermutation(r, l);
  Store32(out, r);
  Store32(out + 4, l);
}

template <bool kDecrypt>
inline void DesBlock(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys& ks) noexcept {
  std::uint32_t l, r;
  LoadBlock(in, l, r);
  Rounds<kDecrypt>(l, r, ks);
  StoreBlock(out, l, r);
}

// EdeBlock is E(k3) D(k2) E(k1) for encryption and D(k1) E(k2) D(k3) for
// decryption, with one IP and one FP around all 48 rounds.
template <bool kDecrypt>
inline void EdeBlock(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys& first,
                     const DesSubkeys& middle, const DesSubkeys& last) noexcept {
  std::uint32_t l, r;
  LoadBlock(in, l, r);
  Rounds<kDecrypt>(l, r, first);
  Rounds<!kDecrypt>(r, l, middle);
  Rounds<kDecrypt>(l, r, last);
  StoreBlock(out, l, r);
}

inline std::uint32_t Rotate28(std::uint32_t v, int n) noexcept {
  return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFF;
}

// SelfTestVector runs Init, EncryptECB, DecryptECB in place and Wipe.
template <class C>
bool SelfTestVector(C& cipher, const std::uint8_t* key, std::uint32_t key_bits,
                    const std::uint8_t* plain, const std::uint8_t* expect) {
  std::uint8_t block[8];
  cipher.Init(key, key_bits, nullptr);
  cipher.EncryptECB(plain, block);
  bool ok = std::memcmp(block, expect, 8) == 0;
  cipher.DecryptECB(block, block);
  ok = std::memcmp(block, plain, 8) == 0 && ok;
  cipher.Wipe();
  return ok;
}

}  // namespace

void CustomDes::MakeSubkeys(const std::uint8_t* key, DesSubkeys& subkeys) noexcept {
  // PC-1 into the two 28-bit halves; the parity bits are never selected.
  std::uint32_t cd[2] = {0, 0};
  for (int i = 0; i < 56; ++i) {
    const int v = des_tables::kPc1[i] - 1;
    const std::uint32_t bit = (key[v / 8] >> (7 - v % 8)) & 1;
    cd[i / 28] |= bit << (27 - i % 28);
  }
  for (int round = 0; round < 16; ++round) {
    cd[0] = Rotate28(cd[0], des_tables::kShifts[round]);
    cd[1] = Rotate28(cd[1], des_tables::kShifts[round]);
    std::uint64_t pair = 0;
    for (int g = 0; g < 4; ++g) {
      pair |= kPc2Tables[g][(cd[0] >> (7 * g)) & 0x7F];
      pair |= kPc2Tables[4 + g][(cd[1] >> (7 * g)) & 0x7F];
    }
    subkeys[2 * round] = static_cast<std::uint32_t>(pair);
    subkeys[2 * round + 1] = static_cast<std::uint32_t>(pair >> 32);
  }
  SecureWipe(cd);
}

void CustomDes::DesEncryptBlock(const std::uint8_t* in, std::uint8_t* out,
                                const DesSubkeys& subkeys) noexcept {
  DesBlock<false>(in, out, subkeys);
}

void CustomDes::DesDecryptBlock(const std::uint8_t* in, std::uint8_t* out,
                                const DesSubkeys& subkeys) noexcept {
  DesBlock<true>(in, out, subkeys);
}

// ---- Des -------------------------------------------------------------------

bool Des::SelfTest() {
  // NIST SP 800-17, Table 4 (substitution-table test), entries 1 and 2.
  static constexpr std::uint8_t kKey[2][8] = {{0x7C, 0xA1, 0x10, 0x45, 0x4A, 0x1A, 0x6E, 0x57},
                                              {0x01, 0x31, 0xD9, 0x61, 0x9D, 0xC1, 0x37, 0x6E}};
  static constexpr std::uint8_t kPlain[2][8] = {{0x01, 0xA1, 0xD6, 0xD0, 0x39, 0x77, 0x67, 0x42},
                                                {0x5C, 0xD5, 0x4C, 0xA8, 0x3D, 0xEF, 0x57, 0xDA}};
  static constexpr std::uint8_t kCipher[2][8] = {{0x69, 0x0F, 0x5B, 0x0D, 0x9A, 0x26, 0x93, 0x9B},
                                                 {0x7A, 0x38, 0x9D, 0x10, 0x35, 0x4B, 0xD2, 0x71}};
  Des des;
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = SelfTestVector(des, kKey[i], 64, kPlain[i], kCipher[i]) && ok;
  return ok;
}

void Des::Wipe() {
  subkeys_.Wipe();
  CustomDes::Wipe();
}

void Des::InitKey(const std::uint8_t* key, std::uint32_t size) {
  std::uint8_t buffer[8] = {};
  std::memcpy(buffer, key, std::min<std::size_t>(size / 8, sizeof buffer));
  MakeSubkeys(buffer, *subkeys_);
  SecureWipe(buffer);
}

void Des::Kernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DesBlock<false>(in, out, subkeys);
}

void Des::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DesBlock<true>(in, out, subkeys);
}

// ---- TripleDes -------------------------------------------------------------

bool TripleDes::SelfTest() {
  // NIST SP 800-67 Rev. 1, Appendix B: the example with three distinct keys,
  // its first block ("The qufck" plaintext).
  static constexpr std::uint8_t kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                            0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01,
                                            0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
  static constexpr std::uint8_t kPlain[8] = {0x54, 0x68, 0x65, 0x20, 0x71, 0x75, 0x66, 0x63};
  static constexpr std::uint8_t kCipher[8] = {0xA8, 0x26, 0xFD, 0x8C, 0xE5, 0x3B, 0x85, 0x5F};
  TripleDes des3;
  return SelfTestVector(des3, kKey, 192, kPlain, kCipher);
}

void TripleDes::Wipe() {
  subkeys1_.Wipe();
  subkeys2_.Wipe();
  subkeys3_.Wipe();
  CustomDes::Wipe();
}

void TripleDes::InitKey(const std::uint8_t* key, std::uint32_t size) {
  std::uint8_t buffer[24] = {};
  std::memcpy(buffer, key, std::min<std::size_t>(size / 8, sizeof buffer));
  MakeSubkeys(buffer, *subkeys1_);
  MakeSubkeys(buffer + 8, *subkeys2_);
  if (size > 128) {
    MakeSubkeys(buffer + 16, *subkeys3_);
  } else {
    *subkeys3_ = *subkeys1_;
  }
  SecureWipe(buffer);
}

void TripleDes::Kernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  EdeBlock<false>(in, out, k1, k2, k3);
}

void TripleDes::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  EdeBlock<true>(in, out, k3, k2, k1);
}

}  // namespace zelkcrypt
