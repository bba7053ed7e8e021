// How a result of enc or dec becomes a line of output: cut at a zero byte as
// a C caller sees it, and escaped for a terminal when it is not printable.
#pragma once

#include <string>
#include <string_view>

namespace zelkcrypt::cli {

// IsPrintableText says whether |text| is printable ASCII, tabs and well-formed
// UTF-8 sequences of printable characters only.
bool IsPrintableText(std::string_view text) noexcept;

// AppendResultLine appends |result| up to its first zero byte, and a newline,
// to |out|. With |escape|, a result that is not printable text is written
// with \xNN for each byte that is not, and \\ for a backslash; |escaped| is
// then set.
void AppendResultLine(std::string& out, std::string_view result, bool escape, bool& escaped);

}  // namespace zelkcrypt::cli
