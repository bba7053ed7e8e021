// RunFileJob. Sources of any size are processed whole: the 32-bit stream
// operation runs over consecutive slices whose lengths are multiples of the
// 8192-byte chunk, so the output is exactly that of one pass.
#include "library/file_job.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/file_stream.h"
#include "primitives/sha256.h"

namespace zelkcrypt {
namespace {

constexpr std::uint64_t kDefaultSlice = std::uint64_t{64} << 20;
std::atomic<std::uint64_t> g_slice{kDefaultSlice};
std::atomic<std::uint64_t> g_size_override{0};

// CountingSource reports progress as bytes leave the source.
class CountingSource final : public ByteSource {
 public:
  CountingSource(platform::FileStream& file, std::uint64_t total, const FileProgress& progress)
      : file_(file), total_(total), progress_(progress) {}
  std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override {
    const std::uint32_t n = file_.Read(out, len);
    done_ += n;
    if (progress_.report != nullptr) progress_.report(progress_.context, done_, total_);
    return n;
  }

 private:
  platform::FileStream& file_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  const FileProgress& progress_;
};

FileOutcome Failure(const platform::FileStream& file) {
  return {false, file.path(), file.Error(), file.ErrorNumber()};
}

}  // namespace

FileOutcome RunFileJob(Direction direction, std::string_view source_path,
                       std::string_view dest_path, std::string_view passphrase,
                       const FileProgress& progress) {
  platform::FileStream source = platform::FileStream::OpenRead(std::string(source_path));
  if (!source.ok()) return Failure(source);
  platform::FileStream dest = platform::FileStream::Create(std::string(dest_path), source);
  if (!dest.ok()) return Failure(dest);

  blowfish cipher;
  cipher.InitFromText<Sha256>(passphrase);

  std::uint64_t size = source.Size();
  if (!source.ok()) return Failure(source);
  if (const std::uint64_t forced = g_size_override.load()) size = forced;

  CountingSource counted(source, size, progress);
  const std::uint64_t slice = g_slice.load();
  for (std::uint64_t done = 0; done < size;) {
    const auto want = static_cast<std::uint32_t>(std::min(size - done, slice));
    const std::uint32_t got = direction == Direction::kEncrypt
                                  ? cipher.EncryptStream(counted, dest, want)
                                  : cipher.DecryptStream(counted, dest, want);
    if (!source.ok()) return Failure(source);
    if (!dest.ok()) return Failure(dest);
    if (got != want) {
      return {false, source.path(),
              "the file shrank while it was read: " + std::to_string(done + got) + " of " +
                  std::to_string(size) + " bytes",
            EIO};
    }
    done += want;
  }
  cipher.Wipe();
  return {true, {}, {}};
}

void SetFileSliceBytesForTesting(std::uint64_t bytes) noexcept {
  g_slice.store(bytes == 0 ? kDefaultSlice : bytes);
}

void SetSourceSizeOverrideForTesting(std::uint64_t bytes) noexcept {
  g_size_override.store(bytes);
}

}  // namespace zelkcrypt
