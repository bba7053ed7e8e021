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

// Base64Slots is the decoder's memory of the value last seen at each of a
// group's four positions, which a character outside the alphabet keeps. It
// starts as for a new text.
struct Base64Slots {
  std::uint8_t value[4] = {0, 0, 0, 0};
};

// Base64Decode reads the first (size / 4) * 4 characters of |in|, writes at
// most (size / 4) * 3 bytes to |out| and returns how many it wrote.
std::size_t Base64Decode(const char* in, std::uint8_t* out, std::size_t size) noexcept;

// This Base64Decode goes on from |slots| and leaves them as the text's end
// left them: pieces of whole groups, decoded in order with one Base64Slots,
// give the bytes of the whole text decoded at once.
std::size_t Base64Decode(const char* in, std::uint8_t* out, std::size_t size,
                         Base64Slots& slots) noexcept;

// Base64EncodeText returns the encoding of the bytes of |bytes|.
std::string Base64EncodeText(std::string_view bytes);

// Base64DecodeText returns the bytes that Base64Decode makes of |text|.
std::string Base64DecodeText(std::string_view text);

}  // namespace zelkcrypt
