// Byte strings for tests: hex conversion and random data with a printed seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zelkcrypt::test {

using Bytes = std::vector<std::uint8_t>;

// FromHex decodes hex digits (either case, no separators); throws on bad input.
Bytes FromHex(std::string_view hex);
std::string ToHex(const std::uint8_t* data, std::size_t len);
inline std::string ToHex(const Bytes& b) {
  return ToHex(b.data(), b.size());
}

inline Bytes ToBytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
inline std::string ToString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Rng is the random source of differential tests. The seed is fixed unless
// ZELKCRYPT_TEST_SEED names another, and it is printed once so that any
// failure can be replayed.
std::mt19937_64& Rng();
Bytes RandomBytes(std::size_t len);
std::size_t RandomSize(std::size_t lo, std::size_t hi);  // inclusive

}  // namespace zelkcrypt::test
