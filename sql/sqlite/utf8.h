// The test that decides whether a decrypted value is returned as TEXT.
#pragma once

#include <string_view>

namespace zelkcrypt::sql {

// IsUtf8Text is true when |bytes| is well-formed UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF) and holds no zero byte, which
// SQLite's text functions would take as the end of the text.
bool IsUtf8Text(std::string_view bytes) noexcept;

}  // namespace zelkcrypt::sql
