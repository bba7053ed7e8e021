// Argument rules that the SQLite and the PostgreSQL functions share.
#pragma once

#include <cstdint>
#include <optional>

namespace zelkcrypt::sql {

// IvFromInteger maps an SQL integer to the 32-bit vector argument: values
// from -2^31 to 2^32 - 1 are taken as a signed or an unsigned 32-bit value
// (so -1 and 4294967295 are the same vector, as a caller's 32-bit Long or
// DWORD would pass it); anything else has no meaning and is refused.
inline std::optional<std::uint32_t> IvFromInteger(std::int64_t value) noexcept {
  if (value < -(std::int64_t{1} << 31) || value > (std::int64_t{1} << 32) - 1) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace zelkcrypt::sql
