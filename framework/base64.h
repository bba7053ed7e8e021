// Base64 (RFC 4648, standard alphabet, '=' padding) with a lenient decoder
// that never fails: characters outside the alphabet keep the value that the
// same position of the previous group had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelkcrypt {

// Base64EncodedSize is the length of the encoding of |size| bytes.
constexpr std::size_t Base64EncodedSize(std::size_t size) noexcept {
  return (size + 2) / 3 * 4;
}

// Base64Encode writes the padded encoding of |size| bytes of |in| to |out|,
// which holds Base64EncodedSize(size) bytes, and returns that count.
std::size_t Base64Encode(const std::uint8_t* in, char* out, std::size_t size) noexcept;

// Base64Decode reads the first (size / 4) * 4 characters of |in|, writes at
// most (size / 4) * 3 bytes to |out| and returns how many it wrote.
std::size_t Base64Decode(const char* in, std::uint8_t* out, std::size_t size) noexcept;

// Base64EncodeText returns the encoding of the bytes of |bytes|.
std::string Base64EncodeText(std::string_view bytes);

// Base64DecodeText returns the bytes that Base64Decode makes of |text|.
std::string Base64DecodeText(std::string_view text);

}  // namespace zelkcrypt
