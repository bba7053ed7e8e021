// The loops of the Rijndael instruction kernels, written once over the
// register type: the 128-bit one of AES-NI and of the ARMv8 instructions, and
// the 256-bit one of VAES, which holds two blocks. A kernel file includes this
// between ZELKCRYPT_TARGET_BEGIN and ZELKCRYPT_TARGET_END, after the type V
// that gives the operations on its registers:
//   Reg, Block: a register of kBlocks blocks, and one of a single block;
//   LoadKey(row): a round key in every block of a register;
//   Load, Store: kBlocks blocks; LoadOne, StoreOne (kBlocks > 1 only): one
//     block in the low part of a register;
//   LoadBlock, StoreBlock, XorBlock: single blocks;
//   EncFirst(x, k0), EncRound(x, k), EncLast(x, k, k_last): the cipher of
//     FIPS-197 5.1 as a first, a middle and a last step taking one, one and
//     two round keys, whichever way the instructions split the rounds; and
//     DecFirst, DecRound, DecLast the same for the equivalent inverse cipher
//     of 5.3.5, whose keys the decryption schedule holds;
//   CFB8bitKeystream16<R>(prev, cur, k): byte 0 of the encryption of each of
//     the 16 registers bytes t to t + 15 of (prev, cur), t = 0 to 15.
// The helpers are forced inline and their loops over rounds and blocks
// unrolled, so that round keys and states live in registers, not in stack
// arrays. The headers included here are included before the target region
// too, so that none of their code is compiled for the kernel's instructions.
#pragma once

#include <cstring>

#include "erasure/wipe.h"
#include "primitives/rijndael_kernel.h"

namespace zelkcrypt::rijndael_kernel {

// Loads the round keys of rows 0 to R. The arrays the callers declare are
// never addressed beyond this, so the compiler keeps them in registers rather
// than in a stack copy. What does not fit in the register file (a key or two
// on x86-64, more on 32-bit x86) is spilled by the compiler, out of reach of
// an explicit wipe.
template <class V, unsigned R>
[[gnu::always_inline]] inline void LoadKeys(const std::uint8_t* rows,
                                            typename V::Reg (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned r = 0; r <= R; ++r) k[r] = V::LoadKey(rows + r * kRowBytes);
}

template <class V, unsigned R, unsigned N>
[[gnu::always_inline]] inline void EncryptN(typename V::Reg (&x)[N],
                                            const typename V::Reg (&k)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = V::EncFirst(x[i], k[0]);
#pragma GCC unroll 16
  for (unsigned r = 1; r + 1 < R; ++r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = V::EncRound(x[i], k[r]);
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = V::EncLast(x[i], k[R - 1], k[R]);
}

template <class V, unsigned R, unsigned N>
[[gnu::always_inline]] inline void DecryptN(typename V::Reg (&x)[N],
                                            const typename V::Reg (&d)[R + 1]) noexcept {
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = V::DecFirst(x[i], d[R]);
#pragma GCC unroll 16
  for (unsigned r = R - 1; r > 1; --r) {
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) x[i] = V::DecRound(x[i], d[r]);
  }
#pragma GCC unroll 16
  for (unsigned i = 0; i < N; ++i) x[i] = V::DecLast(x[i], d[1], d[0]);
}

template <class V, unsigned R, bool kEncrypt, unsigned N>
[[gnu::always_inline]] inline void CryptN(typename V::Reg (&x)[N],
                                          const typename V::Reg (&k)[R + 1]) noexcept {
  if constexpr (kEncrypt) {
    EncryptN<V, R>(x, k);
  } else {
    DecryptN<V, R>(x, k);
  }
}

// Blocks runs |count| independent blocks, eight registers in flight: that
// covers the latency of the round instructions at the rate at which current
// cores issue them.
template <class V, unsigned R, bool kEncrypt>
void Blocks(const std::uint8_t* rows, const std::uint8_t* in, std::uint8_t* out,
            std::size_t count) noexcept {
  constexpr std::size_t kLanes = 8;
  constexpr std::size_t kStep = 16 * V::kBlocks;
  typename V::Reg k[R + 1];
  LoadKeys<V, R>(rows, k);
  for (; count >= kLanes * V::kBlocks; count -= kLanes * V::kBlocks) {
    typename V::Reg x[kLanes];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kLanes; ++i) x[i] = V::Load(in + kStep * i);
    CryptN<V, R, kEncrypt>(x, k);
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kLanes; ++i) V::Store(out + kStep * i, x[i]);
    in += kStep * kLanes;
    out += kStep * kLanes;
  }
  for (; count >= V::kBlocks; count -= V::kBlocks, in += kStep, out += kStep) {
    typename V::Reg x[1] = {V::Load(in)};
    CryptN<V, R, kEncrypt>(x, k);
    V::Store(out, x[0]);
  }
  if constexpr (V::kBlocks > 1) {
    if (count > 0) {
      // Fewer blocks left than a register holds: the rest of it idles on zeros.
      typename V::Reg x[1] = {V::LoadOne(in)};
      CryptN<V, R, kEncrypt>(x, k);
      V::StoreOne(out, x[0]);
    }
  }
}

// ShiftIn returns bytes |n| to |n| + 15 of (prev, cur): the register after
// |n| more ciphertext bytes. |n| is a run-time value, so through memory; the
// window holds ciphertext only and needs no wipe.
template <class V>
[[gnu::always_inline]] inline typename V::Block ShiftIn(typename V::Block prev,
                                                        typename V::Block cur,
                                                        std::size_t n) noexcept {
  alignas(16) std::uint8_t window[32];
  V::StoreBlock(window, prev);
  V::StoreBlock(window + 16, cur);
  return V::LoadBlock(window + n);
}

// 8-bit cipher feedback decryption: the registers of the next 16 bytes are
// all known in advance (the register of byte j + t is bytes t to t + 15 of
// the register of byte j and ciphertext bytes j to j + 15), so 16 blocks are
// encrypted at once. The two vectors they are cut from stay in registers, so
// decryption in place never reads a byte it has already overwritten. Whole
// groups of 16 bytes first, then a final partial group through a zero-filled
// copy (its unused registers are computed and dropped).
template <class V, unsigned R>
void DecryptCFB8bit(const std::uint8_t* rows, std::uint8_t* cv, const std::uint8_t* in,
                    std::uint8_t* out, std::uint32_t size) noexcept {
  typename V::Reg k[R + 1];
  LoadKeys<V, R>(rows, k);
  typename V::Block prev = V::LoadBlock(cv);
  std::size_t left = size;
  for (; left >= 16; left -= 16, in += 16, out += 16) {
    const typename V::Block cur = V::LoadBlock(in);
    V::StoreBlock(out, V::XorBlock(cur, V::template CFB8bitKeystream16<R>(prev, cur, k)));
    prev = cur;
  }
  if (left > 0) {
    alignas(16) std::uint8_t tail[16] = {};
    std::memcpy(tail, in, left);
    const typename V::Block cur = V::LoadBlock(tail);
    V::StoreBlock(tail, V::XorBlock(cur, V::template CFB8bitKeystream16<R>(prev, cur, k)));
    std::memcpy(out, tail, left);
    prev = ShiftIn<V>(prev, cur, left);
    SecureWipe(tail, sizeof tail);
  }
  V::StoreBlock(cv, prev);
}

}  // namespace zelkcrypt::rijndael_kernel
