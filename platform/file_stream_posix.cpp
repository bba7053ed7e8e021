// FileStream on POSIX. There are no share modes, so exclusive non-blocking
// flock() locks stand in for them. A source is opened non-blocking, so that
// a FIFO cannot hold the call in open(), and must be a regular file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_stream.h"
#include "platform/file_stream_posix.h"

namespace zelkcrypt::platform {
namespace {

constexpr std::intptr_t kClosed = -1;

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

int OpenNonBlocking(const std::string& path, int flags, int& error) {
  return OpenNonBlockingAt(AT_FDCWD, path, flags, error);
}

int OpenNonBlockingAt(int folder_fd, const std::string& name, int flags, int& error) {
  if (name.empty()) {
    error = ENOENT;
    return -1;
  }
  const int fd = ::openat(folder_fd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) error = errno;
  return fd;
}

bool ClearNonBlocking(int fd, int& error) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool LockExclusive(int fd, int& error, bool& in_use) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  in_use = errno == EWOULDBLOCK;
  error = errno;
  return false;
}

FileStream FileStream::OpenRead(const std::string& path) {
  int error = 0;
  const int fd = OpenNonBlocking(path, O_RDONLY, error);
  if (fd < 0) return Failed(path, error);
  FileStream stream = Opened(path, fd);
  struct stat st {};
  bool in_use = false;
  if (::fstat(fd, &st) != 0) {
    stream.Fail(errno);
  } else if (S_ISDIR(st.st_mode)) {
    stream.Fail(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    stream.Fail(Fault::kNotRegular);
  } else if (!ClearNonBlocking(fd, error)) {
    stream.Fail(error);
  } else if (!LockExclusive(fd, error, in_use)) {
    in_use ? stream.Fail(Fault::kInUse) : stream.Fail(error);
  }
  if (!stream.ok()) stream.Close();
  return stream;
}

// A closed standard stream fails under its own name, before another file
// can take its number.
FileStream FileStream::StandardInput() {
  return {"standard input", STDIN_FILENO, ::fcntl(STDIN_FILENO, F_GETFD) < 0 ? errno : 0, false};
}

FileStream FileStream::StandardOutput() {
  return {"standard output", STDOUT_FILENO, ::fcntl(STDOUT_FILENO, F_GETFD) < 0 ? errno : 0, false};
}

FileStream::~FileStream() {
  Close();  // closing also drops the lock
}

bool FileStream::Close() noexcept {
  if (handle_ == kClosed) return ok();
  const int fd = Fd(handle_);
  handle_ = kClosed;
  // A close that fails can mean that written data did not reach the file.
  if (owned_ && ::close(fd) != 0 && errno != EINTR) Fail(errno);
  return ok();
}

void FileStream::Fail(int error) noexcept {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

std::string FileStream::Error() const {
  return reason_ != nullptr ? reason_ : std::strerror(error_);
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
