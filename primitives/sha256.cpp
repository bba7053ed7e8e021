// SHA-256 (FIPS 180-2): constants derived at compile time from the primes,
// the block function with its 64 rounds written out, the same block function
// on the processor's SHA-256 instructions where it has them, the padding, and
// the Hash that runs them.
#include "primitives/sha256.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "framework/endian.h"
#include "processor/cpu_features.h"

#if ZELKCRYPT_X86
#include <immintrin.h>
#endif
#if ZELKCRYPT_ARM64
#include <arm_neon.h>
#endif

namespace zelkcrypt::sha256_block {
namespace {

// ---- Constants -------------------------------------------------------------
// FIPS 180-2 defines K0..K63 as the first 32 fractional bits of the cube roots
// of the first 64 primes, and H(0) as those of the square roots of the first
// 8. floor(root_k(p) * 2^32) is the integer k-th root of p * 2^(32k), so both
// tables are exact integer roots, computed here with a four-limb number that
// needs no 128-bit type (the 32-bit targets have none).

using Limbs = std::array<std::uint32_t, 4>;  // little-endian base 2^32

// Mul returns a * b modulo 2^128; the callers stay well below that bound.
constexpr Limbs Mul(const Limbs& a, const Limbs& b) {
  Limbs r{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; i + j < 4; ++j) {
      // At most (2^32-1)^2 + 2 * (2^32-1) = 2^64 - 1: never overflows.
      const std::uint64_t t = std::uint64_t{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
  }
  return r;
}

constexpr bool LessOrEqual(const Limbs& a, const Limbs& b) {
  for (std::size_t i = 4; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return true;
}

// FractionBits returns the first 32 fractional bits of the |k|-th root of |p|.
constexpr std::uint32_t FractionBits(std::uint32_t p, std::size_t k) {
  Limbs n{};
  n[k] = p;  // p * 2^(32k)
  // The root of a prime below 2^9 is below 2^9, so the fixed-point root has
  // fewer than 41 bits; its k-th power stays below 2^123. Find it bit by bit.
  std::uint64_t x = 0;
  for (int bit = 40; bit >= 0; --bit) {
    const std::uint64_t candidate = x | std::uint64_t{1} << bit;
    const Limbs c = {static_cast<std::uint32_t>(candidate),
                     static_cast<std::uint32_t>(candidate >> 32), 0, 0};
    Limbs power = c;
    for (std::size_t i = 1; i < k; ++i) power = Mul(power, c);
    if (LessOrEqual(power, n)) x = candidate;
  }
  return static_cast<std::uint32_t>(x);  // drops the integer part
}

template <std::size_t N>
constexpr std::array<std::uint32_t, N> FirstPrimes() {
  std::array<std::uint32_t, N> primes{};
  std::size_t found = 0;
  for (std::uint32_t n = 2; found < N; ++n) {
    bool prime = true;
    for (std::size_t i = 0; i < found && primes[i] * primes[i] <= n; ++i) {
      if (n % primes[i] == 0) prime = false;
    }
    if (prime) primes[found++] = n;
  }
  return primes;
}

constexpr auto kPrimes = FirstPrimes<64>();
static_assert(kPrimes[63] < 512, "FractionBits assumes primes below 2^9");

// kRoundConstant<I> is K_I. Each is its own constant evaluation, which keeps
// every one well inside the compilers' step limits for constant evaluation.
template <std::size_t I>
constexpr std::uint32_t kRoundConstant = FractionBits(kPrimes[I], 3);

constexpr std::array<std::uint32_t, 8> kInitialHash = [] {
  std::array<std::uint32_t, 8> h{};
  for (std::size_t i = 0; i < 8; ++i) h[i] = FractionBits(kPrimes[i], 2);
  return h;
}();

// The same constants as one array, for the vector loads of the SHA
// extensions' block function.
template <std::size_t... I>
constexpr std::array<std::uint32_t, 64> RoundConstants(std::index_sequence<I...>) {
  return {kRoundConstant<I>...};
}
alignas(16) constexpr std::array<std::uint32_t, 64> kRoundConstants =
    RoundConstants(std::make_index_sequence<64>{});

// ---- Block function --------------------------------------------------------

inline std::uint32_t Ch(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return z ^ (x & (y ^ z));  // (x & y) ^ (~x & z) with one operation less
}
inline std::uint32_t Maj(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return (x & y) | (z & (x | y));  // (x & y) ^ (x & z) ^ (y & z)
}
inline std::uint32_t BigSigma0(std::uint32_t x) noexcept {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline std::uint32_t BigSigma1(std::uint32_t x) noexcept {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline std::uint32_t SmallSigma0(std::uint32_t x) noexcept {
  return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t SmallSigma1(std::uint32_t x) noexcept {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// Round<I> is round I. Instead of moving the eight working variables along
// after every round, the variable that plays role r (a = 0 ... h = 7) in
// round I lives in v[(r - I) mod 8]; with I a constant every index is one, so
// v stays in registers and K_I becomes an immediate operand.
template <std::size_t I>
inline void Round(std::uint32_t (&v)[8], const std::uint32_t (&w)[64]) noexcept {
  constexpr auto at = [](std::size_t role) { return (role + 8 - I % 8) % 8; };
  std::uint32_t& a = v[at(0)];
  std::uint32_t& b = v[at(1)];
  std::uint32_t& c = v[at(2)];
  std::uint32_t& d = v[at(3)];
  std::uint32_t& e = v[at(4)];
  std::uint32_t& f = v[at(5)];
  std::uint32_t& g = v[at(6)];
  std::uint32_t& h = v[at(7)];
  const std::uint32_t t1 = h + BigSigma1(e) + Ch(e, f, g) + kRoundConstant<I> + w[I];
  const std::uint32_t t2 = BigSigma0(a) + Maj(a, b, c);
  d += t1;      // becomes e of the next round
  h = t1 + t2;  // becomes a of the next round
}

template <std::size_t... I>
inline void Rounds(std::uint32_t (&v)[8], const std::uint32_t (&w)[64],
                   std::index_sequence<I...>) noexcept {
  (Round<I>(v, w), ...);
}

}  // namespace

void CompressPortable(std::uint32_t* h, const std::uint8_t* block) noexcept {
  std::uint32_t w[64];
  for (std::size_t t = 0; t < 16; ++t) w[t] = LoadBe32(block + 4 * t);
  for (std::size_t t = 16; t < 64; ++t) {
    w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];
  }

  std::uint32_t v[8];
  for (std::size_t i = 0; i < 8; ++i) v[i] = h[i];
  Rounds(v, w, std::make_index_sequence<64>{});
  // 64 rounds move the roles round eight times: v[i] is again variable i.
  for (std::size_t i = 0; i < 8; ++i) h[i] += v[i];

  SecureWipe(w, sizeof w);
}

#if ZELKCRYPT_X86
// ---- Block function on the SHA extensions ----------------------------------
// SHA256RNDS2 runs two rounds on the working variables held as two vectors,
// ABEF and CDGH (a in the highest lane), with the two schedule words plus
// round constants in the low half of its third operand. SHA256MSG1 and
// SHA256MSG2 compute four schedule words from the sixteen before them, with
// the W[t-7] term added in between from a PALIGNR of two groups. Every
// schedule word lives in a register: none is written to memory by this code
// (on 32-bit x86, whose eight XMM registers are too few, the compiler spills
// some to the stack, out of reach of an explicit wipe).

#define ZELKCRYPT_SHANI __attribute__((target("sha,sse4.1,ssse3")))
#define ZELKCRYPT_SHANI_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

namespace {

// Group G is rounds 4G to 4G+3. |m| holds the schedule words of the four
// groups G-3 .. G, group g in m[g % 4]; the groups before 4 are loaded from
// the block, the later ones were computed three groups ahead.
template <unsigned G>
ZELKCRYPT_SHANI_INLINE void ShaNiGroup(__m128i& abef, __m128i& cdgh, __m128i (&m)[4],
                                       const std::uint8_t* block) noexcept {
  __m128i& current = m[G % 4];
  if constexpr (G < 4) {
    // Each word is big-endian in the block.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    current =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), swap);
  }
  __m128i words = _mm_add_epi32(
      current, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * G])));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
  if constexpr (G >= 3 && G <= 14) {
    // Group G+1 started at group G-2 as group G-3 plus its sigma0 terms; it
    // gets its W[t-7] terms, words 4G-3 .. 4G, and its sigma1 terms.
    __m128i& next = m[(G + 1) % 4];
    next = _mm_add_epi32(next, _mm_alignr_epi8(current, m[(G + 3) % 4], 4));
    next = _mm_sha256msg2_epu32(next, current);
  }
  words = _mm_shuffle_epi32(words, 0x0e);  // the upper two words to the bottom
  abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
  if constexpr (G >= 1 && G <= 12) {
    // Group G+3 starts as group G-1 plus sigma0 terms.
    __m128i& previous = m[(G + 3) % 4];
    previous = _mm_sha256msg1_epu32(previous, current);
  }
}

template <unsigned... G>
ZELKCRYPT_SHANI_INLINE void ShaNiGroups(__m128i& abef, __m128i& cdgh, __m128i (&m)[4],
                                        const std::uint8_t* block,
                                        std::integer_sequence<unsigned, G...>) noexcept {
  (ShaNiGroup<G>(abef, cdgh, m, block), ...);
}

}  // namespace

ZELKCRYPT_SHANI void CompressShaNi(std::uint32_t* h, const std::uint8_t* block) noexcept {
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
  const __m128i badc = _mm_shuffle_epi32(dcba, 0xb1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
  __m128i abef = _mm_alignr_epi8(badc, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, badc, 0xf0);
  const __m128i abef_in = abef;
  const __m128i cdgh_in = cdgh;

  __m128i m[4];
  ShaNiGroups(abef, cdgh, m, block, std::make_integer_sequence<unsigned, 16>{});

  abef = _mm_add_epi32(abef, abef_in);
  cdgh = _mm_add_epi32(cdgh, cdgh_in);
  // Back to a..d and e..h in lane order.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

#if ZELKCRYPT_ARM64
// ---- Block function on the ARMv8 SHA-256 instructions ----------------------
// SHA256H and SHA256H2 run four rounds on the working variables held as
// ABCD and EFGH (a in lane 0, so H0..H7 load as they lie), each taking the
// other half as it was before; SHA256SU0 and SHA256SU1 compute four schedule
// words from the sixteen before them. Every schedule word lives in a
// register.

#define ZELKCRYPT_ARMSHA2 __attribute__((target("+crypto")))
#define ZELKCRYPT_ARMSHA2_INLINE __attribute__((target("+crypto"), always_inline)) inline

namespace {

// Group G is rounds 4G to 4G+3; m[G % 4] holds its schedule words, loaded
// from the block for the first four groups, computed from the four groups
// before it for the others.
template <unsigned G>
ZELKCRYPT_ARMSHA2_INLINE void ArmSha2Group(uint32x4_t& abcd, uint32x4_t& efgh,
                                           uint32x4_t (&m)[4]) noexcept {
  const uint32x4_t words = vaddq_u32(m[G % 4], vld1q_u32(&kRoundConstants[4 * G]));
  if constexpr (G < 12) {
    // Group G + 4 replaces group G.
    m[G % 4] =
        vsha256su1q_u32(vsha256su0q_u32(m[G % 4], m[(G + 1) % 4]), m[(G + 2) % 4], m[(G + 3) % 4]);
  }
  const uint32x4_t abcd_before = abcd;
  abcd = vsha256hq_u32(abcd, efgh, words);
  efgh = vsha256h2q_u32(efgh, abcd_before, words);
}

template <unsigned... G>
ZELKCRYPT_ARMSHA2_INLINE void ArmSha2Groups(uint32x4_t& abcd, uint32x4_t& efgh, uint32x4_t (&m)[4],
                                            std::integer_sequence<unsigned, G...>) noexcept {
  (ArmSha2Group<G>(abcd, efgh, m), ...);
}

}  // namespace

ZELKCRYPT_ARMSHA2 void CompressArmSha2(std::uint32_t* h, const std::uint8_t* block) noexcept {
  const uint32x4_t abcd_in = vld1q_u32(h);
  const uint32x4_t efgh_in = vld1q_u32(h + 4);
  uint32x4_t abcd = abcd_in, efgh = efgh_in;
  uint32x4_t m[4];
  // Each word is big-endian in the block.
  for (unsigned i = 0; i < 4; ++i)
    m[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(block + 16 * i)));
  ArmSha2Groups(abcd, efgh, m, std::make_integer_sequence<unsigned, 16>{});
  vst1q_u32(h, vaddq_u32(abcd, abcd_in));
  vst1q_u32(h + 4, vaddq_u32(efgh, efgh_in));
}
#endif

namespace {

// Compress runs the block in block_buffer into the chaining value on |impl|'s
// block function, then zeroes the buffer and resets block_fill.
void Compress(State& s, sha256_choice::Implementation impl) noexcept {
  s.block_fill = 0;
  switch (impl) {
#if ZELKCRYPT_X86
    case sha256_choice::Implementation::kShaNi:
      CompressShaNi(s.chaining_value.data(), s.block_buffer.data());
      break;
#endif
#if ZELKCRYPT_ARM64
    case sha256_choice::Implementation::kArmSha2:
      CompressArmSha2(s.chaining_value.data(), s.block_buffer.data());
      break;
#endif
    default:
      CompressPortable(s.chaining_value.data(), s.block_buffer.data());
      break;
  }
  SecureWipe(s.block_buffer);
}

}  // namespace

void Start(State& s) noexcept {
  s.chaining_value = kInitialHash;
}

void Absorb(State& s, const std::uint8_t* buffer, std::uint32_t size,
            sha256_choice::Implementation impl) noexcept {
  AdvanceBitCount(s.bit_count_high, s.bit_count_low, size);
  // Every byte goes through block_buffer, so a block is always compressed
  // from the same place and the buffer is wiped with it.
  while (size > 0) {
    const std::uint32_t room = 64 - s.block_fill;
    if (size < room) {
      std::memcpy(&s.block_buffer[s.block_fill], buffer, size);
      s.block_fill += size;
      return;
    }
    std::memcpy(&s.block_buffer[s.block_fill], buffer, room);
    buffer += room;
    size -= room;
    Compress(s, impl);
  }
}

void Finish(State& s, std::uint8_t* digest, sha256_choice::Implementation impl) noexcept {
  // The padding: 0x80, the zeros that the buffer already holds past
  // block_fill, and the 64-bit bit count in the last eight bytes, in a block
  // of its own when the 0x80 leaves fewer than eight.
  s.block_buffer[s.block_fill] = 0x80;
  if (s.block_fill >= 56) Compress(s, impl);
  StoreBe32(&s.block_buffer[56], s.bit_count_high);
  StoreBe32(&s.block_buffer[60], s.bit_count_low);
  Compress(s, impl);
  for (std::size_t i = 0; i < 8; ++i) StoreBe32(digest + 4 * i, s.chaining_value[i]);
}

}  // namespace zelkcrypt::sha256_block

namespace zelkcrypt {
namespace {

constexpr std::uint8_t HexDigit(char c) {
  return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

// DigestFromHex turns a digest as printed in FIPS 180-2 into its 32 bytes.
constexpr std::array<std::uint8_t, 32> DigestFromHex(std::string_view hex) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) {
    out[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
  }
  return out;
}

}  // namespace

bool Sha256::SelfTest() {
  // FIPS 180-2, appendix B.1 (one block) and B.2 (two blocks).
  static constexpr auto kOneBlock =
      DigestFromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  static constexpr auto kTwoBlocks =
      DigestFromHex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

  Sha256 hash;
  std::array<std::uint8_t, 32> one_block{};
  std::array<std::uint8_t, 32> two_blocks{};
  hash.Init();
  hash.UpdateText("abc");
  hash.Final(one_block.data());
  hash.Init();
  hash.UpdateText("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
  hash.Final(two_blocks.data());
  const bool one_ok = one_block == kOneBlock;
  const bool two_ok = two_blocks == kTwoBlocks;
  return one_ok && two_ok;
}

void Sha256::Init() {
  Wipe();
  sha256_block::Start(*state_);
  initialized_ = true;
}

void Sha256::Update(const std::uint8_t* buffer, std::uint32_t size) {
  if (!initialized_) throw HashError(kMsgHashNotInitialized);
  sha256_block::Absorb(*state_, buffer, size, sha256_choice::choice.Active());
}

void Sha256::Final(std::uint8_t* digest) {
  if (!initialized_) throw HashError(kMsgHashNotInitialized);
  const sha256_choice::Implementation impl = sha256_choice::choice.Active();
  sha256_block::Finish(*state_, digest, impl);
  Wipe();
#if ZELKCRYPT_X86 || ZELKCRYPT_ARM64
  // The instructions leave the last chaining value, the digest, in registers.
  if (impl != sha256_choice::Implementation::kPortable) ClearVectorRegisters();
#else
  static_cast<void>(impl);
#endif
}

void Sha256::Wipe() {
  state_.Wipe();
  initialized_ = false;
}

}  // namespace zelkcrypt
