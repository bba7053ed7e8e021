// encfile and decfile: the file job, and a progress bar that counts the bytes
// written. The bar goes to standard error and only to a terminal, so it
// never mixes with data or logs. A signal that stops the command removes the
// files the job had staged, so an old destination stays as it was.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/progress_bar.h"
#include "cli/terminal.h"
#include "service/file_job.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelkcrypt::cli {
namespace {

#ifndef _WIN32
// The files the job has created and not yet settled, as a signal handler
// may read them: fixed buffers, each entry complete before it is marked.
struct StagedFile {
  char path[4096];
  dev_t device;
  ino_t inode;
  volatile sig_atomic_t valid;
};
StagedFile g_staged[2];

void Created(void* /*context*/, const char* path) {
  struct stat st {};
  if (std::strlen(path) >= sizeof g_staged[0].path || ::lstat(path, &st) != 0) return;
  for (StagedFile& f : g_staged) {
    if (f.valid) continue;
    std::strcpy(f.path, path);
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.valid = 1;
    return;
  }
}

void Settled(void* /*context*/) {
  for (StagedFile& f : g_staged) f.valid = 0;
}

// OnSignal removes each staged file that is still the file that was created
// (a placeholder already replaced by the finished destination is not), then
// ends the process as shells report a signal: 128 + its number. SIGQUIT
// (Ctrl-\ on a terminal) ends it by the signal's own action, a core dump,
// once the handler returns and the signal, raised again, is no longer
// blocked.
void OnSignal(int signal_number) {
  ProgressBar::EndFromSignal();
  for (StagedFile& f : g_staged) {
    struct stat st {};
    if (f.valid && ::lstat(f.path, &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode) {
      ::unlink(f.path);
    }
  }
  if (signal_number == SIGQUIT) {
    ::signal(SIGQUIT, SIG_DFL);
    ::raise(SIGQUIT);
    return;
  }
  ::_exit(128 + signal_number);
}

platform::StagedHook CleanUpOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &action, nullptr);
  return {Created, Settled, nullptr};
}
#else
platform::StagedHook CleanUpOnSignals() {
  return {};
}
#endif

}  // namespace

int RunFileCommand(Direction direction, const Options& options, const WipedString& passphrase) {
  const bool encrypt = direction == Direction::kEncrypt;
  if (encrypt && options.dest_path == "-" && os::IsTerminal(os::kStdout)) {
    Failure("standard output is a terminal: ciphertext is not written there (redirect it)");
  }
  ProgressBar bar(encrypt ? "encrypting" : "decrypting");
  FileJobOptions job;
  // A stream has no length to measure progress against; plaintext shown on
  // the terminal is its own progress, and a bar drawn over it would garble
  // its lines.
  const bool show_bar = os::IsTerminal(os::kStderr) && options.source_path != "-" &&
                        !(options.dest_path == "-" && os::IsTerminal(os::kStdout));
  if (show_bar) job.progress = {ProgressBar::Report, &bar};
  job.replace_existing = options.force;
  job.standard_streams = true;
  job.staged = CleanUpOnSignals();
  job.durable = !options.no_sync;
  job.write_in_place = options.in_place;

  const FileOutcome outcome =
      RunFileJob(direction, options.source_path, options.dest_path, passphrase.view(), job);
  if (show_bar) bar.Finish(outcome.ok);
  if (!outcome.ok) {
    const std::string& path = outcome.failed_path;
    const std::string named = path.empty() ? std::string("''") : path;
    if (outcome.error_number == platform::ErrorNumberOf(platform::Fault::kExists)) {
      Failure(named + ": the file exists; give --force (-f) to replace it");
    }
    if (outcome.fault == platform::Fault::kNoNewFile) {
      Failure(named + ": " + outcome.reason +
              "; give --in-place to write it in place all the same");
    }
    Failure(named + ": " + outcome.reason);
  }
  return kExitOk;
}

}  // namespace zelkcrypt::cli
