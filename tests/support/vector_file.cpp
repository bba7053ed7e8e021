// The loader of the known-answer data files.
#include "tests/support/vector_file.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace zelkcrypt::test {
namespace {

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  // Once a non-blank character is known to exist, the search from the end must succeed too, so e
  // is valid below. Counting "\r" as blank lets files with CRLF line ends parse the same.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

bool Contains(std::initializer_list<std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

Bytes Vector::Hex(std::string_view name) const {
  const auto it = fields.find(name);
  // An optional field that the block left out also ends up here, so callers test Has first when a
  // field may be absent.
  if (it == fields.end()) throw std::runtime_error(Where() + ": no field " + std::string(name));
  return FromHex(it->second);
}

unsigned long long Vector::Number(std::string_view name) const {
  const auto it = fields.find(name);
  if (it == fields.end()) throw std::runtime_error(Where() + ": no field " + std::string(name));
  return std::stoull(it->second);
}

std::string Vector::Where() const {
  return section + " vector at line " + std::to_string(line) + " (" + source + ")";
}

std::string VectorPath(std::string_view file) {
  return std::string(ZELKCRYPT_VECTOR_DIR) + "/" + std::string(file);
}

// Reads the file line by line, gathering fields into one open block that the finish lambda checks
// and stores. Section and comment persist between blocks, so one header or source comment can
// serve several of them.
std::vector<Vector> LoadVectors(std::string_view file,
                                std::initializer_list<std::string_view> required,
                                std::initializer_list<std::string_view> optional) {
  const std::string path = VectorPath(file);
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);

  std::vector<Vector> out;
  std::string section, comment;
  Vector current;
  bool open = false;
  auto finish = [&] {
    // With no block open this does nothing, so every kind of line that may end a block can call it
    // freely.
    if (!open) return;
    for (auto name : required) {
      if (!current.Has(name)) {
        throw std::runtime_error(path + ":" + std::to_string(current.line) + ": missing " +
                                 std::string(name));
      }
    }
    if (current.source.empty()) {
      throw std::runtime_error(path + ":" + std::to_string(current.line) + ": no source comment");
    }
    out.push_back(std::move(current));
    // Resets the moved-from block, so no field leaks into the next one.
    current = Vector{};
    open = false;
  };

  // A run of comment lines names the source of the blocks that follow it.
  std::string raw;
  bool after_comment = false;
  for (int line_no = 1; std::getline(in, raw); ++line_no) {
    const std::string line = Trim(raw);
    const bool is_comment = !line.empty() && line[0] == '#';
    if (line.empty()) {
      finish();
      after_comment = false;
      continue;
    }
    if (is_comment) {
      finish();
      const std::string text = Trim(std::string_view(line).substr(1));
      // Adjacent comment lines "# A" and "# B" give "A B", while a comment after a blank line
      // replaces the old text.
      comment = after_comment ? comment + " " + text : text;
      after_comment = true;
      continue;
    }
    after_comment = false;
    // The line is not empty here, and no single character can match both brackets, so size() - 2
    // cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      finish();
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Only the first "=" separates, so a value may itself contain or end in "=".
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      throw std::runtime_error(path + ":" + std::to_string(line_no) + ": not a field: " + line);
    }
    const std::string name = Trim(std::string_view(line).substr(0, eq));
    // Refusing unknown names stops a misspelt optional field from being silently ignored.
    if (!Contains(required, name) && !Contains(optional, name)) {
      throw std::runtime_error(path + ":" + std::to_string(line_no) + ": unknown field " + name);
    }
    // The first field opens the block and fixes its section, source and line number.
    if (!open) {
      open = true;
      current.section = section;
      current.source = comment;
      current.line = line_no;
    }
    if (current.Has(name)) {
      throw std::runtime_error(path + ":" + std::to_string(line_no) + ": repeated field " + name);
    }
    current.fields[name] = Trim(std::string_view(line).substr(eq + 1));
  }
  // The last block may end with the file, with no blank line to close it.
  finish();
  // An empty result would let a test that loops over the vectors pass without checking anything.
  if (out.empty()) throw std::runtime_error(path + ": no vectors");
  return out;
}

}  // namespace zelkcrypt::test
