// DES and Triple DES: the table-driven word transform, the key schedule, the
// key splits and the self-tests.
#include "primitives/des.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "framework/endian.h"
#include "primitives/des_tables.h"
#include "primitives/table_index_choice.h"

namespace zelkcrypt {
namespace {

using des_tables::kPc2Tables;
using des_tables::kSp;

// Sp reads entry byte_offset / 4 of table T. The round masks its groups in
// place (u & 0xFC is group * 4), so a byte of u is already the byte offset
// of its entry and no shift per look-up is needed.
template <std::size_t T>
inline std::uint32_t Sp(std::uint32_t byte_offset) noexcept {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(kSp[T].data()) + byte_offset, sizeof v);
  return v;
}

// F is the cipher function f of one round: E, the subkey, S1..S8 and P, with
// E folded into the group offsets and S with P into the tables. A lone block
// (CFB-8 encryption) waits on each round, and masking its groups in place
// for the small tables is quickest there; interleaved blocks are bound by
// the number of instructions, and the byte-indexed tables need no masks;
// kBextr cuts their middle bytes with one instruction each.
template <bool kInterleaved, bool kBextr>
inline std::uint32_t F(std::uint32_t source, const std::uint32_t* k) noexcept {
  if constexpr (kInterleaved) {
    using des_tables::kSpWide;
    using table_index_choice::ByteAt;
    const std::uint32_t u = source ^ k[0];
    const std::uint32_t t = std::rotr(source ^ k[1], 4);
    return kSpWide[0][u & 0xFF] ^ kSpWide[2][ByteAt<kBextr, 8>(u)] ^
           kSpWide[4][ByteAt<kBextr, 16>(u)] ^ kSpWide[6][u >> 24] ^ kSpWide[1][t & 0xFF] ^
           kSpWide[3][ByteAt<kBextr, 8>(t)] ^ kSpWide[5][ByteAt<kBextr, 16>(t)] ^
           kSpWide[7][t >> 24];
  } else {
    const std::uint32_t u = (source ^ k[0]) & 0xFCFCFCFC;
    const std::uint32_t t = std::rotr(source ^ k[1], 4) & 0xFCFCFCFC;
    return Sp<0>(u & 0xFF) ^ Sp<2>((u >> 8) & 0xFF) ^ Sp<4>((u >> 16) & 0xFF) ^ Sp<6>(u >> 24) ^
           Sp<1>(t & 0xFF) ^ Sp<3>((t >> 8) & 0xFF) ^ Sp<5>((t >> 16) & 0xFF) ^ Sp<7>(t >> 24);
  }
}

// Lanes holds N blocks in word form. Running them through the rounds side
// by side lets their independent look-ups overlap.
template <std::size_t N>
struct Lanes {
  std::uint32_t l[N];
  std::uint32_t r[N];
};

// Rounds runs the 16 rounds on the words after IP (r holds L, l holds R);
// kDecrypt takes the subkeys from round 16 down. Afterwards l holds R16 and
// r holds L16, which is the next DES's input after IP: Triple DES chains
// three calls with the halves swapped and no FP/IP between them.
template <bool kDecrypt, bool kBextr = false, std::size_t N>
inline void Rounds(std::uint32_t (&l)[N], std::uint32_t (&r)[N], const DesSubkeys& ks) noexcept {
  const std::uint32_t* k = ks.data();
#pragma GCC unroll 8
  for (int i = 0; i < 16; i += 2) {
    const int first = kDecrypt ? 15 - i : i;
    const int second = kDecrypt ? 14 - i : i + 1;
#pragma GCC unroll 4
    for (std::size_t j = 0; j < N; ++j) r[j] ^= F<(N > 1), kBextr>(l[j], k + 2 * first);
#pragma GCC unroll 4
    for (std::size_t j = 0; j < N; ++j) l[j] ^= F<(N > 1), kBextr>(r[j], k + 2 * second);
  }
}

// Load reads N consecutive blocks and applies IP; all are read before Store
// writes any, so |in| may equal |out|.
template <std::size_t N>
inline void Load(const std::uint8_t* in, Lanes<N>& x) noexcept {
#pragma GCC unroll 4
  for (std::size_t j = 0; j < N; ++j) {
    x.l[j] = LoadLe32(in + 8 * j);
    x.r[j] = LoadLe32(in + 8 * j + 4);
    des_tables::InitialPermutation(x.l[j], x.r[j]);
  }
}

// Store takes l = R16, r = L16: the pre-output block R16 L16 is the swapped
// pair, which FP then undoes into bytes.
template <std::size_t N>
inline void Store(std::uint8_t* out, Lanes<N>& x) noexcept {
#pragma GCC unroll 4
  for (std::size_t j = 0; j < N; ++j) {
    des_tables::FinalPermutation(x.r[j], x.l[j]);
    StoreLe32(out + 8 * j, x.r[j]);
    StoreLe32(out + 8 * j + 4, x.l[j]);
  }
}

template <bool kDecrypt, std::size_t N, bool kBextr = false>
inline void DesBlocks(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys& ks) noexcept {
  Lanes<N> x;
  Load(in, x);
  Rounds<kDecrypt, kBextr>(x.l, x.r, ks);
  Store(out, x);
}

// EdeBlocks is E(k3) D(k2) E(k1) for encryption and D(k1) E(k2) D(k3) for
// decryption, with one IP and one FP around all 48 rounds.
template <bool kDecrypt, std::size_t N, bool kBextr = false>
inline void EdeBlocks(const std::uint8_t* in, std::uint8_t* out, const DesSubkeys& first,
                      const DesSubkeys& middle, const DesSubkeys& last) noexcept {
  Lanes<N> x;
  Load(in, x);
  Rounds<kDecrypt, kBextr>(x.l, x.r, first);
  Rounds<!kDecrypt, kBextr>(x.r, x.l, middle);
  Rounds<kDecrypt, kBextr>(x.l, x.r, last);
  Store(out, x);
}

// The lane counts are how many blocks the batched paths interleave: three
// keep the execution units of x86-64 busy. On 32-bit x86, with half the
// registers, part of a third block lives on the stack; single DES still
// gains from it, as its look-ups cover the spills, and Triple DES (measured
// both ways, on the DLL under Wine) does not, so it runs two.
constexpr std::size_t kDesLanes = 3;
#if defined(__i386__) || defined(_M_IX86)
constexpr std::size_t kTripleDesLanes = 2;
#else
constexpr std::size_t kTripleDesLanes = 3;
#endif

// Batch runs |count| independent blocks kLanes at a time; |group| handles a
// group of any width up to kLanes, given as an integral constant, and whether
// to cut bytes with BEXTR, given as a bool constant (chosen once per call).
template <std::size_t kLanes, bool kBextr, class Group>
inline void BatchWith(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                      Group&& group) noexcept {
  const std::bool_constant<kBextr> bextr;
  for (; count >= kLanes; count -= kLanes, in += 8 * kLanes, out += 8 * kLanes) {
    group(std::integral_constant<std::size_t, kLanes>{}, bextr, in, out);
  }
  if constexpr (kLanes > 2) {
    if (count == 2) return group(std::integral_constant<std::size_t, 2>{}, bextr, in, out);
  }
  if (count == 1) group(std::integral_constant<std::size_t, 1>{}, bextr, in, out);
}

template <std::size_t kLanes, class Group>
inline void Batch(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                  Group&& group) noexcept {
#if ZELKCRYPT_X86
  if (table_index_choice::choice.Active() == table_index_choice::Implementation::kBextr) {
    return BatchWith<kLanes, true>(in, out, count, group);
  }
#endif
  BatchWith<kLanes, false>(in, out, count, group);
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
  DesBlocks<false, 1>(in, out, subkeys);
}

void CustomDes::DesDecryptBlock(const std::uint8_t* in, std::uint8_t* out,
                                const DesSubkeys& subkeys) noexcept {
  DesBlocks<true, 1>(in, out, subkeys);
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
  DesBlocks<false, 1>(in, out, subkeys);
}

void Des::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DesBlocks<true, 1>(in, out, subkeys);
}

void Des::Kernel::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t count) const noexcept {
  Batch<kDesLanes>(in, out, count, [&](auto n, auto bextr, const std::uint8_t* i, std::uint8_t* o) {
    DesBlocks<false, n, bextr>(i, o, subkeys);
  });
}

void Des::Kernel::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t count) const noexcept {
  Batch<kDesLanes>(in, out, count, [&](auto n, auto bextr, const std::uint8_t* i, std::uint8_t* o) {
    DesBlocks<true, n, bextr>(i, o, subkeys);
  });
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
  EdeBlocks<false, 1>(in, out, k1, k2, k3);
}

void TripleDes::Kernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  EdeBlocks<true, 1>(in, out, k3, k2, k1);
}

void TripleDes::Kernel::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                      std::size_t count) const noexcept {
  Batch<kTripleDesLanes>(in, out, count,
                         [&](auto n, auto bextr, const std::uint8_t* i, std::uint8_t* o) {
                           EdeBlocks<false, n, bextr>(i, o, k1, k2, k3);
                         });
}

void TripleDes::Kernel::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                      std::size_t count) const noexcept {
  Batch<kTripleDesLanes>(in, out, count,
                         [&](auto n, auto bextr, const std::uint8_t* i, std::uint8_t* o) {
                           EdeBlocks<true, n, bextr>(i, o, k3, k2, k1);
                         });
}

}  // namespace zelkcrypt
