// Windows descriptors and the console, with echo turned off while a
// passphrase is typed.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "cli/terminal.h"

namespace zelkcrypt::cli::os {

bool IsTerminal(int fd) noexcept {
  return _isatty(fd) != 0;
}

int OpenForReading(const std::string& path, std::string& error) {
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

void Close(int fd) noexcept {
  _close(fd);
}

bool ReadLine(int fd, SecretText& line, std::string& error) {
  for (;;) {
    char c = 0;
    const int n = _read(fd, &c, 1);
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0 || c == '\n') break;
    line.Append(c);
    SecureWipe(&c, 1);
  }
  if (line.size() > 0 && line.view().back() == '\r') line.Truncate(line.size() - 1);
  return true;
}

PromptResult PromptHidden(const char* prompt, SecretText& line, std::string& error) {
  HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return PromptResult::kNoTerminal;
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    CloseHandle(in);
    return PromptResult::kNoTerminal;
  }
  DWORD written = 0;
  WriteConsoleA(out, prompt, static_cast<DWORD>(std::strlen(prompt)), &written, nullptr);
  SetConsoleMode(in, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));

  bool read_ok = true;
  for (;;) {
    char c = 0;
    DWORD got = 0;
    if (!ReadConsoleA(in, &c, 1, &got, nullptr)) {
      error = "cannot read from the console";
      read_ok = false;
      break;
    }
    if (got == 0 || c == '\n') break;
    if (c != '\r') line.Append(c);
    SecureWipe(&c, 1);
  }

  SetConsoleMode(in, mode);
  WriteConsoleA(out, "\r\n", 2, &written, nullptr);
  CloseHandle(out);
  CloseHandle(in);
  return read_ok ? PromptResult::kRead : PromptResult::kFailed;
}

}  // namespace zelkcrypt::cli::os
#endif  // _WIN32
