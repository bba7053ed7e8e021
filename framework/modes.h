// The five chaining modes, written once over a block "kernel": any type with
//   static constexpr std::size_t kBlockBytes;
//   void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
//   void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
// and optionally EncryptBlocks / DecryptBlocks(in, out, count) for |count|
// independent blocks, EncryptCFB8bit / DecryptCFB8bit(cv, in, out, size) that run
// 8-bit cipher feedback whole, and, for 8-byte blocks,
//   void EncryptHalves(std::uint32_t& left, std::uint32_t& right) const;
// with the block read as two big-endian halves, which lets the serial modes
// keep their chain in registers. Block functions accept in == out. Each mode
// reads what it still needs of an input byte before it writes the output byte
// at the same place, so every mode works in place. |cv| is the chaining value.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "erasure/wipe.h"

namespace zelkcrypt::modes {

// Bytes of keystream or window material handled per batch by the modes whose
// blocks are independent; a multiple of every block size.
inline constexpr std::size_t kBatchBytes = 512;

// XorBlock works in 8-byte words: primitives load a block as words, and a
// block stored byte by byte cannot be forwarded to such a load, which stalls
// every serial mode once per block (the benchmark's blowfishencfile/32MiB
// case, CBC encryption, measures it). Each word is read before it is
// written, so |out| may equal |a| or |b|.
template <std::size_t B>
inline void XorBlock(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b) noexcept {
  static_assert(B % 8 == 0);
  for (std::size_t i = 0; i < B; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
  }
}

inline void XorBytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                     std::size_t len) noexcept {
  for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

// HasHalves: the kernel encrypts 8-byte blocks held as two big-endian 32-bit
// halves. The serial modes keep the halves apart: a Feistel cipher finishes
// one half of its output a round before the other, and the next block's
// first round needs only that half, so the two blocks overlap by a round as
// long as nothing joins the halves into one register on the way.
template <class K>
concept HasHalves = K::kBlockBytes == 8 && requires(const K& k, std::uint32_t& h) {
  k.EncryptHalves(h, h);
};

inline void LoadHalves(const std::uint8_t* b, std::uint32_t& left, std::uint32_t& right) noexcept {
  std::uint64_t v;
  std::memcpy(&v, b, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  left = static_cast<std::uint32_t>(v >> 32);
  right = static_cast<std::uint32_t>(v);
}

inline void StoreHalves(std::uint8_t* b, std::uint32_t left, std::uint32_t right) noexcept {
  std::uint64_t v = std::uint64_t{left} << 32 | right;
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(b, &v, 8);
}

template <class K>
inline void EncryptMany(const K& k, const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  if constexpr (requires { k.EncryptBlocks(in, out, count); }) {
    k.EncryptBlocks(in, out, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      k.EncryptBlock(in + i * K::kBlockBytes, out + i * K::kBlockBytes);
    }
  }
}

template <class K>
inline void DecryptMany(const K& k, const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  if constexpr (requires { k.DecryptBlocks(in, out, count); }) {
    k.DecryptBlocks(in, out, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      k.DecryptBlock(in + i * K::kBlockBytes, out + i * K::kBlockBytes);
    }
  }
}

// The final partial block of CBC and full-block CFB: cv := E(cv), then the
// last r bytes are XORed with the first r bytes of it.
template <class K>
inline void PartialBlock(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                         std::size_t r) {
  k.EncryptBlock(cv, cv);
  XorBytes(out, in, cv, r);
}

template <class K>
void EncryptCBC(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                std::uint32_t size) {
  constexpr std::size_t B = K::kBlockBytes;
  const std::size_t n = size / B;
  // Each block waits for the one before, so the chain is kept in a register
  // or in a local block that the compiler can hold in registers from one
  // block to the next. It is ciphertext: nothing to wipe.
  if constexpr (HasHalves<K>) {
    std::uint32_t l, r;
    LoadHalves(cv, l, r);
    for (std::size_t i = 0; i < n; ++i, in += B, out += B) {
      std::uint32_t in_l, in_r;
      LoadHalves(in, in_l, in_r);
      l ^= in_l;
      r ^= in_r;
      k.EncryptHalves(l, r);
      StoreHalves(out, l, r);
    }
    StoreHalves(cv, l, r);
  } else {
    std::uint8_t chain[B];
    std::memcpy(chain, cv, B);
    for (std::size_t i = 0; i < n; ++i, in += B, out += B) {
      XorBlock<B>(chain, chain, in);
      k.EncryptBlock(chain, chain);
      std::memcpy(out, chain, B);
    }
    std::memcpy(cv, chain, B);
  }
  if (const std::size_t r = size % B) PartialBlock(k, cv, in, out, r);
}

template <class K>
void DecryptCBC(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                std::uint32_t size) {
  constexpr std::size_t B = K::kBlockBytes;
  constexpr std::size_t kPerBatch = kBatchBytes / B;
  std::uint8_t plain[kBatchBytes];
  std::uint8_t next_cv[B];
  std::size_t n = size / B;
  while (n > 0) {
    const std::size_t m = std::min(n, kPerBatch);
    DecryptMany(k, in, plain, m);
    // Back to front: block j's output overwrites ciphertext j, which only
    // block j + 1 still needs.
    std::memcpy(next_cv, in + (m - 1) * B, B);
    for (std::size_t j = m - 1; j > 0; --j) {
      XorBlock<B>(out + j * B, plain + j * B, in + (j - 1) * B);
    }
    XorBlock<B>(out, plain, cv);
    std::memcpy(cv, next_cv, B);
    in += m * B;
    out += m * B;
    n -= m;
  }
  SecureWipe(plain, sizeof plain);
  if (const std::size_t r = size % B) PartialBlock(k, cv, in, out, r);
}

// ShiftIn moves a B-byte shift register one byte toward byte 0 and puts |c|
// into byte B - 1. On little-endian machines it works on 8-byte words, so a
// register held in a local block never has to leave the processor's
// registers.
template <std::size_t B>
inline void ShiftIn(std::uint8_t* reg, std::uint8_t c) noexcept {
  if constexpr (std::endian::native == std::endian::little && B % 8 == 0) {
    constexpr std::size_t W = B / 8;
    std::uint64_t w[W];
    std::memcpy(w, reg, B);
    for (std::size_t i = 0; i + 1 < W; ++i) w[i] = w[i] >> 8 | w[i + 1] << 56;
    w[W - 1] = w[W - 1] >> 8 | std::uint64_t{c} << 56;
    std::memcpy(reg, w, B);
  } else {
    std::memmove(reg, reg + 1, B - 1);
    reg[B - 1] = c;
  }
}

// 8-bit cipher feedback encryption is serial: each register holds the
// ciphertext byte just made. The register is a local block, shifted in
// words, so the byte just written is not read back through memory (a load
// that overlaps a narrower store that is still in flight stalls). The
// benchmark's blowfishencstr/64KiB case measures the register halves,
// des3encstr/64KiB (and aesencstr/1MiB under ZELKCRYPT_CPU_DISABLE=aesni)
// the block register.
//
// A kernel whose block function cannot be inlined here (one built for other
// instructions than this code) supplies EncryptCFB8bit and DecryptCFB8bit
// instead: a call per byte, with its reload of the round keys, would
// otherwise cost as much as the block encryption that each byte needs (the
// benchmark's aesencstr/1MiB case measures the AES-NI kernel's own loop).
template <class K>
void EncryptCFB8bit(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                    std::uint32_t size) {
  if constexpr (requires { k.EncryptCFB8bit(cv, in, out, size); }) {
    k.EncryptCFB8bit(cv, in, out, size);
    return;
  }
  constexpr std::size_t B = K::kBlockBytes;
  if constexpr (HasHalves<K>) {
    // Byte 0 of the output block is the top byte of its left half, and
    // shifting the register toward byte 0 is a left shift across the halves.
    // The new byte enters the right half only, so the left half of the next
    // register, and the first round that reads it, do not wait for it.
    std::uint32_t hi, lo;
    LoadHalves(cv, hi, lo);
    for (std::uint32_t j = 0; j < size; ++j) {
      std::uint32_t l = hi, r = lo;
      k.EncryptHalves(l, r);
      const auto c = static_cast<std::uint8_t>(in[j] ^ (l >> 24));
      out[j] = c;
      hi = hi << 8 | lo >> 24;
      lo = lo << 8 | c;
    }
    StoreHalves(cv, hi, lo);
  } else {
    std::uint8_t reg[B];
    std::uint8_t t[B];
    std::memcpy(reg, cv, B);
    for (std::uint32_t j = 0; j < size; ++j) {
      k.EncryptBlock(reg, t);
      const auto c = static_cast<std::uint8_t>(in[j] ^ t[0]);
      out[j] = c;
      ShiftIn<B>(reg, c);
    }
    std::memcpy(cv, reg, B);
    SecureWipe(t, sizeof t);
  }
}

// Decryption knows every register in advance (they are cv and ciphertext),
// so the registers of a batch are gathered and encrypted together.
template <class K>
void DecryptCFB8bit(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                    std::uint32_t size) {
  if constexpr (requires { k.DecryptCFB8bit(cv, in, out, size); }) {
    k.DecryptCFB8bit(cv, in, out, size);
    return;
  }
  constexpr std::size_t B = K::kBlockBytes;
  constexpr std::size_t kStep = kBatchBytes / B;  // bytes per batch
  std::uint8_t window[B + kStep];
  std::uint8_t regs[kStep * B];
  std::memcpy(window, cv, B);
  std::size_t left = size;
  while (left > 0) {
    const std::size_t m = std::min(left, kStep);
    std::memcpy(window + B, in, m);
    for (std::size_t j = 0; j < m; ++j) std::memcpy(regs + j * B, window + j, B);
    EncryptMany(k, regs, regs, m);
    for (std::size_t j = 0; j < m; ++j)
      out[j] = static_cast<std::uint8_t>(window[B + j] ^ regs[j * B]);
    std::memmove(window, window + m, B);
    in += m;
    out += m;
    left -= m;
  }
  std::memcpy(cv, window, B);
  SecureWipe(regs, sizeof regs);
}

template <class K>
void EncryptCFBblock(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                     std::uint32_t size) {
  constexpr std::size_t B = K::kBlockBytes;
  const std::size_t n = size / B;
  for (std::size_t i = 0; i < n; ++i, in += B, out += B) {
    k.EncryptBlock(cv, cv);
    XorBlock<B>(out, in, cv);
    std::memcpy(cv, out, B);
  }
  if (const std::size_t r = size % B) PartialBlock(k, cv, in, out, r);
}

template <class K>
void DecryptCFBblock(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                     std::uint32_t size) {
  constexpr std::size_t B = K::kBlockBytes;
  const std::size_t n = size / B;
  std::uint8_t t[B];
  for (std::size_t i = 0; i < n; ++i, in += B, out += B) {
    std::memcpy(t, in, B);
    k.EncryptBlock(cv, cv);
    XorBlock<B>(out, t, cv);
    std::memcpy(cv, t, B);
  }
  if (const std::size_t r = size % B) PartialBlock(k, cv, in, out, r);
}

// Output feedback is its own inverse.
template <class K>
void CryptOFB(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
              std::uint32_t size) {
  constexpr std::size_t B = K::kBlockBytes;
  const std::size_t n = size / B;
  for (std::size_t i = 0; i < n; ++i, in += B, out += B) {
    k.EncryptBlock(cv, cv);
    XorBlock<B>(out, in, cv);
  }
  if (const std::size_t r = size % B) PartialBlock(k, cv, in, out, r);
}

// IncrementCounter adds 1 to the B-byte big-endian number |ctr|, wrapping
// from all 0xFF bytes to all zero bytes.
template <std::size_t B>
inline void IncrementCounter(std::uint8_t* ctr) noexcept {
  for (std::size_t i = B; i-- > 0;) {
    if (++ctr[i] != 0) return;
  }
}

// Counter mode is its own inverse; the counters of a batch are laid out and
// encrypted together.
template <class K>
void CryptCTR(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
              std::uint32_t size) {
  constexpr std::size_t B = K::kBlockBytes;
  constexpr std::size_t kPerBatch = kBatchBytes / B;
  std::uint8_t stream[kBatchBytes];
  std::size_t left = size;
  while (left > 0) {
    const std::size_t blocks = std::min((left + B - 1) / B, kPerBatch);
    for (std::size_t j = 0; j < blocks; ++j) {
      std::memcpy(stream + j * B, cv, B);
      IncrementCounter<B>(cv);
    }
    EncryptMany(k, stream, stream, blocks);
    const std::size_t m = std::min(left, blocks * B);
    XorBytes(out, in, stream, m);
    in += m;
    out += m;
    left -= m;
  }
  SecureWipe(stream, sizeof stream);
}

}  // namespace zelkcrypt::modes
