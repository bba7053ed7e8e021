// Rijndael on the ARMv8 Cryptography Extensions. Every function here is
// compiled for them and runs only once rijndael_choice has seen them in
// AT_HWCAP, so the file builds with the baseline flags.
#include "primitives/rijndael_armv8.h"

#if ZELKCRYPT_ARM64

#include <arm_neon.h>

#include <cstring>
#include <utility>

#include "erasure/wipe.h"
#include "primitives/rijndael_kernel.h"

ZELKCRYPT_TARGET_BEGIN("+crypto")

namespace zelkcrypt::rijndael_armv8 {
namespace {

using rijndael_kernel::kRowBytes;

// KeystreamBytes gathers byte 0 of each of 16 encrypted registers into one
// vector, in order: four rounds of zips, each doubling the run of wanted
// bytes at the bottom.
[[gnu::always_inline]] inline uint8x16_t KeystreamBytes(const uint8x16_t (&e)[16]) noexcept {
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
[[gnu::always_inline]] inline void Registers(uint8x16_t prev, uint8x16_t cur, uint8x16_t* x,
                                             std::index_sequence<T...>) noexcept {
  ((x[T] = vextq_u8(prev, cur, T)), ...);
}

// Neon is the 128-bit register. AESE is AddRoundKey, then SubBytes and
// ShiftRows; AESMC is MixColumns, which the cores fuse with the AESE before
// it. So a round of FIPS-197 5.1 starts with the key of the round before,
// and the last key is added by itself. AESD and AESIMC are the same for the
// equivalent inverse cipher.
struct Neon {
  using Reg = uint8x16_t;
  using Block = uint8x16_t;
  static constexpr std::size_t kBlocks = 1;

  [[gnu::always_inline]] static Reg Load(const std::uint8_t* p) noexcept { return vld1q_u8(p); }
  [[gnu::always_inline]] static void Store(std::uint8_t* p, Reg x) noexcept { vst1q_u8(p, x); }
  [[gnu::always_inline]] static Reg LoadKey(const std::uint8_t* row) noexcept { return Load(row); }
  [[gnu::always_inline]] static Block LoadBlock(const std::uint8_t* p) noexcept { return Load(p); }
  [[gnu::always_inline]] static void StoreBlock(std::uint8_t* p, Block x) noexcept { Store(p, x); }
  [[gnu::always_inline]] static Block XorBlock(Block a, Block b) noexcept { return veorq_u8(a, b); }

  [[gnu::always_inline]] static Reg EncRound(Reg x, Reg k) noexcept {
    return vaesmcq_u8(vaeseq_u8(x, k));
  }
  [[gnu::always_inline]] static Reg EncFirst(Reg x, Reg k) noexcept { return EncRound(x, k); }
  [[gnu::always_inline]] static Reg EncLast(Reg x, Reg k, Reg k_last) noexcept {
    return veorq_u8(vaeseq_u8(x, k), k_last);
  }
  [[gnu::always_inline]] static Reg DecRound(Reg x, Reg k) noexcept {
    return vaesimcq_u8(vaesdq_u8(x, k));
  }
  [[gnu::always_inline]] static Reg DecFirst(Reg x, Reg k) noexcept { return DecRound(x, k); }
  [[gnu::always_inline]] static Reg DecLast(Reg x, Reg k, Reg k_last) noexcept {
    return veorq_u8(vaesdq_u8(x, k), k_last);
  }

  template <unsigned R>
  [[gnu::always_inline]] static Block CFB8bitKeystream16(Block prev, Block cur,
                                                         const Reg (&k)[R + 1]) noexcept;
};

}  // namespace
}  // namespace zelkcrypt::rijndael_armv8

#include "primitives/rijndael_kernel_loops.h"

namespace zelkcrypt::rijndael_armv8 {
namespace {

// The 32 vector registers hold 15 round keys and 16 blocks, but the compiler
// needs some to spare: the blocks go eight at a time.
template <unsigned R>
[[gnu::always_inline]] inline uint8x16_t Neon::CFB8bitKeystream16(
    uint8x16_t prev, uint8x16_t cur, const uint8x16_t (&k)[R + 1]) noexcept {
  uint8x16_t e[16];
  Registers(prev, cur, e, std::make_index_sequence<16>{});
  uint8x16_t lo[8], hi[8];
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) lo[i] = e[i], hi[i] = e[8 + i];
  rijndael_kernel::EncryptN<Neon, R>(lo, k);
  rijndael_kernel::EncryptN<Neon, R>(hi, k);
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) e[i] = lo[i], e[8 + i] = hi[i];
  return KeystreamBytes(e);
}

// 8-bit cipher feedback encryption is one long chain: each shift register
// ends with the ciphertext byte before it. The plaintext byte is added to
// the last round key off the chain, so byte 0 of the last XOR is already the
// ciphertext byte, and one EXT shifts it into the next register: the chain
// is the rounds, one EOR and one EXT per byte.
template <unsigned R>
void EncryptCFB8bitRows(const std::uint8_t* rows, std::uint8_t* cv, const std::uint8_t* in,
                        std::uint8_t* out, std::uint32_t size) noexcept {
  uint8x16_t k[R + 1];
  rijndael_kernel::LoadKeys<Neon, R>(rows, k);
  uint8x16_t reg = Neon::Load(cv);
  for (std::uint32_t j = 0; j < size; ++j) {
    const uint8x16_t last = veorq_u8(k[R], vdupq_n_u8(in[j]));
    uint8x16_t x = reg;
#pragma GCC unroll 16
    for (unsigned r = 0; r + 1 < R; ++r) x = vaesmcq_u8(vaeseq_u8(x, k[r]));
    x = Neon::EncLast(x, k[R - 1], last);
    out[j] = vgetq_lane_u8(x, 0);
    reg = vextq_u8(reg, x, 1);
  }
  Neon::Store(cv, reg);
}

}  // namespace

void InvMixColumnRows(std::uint32_t* row, std::uint32_t count) noexcept {
  auto* bytes = reinterpret_cast<std::uint8_t*>(row);
  for (std::uint32_t i = 0; i < count; ++i, bytes += kRowBytes) {
    Neon::Store(bytes, vaesimcq_u8(Neon::Load(bytes)));
  }
  ClearVectorRegisters();
}

// One block reads its round keys straight from the schedule: there is
// nothing to amortise a register load over.
void ArmAesKernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  uint8x16_t x = Neon::Load(in);
  for (std::uint32_t r = 0; r + 1 < rounds; ++r)
    x = Neon::EncRound(x, Neon::Load(enc + r * kRowBytes));
  Neon::Store(out, Neon::EncLast(x, Neon::Load(enc + (rounds - 1) * kRowBytes),
                                 Neon::Load(enc + rounds * kRowBytes)));
}

void ArmAesKernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  uint8x16_t x = Neon::Load(in);
  for (std::uint32_t r = rounds; r > 1; --r) x = Neon::DecRound(x, Neon::Load(dec + r * kRowBytes));
  Neon::Store(out, Neon::DecLast(x, Neon::Load(dec + kRowBytes), Neon::Load(dec)));
}

void ArmAesKernel::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t count) const noexcept {
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::Blocks<Neon, r(), true>(enc, in, out, count); });
}

void ArmAesKernel::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t count) const noexcept {
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::Blocks<Neon, r(), false>(dec, in, out, count); });
}

void ArmAesKernel::EncryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                  std::uint32_t size) const noexcept {
  rijndael_kernel::WithRounds(rounds,
                              [&](auto r) { EncryptCFB8bitRows<r()>(enc, cv, in, out, size); });
}

void ArmAesKernel::DecryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                  std::uint32_t size) const noexcept {
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::DecryptCFB8bit<Neon, r()>(enc, cv, in, out, size); });
}

}  // namespace zelkcrypt::rijndael_armv8

ZELKCRYPT_TARGET_END

#endif  // ZELKCRYPT_ARM64
