// POSIX descriptors and the controlling terminal, with echo turned off while
// a passphrase is typed.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "cli/terminal.h"

namespace zelkcrypt::cli::os {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

bool g_closed[3] = {};

bool SameIdentity(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// HiddenTerminal holds the terminal with echo off and puts everything back
// when it goes, on every way out of the prompt.
class HiddenTerminal {
 public:
  HiddenTerminal(int tty, const struct termios& mode) : tty_(tty), mode_(mode) {
    g_saved_mode = mode;
    g_tty_fd = tty;
    struct sigaction restore = {};
    restore.sa_handler = RestoreAndResignal;
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      sigaction(kRestoreSignals[i], &restore, &previous_[i]);
    }
    struct termios hidden = mode;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ICANON;
    // Echo goes off before the prompt appears, so nothing typed after it shows.
    tcsetattr(tty, TCSAFLUSH, &hidden);
  }
  HiddenTerminal(const HiddenTerminal&) = delete;
  HiddenTerminal& operator=(const HiddenTerminal&) = delete;
  ~HiddenTerminal() {
    tcsetattr(tty_, TCSADRAIN, &mode_);
    g_tty_fd = -1;
    for (std::size_t i = 0; i < std::size(kRestoreSignals); ++i) {
      sigaction(kRestoreSignals[i], &previous_[i], nullptr);
    }
    WriteAll(tty_, "\n");  // the user's Enter was not echoed
    close(tty_);
  }

 private:
  int tty_;
  struct termios mode_;
  struct sigaction previous_[std::size(kRestoreSignals)];
};

}  // namespace

bool IsTerminal(int fd) noexcept {
  return isatty(fd) == 1;
}

Charset TerminalCharset() noexcept {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return Charset::kAscii;
  const std::string_view set = nl_langinfo(CODESET);
  if (set == "UTF-8") return Charset::kUtf8;
  if (set == "ANSI_X3.4-1968" || set == "ASCII" || set == "US-ASCII") return Charset::kAscii;
  return MB_CUR_MAX == 1 ? Charset::kEightBit : Charset::kMultibyte;
}

int TerminalWidth(int fd) noexcept {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

namespace {
volatile std::sig_atomic_t g_resized = 1;
extern "C" void OnResize(int) {
  g_resized = 1;
}
}  // namespace

void WatchResize() noexcept {
  struct sigaction action {};
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

bool ResizeSeen() noexcept {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

void PrepareStandardStreams() noexcept {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed[fd] = true;
    // open gives the lowest free number: this one, as the ones below it are open.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) close(null);
  }
}

bool WasClosed(int fd) noexcept {
  return fd >= 0 && fd < 3 && g_closed[fd];
}

std::optional<bool> SameFile(int fd, int other) noexcept {
  if (fd == other) return true;
  struct stat a {
  }, b{};
  if (fstat(fd, &a) != 0 || fstat(other, &b) != 0) return std::nullopt;
  return SameIdentity(a, b);
}

std::optional<bool> SameFile(const std::string& path, int fd) noexcept {
  // stat, not open: opening a FIFO would wait for its writer.
  struct stat a {
  }, b{};
  if (stat(path.c_str(), &a) != 0 || fstat(fd, &b) != 0) return std::nullopt;
  return SameIdentity(a, b);
}

std::optional<bool> SameFile(const std::string& path, const std::string& other) noexcept {
  struct stat a {
  }, b{};
  if (stat(path.c_str(), &a) != 0 || stat(other.c_str(), &b) != 0) return std::nullopt;
  return SameIdentity(a, b);
}

int OpenForReading(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = Reason(errno);
  return fd;
}

void Close(int fd) noexcept {
  close(fd);
}

std::ptrdiff_t Read(int fd, char* buf, std::size_t n, std::string& error) {
  for (;;) {
    const ssize_t got = read(fd, buf, n);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = Reason(errno);
    return -1;
  }
}

bool InputWaiting(int fd) noexcept {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

bool WithHiddenPrompt(const char* prompt, const std::function<void(const ReadFn&)>& body) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  struct termios mode;
  if (tcgetattr(tty, &mode) != 0) {
    close(tty);
    return false;
  }
  const HiddenTerminal hidden(tty, mode);
  WriteAll(tty, prompt);
  body([tty](char* buf, std::size_t n, std::string& error) { return Read(tty, buf, n, error); });
  return true;
}

const char* EndOfInputKey() noexcept {
  return "Ctrl-D";
}

}  // namespace zelkcrypt::cli::os
