// Rijndael: the key schedule, the table-driven block transforms and the
// self-test. The instruction kernels live in rijndael_aesni.cpp,
// rijndael_vaes.cpp and rijndael_armv8.cpp.
#include "primitives/rijndael.h"

#include <array>
#include <cstring>

#include "erasure/wipe.h"
#include "framework/endian.h"
#include "primitives/rijndael_tables.h"

namespace zelkcrypt::rijndael_table {
namespace {

using namespace rijndael_tables;

constexpr std::size_t kMaxScheduleWords = 4 * (14 + 1);

// Byte |i| (0 = lowest address) of a word.
constexpr unsigned B(std::uint32_t w, unsigned i) noexcept {
  return (w >> (8 * i)) & 0xFF;
}

constexpr std::uint32_t SubWord(std::uint32_t w) noexcept {
  return Word(kSbox[B(w, 0)], kSbox[B(w, 1)], kSbox[B(w, 2)], kSbox[B(w, 3)]);
}

// RotWord takes (a0, a1, a2, a3) to (a1, a2, a3, a0): one place towards the
// lower addresses.
constexpr std::uint32_t RotWord(std::uint32_t w) noexcept {
  return w >> 8 | w << 24;
}

// InvMixColumnWords replaces each of |count| words, read as a state column,
// by InvMixColumns of it: what turns a round key into one of the equivalent
// inverse cipher.
void InvMixColumnWords(std::uint32_t* words, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t w = words[i];
    words[i] = kU1[B(w, 0)] ^ kU2[B(w, 1)] ^ kU3[B(w, 2)] ^ kU4[B(w, 3)];
  }
}

// ExpandKey is the KeyExpansion of FIPS-197 5.2 for Nk key words and Nk + 6
// rounds, into the words w[0] to w[4 (Nk + 7) - 1]. It goes one group of Nk
// words at a time, so that where SubWord and RotWord apply is fixed by the
// position in the group rather than computed per word.
template <std::size_t Nk>
void ExpandKey(const std::uint8_t* key, std::uint32_t* w) noexcept {
  constexpr std::size_t kTotal = 4 * (Nk + 7);
  for (std::size_t i = 0; i < Nk; ++i) w[i] = LoadLe32(key + 4 * i);
  for (std::size_t i = Nk, group = 0; i < kTotal; i += Nk, ++group) {
    w[i] = w[i - Nk] ^ SubWord(RotWord(w[i - 1])) ^ kRcon[group];
    for (std::size_t k = 1; k < Nk && i + k < kTotal; ++k) {
      const std::uint32_t t = (Nk > 6 && k == 4) ? SubWord(w[i + k - 1]) : w[i + k - 1];
      w[i + k] = w[i + k - Nk] ^ t;
    }
  }
}

}  // namespace

void ExpandKeyRows(const std::uint8_t* key, std::uint32_t nk, std::uint32_t* rows) noexcept {
  constexpr std::size_t kRowWords = 8;
  std::array<std::uint32_t, kMaxScheduleWords> w{};
  switch (nk) {
    case 4:
      ExpandKey<4>(key, w.data());
      break;
    case 6:
      ExpandKey<6>(key, w.data());
      break;
    default:
      ExpandKey<8>(key, w.data());
      break;
  }
  for (std::uint32_t r = 0; r <= nk + 6; ++r) {
    std::memcpy(rows + kRowWords * r, w.data() + 4 * r, 4 * sizeof(std::uint32_t));
  }
  SecureWipe(w);
}

void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept {
  constexpr std::size_t kRowWords = 8;
  for (std::uint32_t i = 0; i < count; ++i) InvMixColumnWords(row + kRowWords * i, 4);
}

// One full round computes column k from the bytes of the columns that
// ShiftRows brings to it: row j from column k + j. The last round has no
// MixColumns, so it takes bare S-box bytes from the same places.
void TableKernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  const std::uint32_t* rk = enc[0].data();
  std::uint32_t s0 = LoadLe32(in) ^ rk[0];
  std::uint32_t s1 = LoadLe32(in + 4) ^ rk[1];
  std::uint32_t s2 = LoadLe32(in + 8) ^ rk[2];
  std::uint32_t s3 = LoadLe32(in + 12) ^ rk[3];
  for (std::uint32_t r = 1; r < rounds; ++r) {
    rk = enc[r].data();
    const std::uint32_t t0 = kT1[B(s0, 0)] ^ kT2[B(s1, 1)] ^ kT3[B(s2, 2)] ^ kT4[B(s3, 3)] ^ rk[0];
    const std::uint32_t t1 = kT1[B(s1, 0)] ^ kT2[B(s2, 1)] ^ kT3[B(s3, 2)] ^ kT4[B(s0, 3)] ^ rk[1];
    const std::uint32_t t2 = kT1[B(s2, 0)] ^ kT2[B(s3, 1)] ^ kT3[B(s0, 2)] ^ kT4[B(s1, 3)] ^ rk[2];
    const std::uint32_t t3 = kT1[B(s3, 0)] ^ kT2[B(s0, 1)] ^ kT3[B(s1, 2)] ^ kT4[B(s2, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk = enc[rounds].data();
  StoreLe32(out, Word(kSbox[B(s0, 0)], kSbox[B(s1, 1)], kSbox[B(s2, 2)], kSbox[B(s3, 3)]) ^ rk[0]);
  StoreLe32(out + 4,
            Word(kSbox[B(s1, 0)], kSbox[B(s2, 1)], kSbox[B(s3, 2)], kSbox[B(s0, 3)]) ^ rk[1]);
  StoreLe32(out + 8,
            Word(kSbox[B(s2, 0)], kSbox[B(s3, 1)], kSbox[B(s0, 2)], kSbox[B(s1, 3)]) ^ rk[2]);
  StoreLe32(out + 12,
            Word(kSbox[B(s3, 0)], kSbox[B(s0, 1)], kSbox[B(s1, 2)], kSbox[B(s2, 3)]) ^ rk[3]);
}

// The equivalent inverse cipher: InvShiftRows brings row j of column k from
// column k - j, and the keys run from row Nr down to row 0.
void TableKernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  const std::uint32_t* rk = dec[rounds].data();
  std::uint32_t s0 = LoadLe32(in) ^ rk[0];
  std::uint32_t s1 = LoadLe32(in + 4) ^ rk[1];
  std::uint32_t s2 = LoadLe32(in + 8) ^ rk[2];
  std::uint32_t s3 = LoadLe32(in + 12) ^ rk[3];
  for (std::uint32_t r = rounds - 1; r > 0; --r) {
    rk = dec[r].data();
    const std::uint32_t t0 = kT5[B(s0, 0)] ^ kT6[B(s3, 1)] ^ kT7[B(s2, 2)] ^ kT8[B(s1, 3)] ^ rk[0];
    const std::uint32_t t1 = kT5[B(s1, 0)] ^ kT6[B(s0, 1)] ^ kT7[B(s3, 2)] ^ kT8[B(s2, 3)] ^ rk[1];
    const std::uint32_t t2 = kT5[B(s2, 0)] ^ kT6[B(s1, 1)] ^ kT7[B(s0, 2)] ^ kT8[B(s3, 3)] ^ rk[2];
    const std::uint32_t t3 = kT5[B(s3, 0)] ^ kT6[B(s2, 1)] ^ kT7[B(s1, 2)] ^ kT8[B(s0, 3)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk = dec[0].data();
  StoreLe32(
      out,
      Word(kInvSbox[B(s0, 0)], kInvSbox[B(s3, 1)], kInvSbox[B(s2, 2)], kInvSbox[B(s1, 3)]) ^ rk[0]);
  StoreLe32(
      out + 4,
      Word(kInvSbox[B(s1, 0)], kInvSbox[B(s0, 1)], kInvSbox[B(s3, 2)], kInvSbox[B(s2, 3)]) ^ rk[1]);
  StoreLe32(
      out + 8,
      Word(kInvSbox[B(s2, 0)], kInvSbox[B(s1, 1)], kInvSbox[B(s0, 2)], kInvSbox[B(s3, 3)]) ^ rk[2]);
  StoreLe32(
      out + 12,
      Word(kInvSbox[B(s3, 0)], kInvSbox[B(s2, 1)], kInvSbox[B(s1, 2)], kInvSbox[B(s0, 3)]) ^ rk[3]);
}

}  // namespace zelkcrypt::rijndael_table

namespace zelkcrypt {
namespace {

constexpr std::size_t kMaxKeyBytes = 32;

// ExpandKeyRows and InvMixColumnRows of |impl|: AESIMC computes the same
// words as the tables for a fraction of the look-ups. On Arm the key
// expansion itself stays in table code: the instructions have no
// AESKEYGENASSIST, and it runs once per key.
void ExpandKeyRows(rijndael_choice::Implementation impl, const std::uint8_t* key, std::uint32_t nk,
                   std::uint32_t* rows) noexcept {
#if ZELKCRYPT_RIJNDAEL_X86
  if (impl != rijndael_choice::Implementation::kTable) {
    // The schedule goes straight from registers into its rows.
    return rijndael_aesni::ExpandKeyRows(key, nk, rows);
  }
#endif
  static_cast<void>(impl);
  rijndael_table::ExpandKeyRows(key, nk, rows);
}

void InvMixColumnRows(rijndael_choice::Implementation impl, std::uint32_t* row,
                      std::uint32_t count) noexcept {
#if ZELKCRYPT_RIJNDAEL_X86
  if (impl != rijndael_choice::Implementation::kTable) {
    return rijndael_aesni::InvMixColumnRows(row, count);
  }
#elif ZELKCRYPT_ARM64
  if (impl == rijndael_choice::Implementation::kArmAes) {
    return rijndael_armv8::InvMixColumnRows(row, count);
  }
#endif
  static_cast<void>(impl);
  rijndael_table::InvMixColumnRows(row, count);
}

}  // namespace

void Rijndael::InitKey(const std::uint8_t* key, std::uint32_t size) {
  const std::size_t n = size / 8;
  std::array<std::uint8_t, kMaxKeyBytes> work{};
  std::memcpy(work.data(), key, n < kMaxKeyBytes ? n : kMaxKeyBytes);

  const std::uint32_t nk = n <= 16 ? 4 : n <= 24 ? 6 : 8;
  *round_count_ = nk + 6;

  const rijndael_choice::Implementation impl = rijndael_choice::choice.Active();
  RoundKeys& enc = *enc_round_keys_;
  ExpandKeyRows(impl, work.data(), nk, enc[0].data());

  // The equivalent inverse cipher (FIPS-197 5.3.5) uses the same keys in
  // reverse order, the inner ones passed through InvMixColumns.
  RoundKeys& dec = *dec_round_keys_;
  dec = enc;
  InvMixColumnRows(impl, dec[1].data(), *round_count_ - 1);

  SecureWipe(work);
}

void Rijndael::Wipe() {
  *round_count_ = 0;
  enc_round_keys_.Wipe();
  dec_round_keys_.Wipe();
  BlockCipher128::Wipe();
}

namespace {

// FIPS-197 Appendix C.1 to C.3: the key bytes 00 01 02 ..., the plaintext
// 00 11 22 ... ff.
struct KnownAnswer {
  std::uint32_t key_bits;
  std::array<std::uint8_t, 16> cipher;
};
constexpr KnownAnswer kSelfTest[] = {
    {128,
     {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5,
      0x5a}},
    {192,
     {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0, 0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71,
      0x91}},
    {256,
     {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60,
      0x89}},
};

}  // namespace

bool Rijndael::SelfTest() {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 16> plain{};
  for (unsigned i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  for (unsigned i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(0x11 * i);

  Rijndael cipher;
  std::array<std::uint8_t, 16> work{};
  bool ok = true;
  for (const KnownAnswer& v : kSelfTest) {
    cipher.Init(key.data(), v.key_bits, nullptr);
    cipher.EncryptECB(plain.data(), work.data());
    ok = ok && work == v.cipher;
    cipher.DecryptECB(work.data(), work.data());
    cipher.Wipe();
    ok = ok && work == plain;
  }
  return ok;
}

}  // namespace zelkcrypt
