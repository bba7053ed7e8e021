// Rijndael's key expansion on AES-NI, and the equivalent inverse cipher's
// keys made with AESIMC. Every function here is compiled for AES-NI and
// SSSE3 and runs only once rijndael_choice has seen them.
#include "primitives/rijndael_aesni.h"

#if ZELKCRYPT_RIJNDAEL_X86

#include <immintrin.h>

#include <utility>

#include "erasure/wipe.h"
#include "primitives/rijndael_kernel.h"
#include "primitives/rijndael_tables.h"

ZELKCRYPT_TARGET_BEGIN("aes,ssse3")

namespace zelkcrypt::rijndael_aesni {
namespace {

using rijndael_kernel::kRowBytes;

[[gnu::always_inline]] inline __m128i Load(const std::uint8_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline void Store(std::uint8_t* p, __m128i x) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

// AESKEYGENASSIST computes, for words 1 and 3 of its operand, SubWord and
// RotWord(SubWord) ^ Rcon; RotWord(SubWord(x)) is SubWord(RotWord(x)), the
// term that starts each group of the KeyExpansion of FIPS-197 5.2. The other
// words of a group are running XORs, which two shifted XORs give for four
// words at once. Every schedule word is computed in a register and stored
// only into its row.

// kRconByte<G> is the round constant of group G, taken from the tables' own.
template <unsigned G>
constexpr int kRconByte = static_cast<int>(rijndael_tables::kRcon[G]);

// PrefixXor turns words (a, b, c, d) into (a, a^b, a^b^c, a^b^c^d).
[[gnu::always_inline]] inline __m128i PrefixXor(__m128i x) noexcept {
  x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
  return _mm_xor_si128(x, _mm_slli_si128(x, 8));
}

[[gnu::always_inline]] inline void StoreRow(std::uint8_t* rows, unsigned r, __m128i x) noexcept {
  Store(rows + r * kRowBytes, x);
}

// Group G + 1 of a 128-bit key is SubWord(RotWord(word 3)) ^ Rcon XORed into
// the running XOR of group G.
template <unsigned G>
[[gnu::always_inline]] inline __m128i Next128(__m128i k) noexcept {
  return _mm_xor_si128(PrefixXor(k),
                       _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, kRconByte<G>), 0xff));
}

template <unsigned... G>
[[gnu::always_inline]] inline void Expand128(std::uint8_t* rows, __m128i k,
                                             std::integer_sequence<unsigned, G...>) noexcept {
  ((k = Next128<G>(k), StoreRow(rows, G + 1, k)), ...);
}

// The six words of a 192-bit group are held as four in |a| and two in the
// low half of |b|. Group G + 1 follows from group G.
template <unsigned G>
[[gnu::always_inline]] inline void Next192(__m128i& a, __m128i& b) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, kRconByte<G>), 0x55);
  a = _mm_xor_si128(PrefixXor(a), t);
  b = _mm_xor_si128(_mm_xor_si128(b, _mm_slli_si128(b, 4)), _mm_shuffle_epi32(a, 0xff));
}

// Groups G and G + 1 (G even) of a 192-bit key, from |a|, |b| of group G,
// are the three rows from 3G/2 on; |a|, |b| become those of group G + 2.
template <unsigned G>
[[gnu::always_inline]] inline void TwoGroups192(std::uint8_t* rows, __m128i& a,
                                                __m128i& b) noexcept {
  constexpr unsigned r = 3 * G / 2;
  __m128i a1 = a, b1 = b;
  Next192<G>(a1, b1);
  StoreRow(rows, r, a);
  StoreRow(rows, r + 1, _mm_unpacklo_epi64(b, a1));
  StoreRow(rows, r + 2, _mm_alignr_epi8(b1, a1, 8));
  a = a1, b = b1;
  Next192<G + 1>(a, b);
}

[[gnu::always_inline]] inline void Expand192(std::uint8_t* rows, const std::uint8_t* key) noexcept {
  __m128i a = Load(key);
  __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 16));
  TwoGroups192<0>(rows, a, b);
  TwoGroups192<2>(rows, a, b);
  TwoGroups192<4>(rows, a, b);
  TwoGroups192<6>(rows, a, b);
  // Of group 8 only the first four words are in the 13 rows.
  StoreRow(rows, 12, a);
}

// A 256-bit group G + 1 is rows 2G + 2 and 2G + 3; its second half starts
// from SubWord (no RotWord, no Rcon) of the first half's last word. Of group
// 7 only the first half is in the 15 rows.
template <unsigned G>
[[gnu::always_inline]] inline void Next256(std::uint8_t* rows, __m128i& lo, __m128i& hi) noexcept {
  lo = _mm_xor_si128(PrefixXor(lo),
                     _mm_shuffle_epi32(_mm_aeskeygenassist_si128(hi, kRconByte<G>), 0xff));
  StoreRow(rows, 2 * G + 2, lo);
  if constexpr (G < 6) {
    hi = _mm_xor_si128(PrefixXor(hi), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(lo, 0), 0xaa));
    StoreRow(rows, 2 * G + 3, hi);
  }
}

template <unsigned... G>
[[gnu::always_inline]] inline void Expand256(std::uint8_t* rows, __m128i lo, __m128i hi,
                                             std::integer_sequence<unsigned, G...>) noexcept {
  (Next256<G>(rows, lo, hi), ...);
}

}  // namespace

void ExpandKeyRows(const std::uint8_t* key, std::uint32_t nk, std::uint32_t* rows) noexcept {
  auto* out = reinterpret_cast<std::uint8_t*>(rows);
  const __m128i lo = Load(key);
  StoreRow(out, 0, lo);
  switch (nk) {
    case 4:
      Expand128(out, lo, std::make_integer_sequence<unsigned, 10>{});
      break;
    case 6:
      Expand192(out, key);
      break;
    default: {
      const __m128i hi = Load(key + 16);
      StoreRow(out, 1, hi);
      Expand256(out, lo, hi, std::make_integer_sequence<unsigned, 7>{});
      break;
    }
  }
  ClearVectorRegisters();  // the key and its round keys
}

void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept {
  auto* bytes = reinterpret_cast<std::uint8_t*>(row);
  for (std::uint32_t i = 0; i < count; ++i, bytes += kRowBytes) {
    Store(bytes, _mm_aesimc_si128(Load(bytes)));
  }
  ClearVectorRegisters();
}

}  // namespace zelkcrypt::rijndael_aesni

ZELKCRYPT_TARGET_END

#endif  // ZELKCRYPT_RIJNDAEL_X86
