// The Base64 decoder on arbitrary text, and the encoder on arbitrary bytes:
// nothing crashes, sizes stay within bounds, the decoder follows its plain
// rule, decoding in pieces gives the whole, and decoding undoes encoding.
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

// ReferenceDecode is the lenient decoder's rule, one group at a time with no
// fast path: each of a group's four positions keeps a slot; an alphabet
// character sets its slot to its value, '=' to 255, any other character
// leaves it as the group before left it (zero at first). A group yields the
// first byte, then the second unless slot 2 holds 255, then the third unless
// slot 3 does.
std::string ReferenceDecode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned slot[4] = {0, 0, 0, 0};
  std::string out;
  for (std::size_t g = 0; g + 4 <= text.size(); g += 4) {
    for (std::size_t p = 0; p < 4; ++p) {
      const char c = text[g + p];
      const std::size_t value = kAlphabet.find(c);
      if (value != std::string_view::npos) {
        slot[p] = static_cast<unsigned>(value);
      } else if (c == '=') {
        slot[p] = 255;
      }
    }
    out.push_back(static_cast<char>((slot[0] << 2) | (slot[1] >> 4)));
    if (slot[2] == 255) continue;
    out.push_back(static_cast<char>((slot[1] << 4) | (slot[2] >> 2)));
    if (slot[3] == 255) continue;
    out.push_back(static_cast<char>((slot[2] << 6) | slot[3]));
  }
  return out;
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
  // The decoder's fast paths give what the plain rule gives.
  Check(decoded == ReferenceDecode(text));
  // Characters past the last whole group are ignored.
  Check(Base64DecodeText(text.substr(0, size / 4 * 4)) == decoded);
  // Cut at a group the first byte picks, the two pieces decoded with one
  // Base64Slots give the whole.
  if (size >= 1) {
    const std::size_t cut = data[0] % (size / 4 + 1) * 4;
    zelkcrypt::Base64Slots slots;
    std::size_t m = Base64Decode(text.data(), out.get(), cut, slots);
    m += Base64Decode(text.data() + cut, out.get() + m, size - cut, slots);
    Check(m == n && std::memcmp(decoded.data(), out.get(), n) == 0);
  }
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
