// The DES constants: the base tables of FIPS 46-3, and the tables that the
// word-oriented transform and key schedule use, derived from them at compile time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace zelkcrypt::des_tables {

// ---------------------------------------------------------------------------
// FIPS 46-3 base tables, as printed there: bit numbers count from 1, bit 1
// being the most significant bit of the first byte.
//   kIp      initial permutation IP               (Enciphering, Figure 1)
//   kE       bit-selection table E                (The Cipher Function f)
//   kP       permutation P                        (Appendix 1)
//   kS       selection functions S1..S8           (Appendix 1), row-major 4 x 16
//   kPc1     permuted choice 1                    (Key Schedule Calculation; Appendix 2)
//   kPc2     permuted choice 2                    (Key Schedule Calculation; Appendix 2)
//   kShifts  left shifts of C and D per iteration (Key Schedule Calculation)
// ---------------------------------------------------------------------------

// clang-format off
inline constexpr std::array<std::uint8_t, 64> kIp = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7,
};

inline constexpr std::array<std::uint8_t, 48> kE = {
    32, 1,  2,  3,  4,  5,
    4,  5,  6,  7,  8,  9,
    8,  9,  10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32, 1,
};

inline constexpr std::array<std::uint8_t, 32> kP = {
    16, 7,  20, 21,
    29, 12, 28, 17,
    1,  15, 23, 26,
    5,  18, 31, 10,
    2,  8,  24, 14,
    32, 27, 3,  9,
    19, 13, 30, 6,
    22, 11, 4,  25,
};

inline constexpr std::array<std::array<std::uint8_t, 64>, 8> kS = {{
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
}};

inline constexpr std::array<std::uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17, 9,
    1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27,
    19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
    7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29,
    21, 13, 5,  28, 20, 12, 4,
};

inline constexpr std::array<std::uint8_t, 48> kPc2 = {
    14, 17, 11, 24, 1,  5,
    3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,
    16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

inline constexpr std::array<std::uint8_t, 16> kShifts = {
    1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1,
};
// clang-format on

// ---------------------------------------------------------------------------
// The word form. A block is held as two little-endian words l (bytes 0..3) and
// r (bytes 4..7). IP is carried out by five swap steps and a rotation; after
// it r holds L0 and l holds R0, both with the same bit placement, so that
// one round function serves either half.
// ---------------------------------------------------------------------------

// SwapStep exchanges the bits of |b| under |m| with those of |a| under m << n.
constexpr void SwapStep(std::uint32_t& a, std::uint32_t& b, int n, std::uint32_t m) noexcept {
  const std::uint32_t t = ((a >> n) ^ b) & m;
  b ^= t;
  a ^= t << n;
}

constexpr void InitialPermutation(std::uint32_t& l, std::uint32_t& r) noexcept {
  SwapStep(r, l, 4, 0x0F0F0F0F);
  SwapStep(l, r, 16, 0x0000FFFF);
  SwapStep(r, l, 2, 0x33333333);
  SwapStep(l, r, 8, 0x00FF00FF);
  SwapStep(r, l, 1, 0x55555555);
  l = std::rotl(l, 3);
  r = std::rotl(r, 3);
}

// FinalPermutation undoes InitialPermutation; the caller swaps the halves
// first (the pre-output block of DES is R16 L16).
constexpr void FinalPermutation(std::uint32_t& l, std::uint32_t& r) noexcept {
  l = std::rotr(l, 3);
  r = std::rotr(r, 3);
  SwapStep(r, l, 1, 0x55555555);
  SwapStep(l, r, 8, 0x00FF00FF);
  SwapStep(r, l, 2, 0x33333333);
  SwapStep(l, r, 16, 0x0000FFFF);
  SwapStep(r, l, 4, 0x0F0F0F0F);
}

namespace derive {

struct Place {
  int word;  // 0: l (bytes 0..3), 1: r (bytes 4..7); for subkeys, word 0 or 1 of a round
  int bit;   // 0 is the least significant
};

// WhereAfterIp follows block bit |i| (FIPS numbering, 1..64) through
// InitialPermutation.
constexpr Place WhereAfterIp(int i) {
  std::uint32_t w[2] = {0, 0};
  const int byte = (i - 1) / 8;
  w[byte / 4] = std::uint32_t{1} << (8 * (byte % 4) + 7 - (i - 1) % 8);
  InitialPermutation(w[0], w[1]);
  const int word = w[0] != 0 ? 0 : 1;
  return {word, std::countr_zero(w[word])};
}

// kHalfBit[q] is where bit q + 1 of a 32-bit half (L or R) sits in its word.
constexpr std::array<int, 32> HalfBits() {
  std::array<int, 32> pos{};
  for (int q = 0; q < 32; ++q) {
    const Place left = WhereAfterIp(kIp[q]);
    const Place right = WhereAfterIp(kIp[32 + q]);
    // L0 must land in r, R0 in l, bit for bit in the same place.
    if (left.word != 1 || right.word != 0 || left.bit != right.bit) throw "IP layout";
    pos[q] = left.bit;
  }
  return pos;
}
inline constexpr std::array<int, 32> kHalfBit = HalfBits();

// The round takes eight 6-bit groups from the source half: slots 0, 2, 4, 6
// at bit offsets 2, 10, 18, 26 of u = source ^ k0, and slots 1, 3, 5, 7 at
// the same offsets of t = rotr(source ^ k1, 4).
inline constexpr int kGroupOffset[4] = {2, 10, 18, 26};

// SourceBit is the bit of the source word (and of its subkey word) behind
// bit |b| of the group of |slot|.
constexpr int SourceBit(int slot, int b) {
  const int p = kGroupOffset[slot / 2] + b;
  return slot % 2 == 0 ? p : (p + 4) % 32;
}

struct Slot {
  int box;        // S-box 0..7 that the group feeds
  int column[6];  // for group bit b, its column in that box's E block (0 = first)
};

// SlotOf finds the S-box whose six E-table entries are the half bits that the
// slot's group holds, and the order in which they appear.
constexpr Slot SlotOf(int slot) {
  int half_bit[6] = {};
  for (int b = 0; b < 6; ++b) {
    const int p = SourceBit(slot, b);
    int q = 0;
    while (kHalfBit[q] != p) ++q;
    half_bit[b] = q + 1;
  }
  for (int box = 0; box < 8; ++box) {
    Slot s{box, {}};
    bool all = true;
    for (int b = 0; b < 6 && all; ++b) {
      int k = 0;
      while (k < 6 && kE[6 * box + k] != half_bit[b]) ++k;
      all = k < 6;
      s.column[b] = k;
    }
    if (all) return s;
  }
  throw "a group matches no S-box";
}

constexpr std::array<Slot, 8> Slots() {
  std::array<Slot, 8> slots{};
  std::uint32_t boxes = 0;
  for (int s = 0; s < 8; ++s) {
    slots[s] = SlotOf(s);
    boxes |= std::uint32_t{1} << slots[s].box;
  }
  if (boxes != 0xFF) throw "an S-box is fed by no group";
  return slots;
}
inline constexpr std::array<Slot, 8> kSlots = Slots();

// SpTables combine, for each slot, its S-box with P: entry x is P applied to
// the box's output for group value x, placed as the half bits are placed.
constexpr std::array<std::array<std::uint32_t, 64>, 8> SpTables() {
  std::array<std::array<std::uint32_t, 64>, 8> sp{};
  for (int s = 0; s < 8; ++s) {
    const Slot slot = kSlots[s];
    for (int x = 0; x < 64; ++x) {
      int in = 0;  // the six box input bits, first bit most significant
      for (int b = 0; b < 6; ++b) {
        if ((x >> b) & 1) in |= 1 << (5 - slot.column[b]);
      }
      const int row = ((in >> 4) & 2) | (in & 1);
      const int col = (in >> 1) & 15;
      const int value = kS[slot.box][row * 16 + col];
      std::uint32_t word = 0;
      for (int o = 0; o < 4; ++o) {
        if (((value >> (3 - o)) & 1) == 0) continue;
        const int pre_p = 4 * slot.box + o + 1;
        for (int m = 0; m < 32; ++m) {
          if (kP[m] == pre_p) word |= std::uint32_t{1} << kHalfBit[m];
        }
      }
      sp[s][x] = word;
    }
  }
  return sp;
}

// SubkeyPlaces gives, for subkey bit j + 1 (the PC-2 output), the word of the
// round's pair and the bit in it that meets the matching source bit.
constexpr std::array<Place, 48> SubkeyPlaces() {
  std::array<Place, 48> places{};
  for (int s = 0; s < 8; ++s) {
    for (int b = 0; b < 6; ++b) {
      places[6 * kSlots[s].box + kSlots[s].column[b]] = {s % 2, SourceBit(s, b)};
    }
  }
  return places;
}
inline constexpr std::array<Place, 48> kSubkeyPlaces = SubkeyPlaces();

// The key halves C and D are 28-bit numbers, PC-1 output bits 1..28 and
// 29..56 from the most significant bit down, so the schedule's left shifts
// are left rotations.
constexpr int CdBit(int pc1_bit /* 1..56 */) {
  return 27 - (pc1_bit - 1) % 28;
}

// Pc2Tables carry out PC-2: table 4h + g is indexed by bits 7g .. 7g + 6 of
// C (h = 0) or D (h = 1) and holds the pair of subkey words those bits make,
// word 0 in the low half and word 1 in the high half.
constexpr std::array<std::array<std::uint64_t, 128>, 8> Pc2Tables() {
  std::array<std::array<std::uint64_t, 128>, 8> tables{};
  for (int t = 0; t < 8; ++t) {
    const int half = t / 4, group = t % 4;
    for (int x = 0; x < 128; ++x) {
      std::uint64_t pair = 0;
      for (int j = 0; j < 48; ++j) {
        const int v = kPc2[j];
        if ((v - 1) / 28 != half) continue;
        const int bit = CdBit(v) - 7 * group;
        if (bit < 0 || bit >= 7 || ((x >> bit) & 1) == 0) continue;
        const Place p = kSubkeyPlaces[j];
        pair |= std::uint64_t{1} << (32 * p.word + p.bit);
      }
      tables[t][x] = pair;
    }
  }
  return tables;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> SpWide();

constexpr bool SBoxRowsArePermutations() {
  for (const auto& box : kS) {
    for (int row = 0; row < 4; ++row) {
      int seen = 0;
      for (int c = 0; c < 16; ++c) seen |= 1 << box[row * 16 + c];
      if (seen != 0xFFFF) return false;
    }
  }
  return true;
}

// Distinct checks that |table| holds distinct values, each in 1..n.
template <std::size_t N>
constexpr bool Distinct(const std::array<std::uint8_t, N>& table, int n) {
  std::uint64_t seen = 0;
  for (const auto v : table) {
    if (v < 1 || v > n || ((seen >> (v - 1)) & 1)) return false;
    seen |= std::uint64_t{1} << (v - 1);
  }
  return true;
}

constexpr bool PlacesFillRoundMasks() {
  std::uint32_t words[2] = {0, 0};
  for (const Place& p : kSubkeyPlaces) {
    if ((words[p.word] >> p.bit) & 1) return false;
    words[p.word] |= std::uint32_t{1} << p.bit;
  }
  return words[0] == 0xFCFCFCFC && words[1] == std::rotl(0xFCFCFCFCu, 4);
}

constexpr bool Pc1SkipsParity() {
  for (const auto v : kPc1) {
    if (v % 8 == 0) return false;
  }
  return true;
}

constexpr bool FinalUndoesInitial() {
  for (int i = 0; i < 64; ++i) {
    std::uint32_t l = std::uint32_t{0x9E3779B9} * static_cast<std::uint32_t>(i + 1);
    std::uint32_t r = std::rotl(l, 13) ^ 0xA5A5A5A5;
    const std::uint32_t l0 = l, r0 = r;
    InitialPermutation(l, r);
    FinalPermutation(l, r);
    if (l != l0 || r != r0) return false;
  }
  return true;
}

// Typing slips in the base tables that a known-answer test would report only
// as a wrong block are caught here by what the tables must be.
static_assert(SBoxRowsArePermutations(), "an S-box row is not a permutation of 0..15");
static_assert(Distinct(kIp, 64) && Distinct(kP, 32) && Distinct(kPc1, 64) && Distinct(kPc2, 56));
static_assert(Pc1SkipsParity(), "PC-1 must drop the parity bits");
static_assert(PlacesFillRoundMasks(), "subkey bits must fill exactly the looked-up groups");
static_assert(FinalUndoesInitial());

}  // namespace derive

// kSp are the eight combined S-box-and-P tables, in slot order (see
// derive::kGroupOffset).
inline constexpr std::array<std::array<std::uint32_t, 64>, 8> kSp = derive::SpTables();

// kSpWide spreads each kSp table over byte indexes: entry x is entry x >> 2
// of kSp, so a byte of the round's word indexes it as it stands, the two bits
// below its group ignored. It saves the interleaved rounds the group masks,
// at 8 KiB instead of 2.
constexpr std::array<std::array<std::uint32_t, 256>, 8> derive::SpWide() {
  std::array<std::array<std::uint32_t, 256>, 8> wide{};
  for (std::size_t t = 0; t < 8; ++t) {
    for (std::size_t x = 0; x < 256; ++x) wide[t][x] = kSp[t][x >> 2];
  }
  return wide;
}
alignas(64) inline constexpr std::array<std::array<std::uint32_t, 256>, 8> kSpWide =
    derive::SpWide();

// kPc2Tables turn the rotated key halves into a round's two subkey words.
inline constexpr std::array<std::array<std::uint64_t, 128>, 8> kPc2Tables = derive::Pc2Tables();

}  // namespace zelkcrypt::des_tables
