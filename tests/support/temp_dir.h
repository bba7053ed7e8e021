// A temporary directory for file tests, removed with everything in it, and
// the whole-file helpers that go with it.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/hex.h"

namespace zelkcrypt::test {

class TempDir {
 public:
  TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    for (int i = 0;; ++i) {
      path_ = base / ("zelkcrypt-test-" + std::to_string(Rng()()) + "-" + std::to_string(i));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  // File is the path of |name| inside the directory, as a narrow string.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace zelkcrypt::test
