// POSIX descriptors and the controlling terminal, with echo turned off while
// a passphrase is typed.
#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/terminal.h"

namespace zelkcrypt::cli::os {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

// The terminal state to put back if a signal ends the prompt.
volatile std::sig_atomic_t g_tty_fd = -1;
struct termios g_saved_mode;
// Not SIGTSTP: a stopped prompt should keep echo off when it resumes.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreAndResignal(int sig) {
  if (g_tty_fd >= 0) tcsetattr(g_tty_fd, TCSAFLUSH, &g_saved_mode);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void WriteAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

bool IsTerminal(int fd) noexcept {
  return isatty(fd) == 1;
}

int OpenForReading(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = Reason(errno);
  return fd;
}

void Close(int fd) noexcept {
  close(fd);
}

bool ReadLine(int fd, SecretText& line, std::string& error) {
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Reason(errno);
      SecureWipe(&c, 1);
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
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return PromptResult::kNoTerminal;
  struct termios mode;
  if (tcgetattr(tty, &mode) != 0) {
    close(tty);
    return PromptResult::kNoTerminal;
  }
  g_saved_mode = mode;
  g_tty_fd = tty;
  struct sigaction restore = {};
  restore.sa_handler = RestoreAndResignal;
  struct sigaction previous[std::size(kRestoreSignals)];
  for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
    sigaction(kRestoreSignals[i], &restore, &previous[i]);
  }
  struct termios hidden = mode;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden.c_lflag |= ICANON;
  // Echo goes off before the prompt appears, so nothing typed after it shows.
  tcsetattr(tty, TCSAFLUSH, &hidden);
  WriteAll(tty, prompt);

  const bool read_ok = ReadLine(tty, line, error);

  tcsetattr(tty, TCSADRAIN, &mode);
  g_tty_fd = -1;
  for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
    sigaction(kRestoreSignals[i], &previous[i], nullptr);
  }
  WriteAll(tty, "\n");  // the user's Enter was not echoed
  close(tty);
  return read_ok ? PromptResult::kRead : PromptResult::kFailed;
}

}  // namespace zelkcrypt::cli::os
#endif  // _WIN32
