// Whole files as bytes, for the tests and the benchmarks: writing one, and
// reading one back.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/hex.h"

namespace zelkcrypt::test {

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// ReadFile is the whole content of |path|, empty if it cannot be read.
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zelkcrypt::test
