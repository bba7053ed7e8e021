// The five chaining modes, written once over a block "kernel": any type with
//   static constexpr std::size_t kBlockBytes;
//   void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
//   void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const;
// and optionally EncryptBlocks / DecryptBlocks(in, out, count) for |count|
// independent blocks, and EncryptCFB8 / DecryptCFB8(cv, in, out, size) that
// run 8-bit cipher feedback whole. Block functions accept in == out. Each
// mode reads what it still needs of an input byte before it writes the output
// byte at the same place, so every mode works in place. |cv| is the chaining
// value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/wipe.h"

namespace zelkcrypt::modes {

// Bytes of keystream or window material handled per batch by the modes whose
// blocks are independent; a multiple of every block size.
inline constexpr std::size_t kBatchBytes = 512;

template <std::size_t B>
inline void XorBlock(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b) noexcept {
  for (std::size_t i = 0; i < B; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
}

inline void XorBytes(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                     std::size_t len) noexcept {
  for (std::size_t i = 0; i < len; ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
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
  for (std::size_t i = 0; i < n; ++i, in += B, out += B) {
    XorBlock<B>(out, in, cv);
    k.EncryptBlock(out, out);
    std::memcpy(cv, out, B);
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

// 8-bit cipher feedback keeps its shift register as a sliding window over
// cv followed by the ciphertext bytes: the register for byte j is
// window[j, j + B). No byte-wise shifting on the serial path.
//
// A kernel whose block function cannot be inlined here (one built for other
// instructions than this code) supplies EncryptCFB8 and DecryptCFB8 instead:
// a call per byte, with its reload of the round keys, would otherwise cost
// as much as the block encryption that each byte needs.
template <class K>
void EncryptCFB8bit(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                    std::uint32_t size) {
  if constexpr (requires { k.EncryptCFB8(cv, in, out, size); }) {
    k.EncryptCFB8(cv, in, out, size);
    return;
  }
  constexpr std::size_t B = K::kBlockBytes;
  constexpr std::size_t kStep = kBatchBytes;
  std::uint8_t window[B + kStep];
  std::uint8_t t[B];
  std::memcpy(window, cv, B);
  std::size_t left = size;
  while (left > 0) {
    const std::size_t m = std::min(left, kStep);
    for (std::size_t j = 0; j < m; ++j) {
      k.EncryptBlock(window + j, t);
      const auto c = static_cast<std::uint8_t>(in[j] ^ t[0]);
      out[j] = c;
      window[B + j] = c;
    }
    std::memmove(window, window + m, B);
    in += m;
    out += m;
    left -= m;
  }
  std::memcpy(cv, window, B);
  SecureWipe(t, sizeof t);
}

// Decryption knows every register in advance (they are cv and ciphertext),
// so the registers of a batch are gathered and encrypted together.
template <class K>
void DecryptCFB8bit(const K& k, std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                    std::uint32_t size) {
  if constexpr (requires { k.DecryptCFB8(cv, in, out, size); }) {
    k.DecryptCFB8(cv, in, out, size);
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
