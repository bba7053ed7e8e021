// Output lines of enc and dec, and the printable-text test that keeps raw
// bytes of a wrong passphrase's output from reaching a terminal.
#include "cli/text_output.h"

#include <cstdint>

namespace zelkcrypt::cli {
namespace {

// SequenceLength is the length of the well-formed UTF-8 sequence of a
// printable character at the start of |text|, or 0 where there is none.
std::size_t SequenceLength(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead == '\t' || (lead >= 0x20 && lead < 0x7F)) return 1;
  std::size_t n = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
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
  // The C1 controls U+0080 to U+009F are not printable either.
  if (lead == 0xC2 && byte(1) < 0xA0) return 0;
  return n;
}

}  // namespace

bool IsPrintableText(std::string_view text) noexcept {
  while (!text.empty()) {
    const std::size_t n = SequenceLength(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

void AppendResultLine(std::string& out, std::string_view result, bool escape, bool& escaped) {
  result = result.substr(0, result.find('\0'));
  if (!escape || IsPrintableText(result)) {
    out.append(result);
    out.push_back('\n');
    return;
  }
  escaped = true;
  constexpr char kHex[] = "0123456789abcdef";
  while (!result.empty()) {
    const std::size_t n = SequenceLength(result);
    if (n > 0 && result[0] != '\\') {
      out.append(result.substr(0, n));
      result.remove_prefix(n);
      continue;
    }
    const auto b = static_cast<std::uint8_t>(result[0]);
    if (b == '\\') {
      out.append("\\\\");
    } else {
      const char hex[] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
      out.append(hex, sizeof hex);
    }
    result.remove_prefix(1);
  }
  out.push_back('\n');
}

}  // namespace zelkcrypt::cli
