// A private temporary directory for the self-test, the demo and the file
// tests, removed with its contents, and the reading back of the files the
// self-test and the demo write into it.
#pragma once

#include <filesystem>
#include <string>

namespace zelkcrypt::cli {

class TempDir {
 public:
  // Creates a new directory that only the user may enter; throws
  // std::filesystem::filesystem_error when none can be made.
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// ReadAll is the whole content of the file at |path| (one that the self-test
// or the demo wrote into a TempDir), empty if it cannot be read.
std::string ReadAll(const std::string& path);

}  // namespace zelkcrypt::cli
