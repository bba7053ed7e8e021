// Benchmark inputs and the temporary directory that holds them.
#include "bench/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace zelkcrypt::bench {
namespace {

// Base prefers tmpfs: the benchmark compares ciphers, not disks.
std::string Base(bool& on_tmpfs) {
  // The error_code overload reports a missing directory as false instead of throwing, so the
  // fallbacks below are reached.
  std::error_code ec;
  on_tmpfs = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
  if (on_tmpfs) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the directory would be created directly under the
  // root.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

std::string RandomText(std::size_t len, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(1, 255);
  std::string text(len, '\0');
  for (char& c : text) c = static_cast<char>(byte(rng));
  return text;
}

ScratchDir::ScratchDir(bool on_disk) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      (on_disk ? (tmp != nullptr && *tmp != '\0' ? tmp : "/var/tmp") : Base(on_tmpfs_)) +
      "/zelkcrypt-bench-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error("cannot create a directory like " + templ);
  }
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  // Errors from the removal are dropped, because an exception leaving a destructor would end the
  // program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::Where() const {
  return path_ + (on_tmpfs_ ? " (tmpfs)" : " (no /dev/shm: disk-backed, times include the disk)");
}

void WriteRandomFile(const std::string& path, std::uint64_t len, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> chunk(8192);
  while (len > 0) {
    for (auto& w : chunk) w = rng();
    // The last piece may be shorter than the 65536-byte chunk: a length of 100000 is written as
    // 65536 and then 34464 bytes.
    const std::uint64_t n = std::min<std::uint64_t>(len, chunk.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
    len -= n;
  }
  // A failed open or write leaves the stream in a failed state, so this one check after the final
  // flush covers them all.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void WriteSparseFile(const std::string& path, std::uint64_t len) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // The result is kept so that the descriptor is closed before a failure throws.
  const bool ok = ::ftruncate(fd, static_cast<off_t>(len)) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot size " + path);
}

bool SameContents(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    // Both files ended together after equal blocks. Two empty files arrive here at once and
    // compare as equal.
    if (fa.gcount() == 0) return true;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
}

}  // namespace zelkcrypt::bench
