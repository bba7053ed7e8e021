// The progress bar of encfile and decfile: share done, bytes, rate and time
// left, redrawn in place on standard error.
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

  // Report has the signature of FileProgress::report; |context| is the bar.
  static void Report(void* context, std::uint64_t done, std::uint64_t total);

  void Draw(std::uint64_t done, std::uint64_t total);
  // Finish ends the bar's line; a job that read nothing still shows 100%.
  void Finish(bool ok);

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
  int last_width_ = 0;
};

}  // namespace zelkcrypt::cli
