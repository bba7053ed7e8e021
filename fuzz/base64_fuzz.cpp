// The Base64 decoder on arbitrary text, and the encoder on arbitrary bytes:
// nothing crashes, sizes stay within bounds, and decoding undoes encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "framework/base64.h"

using zelkcrypt::Base64Decode;
using zelkcrypt::Base64DecodeText;
using zelkcrypt::Base64Encode;
using zelkcrypt::Base64EncodedSize;
using zelkcrypt::Base64EncodeText;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// The input read as text: the buffer routine gets an output buffer of exactly
// the promised size, so any write past it is caught.
void DecodeArbitrary(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t bound = size / 4 * 3;
  auto out = std::make_unique<std::uint8_t[]>(bound);
  const std::size_t n = Base64Decode(text.data(), out.get(), size);
  Check(n <= bound);
  // Every group yields at least one byte.
  Check(n >= size / 4);
  const std::string decoded = Base64DecodeText(text);
  Check(decoded.size() == n && std::memcmp(decoded.data(), out.get(), n) == 0);
  // Characters past the last whole group are ignored.
  Check(Base64DecodeText(text.substr(0, size / 4 * 4)) == decoded);
}

// The input read as bytes.
void EncodeArbitrary(const std::uint8_t* data, std::size_t size) {
  const std::size_t len = Base64EncodedSize(size);
  auto out = std::make_unique<char[]>(len);
  Check(Base64Encode(data, out.get(), size) == len);
  for (std::size_t i = 0; i < len; ++i) Check(IsBase64Char(out[i]));
  const std::string text =
      Base64EncodeText(std::string_view(reinterpret_cast<const char*>(data), size));
  Check(text == std::string_view(out.get(), len));
  const std::string back = Base64DecodeText(text);
  Check(back.size() == size && std::memcmp(back.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeArbitrary(data, size);
  EncodeArbitrary(data, size);
  return 0;
}
