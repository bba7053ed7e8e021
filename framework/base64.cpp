// The Base64 routines. The decoder's table follows the character classes:
// the alphabet's values, 255 for the pad, and "not recognised" for the rest.
#include "framework/base64.h"

#include <array>

namespace zelkcrypt {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kPad = 255;
constexpr std::uint8_t kUnknown = 254;  // never stored in a slot

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  t.fill(kUnknown);
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  t['='] = kPad;
  return t;
}
constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::size_t Base64Encode(const std::uint8_t* in, char* out, std::size_t size) noexcept {
  char* const start = out;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3, out += 4) {
    const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out[3] = kAlphabet[b2 & 63];
  }
  if (size - i == 1) {
    const unsigned b0 = in[i];
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[(b0 & 3) << 4];
    out[2] = '=';
    out[3] = '=';
    out += 4;
  } else if (size - i == 2) {
    const unsigned b0 = in[i], b1 = in[i + 1];
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = kAlphabet[(b1 & 15) << 2];
    out[3] = '=';
    out += 4;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t Base64Decode(const char* in, std::uint8_t* out, std::size_t size) noexcept {
  const std::size_t groups = size / 4;
  // The slots carry over from group to group; they start at zero.
  std::uint8_t slot[4] = {0, 0, 0, 0};
  std::size_t o = 0;
  for (std::size_t g = 0; g < groups; ++g, in += 4) {
    for (int p = 0; p < 4; ++p) {
      const std::uint8_t v = kDecode[static_cast<unsigned char>(in[p])];
      if (v != kUnknown) slot[p] = v;
    }
    const unsigned s0 = slot[0], s1 = slot[1], s2 = slot[2], s3 = slot[3];
    out[o++] = static_cast<std::uint8_t>((s0 << 2) | (s1 >> 4));
    if (s2 == kPad) continue;
    out[o++] = static_cast<std::uint8_t>((s1 << 4) | (s2 >> 2));
    if (s3 == kPad) continue;
    out[o++] = static_cast<std::uint8_t>((s2 << 6) | s3);
  }
  return o;
}

std::string Base64EncodeText(std::string_view bytes) {
  std::string text(Base64EncodedSize(bytes.size()), '\0');
  Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), text.data(), bytes.size());
  return text;
}

std::string Base64DecodeText(std::string_view text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  const std::size_t n =
      Base64Decode(text.data(), reinterpret_cast<std::uint8_t*>(bytes.data()), text.size());
  bytes.resize(n);
  return bytes;
}

}  // namespace zelkcrypt
