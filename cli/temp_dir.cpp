// TempDir. create_directory fails on an existing name, so a name planted by
// someone else is skipped, never entered.
#include "cli/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace zelkcrypt::cli {

TempDir::TempDir() {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path();
  std::random_device entropy;
  for (int attempt = 0;; ++attempt) {
    path_ = base / ("zelkcrypt-" + std::to_string(entropy()) + std::to_string(entropy()));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
    if (attempt == 100) {
      throw fs::filesystem_error("cannot create a temporary directory", base, ec);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zelkcrypt::cli
