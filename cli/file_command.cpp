// encfile and decfile: the file job, and a progress bar that counts the bytes
// read from the source. The bar goes to standard error and only to a
// terminal, so it never mixes with data or logs.
#include <cstdio>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/progress_bar.h"
#include "cli/terminal.h"
#include "library/file_job.h"

namespace zelkcrypt::cli {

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
