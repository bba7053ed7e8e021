// Rijndael on the ARMv8 Cryptography Extensions. Every function carries its
// own target attribute and runs only once rijndael_choice has seen the
// instructions in AT_HWCAP, so the file builds with the baseline flags.
#include "primitives/rijndael_armv8.h"

#if ZELKCRYPT_ARM64

#include <arm_neon.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "framework/wipe.h"

#define ZELKCRYPT_ARMAES __attribute__((target("+crypto")))
#define ZELKCRYPT_ARMAES_INLINE __attribute__((target("+crypto"), always_inline)) inline

namespace zelkcrypt::rijndael_armv8 {
namespace {

// Row r of a schedule is 8 words, its round key the first 16 bytes.
constexpr std::size_t kRowBytes = 32;

ZELKCRYPT_ARMAES_INLINE uint8x16_t Load(const std::uint8_t* p) noexcept {
  return vld1q_u8(p);
}

ZELKCRYPT_ARMAES_INLINE void Store(std::uint8_t* p, uint8x16_t x) noexcept {
  vst1q_u8(p, x);
}

// Loads the round keys of rows 0 to R. The arrays the callers declare are
// never addressed beyond this, so the compiler keeps them in registers: the
// 32 vector registers hold 15 keys and 16 blocks.
template <unsigned R>
ZELKCRYPT_ARMAES_INLINE void LoadKeys(const std::uint8_t* rows, uint8x16_t (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned r = 0; r <= R; ++r) k[r] = Load(rows + r * kRowBytes);
}

// AESE is AddRoundKey, then SubBytes and ShiftRows; AESMC is MixColumns. So
// the cipher of FIPS-197 5.1 is R AESE, each but the last followed by AESMC
// (which the cores fuse with it), and the last round key added by itself.
template <unsigned R, unsigned N>
ZELKCRYPT_ARMAES_INLINE void EncryptN(uint8x16_t (&x)[N], const uint8x16_t (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned r = 0; r + 1 < R; ++r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = vaesmcq_u8(vaeseq_u8(x[i], k[r]));
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = veorq_u8(vaeseq_u8(x[i], k[R - 1]), k[R]);
}

// The equivalent inverse cipher of FIPS-197 5.3.5, whose round keys the
// decryption schedule holds: AESD adds the key before InvShiftRows and
// InvSubBytes, AESIMC is InvMixColumns.
template <unsigned R, unsigned N>
ZELKCRYPT_ARMAES_INLINE void DecryptN(uint8x16_t (&x)[N], const uint8x16_t (&d)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned r = R; r > 1; --r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = vaesimcq_u8(vaesdq_u8(x[i], d[r]));
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = veorq_u8(vaesdq_u8(x[i], d[1]), d[0]);
}

// Eight blocks in flight cover the three-cycle latency of a fused AESE and
// AESMC pair on cores that issue one or two of them a cycle.
constexpr std::size_t kLanes = 8;

template <unsigned R, bool kEncrypt>
ZELKCRYPT_ARMAES void Blocks(const std::uint8_t* rows, const std::uint8_t* in, std::uint8_t* out,
                             std::size_t count) noexcept {
  uint8x16_t k[R + 1];
  LoadKeys<R>(rows, k);
  for (; count >= kLanes; count -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
    uint8x16_t x[kLanes];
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
    uint8x16_t x[1] = {Load(in)};
    if constexpr (kEncrypt) {
      EncryptN<R>(x, k);
    } else {
      DecryptN<R>(x, k);
    }
    Store(out, x[0]);
  }
}

// 8-bit cipher feedback encryption is one long chain: each shift register
// ends with the ciphertext byte before it. The plaintext byte is added to
// the last round key off the chain, so byte 0 of the last XOR is already the
// ciphertext byte, and one EXT shifts it into the next register: the chain
// is the rounds, one EOR and one EXT per byte.
template <unsigned R>
ZELKCRYPT_ARMAES void EncryptCFB8bitRows(const std::uint8_t* rows, std::uint8_t* cv,
                                         const std::uint8_t* in, std::uint8_t* out,
                                         std::uint32_t size) noexcept {
  uint8x16_t k[R + 1];
  LoadKeys<R>(rows, k);
  uint8x16_t reg = Load(cv);
  for (std::uint32_t j = 0; j < size; ++j) {
    const uint8x16_t last = veorq_u8(k[R], vdupq_n_u8(in[j]));
    uint8x16_t x = reg;
#pragma GCC unroll 16
    for (unsigned r = 0; r + 1 < R; ++r) x = vaesmcq_u8(vaeseq_u8(x, k[r]));
    x = veorq_u8(vaeseq_u8(x, k[R - 1]), last);
    out[j] = vgetq_lane_u8(x, 0);
    reg = vextq_u8(reg, x, 1);
  }
  Store(cv, reg);
}

// KeystreamBytes gathers byte 0 of each of 16 encrypted registers into one
// vector, in order: four rounds of zips, each doubling the run of wanted
// bytes at the bottom.
ZELKCRYPT_ARMAES_INLINE uint8x16_t KeystreamBytes(const uint8x16_t (&e)[16]) noexcept {
  uint16x8_t a[8];
  uint32x4_t b[4];
  uint64x2_t c[2];
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) a[i] = vreinterpretq_u16_u8(vzip1q_u8(e[2 * i], e[2 * i + 1]));
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) b[i] = vreinterpretq_u32_u16(vzip1q_u16(a[2 * i], a[2 * i + 1]));
#pragma GCC unroll 16
  for (int i = 0; i < 2; ++i) c[i] = vreinterpretq_u64_u32(vzip1q_u32(b[2 * i], b[2 * i + 1]));
  return vreinterpretq_u8_u64(vzip1q_u64(c[0], c[1]));
}

// Registers sets x[T] to bytes T to T + 15 of (prev, cur) for each T of the
// sequence: EXT takes its shift as an immediate.
template <std::size_t... T>
ZELKCRYPT_ARMAES_INLINE void Registers(uint8x16_t prev, uint8x16_t cur, uint8x16_t* x,
                                       std::index_sequence<T...>) noexcept {
  ((x[T] = vextq_u8(prev, cur, T)), ...);
}

// The registers of the next 16 bytes are all known in advance: the register
// of byte j + t is bytes t to t + 15 of (the register of byte j, ciphertext
// bytes j to j + 15). They are cut from two vectors held in registers, so
// decryption in place never reads a byte it has already overwritten.
template <unsigned R>
ZELKCRYPT_ARMAES_INLINE uint8x16_t CFB8bitKeystream16(uint8x16_t prev, uint8x16_t cur,
                                                      const uint8x16_t (&k)[R + 1]) noexcept {
  uint8x16_t e[16];
  Registers(prev, cur, e, std::make_index_sequence<16>{});
  uint8x16_t lo[8], hi[8];
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) lo[i] = e[i], hi[i] = e[8 + i];
  EncryptN<R>(lo, k);
  EncryptN<R>(hi, k);
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) e[i] = lo[i], e[8 + i] = hi[i];
  return KeystreamBytes(e);
}

// ShiftIn returns bytes |n| to |n| + 15 of (prev, cur): the register after
// |n| more ciphertext bytes. |n| is a run-time value, so through memory; the
// window holds ciphertext only and needs no wipe.
ZELKCRYPT_ARMAES_INLINE uint8x16_t ShiftIn(uint8x16_t prev, uint8x16_t cur,
                                           std::size_t n) noexcept {
  alignas(16) std::uint8_t window[32];
  Store(window, prev);
  Store(window + 16, cur);
  return Load(window + n);
}

// 8-bit cipher feedback decryption over whole groups of 16 bytes, then a
// final partial group through a zero-filled copy (its unused registers are
// computed and dropped).
template <unsigned R>
ZELKCRYPT_ARMAES void DecryptCFB8bitRows(const std::uint8_t* rows, std::uint8_t* cv,
                                         const std::uint8_t* in, std::uint8_t* out,
                                         std::uint32_t size) noexcept {
  uint8x16_t k[R + 1];
  LoadKeys<R>(rows, k);
  uint8x16_t prev = Load(cv);
  std::size_t left = size;
  for (; left >= 16; left -= 16, in += 16, out += 16) {
    const uint8x16_t cur = Load(in);
    Store(out, veorq_u8(cur, CFB8bitKeystream16<R>(prev, cur, k)));
    prev = cur;
  }
  if (left > 0) {
    alignas(16) std::uint8_t tail[16] = {};
    std::memcpy(tail, in, left);
    const uint8x16_t cur = Load(tail);
    Store(tail, veorq_u8(cur, CFB8bitKeystream16<R>(prev, cur, k)));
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

}  // namespace

ZELKCRYPT_ARMAES void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept {
  auto* bytes = reinterpret_cast<std::uint8_t*>(row);
  for (std::uint32_t i = 0; i < count; ++i, bytes += kRowBytes) {
    Store(bytes, vaesimcq_u8(Load(bytes)));
  }
  ClearVectorRegisters();
}

// One block reads its round keys straight from the schedule: there is
// nothing to amortise a register load over.
ZELKCRYPT_ARMAES void ArmAesKernel::EncryptBlock(const std::uint8_t* in,
                                                 std::uint8_t* out) const noexcept {
  uint8x16_t x = Load(in);
  for (std::uint32_t r = 0; r + 1 < rounds; ++r) {
    x = vaesmcq_u8(vaeseq_u8(x, Load(enc + r * kRowBytes)));
  }
  x = vaeseq_u8(x, Load(enc + (rounds - 1) * kRowBytes));
  Store(out, veorq_u8(x, Load(enc + rounds * kRowBytes)));
}

ZELKCRYPT_ARMAES void ArmAesKernel::DecryptBlock(const std::uint8_t* in,
                                                 std::uint8_t* out) const noexcept {
  uint8x16_t x = Load(in);
  for (std::uint32_t r = rounds; r > 1; --r) {
    x = vaesimcq_u8(vaesdq_u8(x, Load(dec + r * kRowBytes)));
  }
  x = vaesdq_u8(x, Load(dec + kRowBytes));
  Store(out, veorq_u8(x, Load(dec)));
}

void ArmAesKernel::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t count) const noexcept {
  WithRounds(rounds, [&](auto r) { Blocks<r(), true>(enc, in, out, count); });
}

void ArmAesKernel::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t count) const noexcept {
  WithRounds(rounds, [&](auto r) { Blocks<r(), false>(dec, in, out, count); });
}

void ArmAesKernel::EncryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                  std::uint32_t size) const noexcept {
  WithRounds(rounds, [&](auto r) { EncryptCFB8bitRows<r()>(enc, cv, in, out, size); });
}

void ArmAesKernel::DecryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                  std::uint32_t size) const noexcept {
  WithRounds(rounds, [&](auto r) { DecryptCFB8bitRows<r()>(enc, cv, in, out, size); });
}

}  // namespace zelkcrypt::rijndael_armv8

#endif  // ZELKCRYPT_ARM64
