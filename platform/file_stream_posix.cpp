// FileStream on POSIX. There are no share modes, so exclusive non-blocking
// flock() locks stand in for them, and a destination is opened without
// truncation, compared with the source by device and inode, and only then
// truncated: a destination that is the source (by any path, hard link or
// symbolic link) is refused before a byte of it is lost.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_stream.h"

namespace zelkcrypt::platform {
namespace {

constexpr std::intptr_t kClosed = -1;

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

// OpenLocked opens |path| with |flags| and takes an exclusive lock; returns
// the descriptor or -1 with |error| set.
int OpenLocked(const std::string& path, int flags, int& error) {
  if (path.empty()) {
    error = ENOENT;
    return -1;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by another call: the file is open elsewhere.
    error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FileStream FileStream::OpenRead(const std::string& path) {
  int error = 0;
  const int fd = OpenLocked(path, O_RDONLY, error);
  if (fd < 0) return Failed(path, error);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
    ::close(fd);
    return Failed(path, error);
  }
  return Opened(path, fd);
}

FileStream FileStream::Create(const std::string& path, const FileStream& source) {
  int error = 0;
  const int fd = OpenLocked(path, O_RDWR | O_CREAT, error);
  if (fd < 0) return Failed(path, error);
  struct stat dst {
  }, src{};
  if (::fstat(fd, &dst) != 0 ||
      (source.handle_ != kClosed && ::fstat(Fd(source.handle_), &src) != 0)) {
    error = errno;
  } else if (source.handle_ != kClosed && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    error = EBUSY;  // the source of this same call
  } else if (S_ISREG(dst.st_mode) && ::ftruncate(fd, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    return Failed(path, error);
  }
  return Opened(path, fd);
}

FileStream::FileStream(FileStream&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), error_(other.error_) {
  other.handle_ = kClosed;
}

FileStream::~FileStream() {
  if (handle_ != kClosed) ::close(Fd(handle_));  // closing also drops the lock
}

void FileStream::Fail(int error) noexcept {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

std::string FileStream::Error() const {
  return std::strerror(error_);
}

std::uint64_t FileStream::Size() {
  if (!ok()) return 0;
  struct stat st {};
  if (::fstat(Fd(handle_), &st) != 0) {
    Fail(errno);
    return 0;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint32_t FileStream::Read(std::uint8_t* out, std::uint32_t len) {
  std::uint32_t got = 0;
  while (ok() && got < len) {
    const ssize_t n = ::read(Fd(handle_), out + got, len - got);
    if (n > 0) {
      got += static_cast<std::uint32_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      Fail(errno);
    }
  }
  return got;
}

void FileStream::Write(const std::uint8_t* in, std::uint32_t len) {
  std::uint32_t put = 0;
  while (ok() && put < len) {
    const ssize_t n = ::write(Fd(handle_), in + put, len - put);
    if (n > 0) {
      put += static_cast<std::uint32_t>(n);
    } else if (n == 0) {
      Fail(ENOSPC);
    } else if (errno != EINTR) {
      Fail(errno);
    }
  }
}

}  // namespace zelkcrypt::platform

#endif  // !_WIN32
