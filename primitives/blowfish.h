// Blowfish: 64-bit blocks, keys of 8 to 448 bits, 16 rounds over four
// key-dependent S-boxes. The block functions live here so that every mode
// instantiated over them inlines the rounds.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "framework/block_cipher.h"
#include "primitives/table_index_choice.h"

namespace zelkcrypt {

// Blowfish is the standard cipher with the designer's key schedule; blocks are
// read as two big-endian 32-bit halves, left half first.
class Blowfish : public BlockCipherImpl<Blowfish, BlockCipher64> {
 public:
  static constexpr int GetId() noexcept { return kIdBlowfish; }
  static constexpr const char* GetAlgorithm() noexcept { return "Blowfish"; }
  // GetMaxKeySize is in bits (56 bytes).
  static constexpr int GetMaxKeySize() noexcept { return 448; }
  // SelfTest runs two published known-answer vectors on a fresh instance,
  // each in both directions, and is true only if all four checks hold.
  static bool SelfTest();

  Blowfish() = default;
  // Wipe erases the S-boxes, then the P-array, then the vector and chain.
  void Wipe() override;

  // SBoxes holds the four key-dependent S-boxes, S-box 1 first.
  using SBoxes = std::array<std::array<std::uint32_t, 256>, 4>;
  // PArray holds the 18 round keys, P1 first.
  using PArray = std::array<std::uint32_t, 18>;
  // Tables is the key schedule, the S-boxes then the P-array, in one object
  // so that the rounds reach both from one base register: 32-bit x86 has
  // eight, and interleaved blocks need all the others for their halves.
  struct Tables {
    SBoxes s;
    PArray p;
  };

 protected:
  // InitKey runs the standard key schedule over the first |size| / 8 key
  // bytes, used cyclically. A |size| of 4 holds no whole byte and is refused
  // with CipherError("Invalid key size").
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<Blowfish, BlockCipher64>;

  // The unguarded block functions that the chaining modes and the key
  // schedule run. in == out is allowed: a block is read whole before any of
  // it is written. kBextr cuts the two middle bytes of a half with BEXTR
  // (see table_index_choice.h): the second byte indexes the first table sum of the
  // round function, so this saves a cycle of every round's latency, and two
  // instructions of every round. The benchmark's blowfishencstr/64KiB case
  // measures it, against the same case under ZELKCRYPT_CPU_DISABLE=bmi1.
  template <bool kBextr>
  struct Kernel {
    static constexpr std::size_t kBlockBytes = 8;
    // Independent blocks run this many at a time, their rounds interleaved,
    // so that the table loads of one block overlap the arithmetic of the
    // others; one block alone is bound by the latency of its rounds. The
    // benchmark's blowfishdecstr/64KiB and blowfishdecfile/32MiB cases run
    // the interleaved blocks, blowfishencstr/64KiB the lone one.
    static constexpr std::size_t kLanes = 4;

    const Tables& tables;

    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
      Lanes<1, false>(in, out);
    }
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
      Lanes<1, true>(in, out);
    }
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                       std::size_t count) const noexcept {
      Many<false>(in, out, count);
    }
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out,
                       std::size_t count) const noexcept {
      Many<true>(in, out, count);
    }

    // DecryptCFB8bit runs 8-bit cipher-feedback decryption whole. Every shift
    // register is eight consecutive bytes of cv followed by the ciphertext,
    // so kLanes registers at a time are read straight from a copy of that
    // stream (the copy keeps in-place calls correct) and only the first byte
    // of each encryption is used.
    void DecryptCFB8bit(std::uint8_t* cv, const std::uint8_t* in, std::uint8_t* out,
                        std::uint32_t size) const noexcept {
      constexpr std::size_t kStep = 256;
      std::uint8_t stream[8 + kStep];
      std::memcpy(stream, cv, 8);
      std::size_t left = size;
      while (left > 0) {
        const std::size_t m = left < kStep ? left : kStep;
        std::memcpy(stream + 8, in, m);
        std::size_t j = 0;
        for (; j + kLanes <= m; j += kLanes) {
          std::uint32_t l[kLanes], r[kLanes];
          for (std::size_t i = 0; i < kLanes; ++i) modes::LoadHalves(stream + j + i, l[i], r[i]);
          Rounds<kLanes, false>(l, r);
          for (std::size_t i = 0; i < kLanes; ++i) {
            out[j + i] = static_cast<std::uint8_t>(stream[8 + j + i] ^ (l[i] >> 24));
          }
        }
        for (; j < m; ++j) {
          std::uint32_t l[1], r[1];
          modes::LoadHalves(stream + j, l[0], r[0]);
          Rounds<1, false>(l, r);
          out[j] = static_cast<std::uint8_t>(stream[8 + j] ^ (l[0] >> 24));
        }
        std::memcpy(stream, stream + m, 8);
        in += m;
        out += m;
        left -= m;
      }
      std::memcpy(cv, stream, 8);
    }

    // EncryptHalves transforms the two halves of one block in registers, for
    // the serial modes and the key schedule.
    [[gnu::always_inline]] void EncryptHalves(std::uint32_t& left,
                                              std::uint32_t& right) const noexcept {
      std::uint32_t l[1] = {left}, r[1] = {right};
      Rounds<1, false>(l, r);
      left = l[0];
      right = r[0];
    }

   private:
    // F is the round function: ((S1[a] + S2[b]) ^ S3[c]) + S4[d], with a
    // the most significant byte of x.
    [[gnu::always_inline]] std::uint32_t F(std::uint32_t x) const noexcept {
      using table_index_choice::ByteAt;
      const SBoxes& s = tables.s;
      return ((s[0][x >> 24] + s[1][ByteAt<kBextr, 16>(x)]) ^ s[2][ByteAt<kBextr, 8>(x)]) +
             s[3][x & 0xFF];
    }

#if defined(__i386__)
    // HalfRounds runs the 16 rounds on four blocks on 32-bit x86, whose
    // eight registers cannot hold the two halves of four blocks beside the
    // table base and the round function's two temporaries (as the compiler
    // allocated them, a quarter of the instructions were stack accesses).
    // Here only the half that the round function reads is in a register, one
    // with byte parts, so that %ah-style operands cut bytes 0 and 1 in one
    // instruction each; the other half is on the stack, read once, folded
    // into the xor that makes the new half. The half just read then takes
    // the stack slot, xored with the key of the round after, which keeps the
    // key xor off the chain of the round function: 15 instructions a round,
    // two of them stack accesses, and no spills.
    template <bool kDecrypt, std::size_t... I>
    [[gnu::always_inline]] void HalfRounds(std::uint32_t (&source)[4], std::uint32_t (&other)[4],
                                           std::index_sequence<I...>) const noexcept {
      // Round I + 1 folds in the key of round I + 2.
      (Step<offsetof(Tables, p) + 4 * (kDecrypt ? 15 - I : I + 2)>(source, other), ...);
    }

// One block's round, in GCC's AT&T syntax: s is its register half, o its
// stack half, t the tables, n the offset of the next round's key in them,
// a and i the accumulator and the index.
// clang-format off
#define ZELKCRYPT_BLOWFISH_LANE(s, o)     \
  "movl %[" #s "], %[i]\n\t"              \
  "shrl $24, %[i]\n\t"                    \
  "movl (%[t],%[i],4), %[a]\n\t"          \
  "movl %[" #s "], %[i]\n\t"              \
  "shrl $16, %[i]\n\t"                    \
  "andl $255, %[i]\n\t"                   \
  "addl 1024(%[t],%[i],4), %[a]\n\t"      \
  "movzbl %h[" #s "], %[i]\n\t"           \
  "xorl 2048(%[t],%[i],4), %[a]\n\t"      \
  "movzbl %b[" #s "], %[i]\n\t"           \
  "addl 3072(%[t],%[i],4), %[a]\n\t"      \
  "xorl %c[n](%[t]), %[" #s "]\n\t"       \
  "xorl %[" #o "], %[a]\n\t"              \
  "movl %[" #s "], %[" #o "]\n\t"         \
  "movl %[a], %[" #s "]\n\t"
    // clang-format on

    // Step is one round of all four blocks, in one statement: the four
    // register halves need all four registers with byte parts, and separate
    // statements let the compiler move them about between rounds.
    template <std::size_t kNext>
    [[gnu::always_inline]] void Step(std::uint32_t (&source)[4],
                                     std::uint32_t (&other)[4]) const noexcept {
      static_assert(offsetof(Tables, s) == 0 && sizeof(SBoxes) == 4096);
      std::uint32_t acc, index;
      __asm__(ZELKCRYPT_BLOWFISH_LANE(s0, o0) ZELKCRYPT_BLOWFISH_LANE(s1, o1)
                  ZELKCRYPT_BLOWFISH_LANE(s2, o2) ZELKCRYPT_BLOWFISH_LANE(s3, o3)
              : [s0] "+Q"(source[0]), [s1] "+Q"(source[1]), [s2] "+Q"(source[2]),
                [s3] "+Q"(source[3]), [o0] "+m"(other[0]), [o1] "+m"(other[1]), [o2] "+m"(other[2]),
                [o3] "+m"(other[3]), [a] "=&r"(acc), [i] "=&r"(index)
              : [t] "r"(&tables), [n] "i"(kNext), "m"(tables));
    }
#undef ZELKCRYPT_BLOWFISH_LANE
#endif

    // Rounds runs the 16 rounds on N blocks side by side. Decryption is the
    // same network with the P-array taken from P18 down to P1. Each step is
    // one round with the next P word folded in, so the halves never change
    // places; the final exchange is undone by returning them crosswise.
    template <std::size_t N, bool kDecrypt>
    [[gnu::always_inline]] void Rounds(std::uint32_t (&l)[N],
                                       std::uint32_t (&r)[N]) const noexcept {
      auto key = [this](std::size_t i) { return tables.p[kDecrypt ? 17 - i : i]; };
#if defined(__i386__)
      if constexpr (N == 4) {
        // l[j] is the half in a register, other[j] the one on the stack,
        // already xored with the key of the first round that reads it.
        std::uint32_t other[N];
        for (std::size_t j = 0; j < N; ++j) {
          l[j] ^= key(0);
          other[j] = r[j] ^ key(1);
        }
        HalfRounds<kDecrypt>(l, other, std::make_index_sequence<16>{});
        for (std::size_t j = 0; j < N; ++j) {
          r[j] = l[j];
          l[j] = other[j];
        }
        return;
      }
#endif
      for (std::size_t j = 0; j < N; ++j) l[j] ^= key(0);
#pragma GCC unroll 16
      for (std::size_t i = 1; i < 17; i += 2) {
        const std::uint32_t k1 = key(i), k2 = key(i + 1);
#pragma GCC unroll 4
        for (std::size_t j = 0; j < N; ++j) r[j] ^= F(l[j]) ^ k1;
#pragma GCC unroll 4
        for (std::size_t j = 0; j < N; ++j) l[j] ^= F(r[j]) ^ k2;
      }
      const std::uint32_t last = key(17);
      for (std::size_t j = 0; j < N; ++j) {
        const std::uint32_t swapped = r[j] ^ last;
        r[j] = l[j];
        l[j] = swapped;
      }
    }

    template <std::size_t N, bool kDecrypt>
    [[gnu::always_inline]] void Lanes(const std::uint8_t* in, std::uint8_t* out) const noexcept {
      std::uint32_t l[N], r[N];
      for (std::size_t j = 0; j < N; ++j) modes::LoadHalves(in + 8 * j, l[j], r[j]);
      Rounds<N, kDecrypt>(l, r);
      for (std::size_t j = 0; j < N; ++j) modes::StoreHalves(out + 8 * j, l[j], r[j]);
    }

    template <bool kDecrypt>
    void Many(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept {
      for (; count >= kLanes; count -= kLanes, in += 8 * kLanes, out += 8 * kLanes) {
        Lanes<kLanes, kDecrypt>(in, out);
      }
      for (; count > 0; --count, in += 8, out += 8) Lanes<1, kDecrypt>(in, out);
    }
  };
  // Dispatch runs |op| with the kernel that table_index_choice::choice has chosen
  // for this processor (cpu_features::Detected).
  template <class Op>
  void Dispatch(Op&& op) const {
#if ZELKCRYPT_X86
    if (table_index_choice::choice.Active() == table_index_choice::Implementation::kBextr) {
      op(Kernel<true>{*tables_});
      return;
    }
#endif
    op(Kernel<false>{*tables_});
  }

  Secret<Tables> tables_;
};

}  // namespace zelkcrypt
