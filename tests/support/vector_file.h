// Known-answer data files: "[Family/Mode]" section headers, then blocks of
// "Name = value" lines separated by blank lines, each block preceded by a
// "# source" comment naming where the vector comes from.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hex.h"

namespace zelkcrypt::test {

struct Vector {
  std::string section;  // the last "[...]" header before the block
  std::string source;   // the comment lines before the block
  int line = 0;         // first line of the block, for messages
  std::map<std::string, std::string, std::less<>> fields;

  bool Has(std::string_view name) const { return fields.find(name) != fields.end(); }
  // Hex decodes a field of hex digits.
  Bytes Hex(std::string_view name) const;
  // Number reads a decimal field.
  unsigned long long Number(std::string_view name) const;
  // Where names the vector in a failure message.
  std::string Where() const;
};

// LoadVectors reads tests/vectors/|file|. A block with a field outside
// |required| and |optional|, or missing one of |required|, or without a
// source comment, makes it throw: a malformed file fails its test.
std::vector<Vector> LoadVectors(std::string_view file,
                                std::initializer_list<std::string_view> required,
                                std::initializer_list<std::string_view> optional = {});

// VectorPath is the full path of a file in tests/vectors.
std::string VectorPath(std::string_view file);

}  // namespace zelkcrypt::test
