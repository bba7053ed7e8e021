// zelkcrypt: the command-line face of the library's text and file exports.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/options.h"
#include "cli/passphrase.h"

namespace zelkcrypt::cli {
namespace {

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
      return RunDemoCommand();
    case Command::kEnc:
    case Command::kDec:
      break;
    case Command::kEncFile:
      return RunFileCommand(
          Direction::kEncrypt, options,
          ObtainPassphrase(options.pass_source, {true, options.empty_passphrase}));
    case Command::kDecFile:
      return RunFileCommand(
          Direction::kDecrypt, options,
          ObtainPassphrase(options.pass_source, {false, options.empty_passphrase}));
  }
  // Standard input cannot hold both the passphrase and the texts.
  // The passphrase is read in blocks, so fd:0 would take texts with it.
  if (!options.text && options.pass_source != nullptr &&
      (std::strcmp(options.pass_source, "stdin") == 0 ||
       std::strcmp(options.pass_source, "fd:0") == 0)) {
    UsageError(std::string("-p ") + options.pass_source +
               " takes standard input, so give the TEXT as an argument");
  }
  const bool encrypting = options.command == Command::kEnc;
  return RunTextCommand(
      options, ObtainPassphrase(options.pass_source, {encrypting, options.empty_passphrase}));
}

}  // namespace
}  // namespace zelkcrypt::cli

int main(int argc, char** argv) {
  using namespace zelkcrypt::cli;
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
