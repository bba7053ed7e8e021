// Windows descriptors and the console, with echo turned off while a
// passphrase is typed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/terminal.h"

namespace zelkcrypt::cli::os {
namespace {

// Console holds the console's input with echo off and puts its mode back
// when it goes, on every way out of the prompt.
class Console {
 public:
  Console(HANDLE in, HANDLE out, DWORD mode) : in_(in), out_(out), mode_(mode) {
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() {
    SetConsoleMode(in_, mode_);
    Write("\r\n");  // the user's Enter was not echoed
    CloseHandle(out_);
    CloseHandle(in_);
  }

  void Write(const char* text) {
    DWORD written = 0;
    WriteConsoleA(out_, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  }
  std::ptrdiff_t Read(char* buf, std::size_t n, std::string& error) {
    DWORD got = 0;
    if (!ReadConsoleA(in_, buf, static_cast<DWORD>(n < INT_MAX ? n : INT_MAX), &got, nullptr)) {
      error = "cannot read from the console";
      return -1;
    }
    // Ctrl-Z at the start of a line is the console's end of input.
    if (got > 0 && buf[0] == '\x1a') return 0;
    return static_cast<std::ptrdiff_t>(got);
  }

 private:
  HANDLE in_;
  HANDLE out_;
  DWORD mode_;
};

}  // namespace

bool IsTerminal(int fd) noexcept {
  return _isatty(fd) != 0;
}

Charset TerminalCharset() noexcept {
  // The console shows what it is given through its code page: UTF-8 where
  // it is 65001; one byte a character for the others this command meets.
  const UINT page = GetConsoleOutputCP();
  return page == CP_UTF8 ? Charset::kUtf8 : Charset::kEightBit;
}

int TerminalWidth(int fd) noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The width is read again at every redraw: the console sends no signal.
void WatchResize() noexcept {}
bool ResizeSeen() noexcept {
  return true;
}

void PrepareStandardStreams() noexcept {
  for (int fd = 0; fd < 2; ++fd) {
    if (_isatty(fd) == 0) _setmode(fd, _O_BINARY);
  }
}

bool WasClosed(int fd) noexcept {
  // A stream the parent did not give has no handle, and reads or writes
  // fail with their own reason.
  (void)fd;
  return false;
}

std::optional<bool> SameFile(int fd, int other) noexcept {
  if (fd == other) return true;
  const auto a = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto b = reinterpret_cast<HANDLE>(_get_osfhandle(other));
  if (a == INVALID_HANDLE_VALUE || b == INVALID_HANDLE_VALUE) return std::nullopt;
  if (a == b) return true;
  // Disk files have an identity to compare; pipes and consoles do not.
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (GetFileType(a) != FILE_TYPE_DISK || GetFileType(b) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(a, &ia) || !GetFileInformationByHandle(b, &ib)) {
    return std::nullopt;
  }
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<bool> SameFile(const std::string& /*path*/, int /*fd*/) noexcept {
  // Opening the path to learn its identity could connect to a named pipe.
  return std::nullopt;
}

std::optional<bool> SameFile(const std::string& /*path*/, const std::string& /*other*/) noexcept {
  return std::nullopt;
}

int OpenForReading(const std::string& path, std::string& error) {
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

void Close(int fd) noexcept {
  _close(fd);
}

std::ptrdiff_t Read(int fd, char* buf, std::size_t n, std::string& error) {
  const int got = _read(fd, buf, static_cast<unsigned>(n < INT_MAX ? n : INT_MAX));
  if (got < 0) error = std::strerror(errno);
  return got;
}

bool InputWaiting(int /*fd*/) noexcept {
  return false;
}

bool WithHiddenPrompt(const char* prompt, const std::function<void(const ReadFn&)>& body) {
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return false;
  }
  Console console(in, out, mode);
  console.Write(prompt);
  body([&console](char* buf, std::size_t n, std::string& error) {
    return console.Read(buf, n, error);
  });
  return true;
}

const char* EndOfInputKey() noexcept {
  return "Ctrl-Z and Enter";
}

}  // namespace zelkcrypt::cli::os
