// Hex conversion and the seeded random source of the tests.
#include "tests/support/hex.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zelkcrypt::test {
namespace {

// The three ranges accept both letter cases; any other character, a space or separator included,
// throws.
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

}  // namespace

Bytes FromHex(std::string_view hex) {
  // Checked before decoding so that the index 2 * i + 1 below stays inside the string. An empty
  // string passes and gives no bytes.
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The first digit of a pair is the high half: "5A" gives 5 << 4 | 10, which is 0x5a.
    out[i] = static_cast<std::uint8_t>(Nibble(hex[2 * i]) << 4 | Nibble(hex[2 * i + 1]));
  }
  return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(len * 2);
  for (std::size_t i = 0; i < len; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 15];
  }
  return s;
}

std::mt19937_64& Rng() {
  // The static's initialiser runs once, on first use, so every caller draws from one sequence. A
  // replay therefore needs the same draws in the same order as well as the seed.
  static std::mt19937_64 rng = [] {
    std::uint64_t seed = 20261222;
    // Base 0 lets the variable hold decimal or 0x-prefixed hex; text that is no number gives seed
    // 0.
    if (const char* s = std::getenv("ZELKCRYPT_TEST_SEED")) seed = std::strtoull(s, nullptr, 0);
    std::printf("random seed: %llu (set ZELKCRYPT_TEST_SEED to replay)\n",
                static_cast<unsigned long long>(seed));
    return std::mt19937_64(seed);
  }();
  return rng;
}

Bytes RandomBytes(std::size_t len) {
  Bytes b(len);
  // Each byte takes one whole 64-bit draw and keeps its low 8 bits.
  for (auto& x : b) x = static_cast<std::uint8_t>(Rng()());
  return b;
}

std::size_t RandomSize(std::size_t lo, std::size_t hi) {
  // The distribution requires lo <= hi.
  return std::uniform_int_distribution<std::size_t>(lo, hi)(Rng());
}

}  // namespace zelkcrypt::test
