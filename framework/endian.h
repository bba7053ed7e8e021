// Words read from and written to bytes in a fixed byte order, on any host.
// The byte-wise forms compile to single loads and stores (with a byte swap
// where the orders differ).
#pragma once

#include <cstdint>

namespace zelkcrypt {

// LoadBe32 reads four bytes, most significant first.
constexpr std::uint32_t LoadBe32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

// StoreBe32 writes |v| as four bytes, most significant first.
constexpr void StoreBe32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// LoadLe32 reads four bytes, least significant first.
constexpr std::uint32_t LoadLe32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// StoreLe32 writes |v| as four bytes, least significant first.
constexpr void StoreLe32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace zelkcrypt
