// ProgressBar. The rate is the average since the start, so the time left
// moves smoothly; the bar is redrawn when the share changes by a tenth of a
// per cent or a quarter of a second has passed, not on every chunk, which
// would flood the terminal.
#include "cli/progress_bar.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>

#include "cli/terminal.h"

namespace zelkcrypt::cli {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Rate writes |bytes_per_second| with a binary unit, as "12.3 MiB/s".
void Rate(char* out, std::size_t size, double bytes_per_second) {
  static constexpr const char* kUnits[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
  int unit = 0;
  while (bytes_per_second >= 1024.0 && unit < 3) {
    bytes_per_second /= 1024.0;
    ++unit;
  }
  std::snprintf(out, size, "%.1f %s", bytes_per_second, kUnits[unit]);
}

// Duration writes |seconds| as m:ss, or h:mm:ss from an hour on.
void Duration(char* out, std::size_t size, double seconds) {
  const auto s = static_cast<long long>(std::ceil(seconds));
  if (s >= 3600) {
    std::snprintf(out, size, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(out, size, "%lld:%02lld", s / 60, s % 60);
  }
}

// Fit composes the bar's line in at most |room| columns: the label, the
// cells and the share first, then the bytes, the rate and the time left
// where they fit, the parts that say least going first; the cells get what
// is left, from 10 to 30.
std::string Fit(std::size_t room, const char* label, int permille, const std::string& sizes,
                const char* rate, const char* left) {
  char share[16];
  std::snprintf(share, sizeof share, "%3d%%", permille / 10);
  const std::string tails[] = {std::string("  ") + sizes + "  " + rate + "  " + left + " left",
                               std::string("  ") + rate + "  " + left + " left",
                               std::string("  ") + left + " left", std::string()};
  constexpr std::size_t kMinCells = 10, kMaxCells = 30;
  const std::string head = std::string(label) + " [";
  for (const std::string& tail : tails) {
    const std::size_t fixed = head.size() + 2 + std::strlen(share) + tail.size();  // "] "
    if (fixed + kMinCells > room) continue;
    const std::size_t cells = std::min(kMaxCells, room - fixed);
    const std::size_t full = static_cast<std::size_t>(permille) * cells / 1000;
    return head + std::string(full, '#') + std::string(cells - full, '.') + "] " + share + tail;
  }
  std::string line = std::string(label) + " " + share;
  if (line.size() > room) line.resize(room);
  return line;
}

// The bar whose line is open on the terminal, for a signal handler.
volatile std::sig_atomic_t g_line_open = 0;
int g_line_fd = 2;

#ifndef _WIN32
// A reader that goes away (decfile SRC - | head) ends the command by SIGPIPE,
// as before; the bar's line is ended first, so that what the shell or the
// next program writes starts on a line of its own.
extern "C" void EndLineAndDie(int signal_number) {
  ProgressBar::EndFromSignal();
  ::raise(signal_number);  // the default action again (SA_RESETHAND)
}

void EndLineOnBrokenPipe() {
  struct sigaction action {};
  if (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) return;
  action.sa_handler = EndLineAndDie;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}
#else
void EndLineOnBrokenPipe() {}
#endif

}  // namespace

ProgressBar::ProgressBar(const char* label, std::FILE* out, Clock clock)
    : label_(label), out_(out), clock_(std::move(clock)), start_(clock_()) {}

ProgressBar::~ProgressBar() {
  if (last_width_ > 0) std::fputc('\n', out_);
  g_line_open = 0;
}

void ProgressBar::EndFromSignal() noexcept {
#ifndef _WIN32
  if (g_line_open) {
    const ssize_t written = ::write(g_line_fd, "\n", 1);
    (void)written;
    g_line_open = 0;
  }
#endif
}

double ProgressBar::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ProgressBar::Report(void* context, std::uint64_t done, std::uint64_t total) {
  static_cast<ProgressBar*>(context)->Draw(done, total);
}

void ProgressBar::Draw(std::uint64_t done, std::uint64_t total) {
  const int permille = total == 0 ? 1000 : static_cast<int>(done * 1000 / total);
  done_ = done;
  total_ = total;
  const double now = clock_();
  const bool resized = os::ResizeSeen();
  if (permille == last_permille_ && now - last_draw_ < 0.25 && !resized) return;
  last_permille_ = permille;
  last_draw_ = now;
  if (last_width_ == 0 && !g_line_open) {
    os::WatchResize();
    EndLineOnBrokenPipe();
  }
  if (resized) {
    const int width = os::TerminalWidth(::fileno(out_));
    columns_ = width > 0 ? width : 80;
  }

  const double elapsed = now - start_;
  char rate[32] = "-- B/s";
  char left[32] = "--:--";
  if (elapsed > 0 && done > 0) {
    const double per_second = static_cast<double>(done) / elapsed;
    Rate(rate, sizeof rate, per_second);
    Duration(left, sizeof left, static_cast<double>(total - done) / per_second);
  } else if (done == total) {
    Duration(left, sizeof left, 0);
  }
  char sizes[64];
  std::snprintf(sizes, sizeof sizes, "%.1f of %.1f MiB", static_cast<double>(done) / kMiB,
                static_cast<double>(total) / kMiB);
  // The last column stays free: a character there would wrap the line on
  // many terminals.
  const int room = std::max(1, columns_ - 1);
  const std::string line = Fit(static_cast<std::size_t>(room), label_, permille, sizes, rate, left);
  const int width = static_cast<int>(line.size());
  // A shorter line than the last leaves its tail behind: blank it out.
  const int blank = std::max(0, std::min(last_width_, room) - width);
  // The line counts as open before any of it is written: a signal that
  // comes as soon as the bar shows must find it so and end it.
  g_line_fd = ::fileno(out_);
  g_line_open = 1;
  std::fprintf(out_, "\r%s%*s", line.c_str(), blank, "");
  last_width_ = std::max(width, 1);
  std::fflush(out_);
}

void ProgressBar::Finish(bool ok) {
  if (ok) {
    last_permille_ = -1;  // the last chunk's figures, whatever was drawn
    Draw(total_, total_);
    std::fputc('\n', out_);
  } else if (last_width_ > 0) {
    std::fprintf(out_, "\r%*s\r", std::min(last_width_, std::max(1, columns_ - 1)), "");
  }
  last_width_ = 0;
  g_line_open = 0;
  std::fflush(out_);
}

}  // namespace zelkcrypt::cli
