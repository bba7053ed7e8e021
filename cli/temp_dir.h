// A private temporary directory for the self-test and the demo, removed with
// its contents.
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

}  // namespace zelkcrypt::cli
