// How a result of enc or dec becomes a line of output: cut at a zero byte as
// a C caller sees it, escaped for a terminal when it is not printable there,
// and, when asked, written in the escaped form that keeps one result per line.
#pragma once

#include <string>
#include <string_view>

namespace zelkcrypt::cli {

// Charset is what a terminal's character set makes of bytes: UTF-8; 7-bit
// ASCII (the C and POSIX locales), where no byte of 0x80 and above is a
// character; a set of one byte per character, where 0x80 to 0x9F are the C1
// controls (0x9B starts a control sequence like ESC [); or another set of
// several bytes per character, read through the C library.
enum class Charset { kUtf8, kAscii, kEightBit, kMultibyte };

// ResultForm says how a result is written.
struct ResultForm {
  // For a terminal: a result that is not printable text in |charset| is
  // written with \xNN for each byte that is not, and \\ for a backslash.
  bool terminal = false;
  Charset charset = Charset::kUtf8;
  // The escaped form (--escape): \\ for a backslash, \n for LF and \r for
  // CR, whatever the result holds, so that every result is one line and
  // ReadEscaped gives its bytes back.
  bool line_ends = false;
};

// IsPrintableText says whether |text| is printable in |charset|: printable
// ASCII, tabs, and characters of the set that are neither controls nor (in
// UTF-8) the bidirectional embeddings, overrides and isolates or the line and
// paragraph separators, which would rearrange or break what a terminal shows.
bool IsPrintableText(std::string_view text, Charset charset = Charset::kUtf8) noexcept;

// AppendResultLine appends |result| up to its first zero byte, in |form|, and
// a newline, to |out|. Sets |escaped| when the terminal escaping was used.
void AppendResultLine(std::string& out, std::string_view result, const ResultForm& form,
                      bool& escaped);

// ReadEscaped appends to |out| the bytes of |line| in the escaped form: \\,
// \n, \r and \xNN (two hex digits) stand for their byte, every other byte for
// itself. Returns false, with |out| as it was (the bytes it had appended
// wiped), where a backslash starts none of these.
bool ReadEscaped(std::string_view line, std::string& out);

// HoldsLineEnd says whether |result|, written as it is, would end its line
// early or move the lines after it: it holds an LF, ends with a CR (which a
// reader of lines takes as part of the line end), or holds a CR when the
// input's line ended in CR LF.
bool HoldsLineEnd(std::string_view result, bool crlf_input) noexcept;

// IsCleanBase64 says whether |text| holds only Base64's alphabet in whole
// groups of four, with '=' only as the last one or two characters: what enc
// writes. Other texts decrypt by the format's
// lenient rule, which skips or reuses what it cannot read.
bool IsCleanBase64(std::string_view text) noexcept;

}  // namespace zelkcrypt::cli
