// Rijndael on AES-NI, one block per instruction: the block kernel, and its
// CFB-8 paths. VAES (rijndael_vaes.cpp) takes the bulk paths where the
// processor has it; the key expansion is in rijndael_aesni_key.cpp. Every
// function here is compiled for AES-NI and SSSE3 (PALIGNR) and runs only
// once rijndael_choice has seen them, so the file builds with the baseline
// flags of any x86 target, 32-bit included.
#include "primitives/rijndael_aesni.h"

#if ZELKCRYPT_RIJNDAEL_X86

#include <immintrin.h>

#include <cstring>

#include "erasure/wipe.h"
#include "primitives/rijndael_kernel.h"
#include "primitives/rijndael_vaes.h"

ZELKCRYPT_TARGET_BEGIN("aes,ssse3")

namespace zelkcrypt::rijndael_aesni {
namespace {

using rijndael_kernel::kRowBytes;

// KeystreamBytes gathers byte 0 of each of 16 encrypted registers into one
// vector, in order.
[[gnu::always_inline]] inline __m128i KeystreamBytes(const __m128i (&e)[16]) noexcept {
  __m128i a[8], b[4], c[2];
#pragma GCC unroll 16
  for (int i = 0; i < 8; ++i) a[i] = _mm_unpacklo_epi8(e[2 * i], e[2 * i + 1]);
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) b[i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
#pragma GCC unroll 16
  for (int i = 0; i < 2; ++i) c[i] = _mm_unpacklo_epi32(b[2 * i], b[2 * i + 1]);
  return _mm_unpacklo_epi64(c[0], c[1]);
}

// Xmm is the 128-bit register of AES-NI: AESENC is one full round,
// AESENCLAST the last; AESDEC applies InvMixColumns before its key.
struct Xmm {
  using Reg = __m128i;
  using Block = __m128i;
  static constexpr std::size_t kBlocks = 1;

  [[gnu::always_inline]] static Reg Load(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  [[gnu::always_inline]] static void Store(std::uint8_t* p, Reg x) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
  }
  [[gnu::always_inline]] static Reg LoadKey(const std::uint8_t* row) noexcept { return Load(row); }
  [[gnu::always_inline]] static Block LoadBlock(const std::uint8_t* p) noexcept { return Load(p); }
  [[gnu::always_inline]] static void StoreBlock(std::uint8_t* p, Block x) noexcept { Store(p, x); }
  [[gnu::always_inline]] static Block XorBlock(Block a, Block b) noexcept {
    return _mm_xor_si128(a, b);
  }

  [[gnu::always_inline]] static Reg EncFirst(Reg x, Reg k) noexcept { return _mm_xor_si128(x, k); }
  [[gnu::always_inline]] static Reg EncRound(Reg x, Reg k) noexcept {
    return _mm_aesenc_si128(x, k);
  }
  [[gnu::always_inline]] static Reg EncLast(Reg x, Reg k, Reg k_last) noexcept {
    return _mm_aesenclast_si128(_mm_aesenc_si128(x, k), k_last);
  }
  [[gnu::always_inline]] static Reg DecFirst(Reg x, Reg k) noexcept { return _mm_xor_si128(x, k); }
  [[gnu::always_inline]] static Reg DecRound(Reg x, Reg k) noexcept {
    return _mm_aesdec_si128(x, k);
  }
  [[gnu::always_inline]] static Reg DecLast(Reg x, Reg k, Reg k_last) noexcept {
    return _mm_aesdeclast_si128(_mm_aesdec_si128(x, k), k_last);
  }

  // The 16 registers are cut by PALIGNR, eight at a time.
  template <unsigned R>
  [[gnu::always_inline]] static Block CFB8bitKeystream16(Block prev, Block cur,
                                                         const Reg (&k)[R + 1]) noexcept;
};

}  // namespace
}  // namespace zelkcrypt::rijndael_aesni

#include "primitives/rijndael_kernel_loops.h"

namespace zelkcrypt::rijndael_aesni {
namespace {

template <unsigned R>
[[gnu::always_inline]] inline __m128i Xmm::CFB8bitKeystream16(__m128i prev, __m128i cur,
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
  rijndael_kernel::EncryptN<Xmm, R>(lo, k);
  rijndael_kernel::EncryptN<Xmm, R>(hi, k);
  const __m128i e[16] = {lo[0], lo[1], lo[2], lo[3], lo[4], lo[5], lo[6], lo[7],
                         hi[0], hi[1], hi[2], hi[3], hi[4], hi[5], hi[6], hi[7]};
  return KeystreamBytes(e);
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
void EncryptCFB8bitRows(const std::uint8_t* rows, std::uint8_t* cv, const std::uint8_t* in,
                        std::uint8_t* out, std::uint32_t size) noexcept {
  __m128i k[R + 1];
  rijndael_kernel::LoadKeys<Xmm, R>(rows, k);
  const __m128i k0_up = _mm_slli_si128(k[0], 1);  // byte j is byte j - 1 of k0
  const __m128i delta = _mm_xor_si128(k[0], k0_up);
  const auto k0_top = static_cast<std::uint8_t>(_mm_extract_epi16(k[0], 7) >> 8);
  const __m128i last_base = _mm_xor_si128(k[R], _mm_cvtsi32_si128(k0_top));
  __m128i x = _mm_xor_si128(Xmm::Load(cv), k[0]);  // the register after the first AddRoundKey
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
  Xmm::Store(cv, _mm_xor_si128(x, k[0]));
}

}  // namespace

// One block reads its round keys straight from the schedule: there is
// nothing to amortise a register load over.
void AesNiKernel::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  __m128i x = _mm_xor_si128(Xmm::Load(in), Xmm::Load(enc));
  for (std::uint32_t r = 1; r < rounds; ++r) {
    x = _mm_aesenc_si128(x, Xmm::Load(enc + r * kRowBytes));
  }
  Xmm::Store(out, _mm_aesenclast_si128(x, Xmm::Load(enc + rounds * kRowBytes)));
}

void AesNiKernel::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  __m128i x = _mm_xor_si128(Xmm::Load(in), Xmm::Load(dec + rounds * kRowBytes));
  for (std::uint32_t r = rounds - 1; r > 0; --r) {
    x = _mm_aesdec_si128(x, Xmm::Load(dec + r * kRowBytes));
  }
  Xmm::Store(out, _mm_aesdeclast_si128(x, Xmm::Load(dec)));
}

void AesNiKernel::EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t count) const noexcept {
  if (wide) return rijndael_vaes::EncryptBlocks(enc, rounds, in, out, count);
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::Blocks<Xmm, r(), true>(enc, in, out, count); });
}

void AesNiKernel::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                                std::size_t count) const noexcept {
  if (wide) return rijndael_vaes::DecryptBlocks(dec, rounds, in, out, count);
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::Blocks<Xmm, r(), false>(dec, in, out, count); });
}

void AesNiKernel::EncryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                 std::uint32_t size) const noexcept {
  rijndael_kernel::WithRounds(rounds,
                              [&](auto r) { EncryptCFB8bitRows<r()>(enc, cv, in, out, size); });
}

void AesNiKernel::DecryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                                 std::uint32_t size) const noexcept {
  if (wide) return rijndael_vaes::DecryptCFB8bit(enc, rounds, cv, in, out, size);
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::DecryptCFB8bit<Xmm, r()>(enc, cv, in, out, size); });
}

}  // namespace zelkcrypt::rijndael_aesni

ZELKCRYPT_TARGET_END

#endif  // ZELKCRYPT_RIJNDAEL_X86
