// zelkcrypt: the command-line face of the library's text and file exports.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/options.h"
#include "cli/passphrase.h"
#include "cli/terminal.h"

namespace zelkcrypt::cli {
namespace {

bool IsFileCommand(Command c) {
  return c == Command::kEncFile || c == Command::kDecFile;
}

// CheckStreams refuses, before any passphrase is asked for, what cannot
// work: a passphrase source that is the same open file as the data on
// standard input (whichever reads first would take the other's bytes), and a
// data stream that was closed (its stand-in would read or take nothing, and
// the command would report success).
void CheckStreams(const Options& options) {
  const bool file = IsFileCommand(options.command);
  // A source named /dev/stdin or /proc/self/fd/0 is standard input too.
  const bool data_in = file ? options.source_path == "-" ||
                                  os::SameFile(options.source_path, os::kStdin).value_or(false)
                            : !options.text;
  const bool data_out = !file || options.dest_path == "-";
  if (data_in && ReadsStandardInput(options.pass_source)) {
    const std::string what =
        std::string("-p ") + options.pass_source + " reads the same file as standard input, ";
    const std::string how =
        "put the passphrase in a file of its own (-p file:PATH) or use -p env:VAR";
    if (file) {
      UsageError(what + "so the source cannot be '-': one stream cannot hold both; " + how);
    }
    UsageError(what + "so give the TEXT as an argument, or " + how +
               ": one stream cannot hold both");
  }
  // The same with a source or destination named by its path: a passphrase
  // read from the source would be encrypted with the data, and one read from
  // the destination would be replaced by the result.
  if (file) {
    const std::string how =
        "; put the passphrase in a file of its own (-p file:PATH) or use -p env:VAR";
    if (options.source_path != "-" && ReadsFile(options.pass_source, options.source_path)) {
      UsageError(std::string("-p ") + options.pass_source +
                 " reads the source file itself: one file cannot hold both" + how);
    }
    if (options.dest_path != "-" && ReadsFile(options.pass_source, options.dest_path)) {
      UsageError(std::string("-p ") + options.pass_source +
                 " reads the destination file, which the result would replace" + how);
    }
  }
  const std::string closed = std::strerror(EBADF);
  if (data_in && os::WasClosed(os::kStdin)) Failure("cannot read standard input: " + closed);
  if (data_out && os::WasClosed(os::kStdout)) Failure("cannot write standard output: " + closed);
}

int Run(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  switch (options.command) {
    case Command::kHelp:
      std::fputs(HelpText(options.help_topic).c_str(), stdout);
      return kExitOk;
    case Command::kVersion:
      std::printf("zelkcrypt %s\n", ZELKCRYPT_VERSION);
      return kExitOk;
    case Command::kSelfTest:
      return RunSelfTestCommand();
    case Command::kDemo:
      return RunDemoCommand(argc > 0 ? argv[0] : nullptr);
    case Command::kEnc:
    case Command::kDec:
    case Command::kEncFile:
    case Command::kDecFile:
      break;
  }
  CheckStreams(options);
  const bool encrypting = options.command == Command::kEnc || options.command == Command::kEncFile;
  const WipedString passphrase =
      ObtainPassphrase(options.pass_source, {encrypting, options.empty_passphrase});
  if (IsFileCommand(options.command)) {
    return RunFileCommand(encrypting ? Direction::kEncrypt : Direction::kDecrypt, options,
                          passphrase);
  }
  return RunTextCommand(options, passphrase);
}

}  // namespace
}  // namespace zelkcrypt::cli

int main(int argc, char** argv) {
  using namespace zelkcrypt::cli;
  os::PrepareStandardStreams();
  try {
    return Run(argc, argv);
  } catch (const CliError& error) {
    std::fprintf(stderr, "zelkcrypt: %s\n", error.what());
    if (error.status() == kExitUsage) std::fputs("Try 'zelkcrypt --help'.\n", stderr);
    return error.status();
  } catch (const std::bad_alloc&) {
    std::fputs("zelkcrypt: out of memory\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zelkcrypt: %s\n", error.what());
  }
  return kExitFailed;
}
