// A small keyed block cipher for testing the framework apart from the real
// primitives: a four-round Feistel network over the two halves of a block, so
// every mode and partial-block rule sees a nonlinear, invertible E.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/block_cipher.h"
#include "framework/endian.h"

namespace zelkcrypt::test {

template <std::size_t B>
class ToyCipher final : public BlockCipherImpl<ToyCipher<B>, BlockCipherN<B>> {
 public:
  static constexpr int GetId() noexcept { return 99; }
  static constexpr const char* GetAlgorithm() noexcept { return "Toy"; }
  static constexpr int GetMaxKeySize() noexcept { return 128; }
  static bool SelfTest() { return true; }

  void Wipe() override {
    round_keys_.Wipe();
    BlockCipherN<B>::Wipe();
  }

  // What InitKey was given, for tests of the calling order and key set-up.
  int init_key_calls = 0;
  std::vector<std::uint8_t> last_key;

 protected:
  void InitKey(const std::uint8_t* key, std::uint32_t size) override {
    ++init_key_calls;
    last_key.assign(key, key + size / 8);
    std::uint64_t h = 0x6A09E667F3BCC908ull;
    for (std::uint32_t i = 0; i < size / 8; ++i) h = (h ^ key[i]) * 0x100000001B3ull;
    for (auto& k : *round_keys_) {
      h ^= h >> 29;
      h *= 0xBF58476D1CE4E5B9ull;
      k = h;
    }
  }

 private:
  friend class BlockCipherImpl<ToyCipher<B>, BlockCipherN<B>>;
  using Half = std::conditional_t<B == 8, std::uint32_t, std::uint64_t>;

  static Half F(Half x, std::uint64_t k) {
    std::uint64_t v = (static_cast<std::uint64_t>(x) + k) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 31;
    return static_cast<Half>(v * 0xD6E8FEB86659FD93ull);
  }

  // The halves are little-endian, so the toy's bytes are the same on every host.
  static Half LoadHalf(const std::uint8_t* p) noexcept {
    if constexpr (sizeof(Half) == 4) {
      return LoadLe32(p);
    } else {
      return std::uint64_t{LoadLe32(p)} | std::uint64_t{LoadLe32(p + 4)} << 32;
    }
  }
  static void StoreHalf(std::uint8_t* p, Half h) noexcept {
    StoreLe32(p, static_cast<std::uint32_t>(h));
    if constexpr (sizeof(Half) == 8) StoreLe32(p + 4, static_cast<std::uint32_t>(h >> 32));
  }

  struct Kernel {
    static constexpr std::size_t kBlockBytes = B;
    const ToyCipher& cipher;
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
      Half l = LoadHalf(in), r = LoadHalf(in + sizeof(Half));
      for (const std::uint64_t k : *cipher.round_keys_) {
        l ^= F(r, k);
        std::swap(l, r);
      }
      StoreHalf(out, l);
      StoreHalf(out + sizeof(Half), r);
    }
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
      Half l = LoadHalf(in), r = LoadHalf(in + sizeof(Half));
      for (auto it = cipher.round_keys_->rbegin(); it != cipher.round_keys_->rend(); ++it) {
        std::swap(l, r);
        l ^= F(r, *it);
      }
      StoreHalf(out, l);
      StoreHalf(out + sizeof(Half), r);
    }
  };
  Kernel MakeKernel() const noexcept { return {*this}; }

  Secret<std::array<std::uint64_t, 4>> round_keys_;
};

}  // namespace zelkcrypt::test
