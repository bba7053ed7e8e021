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
  const char* const end = in + size / 4 * 4;
  std::uint8_t* const start = out;
  // The slots carry over from group to group; they start at zero. After a
  // group of four alphabet characters they are that group's values, which
  // are read back from it only when a group of another kind needs them, so
  // the common group leaves them alone.
  std::uint8_t slot[4] = {0, 0, 0, 0};
  bool slots_behind = false;
  for (; in != end; in += 4) {
    const unsigned v0 = kDecode[static_cast<unsigned char>(in[0])];
    const unsigned v1 = kDecode[static_cast<unsigned char>(in[1])];
    const unsigned v2 = kDecode[static_cast<unsigned char>(in[2])];
    const unsigned v3 = kDecode[static_cast<unsigned char>(in[3])];
    // Four characters of the alphabet (values below 64): what an encoder
    // writes for all but the last group.
    if ((v0 | v1 | v2 | v3) < 64) {
      out[0] = static_cast<std::uint8_t>((v0 << 2) | (v1 >> 4));
      out[1] = static_cast<std::uint8_t>((v1 << 4) | (v2 >> 2));
      out[2] = static_cast<std::uint8_t>((v2 << 6) | v3);
      out += 3;
      slots_behind = true;
      continue;
    }
    if (slots_behind) {
      for (int p = 0; p < 4; ++p) slot[p] = kDecode[static_cast<unsigned char>(in[p - 4])];
      slots_behind = false;
    }
    const unsigned v[4] = {v0, v1, v2, v3};
    for (int p = 0; p < 4; ++p) {
      if (v[p] != kUnknown) slot[p] = static_cast<std::uint8_t>(v[p]);
    }
    const unsigned s0 = slot[0], s1 = slot[1], s2 = slot[2], s3 = slot[3];
    *out++ = static_cast<std::uint8_t>((s0 << 2) | (s1 >> 4));
    if (s2 == kPad) continue;
    *out++ = static_cast<std::uint8_t>((s1 << 4) | (s2 >> 2));
    if (s3 == kPad) continue;
    *out++ = static_cast<std::uint8_t>((s2 << 6) | s3);
  }
  return static_cast<std::size_t>(out - start);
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
