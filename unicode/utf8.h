// Well-formed UTF-8, after the table of well-formed byte sequences in the
// Unicode Standard, chapter 3 (table 3-7): the one rule that the command's
// printable-text test and the SQLite functions' choice of TEXT share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelkcrypt {

// Utf8SequenceLength is the length of the well-formed UTF-8 sequence at the
// start of |text|, one character's bytes (1 for any byte below 0x80), or 0
// where none starts there, the empty text included.
inline std::size_t Utf8SequenceLength(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  // The sequence's length and the range of its second byte, which is the
  // only one narrower than 0x80..0xBF.
  std::size_t n = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return n;
}

}  // namespace zelkcrypt
