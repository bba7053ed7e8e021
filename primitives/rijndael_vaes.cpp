// Rijndael's bulk paths on VAES: the rounds of AES-NI on two blocks per
// instruction. Every function here is compiled for VAES and AVX2 and runs
// only once rijndael_choice has seen them and the operating system's saving
// of the 256-bit registers.
#include "primitives/rijndael_vaes.h"

#if ZELKCRYPT_RIJNDAEL_X86

#include <immintrin.h>

#include <cstring>

#include "erasure/wipe.h"
#include "primitives/rijndael_kernel.h"

ZELKCRYPT_TARGET_BEGIN("aes,ssse3,avx,avx2,vaes")

namespace zelkcrypt::rijndael_vaes {
namespace {

// Ymm is the 256-bit register of VAES, each 128-bit lane a block: every round
// key is broadcast to both lanes.
struct Ymm {
  using Reg = __m256i;
  using Block = __m128i;
  static constexpr std::size_t kBlocks = 2;

  [[gnu::always_inline]] static Reg Load(const std::uint8_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::always_inline]] static void Store(std::uint8_t* p, Reg x) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x);
  }
  [[gnu::always_inline]] static Block LoadBlock(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  [[gnu::always_inline]] static void StoreBlock(std::uint8_t* p, Block x) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
  }
  [[gnu::always_inline]] static Block XorBlock(Block a, Block b) noexcept {
    return _mm_xor_si128(a, b);
  }
  [[gnu::always_inline]] static Reg LoadKey(const std::uint8_t* row) noexcept {
    return _mm256_broadcastsi128_si256(LoadBlock(row));
  }
  [[gnu::always_inline]] static Reg LoadOne(const std::uint8_t* p) noexcept {
    return _mm256_zextsi128_si256(LoadBlock(p));
  }
  [[gnu::always_inline]] static void StoreOne(std::uint8_t* p, Reg x) noexcept {
    StoreBlock(p, _mm256_castsi256_si128(x));
  }

  [[gnu::always_inline]] static Reg EncFirst(Reg x, Reg k) noexcept {
    return _mm256_xor_si256(x, k);
  }
  [[gnu::always_inline]] static Reg EncRound(Reg x, Reg k) noexcept {
    return _mm256_aesenc_epi128(x, k);
  }
  [[gnu::always_inline]] static Reg EncLast(Reg x, Reg k, Reg k_last) noexcept {
    return _mm256_aesenclast_epi128(_mm256_aesenc_epi128(x, k), k_last);
  }
  [[gnu::always_inline]] static Reg DecFirst(Reg x, Reg k) noexcept {
    return _mm256_xor_si256(x, k);
  }
  [[gnu::always_inline]] static Reg DecRound(Reg x, Reg k) noexcept {
    return _mm256_aesdec_epi128(x, k);
  }
  [[gnu::always_inline]] static Reg DecLast(Reg x, Reg k, Reg k_last) noexcept {
    return _mm256_aesdeclast_epi128(_mm256_aesdec_epi128(x, k), k_last);
  }

  // Lane 0 of vector t holds the register of byte t and lane 1 that of byte
  // t + 8. PALIGNR works within each lane, so the lanes are fed (prev, cur)
  // and (bytes 8 to 23, bytes 24 to 31): a shift of at most 7 reads only the
  // low half of the latter, which is cur's high half.
  template <unsigned R>
  [[gnu::always_inline]] static Block CFB8bitKeystream16(Block prev, Block cur,
                                                         const Reg (&k)[R + 1]) noexcept;
};

}  // namespace
}  // namespace zelkcrypt::rijndael_vaes

#include "primitives/rijndael_kernel_loops.h"

namespace zelkcrypt::rijndael_vaes {
namespace {

template <unsigned R>
[[gnu::always_inline]] inline __m128i Ymm::CFB8bitKeystream16(__m128i prev, __m128i cur,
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
  rijndael_kernel::EncryptN<Ymm, R>(x, k);
  // Byte 0 of each lane, gathered by unpacking: lane 0 ends with the bytes of
  // 0 to 7 and lane 1 with those of 8 to 15.
  __m256i a[4], b[2];
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) a[i] = _mm256_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
#pragma GCC unroll 16
  for (int i = 0; i < 2; ++i) b[i] = _mm256_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
  const __m256i bytes = _mm256_unpacklo_epi32(b[0], b[1]);
  return _mm_unpacklo_epi64(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
}

}  // namespace

void EncryptBlocks(const std::uint8_t* rows, std::uint32_t rounds, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t count) noexcept {
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::Blocks<Ymm, r(), true>(rows, in, out, count); });
}

void DecryptBlocks(const std::uint8_t* rows, std::uint32_t rounds, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t count) noexcept {
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::Blocks<Ymm, r(), false>(rows, in, out, count); });
}

void DecryptCFB8bit(const std::uint8_t* rows, std::uint32_t rounds, std::uint8_t* cv,
                    const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) noexcept {
  rijndael_kernel::WithRounds(
      rounds, [&](auto r) { rijndael_kernel::DecryptCFB8bit<Ymm, r()>(rows, cv, in, out, size); });
}

}  // namespace zelkcrypt::rijndael_vaes

ZELKCRYPT_TARGET_END

#endif  // ZELKCRYPT_RIJNDAEL_X86
