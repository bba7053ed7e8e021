// SHA-256 (FIPS 180-2), the digest from which every key is made.
#pragma once

#include <array>
#include <cstdint>

#include "framework/cipher.h"
#include "framework/cpu_features.h"
#include "framework/wipe.h"
#include "primitives/sha256_choice.h"

namespace zelkcrypt {

// Sha256 is the SHA-256 message digest of FIPS 180-2 as a Hash: Init, any
// number of Update calls of any sizes, then one Final that writes 32 bytes.
class Sha256 final : public Hash {
 public:
  // GetId is the algorithm identifier, 28.
  static constexpr int GetId() noexcept { return kIdSha256; }
  // GetAlgorithm is the algorithm name, "SHA256".
  static constexpr const char* GetAlgorithm() noexcept { return "SHA256"; }
  // GetHashSize is the digest size in bits, 256.
  static constexpr int GetHashSize() noexcept { return 256; }
  // SelfTest checks the two FIPS 180-2 examples ("abc" and the 56-byte one)
  // on an instance of its own; both digests are always computed.
  static bool SelfTest();

  // Sha256 runs on sha256_choice::choice.Active(), the block function
  // chosen for this processor and the ZELKCRYPT_CPU_DISABLE setting.
  Sha256() = default;
  // Sha256(impl) runs on |impl| where this processor supports it, else on the
  // active one, for a caller that compares implementations in one process.
  explicit Sha256(sha256_choice::Implementation impl) noexcept : impl_(impl) {}

  // Init wipes any digest in progress and starts a new one from H(0).
  void Init() override;
  // Final writes the 32-byte digest to |digest| and wipes the state. Raises
  // HashError("Hash not initialized") without writing when no digest is open.
  void Final(std::uint8_t* digest) override;
  // Wipe zeroes every field and clears Initialized.
  void Wipe() override;
  // Update feeds |size| bytes of |buffer|. Raises HashError("Hash not
  // initialized"), changing nothing, when no digest is open.
  void Update(const std::uint8_t* buffer, std::uint32_t size) override;

 private:
  friend struct Sha256Probe;  // tests/support/sha256_probe.h reads the fields

  // The fields in their defined order. Between calls block_fill <= 63, every
  // byte of block_buffer from block_fill on is zero, and the two counts hold
  // eight times the bytes fed since Init, modulo 2^64.
  struct State {
    std::uint32_t bit_count_high;
    std::uint32_t bit_count_low;
    std::uint32_t block_fill;
    std::array<std::uint32_t, 8> chaining_value;  // H0..H7 in host order
    std::array<std::uint8_t, 64> block_buffer;
  };

  // AdvanceBitCount adds 8 * |size| bits to the 64-bit count high:low.
  static constexpr void AdvanceBitCount(std::uint32_t& high, std::uint32_t& low,
                                        std::uint32_t size) noexcept {
    const std::uint32_t bits = size << 3;
    high += size >> 29;
    low += bits;
    if (low < bits) ++high;  // the low word wrapped
  }

  // Compress runs one block from block_buffer into chaining_value, then
  // zeroes the buffer and resets block_fill, on this instance's block
  // function.
  void Compress() noexcept;
  // CompressPortable is the block function in portable code: the message
  // schedule goes through a stack array, wiped before it returns.
  void CompressPortable() noexcept;

  Secret<State> state_;
  cpu_features::Selection<sha256_choice::choice> impl_;
};

}  // namespace zelkcrypt
