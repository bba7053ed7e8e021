// FileStream on Windows: CreateFileA with share mode 0, so the system itself
// refuses a second open of either file, the source of the same call included.
#include <windows.h>

#include "platform/file_stream.h"
#include "platform/file_stream_win32.h"

namespace zelkcrypt::platform {
namespace {

constexpr std::intptr_t kClosed = -1;

}  // namespace

FileStream FileStream::OpenRead(const std::string& path) {
  if (path.empty()) return Failed(path, ERROR_FILE_NOT_FOUND);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const int error = LastError();
    if (error == ERROR_SHARING_VIOLATION) return Failed(path, Fault::kInUse);
    if (error == ERROR_ACCESS_DENIED && IsFolder(path.c_str())) {
      return Failed(path, Fault::kIsDirectory);
    }
    return Failed(path, error);
  }
  FileStream stream = Opened(path, Handle(h));
  // Devices and pipes have no size to promise: only files on a disk.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    stream.Fail(Fault::kNotRegular);
    stream.Close();
  }
  return stream;
}

namespace {

// MissingError is the failure of a process started without the standard
// stream |h|: a null or invalid handle fails under the stream's own name.
int MissingError(HANDLE h) {
  return h == nullptr || h == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : 0;
}

}  // namespace

FileStream FileStream::StandardInput() {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  return {"standard input", Handle(h), MissingError(h), false};
}

FileStream FileStream::StandardOutput() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  return {"standard output", Handle(h), MissingError(h), false};
}

FileStream::~FileStream() {
  Close();
}

bool FileStream::Close() noexcept {
  if (handle_ == kClosed) return ok();
  HANDLE h = H(handle_);
  handle_ = kClosed;
  if (owned_ && !CloseHandle(h)) Fail(LastError());
  return ok();
}

void FileStream::Fail(int error) noexcept {
  if (error_ == 0) error_ = error != 0 ? error : ERROR_GEN_FAILURE;
}

std::string FileStream::Error() const {
  if (reason_ != nullptr) return reason_;
  char text[512] = {};
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(error_), 0, text, sizeof text, nullptr);
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s.empty() ? "error " + std::to_string(error_) : s;
}

std::uint64_t FileStream::Size() {
  if (!ok()) return 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(H(handle_), &size)) {
    Fail(LastError());
    return 0;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::uint32_t FileStream::Read(std::uint8_t* out, std::uint32_t len) {
  std::uint32_t got = 0;
  while (ok() && got < len) {
    DWORD n = 0;
    if (!ReadFile(H(handle_), out + got, len - got, &n, nullptr)) {
      // The writer of a pipe closing it is the pipe's end, not a failure.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      Fail(LastError());
    } else if (n == 0) {
      break;
    } else {
      got += n;
    }
  }
  return got;
}

void FileStream::Write(const std::uint8_t* in, std::uint32_t len) {
  std::uint32_t put = 0;
  while (ok() && put < len) {
    DWORD n = 0;
    if (!WriteFile(H(handle_), in + put, len - put, &n, nullptr)) {
      Fail(LastError());
    } else if (n == 0) {
      Fail(ERROR_DISK_FULL);
    } else {
      put += n;
    }
  }
}

}  // namespace zelkcrypt::platform
