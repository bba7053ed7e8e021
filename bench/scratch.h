// The benchmark's inputs: reproducible texts and files in a private temporary
// directory, on tmpfs where there is one so that the disk does not dominate.
#pragma once

#include <cstdint>
#include <string>

namespace zelkcrypt::bench {

// RandomText is |len| reproducible bytes from 1 to 255: a text export reads
// up to the first zero byte, so a text must not hold one.
std::string RandomText(std::size_t len, std::uint32_t seed);

// ScratchDir is a fresh directory, removed with everything in it on
// destruction: on tmpfs where there is one, or with |on_disk| on the disk
// (TMPDIR, else /var/tmp), for the cases that measure what a flush costs.
class ScratchDir final {
 public:
  explicit ScratchDir(bool on_disk = false);
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::string& path() const noexcept { return path_; }
  // Where says where the files live, for the report.
  std::string Where() const;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool on_tmpfs_ = false;
};

// WriteRandomFile writes |len| reproducible bytes to |path|.
void WriteRandomFile(const std::string& path, std::uint64_t len, std::uint32_t seed);
// WriteSparseFile makes |path| |len| bytes of zeros that take no space.
void WriteSparseFile(const std::string& path, std::uint64_t len);
// SameContents compares two files byte by byte.
bool SameContents(const std::string& a, const std::string& b);

}  // namespace zelkcrypt::bench
