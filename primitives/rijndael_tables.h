// The constant tables of the table-driven Rijndael, computed at compile time
// from GF(2^8) arithmetic as FIPS-197 defines it (sections 4.2 and 5.1.1).
#pragma once

#include <array>
#include <cstdint>

namespace zelkcrypt::rijndael_tables {

// Words hold bytes in memory order with the first byte least significant, so
// a table entry (b0, b1, b2, b3) "from the lowest address up" is the number
// b0 | b1 << 8 | b2 << 16 | b3 << 24.
using Table = std::array<std::uint32_t, 256>;
using ByteTable = std::array<std::uint8_t, 256>;

// Mul is multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (FIPS-197 4.2).
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) noexcept {
  unsigned p = 0;
  unsigned x = a;
  for (unsigned y = b; y != 0; y >>= 1) {
    if (y & 1) p ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11B;
  }
  return static_cast<std::uint8_t>(p);
}

// Inverse is the multiplicative inverse, with 0 mapped to 0: x^254, since
// the non-zero elements form a group of order 255.
constexpr std::uint8_t Inverse(std::uint8_t x) noexcept {
  std::uint8_t result = 1;
  std::uint8_t power = x;
  for (unsigned e = 254; e != 0; e >>= 1) {
    if (e & 1) result = Mul(result, power);
    power = Mul(power, power);
  }
  return x == 0 ? 0 : result;
}

// The S-box is the affine transform of FIPS-197 5.1.1 applied to the
// inverse: bit i of the result is b_i ^ b_(i+4) ^ b_(i+5) ^ b_(i+6) ^ b_(i+7)
// ^ c_i with c = 0x63, indices modulo 8.
constexpr ByteTable MakeSbox() noexcept {
  ByteTable s{};
  for (unsigned x = 0; x < 256; ++x) {
    const unsigned b = Inverse(static_cast<std::uint8_t>(x));
    unsigned out = 0;
    for (unsigned i = 0; i < 8; ++i) {
      const unsigned bit = (b >> i) ^ (b >> ((i + 4) % 8)) ^ (b >> ((i + 5) % 8)) ^
                           (b >> ((i + 6) % 8)) ^ (b >> ((i + 7) % 8)) ^ (0x63u >> i);
      out |= (bit & 1) << i;
    }
    s[x] = static_cast<std::uint8_t>(out);
  }
  return s;
}

constexpr ByteTable MakeInverse(const ByteTable& s) noexcept {
  ByteTable inv{};
  for (unsigned x = 0; x < 256; ++x) inv[s[x]] = static_cast<std::uint8_t>(x);
  return inv;
}

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                             std::uint8_t b3) noexcept {
  return std::uint32_t{b0} | std::uint32_t{b1} << 8 | std::uint32_t{b2} << 16 |
         std::uint32_t{b3} << 24;
}

// RotateUp moves every byte of a word |places| places towards the higher
// addresses, the top bytes wrapping round to the lowest.
constexpr std::uint32_t RotateUp(std::uint32_t w, unsigned places) noexcept {
  const unsigned bits = 8 * places;
  return bits == 0 ? w : (w << bits | w >> (32 - bits));
}

// ColumnTable(box, c0..c3)[x] = (c0·box[x], c1·box[x], c2·box[x], c3·box[x]),
// rotated |places| places: one state byte's share of a mixed column.
constexpr Table ColumnTable(const ByteTable& box, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                            std::uint8_t c3, unsigned places) noexcept {
  Table t{};
  for (unsigned x = 0; x < 256; ++x) {
    const std::uint8_t v = box[x];
    t[x] = RotateUp(Word(Mul(c0, v), Mul(c1, v), Mul(c2, v), Mul(c3, v)), places);
  }
  return t;
}

constexpr ByteTable MakeIdentity() noexcept {
  ByteTable id{};
  for (unsigned x = 0; x < 256; ++x) id[x] = static_cast<std::uint8_t>(x);
  return id;
}

// The round constants: successive powers of x starting at x^0 = 0x01.
constexpr std::array<std::uint32_t, 30> MakeRcon() noexcept {
  std::array<std::uint32_t, 30> rcon{};
  std::uint8_t r = 1;
  for (auto& w : rcon) {
    w = r;
    r = Mul(r, 2);
  }
  return rcon;
}

inline constexpr ByteTable kSbox = MakeSbox();
inline constexpr ByteTable kInvSbox = MakeInverse(kSbox);
inline constexpr ByteTable kIdentity = MakeIdentity();

// The encryption round: T1[x] = (2·S[x], S[x], S[x], 3·S[x]), T2..T4 rotated.
alignas(64) inline constexpr Table kT1 = ColumnTable(kSbox, 2, 1, 1, 3, 0);
alignas(64) inline constexpr Table kT2 = ColumnTable(kSbox, 2, 1, 1, 3, 1);
alignas(64) inline constexpr Table kT3 = ColumnTable(kSbox, 2, 1, 1, 3, 2);
alignas(64) inline constexpr Table kT4 = ColumnTable(kSbox, 2, 1, 1, 3, 3);

// The inverse round: T5[x] = (14·Si[x], 9·Si[x], 13·Si[x], 11·Si[x]), T6..T8
// rotated.
alignas(64) inline constexpr Table kT5 = ColumnTable(kInvSbox, 14, 9, 13, 11, 0);
alignas(64) inline constexpr Table kT6 = ColumnTable(kInvSbox, 14, 9, 13, 11, 1);
alignas(64) inline constexpr Table kT7 = ColumnTable(kInvSbox, 14, 9, 13, 11, 2);
alignas(64) inline constexpr Table kT8 = ColumnTable(kInvSbox, 14, 9, 13, 11, 3);

// InvMixColumns alone, for the decryption key schedule: U1[x] = (14·x, 9·x,
// 13·x, 11·x), U2..U4 rotated.
alignas(64) inline constexpr Table kU1 = ColumnTable(kIdentity, 14, 9, 13, 11, 0);
alignas(64) inline constexpr Table kU2 = ColumnTable(kIdentity, 14, 9, 13, 11, 1);
alignas(64) inline constexpr Table kU3 = ColumnTable(kIdentity, 14, 9, 13, 11, 2);
alignas(64) inline constexpr Table kU4 = ColumnTable(kIdentity, 14, 9, 13, 11, 3);

inline constexpr std::array<std::uint32_t, 30> kRcon = MakeRcon();

// FIPS-197 5.1.1 works {53} through to {ed}; the table corners are those of
// its Figures 7 and 14.
static_assert(kSbox[0x53] == 0xED && kSbox[0x00] == 0x63 && kSbox[0xFF] == 0x16);
static_assert(kInvSbox[0x00] == 0x52 && kInvSbox[0xFF] == 0x7D);
// FIPS-197 4.2 multiplies {57} by {83} to {c1}.
static_assert(Mul(0x57, 0x83) == 0xC1);
static_assert(kRcon[9] == 0x36 && kRcon[8] == 0x1B);

}  // namespace zelkcrypt::rijndael_tables
