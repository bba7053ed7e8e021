// Output lines of enc and dec, and the printable-text test that keeps raw
// bytes of a wrong passphrase's output from reaching a terminal.
#include "cli/text_output.h"

#include <cstdint>

#include "framework/utf8.h"

namespace zelkcrypt::cli {
namespace {

// SequenceLength is the length of the well-formed UTF-8 sequence of a
// printable character at the start of |text|, or 0 where there is none.
std::size_t SequenceLength(std::string_view text) noexcept {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return lead == '\t' || (lead >= 0x20 && lead < 0x7F) ? 1 : 0;
  // The C1 controls U+0080 to U+009F are not printable either.
  if (lead == 0xC2 && text.size() > 1 && static_cast<std::uint8_t>(text[1]) < 0xA0) return 0;
  return Utf8SequenceLength(text);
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
