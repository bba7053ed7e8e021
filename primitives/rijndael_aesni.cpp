// Rijndael on the processor's AES instructions (AES-NI, and VAES for the bulk
// paths). Every function carries its own target attribute and runs only once
// rijndael_choice has seen the instructions, so the file builds with the
// baseline flags of any x86 target, 32-bit included.
#include "primitives/rijndael_aesni.h"

#if ZELKCRYPT_RIJNDAEL_X86

#include <immintrin.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "framework/wipe.h"
#include "primitives/rijndael_tables.h"

// The instruction sets each group of functions needs (PALIGNR is SSSE3). The
// helpers are forced inline and their loops over rounds and blocks unrolled,
// so that round keys and states live in registers, not in stack arrays.
#define ZELKCRYPT_AESNI __attribute__((target("aes,ssse3")))
#define ZELKCRYPT_AESNI_INLINE __attribute__((target("aes,ssse3"), always_inline)) inline
#define ZELKCRYPT_VAES __attribute__((target("aes,ssse3,avx,avx2,vaes")))
#define ZELKCRYPT_VAES_INLINE \
  __attribute__((target("aes,ssse3,avx,avx2,vaes"), always_inline)) inline

namespace zelkcrypt::rijndael_aesni {
namespace {

// Row r of a schedule is 8 words, its round key the first 16 bytes.
constexpr std::size_t kRowBytes = 32;

// Loads the round keys of rows 0 to R. The arrays the callers declare are
// never addressed beyond this, so the compiler keeps them in registers rather
// than in a stack copy. What does not fit in the register file (a key or two
// on x86-64, more on 32-bit x86) is spilled by the compiler, out of reach of
// an explicit wipe.
template <unsigned R>
ZELKCRYPT_AESNI_INLINE void LoadKeys(const std::uint8_t* rows, __m128i (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned r = 0; r <= R; ++r) {
    k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + r * kRowBytes));
  }
}

ZELKCRYPT_AESNI_INLINE __m128i Load(const std::uint8_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

ZELKCRYPT_AESNI_INLINE void Store(std::uint8_t* p, __m128i x) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

// The cipher of FIPS-197 5.1: AESENC is one full round, AESENCLAST the last.
template <unsigned R, unsigned N>
ZELKCRYPT_AESNI_INLINE void EncryptN(__m128i (&x)[N], const __m128i (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm_xor_si128(x[i], k[0]);
#pragma GCC unroll 16
  for (unsigned r = 1; r < R; ++r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = _mm_aesenc_si128(x[i], k[r]);
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm_aesenclast_si128(x[i], k[R]);
}

// The equivalent inverse cipher of FIPS-197 5.3.5, whose round keys the
// decryption schedule holds: AESDEC applies InvMixColumns before its key.
template <unsigned R, unsigned N>
ZELKCRYPT_AESNI_INLINE void DecryptN(__m128i (&x)[N], const __m128i (&d)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm_xor_si128(x[i], d[R]);
#pragma GCC unroll 16
  for (unsigned r = R - 1; r > 0; --r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = _mm_aesdec_si128(x[i], d[r]);
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm_aesdeclast_si128(x[i], d[0]);
}

// Eight blocks in flight cover the latency of the instruction at the rate at
// which current cores issue it.
constexpr std::size_t kLanes = 8;

template <unsigned R, bool kEncrypt>
ZELKCRYPT_AESNI void Blocks(const std::uint8_t* rows, const std::uint8_t* in, std::uint8_t* out,
                            std::size_t count) noexcept {
  __m128i k[R + 1];
  LoadKeys<R>(rows, k);
  for (; count >= kLanes; count -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    __m128i x[kLanes];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kLanes; ++i) x[i] = Load(in + 16 * i);
    if constexpr (kEncrypt) {
      EncryptN<R>(x, k);
    } else {
      DecryptN<R>(x, k);
    }
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kLanes; ++i) Store(out + 16 * i, x[i]);
  }
  for (; count > 0; --count, in += 16, out += 16) {
    __m128i x[1] = {Load(in)};
    if constexpr (kEncrypt) {
      EncryptN<R>(x, k);
    } else {
      DecryptN<R>(x, k);
    }
    Store(out, x[0]);
  }
}

// 8-bit cipher feedback encryption is one long chain: each shift register
// ends with the ciphertext byte before it. Only the AES rounds and one PALIGNR
// stay on it. The plaintext byte is folded into the last round key, and so is
// byte 15 of the first round key, so the byte that leaves AESENCLAST is
// already the ciphertext byte as the next input needs it (register xor first
// round key). The rest of that input comes from |regk|, the register xored
// with the first round key moved up by one byte, which the next round's shift
// lines up; |regk| itself is made off the chain from the input just built.
template <unsigned R>
ZELKCRYPT_AESNI void EncryptCFB8bitRows(const std::uint8_t* rows, std::uint8_t* cv,
                                        const std::uint8_t* in, std::uint8_t* out,
                                        std::uint32_t size) noexcept {
  __m128i k[R + 1];
  LoadKeys<R>(rows, k);
  const __m128i k0_up = _mm_slli_si128(k[0], 1);  // byte j is byte j - 1 of k0
  const __m128i delta = _mm_xor_si128(k[0], k0_up);
  const auto k0_top = static_cast<std::uint8_t>(_mm_extract_epi16(k[0], 7) >> 8);
  const __m128i last_base = _mm_xor_si128(k[R], _mm_cvtsi32_si128(k0_top));
  __m128i x = _mm_xor_si128(Load(cv), k[0]);  // the register after the first AddRoundKey
  __m128i regk = _mm_xor_si128(x, delta);
  for (std::uint32_t j = 0; j < size; ++j) {
    const __m128i last = _mm_xor_si128(last_base, _mm_cvtsi32_si128(in[j]));
#pragma GCC unroll 16
    for (unsigned r = 1; r < R; ++r) x = _mm_aesenc_si128(x, k[r]);
    x = _mm_aesenclast_si128(x, last);
    out[j] = static_cast<std::uint8_t>(_mm_cvtsi128_si32(x) ^ k0_top);
    x = _mm_alignr_epi8(x, regk, 1);
    regk = _mm_xor_si128(x, delta);
  }
  Store(cv, _mm_xor_si128(x, k[0]));
}

// KeystreamBytes gathers byte 0 of each of 16 encrypted registers into one
// vector, in order.
ZELKCRYPT_AESNI_INLINE __m128i KeystreamBytes(const __m128i (&e)[16]) noexcept {
  __m128i a[8], b[4], c[2];
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) a[i] = _mm_unpacklo_epi8(e[2 * i], e[2 * i + 1]);
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) b[i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
#pragma GCC unroll 16
  for (int i = 0; i < 2; ++i) c[i] = _mm_unpacklo_epi32(b[2 * i], b[2 * i + 1]);
  return _mm_unpacklo_epi64(c[0], c[1]);
}

// The registers of the next 16 bytes are all known in advance: the register of
// byte j + t is bytes t to t + 15 of (the register of byte j, ciphertext bytes
// j to j + 15). They are cut from two vectors held in registers, so decryption
// in place never reads a byte it has already overwritten.
template <unsigned R>
ZELKCRYPT_AESNI_INLINE __m128i CFB8bitKeystream16(__m128i prev, __m128i cur,
                                                  const __m128i (&k)[R + 1]) noexcept {
  __m128i lo[8] = {
      prev,
      _mm_alignr_epi8(cur, prev, 1),
      _mm_alignr_epi8(cur, prev, 2),
      _mm_alignr_epi8(cur, prev, 3),
      _mm_alignr_epi8(cur, prev, 4),
      _mm_alignr_epi8(cur, prev, 5),
      _mm_alignr_epi8(cur, prev, 6),
      _mm_alignr_epi8(cur, prev, 7),
  };
  __m128i hi[8] = {
      _mm_alignr_epi8(cur, prev, 8),  _mm_alignr_epi8(cur, prev, 9),
      _mm_alignr_epi8(cur, prev, 10), _mm_alignr_epi8(cur, prev, 11),
      _mm_alignr_epi8(cur, prev, 12), _mm_alignr_epi8(cur, prev, 13),
      _mm_alignr_epi8(cur, prev, 14), _mm_alignr_epi8(cur, prev, 15),
  };
  EncryptN<R>(lo, k);
  EncryptN<R>(hi, k);
  const __m128i e[16] = {lo[0], lo[1], lo[2], lo[3], lo[4], lo[5], lo[6], lo[7],
                         hi[0], hi[1], hi[2], hi[3], hi[4], hi[5], hi[6], hi[7]};
  return KeystreamBytes(e);
}

// ShiftIn returns bytes |n| to |n| + 15 of (prev, cur): the register after
// |n| more ciphertext bytes. |n| is a run-time value, so through memory; the
// window holds ciphertext only and needs no wipe.
ZELKCRYPT_AESNI_INLINE __m128i ShiftIn(__m128i prev, __m128i cur, std::size_t n) noexcept {
  alignas(16) std::uint8_t window[32];
  Store(window, prev);
  Store(window + 16, cur);
  return Load(window + n);
}

// 8-bit cipher feedback decryption over whole groups of 16 bytes, then a
// final partial group through a zero-filled copy (its unused registers are
// computed and dropped).
template <unsigned R>
ZELKCRYPT_AESNI void DecryptCFB8bitRows(const std::uint8_t* rows, std::uint8_t* cv,
                                        const std::uint8_t* in, std::uint8_t* out,
                                        std::uint32_t size) noexcept {
  __m128i k[R + 1];
  LoadKeys<R>(rows, k);
  __m128i prev = Load(cv);
  std::size_t left = size;
  for (; left >= 16; left -= 16, in += 16, out += 16) {
    const __m128i cur = Load(in);
    Store(out, _mm_xor_si128(cur, CFB8bitKeystream16<R>(prev, cur, k)));
    prev = cur;
  }
  if (left > 0) {
    alignas(16) std::uint8_t tail[16] = {};
    std::memcpy(tail, in, left);
    const __m128i cur = Load(tail);
    Store(tail, _mm_xor_si128(cur, CFB8bitKeystream16<R>(prev, cur, k)));
    std::memcpy(out, tail, left);
    prev = ShiftIn(prev, cur, left);
    SecureWipe(tail, sizeof tail);
  }
  Store(cv, prev);
}

// ---- VAES: the same rounds on two blocks per instruction. ----

template <unsigned R>
ZELKCRYPT_VAES_INLINE void BroadcastKeys(const std::uint8_t* rows, __m256i (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned r = 0; r <= R; ++r) {
    k[r] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + r * kRowBytes)));
  }
}

template <unsigned R, unsigned N>
ZELKCRYPT_VAES_INLINE void EncryptWideN(__m256i (&x)[N], const __m256i (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm256_xor_si256(x[i], k[0]);
#pragma GCC unroll 16
  for (unsigned r = 1; r < R; ++r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = _mm256_aesenc_epi128(x[i], k[r]);
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm256_aesenclast_epi128(x[i], k[R]);
}

template <unsigned R, unsigned N>
ZELKCRYPT_VAES_INLINE void DecryptWideN(__m256i (&x)[N], const __m256i (&d)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm256_xor_si256(x[i], d[R]);
#pragma GCC unroll 16
  for (unsigned r = R - 1; r > 0; --r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = _mm256_aesdec_epi128(x[i], d[r]);
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = _mm256_aesdeclast_epi128(x[i], d[0]);
}

template <unsigned R, bool kEncrypt>
ZELKCRYPT_VAES void BlocksWide(const std::uint8_t* rows, const std::uint8_t* in, std::uint8_t* out,
                               std::size_t count) noexcept {
  constexpr std::size_t kWideLanes = 8;  // sixteen blocks
  __m256i k[R + 1];
  BroadcastKeys<R>(rows, k);
  for (; count >= 2 * kWideLanes; count -= 2 * kWideLanes) {
    __m256i x[kWideLanes];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kWideLanes; ++i) {
      x[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i));
    }
    if constexpr (kEncrypt) {
      EncryptWideN<R>(x, k);
    } else {
      DecryptWideN<R>(x, k);
    }
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kWideLanes; ++i) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), x[i]);
    }
    in += 32 * kWideLanes;
    out += 32 * kWideLanes;
  }
  for (; count >= 2; count -= 2, in += 32, out += 32) {
    __m256i x[1] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))};
    if constexpr (kEncrypt) {
      EncryptWideN<R>(x, k);
    } else {
      DecryptWideN<R>(x, k);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x[0]);
  }
  if (count > 0) {
    // One block left: the low lane does it, the high lane idles on zeros.
    __m256i x[1] = {_mm256_zextsi128_si256(Load(in))};
    if constexpr (kEncrypt) {
      EncryptWideN<R>(x, k);
    } else {
      DecryptWideN<R>(x, k);
    }
    Store(out, _mm256_castsi256_si128(x[0]));
  }
}

// The VAES form of CFB8bitKeystream16: lane 0 of vector t holds the register of
// byte t and lane 1 that of byte t + 8. PALIGNR works within each lane, so the
// lanes are fed (prev, cur) and (bytes 8 to 23, bytes 24 to 31): a shift of at
// most 7 reads only the low half of the latter, which is cur's high half.
template <unsigned R>
ZELKCRYPT_VAES_INLINE __m128i CFB8bitKeystream16Wide(__m128i prev, __m128i cur,
                                                     const __m256i (&k)[R + 1]) noexcept {
  const __m256i p = _mm256_set_m128i(_mm_alignr_epi8(cur, prev, 8), prev);
  const __m256i c = _mm256_set_m128i(_mm_srli_si128(cur, 8), cur);
  __m256i x[8] = {
      p,
      _mm256_alignr_epi8(c, p, 1),
      _mm256_alignr_epi8(c, p, 2),
      _mm256_alignr_epi8(c, p, 3),
      _mm256_alignr_epi8(c, p, 4),
      _mm256_alignr_epi8(c, p, 5),
      _mm256_alignr_epi8(c, p, 6),
      _mm256_alignr_epi8(c, p, 7),
  };
  EncryptWideN<R>(x, k);
  // Byte 0 of each lane, as in KeystreamBytes: lane 0 ends with the bytes of
  // 0 to 7 and lane 1 with those of 8 to 15.
  __m256i a[4], b[2];
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) a[i] = _mm256_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
#pragma GCC unroll 16
  for (int i = 0; i < 2; ++i) b[i] = _mm256_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
  const __m256i bytes = _mm256_unpacklo_epi32(b[0], b[1]);
  return _mm_unpacklo_epi64(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
}

template <unsigned R>
ZELKCRYPT_VAES void DecryptCFB8bitWide(const std::uint8_t* rows, std::uint8_t* cv,
                                       const std::uint8_t* in, std::uint8_t* out,
                                       std::uint32_t size) noexcept {
  __m256i k[R + 1];
  BroadcastKeys<R>(rows, k);
  __m128i prev = Load(cv);
  std::size_t left = size;
  for (; left >= 16; left -= 16, in += 16, out += 16) {
    const __m128i cur = Load(in);
    Store(out, _mm_xor_si128(cur, CFB8bitKeystream16Wide<R>(prev, cur, k)));
    prev = cur;
  }
  if (left > 0) {
    alignas(16) std::uint8_t tail[16] = {};
    std::memcpy(tail, in, left);
    const __m128i cur = Load(tail);
    Store(tail, _mm_xor_si128(cur, CFB8bitKeystream16Wide<R>(prev, cur, k)));
    std::memcpy(out, tail, left);
    prev = ShiftIn(prev, cur, left);
    SecureWipe(tail, sizeof tail);
  }
  Store(cv, prev);
}

// WithRounds calls |f| with the round count as a constant, so that every
// kernel is unrolled for 10, 12 and 14 rounds. Keyed schedules have no other.
template <class F>
void WithRounds(std::uint32_t rounds, F&& f) noexcept {
  switch (rounds) {
    case 10:
      f(std::integral_constant<unsigned, 10>{});
      break;
    case 12:
      f(std::integral_constant<unsigned, 12>{});
      break;
    default:
      f(std::integral_constant<unsigned, 14>{});
      break;
  }
}

// ---- Key expansion ---------------------------------------------------------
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
ZELKCRYPT_AESNI_INLINE __m128i PrefixXor(__m128i x) noexcept {
  x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
  return _mm_xor_si128(x, _mm_slli_si128(x, 8));
}

ZELKCRYPT_AESNI_INLINE void StoreRow(std::uint8_t* rows, unsigned r, __m128i x) noexcept {
  Store(rows + r * kRowBytes, x);
}

// Group G + 1 of a 128-bit key is SubWord(RotWord(word 3)) ^ Rcon XORed into
// the running XOR of group G.
template <unsigned G>
ZELKCRYPT_AESNI_INLINE __m128i Next128(__m128i k) noexcept {
  return _mm_xor_si128(PrefixXor(k),
                       _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, kRconByte<G>), 0xff));
}

template <unsigned... G>
ZELKCRYPT_AESNI_INLINE void Expand128(std::uint8_t* rows, __m128i k,
                                      std::integer_sequence<unsigned, G...>) noexcept {
  ((k = Next128<G>(k), StoreRow(rows, G + 1, k)), ...);
}

// The six words of a 192-bit group are held as four in |a| and two in the
// low half of |b|. Group G + 1 follows from group G.
template <unsigned G>
ZELKCRYPT_AESNI_INLINE void Next192(__m128i& a, __m128i& b) noexcept {
  const __m128i t = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, kRconByte<G>), 0x55);
  a = _mm_xor_si128(PrefixXor(a), t);
  b = _mm_xor_si128(_mm_xor_si128(b, _mm_slli_si128(b, 4)), _mm_shuffle_epi32(a, 0xff));
}

// Groups G and G + 1 (G even) of a 192-bit key, from |a|, |b| of group G,
// are the three rows from 3G/2 on; |a|, |b| become those of group G + 2.
template <unsigned G>
ZELKCRYPT_AESNI_INLINE void TwoGroups192(std::uint8_t* rows, __m128i& a, __m128i& b) noexcept {
  constexpr unsigned r = 3 * G / 2;
  __m128i a1 = a, b1 = b;
  Next192<G>(a1, b1);
  StoreRow(rows, r, a);
  StoreRow(rows, r + 1, _mm_unpacklo_epi64(b, a1));
  StoreRow(rows, r + 2, _mm_alignr_epi8(b1, a1, 8));
  a = a1, b = b1;
  Next192<G + 1>(a, b);
}

ZELKCRYPT_AESNI_INLINE void Expand192(std::uint8_t* rows, const std::uint8_t* key) noexcept {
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
ZELKCRYPT_AESNI_INLINE void Next256(std::uint8_t* rows, __m128i& lo, __m128i& hi) noexcept {
  lo = _mm_xor_si128(PrefixXor(lo),
                     _mm_shuffle_epi32(_mm_aeskeygenassist_si128(hi, kRconByte<G>), 0xff));
  StoreRow(rows, 2 * G + 2, lo);
  if constexpr (G < 6) {
    hi = _mm_xor_si128(PrefixXor(hi), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(lo, 0), 0xaa));
    StoreRow(rows, 2 * G + 3, hi);
  }
}

template <unsigned... G>
ZELKCRYPT_AESNI_INLINE void Expand256(std::uint8_t* rows, __m128i lo, __m128i hi,
                                      std::integer_sequence<unsigned, G...>) noexcept {
  (Next256<G>(rows, lo, hi), ...);
}

}  // namespace

ZELKCRYPT_AESNI void ExpandKeyRows(const std::uint8_t* key, std::uint32_t nk,
                                   std::uint32_t* rows) noexcept {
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

ZELKCRYPT_AESNI void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept {
  auto* bytes = reinterpret_cast<std::uint8_t*>(row);
  for (std::uint32_t i = 0; i < count; ++i, bytes += kRowBytes) {
    Store(bytes, _mm_aesimc_si128(Load(bytes)));
  }
  ClearVectorRegisters();
}

// One block reads its round keys straight from the schedule: there is
// nothing to amortise a register load over.
ZELKCRYPT_AESNI void AesNiKernel::EncryptBlock(const std::uint8_t* in,
                                               std::uint8_t* out) const noexcept {
  __m128i x = _mm_xor_si128(Load(in), Load(enc));
  for (std::uint32_t r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, Load(enc + r * kRowBytes));
  Store(out, _mm_aesenclast_si128(x, Load(enc + rounds * kRowBytes)));
}

ZELKCRYPT_AESNI void AesNiKernel::DecryptBlock(const std::uint8_t* in,
                                               std::uint8_t* out) const noexcept {
  __m128i x = _mm_xor_si128(Load(in), Load(dec + rounds * kRowBytes));
  for (std::uint32_t r = rounds - 1; r > 0; --r) x = _mm_aesdec_si128(x, Load(dec + r * kRowBytes));
  Store(out, _mm_aesdeclast_si128(x, Load(dec)));
}

void AesNiKernel::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t count) const noexcept {
  WithRounds(rounds, [&](auto r) {
    if (wide) {
      BlocksWide<r(), true>(enc, in, out, count);
    } else {
      Blocks<r(), true>(enc, in, out, count);
    }
  });
}

void AesNiKernel::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t count) const noexcept {
  WithRounds(rounds, [&](auto r) {
    if (wide) {
      BlocksWide<r(), false>(dec, in, out, count);
    } else {
      Blocks<r(), false>(dec, in, out, count);
    }
  });
}

void AesNiKernel::EncryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                 std::uint32_t size) const noexcept {
  WithRounds(rounds, [&](auto r) { EncryptCFB8bitRows<r()>(enc, cv, in, out, size); });
}

void AesNiKernel::DecryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                 std::uint32_t size) const noexcept {
  WithRounds(rounds, [&](auto r) {
    if (wide) {
      DecryptCFB8bitWide<r()>(enc, cv, in, out, size);
    } else {
      DecryptCFB8bitRows<r()>(enc, cv, in, out, size);
    }
  });
}

}  // namespace zelkcrypt::rijndael_aesni

#endif  // ZELKCRYPT_RIJNDAEL_X86
