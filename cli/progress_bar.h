// The progress bar of encfile and decfile: share done, bytes, rate and time
// left, redrawn in place on standard error, as wide as the terminal allows
// and never wider, so that it never wraps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

namespace zelkcrypt::cli {

class ProgressBar {
 public:
  // Clock returns seconds from any fixed start.
  using Clock = std::function<double()>;

  // ProgressBar draws on |out| (a terminal) and times the job with |clock|,
  // by default the system's steady clock.
  explicit ProgressBar(const char* label, std::FILE* out = stderr, Clock clock = SteadySeconds);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // A bar still drawn is ended, so that nothing else starts on its line.
  ~ProgressBar();

  // Report has the signature of FileProgress::report; |context| is the bar.
  static void Report(void* context, std::uint64_t done, std::uint64_t total);

  void Draw(std::uint64_t done, std::uint64_t total);
  // Finish ends the bar's line with its last figures after a job that
  // succeeded (one that read nothing still shows 100%), and clears it after
  // one that failed, for the message that follows.
  void Finish(bool ok);

  // EndFromSignal ends the line of a bar being drawn; it is safe in a signal
  // handler, for a signal that ends the command.
  static void EndFromSignal() noexcept;

  static double SteadySeconds();

 private:
  const char* label_;
  std::FILE* out_;
  Clock clock_;
  double start_;
  double last_draw_ = -1;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  int last_permille_ = -1;
  int last_width_ = 0;  // the columns the line on the terminal holds
  int columns_ = 80;    // the terminal's width
};

}  // namespace zelkcrypt::cli
