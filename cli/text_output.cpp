// Output lines of enc and dec, and the printable-text test that keeps raw
// bytes of a wrong passphrase's output from reaching a terminal.
#include "cli/text_output.h"

#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "erasure/wipe.h"
#include "unicode/utf8.h"

namespace zelkcrypt::cli {
namespace {

// The code point of the well-formed UTF-8 sequence of |n| bytes at |text|.
char32_t CodePoint(std::string_view text, std::size_t n) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  if (n == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

// Characters that are printable but move or break what a terminal shows:
// the line and paragraph separators, and the bidirectional embeddings,
// overrides and isolates, which reorder the rest of the line (and of the
// lines a terminal shows after it).
bool RearrangesText(char32_t c) noexcept {
  return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// SequenceLength is the length of the printable character at the start of
// |text| in |charset|, or 0 where there is none.
std::size_t SequenceLength(std::string_view text, Charset charset) noexcept {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return lead == '\t' || (lead >= 0x20 && lead < 0x7F) ? 1 : 0;
  switch (charset) {
    case Charset::kAscii:
      return 0;
    case Charset::kEightBit:
      return lead >= 0xA0 ? 1 : 0;  // 0x80 to 0x9F are the C1 controls
    case Charset::kUtf8: {
      const std::size_t n = Utf8SequenceLength(text);
      if (n == 0) return 0;
      const char32_t c = CodePoint(text, n);
      return (c >= 0x80 && c < 0xA0) || RearrangesText(c) ? 0 : n;
    }
    case Charset::kMultibyte: {
      std::mbstate_t state{};
      wchar_t c = 0;
      const std::size_t n = std::mbrtowc(&c, text.data(), text.size(), &state);
      if (n == 0 || n > text.size()) return 0;  // a zero, or not a whole character
      return std::iswprint(static_cast<std::wint_t>(c)) ? n : 0;
    }
  }
  return 0;
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsPrintableText(std::string_view text, Charset charset) noexcept {
  while (!text.empty()) {
    const std::size_t n = SequenceLength(text, charset);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

void AppendResultLine(std::string& out, std::string_view result, const ResultForm& form,
                      bool& escaped) {
  result = result.substr(0, result.find('\0'));
  const bool for_terminal = form.terminal && !IsPrintableText(result, form.charset);
  if (!for_terminal && !form.line_ends) {
    out.append(result);
    out.push_back('\n');
    return;
  }
  escaped = escaped || for_terminal;
  constexpr char kHex[] = "0123456789abcdef";
  while (!result.empty()) {
    const auto b = static_cast<std::uint8_t>(result[0]);
    const std::size_t n = for_terminal ? SequenceLength(result, form.charset) : 1;
    if (b == '\\') {
      out.append("\\\\");
    } else if (form.line_ends && b == '\n') {
      out.append("\\n");
    } else if (form.line_ends && b == '\r') {
      out.append("\\r");
    } else if (n > 0) {
      out.append(result.substr(0, n));
      result.remove_prefix(n);
      continue;
    } else {
      const char hex[] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
      out.append(hex, sizeof hex);
    }
    result.remove_prefix(1);
  }
  out.push_back('\n');
}

bool ReadEscaped(std::string_view line, std::string& out) {
  const std::size_t at = out.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out.push_back(line[i]);
      continue;
    }
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (next == '\\' || next == 'n' || next == 'r') {
      out.push_back(next == '\\' ? '\\' : next == 'n' ? '\n' : '\r');
      ++i;
    } else if (next == 'x' && i + 3 < line.size() && HexValue(line[i + 2]) >= 0 &&
               HexValue(line[i + 3]) >= 0) {
      out.push_back(static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3])));
      i += 3;
    } else {
      SecureWipe(out.data() + at, out.size() - at);  // plaintext read so far
      out.resize(at);
      return false;
    }
  }
  return true;
}

bool HoldsLineEnd(std::string_view result, bool crlf_input) noexcept {
  result = result.substr(0, result.find('\0'));
  if (result.find('\n') != std::string_view::npos) return true;
  if (!result.empty() && result.back() == '\r') return true;
  return crlf_input && result.find('\r') != std::string_view::npos;
}

bool IsCleanBase64(std::string_view text) noexcept {
  if (text.size() % 4 != 0) return false;
  for (const char c : text) {
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!alphabet) return false;
  }
  // '=' pads the last group only: elsewhere (texts run together, a stray
  // '=') the format reads it as data.
  const std::size_t pad = text.find('=');
  return pad == std::string_view::npos ||
         (pad + 2 >= text.size() && text.find_first_not_of('=', pad) == std::string_view::npos);
}

}  // namespace zelkcrypt::cli
