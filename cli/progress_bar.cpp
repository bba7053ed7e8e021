// ProgressBar. The rate is the average since the start, so the time left
// moves smoothly; the bar is redrawn when the share changes by a tenth of a
// per cent or a quarter of a second has passed, not on every chunk, which
// would flood the terminal.
#include "cli/progress_bar.h"

#include <chrono>
#include <cmath>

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

}  // namespace

ProgressBar::ProgressBar(const char* label, std::FILE* out, Clock clock)
    : label_(label), out_(out), clock_(std::move(clock)), start_(clock_()) {}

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
  if (permille == last_permille_ && now - last_draw_ < 0.25) return;
  last_permille_ = permille;
  last_draw_ = now;

  constexpr int kWidth = 30;
  char cells[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) cells[i] = i < permille * kWidth / 1000 ? '#' : '.';
  cells[kWidth] = '\0';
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
  const int width = std::fprintf(out_, "\r%s [%s] %3d%%  %.1f of %.1f MiB  %s  %s left", label_,
                                 cells, permille / 10, static_cast<double>(done) / kMiB,
                                 static_cast<double>(total) / kMiB, rate, left);
  // A shorter line than the last leaves its tail behind: blank it out.
  if (width < last_width_) std::fprintf(out_, "%*s", last_width_ - width, "");
  last_width_ = width;
  std::fflush(out_);
}

void ProgressBar::Finish(bool ok) {
  if (ok) {
    last_permille_ = -1;  // the last chunk's figures, whatever was drawn
    Draw(total_, total_);
  }
  if (last_permille_ >= 0) std::fputc('\n', out_);
}

}  // namespace zelkcrypt::cli
