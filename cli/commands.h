// The commands, each returning the process's exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "erasure/wiped_string.h"
#include "service/classes.h"

namespace zelkcrypt::cli {

// RunTextCommand prints the text export's result for the TEXT operand, or
// for every line of standard input.
int RunTextCommand(const Options& options, const WipedString& passphrase);

// RunFileCommand runs the file job, with a progress bar on a terminal.
int RunFileCommand(Direction direction, const Options& options, const WipedString& passphrase);

struct CheckResult {
  std::string name;
  bool ok;
};
// RunChecks runs every primitive's self-test and a round trip of every export.
std::vector<CheckResult> RunChecks();

int RunSelfTestCommand();
// RunDemoCommand's last line names the command as |invoked_as| (argv[0])
// runs it: a path, or the bare name when it was found on the PATH.
int RunDemoCommand(const char* invoked_as);

}  // namespace zelkcrypt::cli
