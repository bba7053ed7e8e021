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

// kPlaced[p][c] is the value of character c at position p of a group, moved
// to its place in the group's 24 bits, or kNotAlphabet for a character
// outside the alphabet: four loads and three ors make a group's bits and
// tell whether all four characters were of the alphabet.
constexpr std::uint32_t kNotAlphabet = 0x80000000;
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakePlacedTables() {
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  for (int p = 0; p < 4; ++p) {
    for (int c = 0; c < 256; ++c) {
      const std::uint32_t v = kDecode[static_cast<std::size_t>(c)];
      t[static_cast<std::size_t>(p)][static_cast<std::size_t>(c)] =
          v < 64 ? v << (18 - 6 * p) : kNotAlphabet;
    }
  }
  return t;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kPlaced = MakePlacedTables();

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
  Base64Slots slots;
  return Base64Decode(in, out, size, slots);
}

std::size_t Base64Decode(const char* in, std::uint8_t* out, std::size_t size,
                         Base64Slots& slots) noexcept {
  const char* const end = in + size / 4 * 4;
  std::uint8_t* const start = out;
  // The slots carry over from group to group. After a group of four
  // alphabet characters they are that group's values, which are read back
  // from it only when a group of another kind, or the end, needs them. A
  // local copy keeps them out of memory that |out| might alias.
  std::uint8_t slot[4] = {slots.value[0], slots.value[1], slots.value[2], slots.value[3]};
  while (in != end) {
    // Groups of four alphabet characters, what an encoder writes for all but
    // the last group, run in a loop of their own that holds nothing else:
    // 32-bit x86 has registers for no more.
    const char* const run = in;
    for (; in != end; in += 4, out += 3) {
      const std::uint32_t bits = kPlaced[0][static_cast<unsigned char>(in[0])] |
                                 kPlaced[1][static_cast<unsigned char>(in[1])] |
                                 kPlaced[2][static_cast<unsigned char>(in[2])] |
                                 kPlaced[3][static_cast<unsigned char>(in[3])];
      if (bits & kNotAlphabet) break;
      out[0] = static_cast<std::uint8_t>(bits >> 16);
      out[1] = static_cast<std::uint8_t>(bits >> 8);
      out[2] = static_cast<std::uint8_t>(bits);
    }
    if (in != run) {
      for (int p = 0; p < 4; ++p) slot[p] = kDecode[static_cast<unsigned char>(in[p - 4])];
    }
    if (in == end) break;
    for (int p = 0; p < 4; ++p) {
      const std::uint8_t v = kDecode[static_cast<unsigned char>(in[p])];
      if (v != kUnknown) slot[p] = v;
    }
    in += 4;
    const unsigned s0 = slot[0], s1 = slot[1], s2 = slot[2], s3 = slot[3];
    *out++ = static_cast<std::uint8_t>((s0 << 2) | (s1 >> 4));
    if (s2 == kPad) continue;
    *out++ = static_cast<std::uint8_t>((s1 << 4) | (s2 >> 2));
    if (s3 == kPad) continue;
    *out++ = static_cast<std::uint8_t>((s2 << 6) | s3);
  }
  for (int p = 0; p < 4; ++p) slots.value[p] = slot[p];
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
