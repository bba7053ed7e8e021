// Text that SQLite takes as TEXT: well-formed UTF-8 without a zero byte.
#include "sql/sqlite/utf8.h"

#include <cstddef>

#include "unicode/utf8.h"

namespace zelkcrypt::sql {

bool IsUtf8Text(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    if (bytes[0] == '\0') return false;
    const std::size_t n = Utf8SequenceLength(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace zelkcrypt::sql
