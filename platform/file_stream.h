// Files opened with no sharing, as the file exports need them. Failures are
// values, not exceptions: a missing file is an expected outcome.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "framework/stream.h"

namespace zelkcrypt::platform {

// FileStream is an open file, closed when the stream is destroyed. A failed
// open, read or write leaves the stream failed with the operating system's
// reason; a failed stream reads nothing and writes nothing.
class FileStream final : public ByteSource, public ByteSink {
 public:
  // OpenRead opens an existing regular file for reading only; no one else
  // may open it while it is open.
  static FileStream OpenRead(const std::string& path);

  // Create creates |path| or truncates it to length 0, for reading and
  // writing, with no sharing. It refuses to touch the file that |source| has
  // open (the same file by any name) and truncates only after that check.
  static FileStream Create(const std::string& path, const FileStream& source);

  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&&) = delete;
  FileStream(const FileStream&) = delete;
  ~FileStream() override;

  bool ok() const noexcept { return error_ == 0; }
  // Error is the operating system's reason for the first failure, as text.
  std::string Error() const;
  // ErrorNumber is the first failure's errno (POSIX) or GetLastError() code
  // (Windows); 0 while the stream is good.
  int ErrorNumber() const noexcept { return error_; }
  const std::string& path() const noexcept { return path_; }

  // Size is the file's size in bytes, or 0 with the stream failed.
  std::uint64_t Size();
  // Read reads up to |len| bytes, retrying interrupted and partial reads, and
  // returns how many it got; fewer than |len| only at the end of the file or
  // on failure.
  std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override;
  // Write writes all |len| bytes or fails the stream.
  void Write(const std::uint8_t* in, std::uint32_t len) override;

 private:
  FileStream(std::string path, std::intptr_t handle, int error) noexcept
      : path_(std::move(path)), handle_(handle), error_(error) {}
  static FileStream Failed(const std::string& path, int error) { return {path, -1, error}; }
  static FileStream Opened(const std::string& path, std::intptr_t handle) {
    return {path, handle, 0};
  }
#ifdef _WIN32
  static FileStream OpenNative(const std::string& path, unsigned long access,
                               unsigned long disposition);
#endif
  void Fail(int error) noexcept;

  std::string path_;
  std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE on Windows; -1 when closed
  int error_;             // errno or GetLastError() of the first failure
};

}  // namespace zelkcrypt::platform
