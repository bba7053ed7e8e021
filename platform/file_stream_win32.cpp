// FileStream on Windows: CreateFileA with share mode 0, so the system itself
// refuses a second open of either file, the source of the same call included.
#ifdef _WIN32

#include <windows.h>

#include "platform/file_stream.h"

namespace zelkcrypt::platform {
namespace {

constexpr std::intptr_t kClosed = -1;

HANDLE H(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}
std::intptr_t Handle(HANDLE h) {
  return reinterpret_cast<std::intptr_t>(h);
}

int LastError() {
  return static_cast<int>(GetLastError());
}

}  // namespace

FileStream FileStream::OpenNative(const std::string& path, unsigned long access,
                                  unsigned long disposition) {
  if (path.empty()) return Failed(path, ERROR_FILE_NOT_FOUND);
  HANDLE h =
      CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(path, LastError());
  return Opened(path, Handle(h));
}

FileStream FileStream::OpenRead(const std::string& path) {
  return OpenNative(path, GENERIC_READ, OPEN_EXISTING);
}

FileStream FileStream::Create(const std::string& path, const FileStream& /*source*/) {
  // With share mode 0 the open source cannot be opened again, so the
  // destination is never the source.
  return OpenNative(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
}

FileStream::FileStream(FileStream&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), error_(other.error_) {
  other.handle_ = kClosed;
}

FileStream::~FileStream() {
  if (handle_ != kClosed) CloseHandle(H(handle_));
}

void FileStream::Fail(int error) noexcept {
  if (error_ == 0) error_ = error != 0 ? error : ERROR_GEN_FAILURE;
}

std::string FileStream::Error() const {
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

#endif  // _WIN32
