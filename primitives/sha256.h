// SHA-256 (FIPS 180-2), the digest from which every key is made.
#pragma once

#include <array>
#include <cstdint>

#include "framework/cipher.h"
#include "framework/wipe.h"

namespace zelkcrypt {

class Sha256 final : public Hash {
 public:
  static constexpr int GetId() noexcept { return kIdSha256; }
  static constexpr const char* GetAlgorithm() noexcept { return "SHA256"; }
  static constexpr int GetHashSize() noexcept { return 256; }
  // SelfTest checks the two FIPS 180-2 examples ("abc" and the 56-byte one).
  static bool SelfTest();

  Sha256() = default;

  void Init() override;
  void Final(std::uint8_t* digest) override;
  void Wipe() override;
  void Update(const std::uint8_t* buffer, std::uint32_t size) override;

 private:
  void Compress() noexcept;

  struct State {
    std::uint32_t bit_count_high;
    std::uint32_t bit_count_low;
    std::uint32_t block_fill;
    std::array<std::uint32_t, 8> chaining_value;
    std::array<std::uint8_t, 64> block_buffer;
  };
  Secret<State> state_;
};

}  // namespace zelkcrypt
