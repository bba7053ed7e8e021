// encfile and decfile: the file job, and a progress bar that counts the bytes
// read from the source. The bar goes to standard error and only to a
// terminal, so it never mixes with data or logs.
#include <cstdio>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/terminal.h"
#include "library/file_job.h"

namespace zelkcrypt::cli {
namespace {

class ProgressBar {
 public:
  explicit ProgressBar(const char* label) : label_(label) {}

  static void Report(void* context, std::uint64_t done, std::uint64_t total) {
    static_cast<ProgressBar*>(context)->Draw(done, total);
  }

  void Draw(std::uint64_t done, std::uint64_t total) {
    const int permille = total == 0 ? 1000 : static_cast<int>(done * 1000 / total);
    total_ = total;
    if (permille == last_permille_) return;  // a redraw per chunk would flood the terminal
    last_permille_ = permille;
    constexpr int kWidth = 30;
    char cells[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) cells[i] = i < permille * kWidth / 1000 ? '#' : '.';
    cells[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%  %.1f of %.1f MiB", label_, cells, permille / 10,
                 static_cast<double>(done) / kMiB, static_cast<double>(total) / kMiB);
    std::fflush(stderr);
  }

  // Finish ends the bar's line; a job that read nothing still shows 100%.
  void Finish(bool ok) {
    if (ok) Draw(total_, total_);
    if (last_permille_ >= 0) std::fputc('\n', stderr);
  }

 private:
  static constexpr double kMiB = 1024.0 * 1024.0;
  const char* label_;
  std::uint64_t total_ = 0;
  int last_permille_ = -1;
};

}  // namespace

int RunFileCommand(Direction direction, const Options& options, const SecretText& passphrase) {
  const bool encrypt = direction == Direction::kEncrypt;
  ProgressBar bar(encrypt ? "encrypting" : "decrypting");
  FileProgress progress;
  const bool show_bar = os::IsTerminal(os::kStderr);
  if (show_bar) progress = {ProgressBar::Report, &bar};

  const FileOutcome outcome =
      RunFileJob(direction, options.source_path, options.dest_path, passphrase.view(), progress);
  if (show_bar) bar.Finish(outcome.ok);
  if (!outcome.ok) {
    const std::string& path = outcome.failed_path;
    Failure((path.empty() ? std::string("''") : path) + ": " + outcome.reason);
  }
  return kExitOk;
}

}  // namespace zelkcrypt::cli
