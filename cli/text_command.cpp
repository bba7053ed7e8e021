// enc and dec: the text operation, on one operand or on every input line,
// one route for both: a cipher keyed once, then line mode's result line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/line_mode.h"
#include "cli/terminal.h"
#include "cli/text_output.h"
#include "framework/wipe.h"
#include "library/text_job.h"

namespace zelkcrypt::cli {
namespace {

unsigned DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace

int RunTextCommand(const Options& options, const WipedString& passphrase) {
  const Direction direction =
      options.command == Command::kEnc ? Direction::kEncrypt : Direction::kDecrypt;
  // Bytes of a wrong passphrase's output could drive the terminal.
  const bool escape =
      direction == Direction::kDecrypt && !options.raw && os::IsTerminal(os::kStdout);
  bool escaped = false;
  const LineJob job{*options.algorithm, direction, options.iv,
                    options.jobs == 0 ? DefaultThreads() : options.jobs, escape};
  if (options.text) {
    const std::unique_ptr<BlockCipher> cipher =
        MakeKeyedTextCipher(job.algorithm, passphrase.view());
    std::string line;
    ReserveResults(job, options.text->size(), line);
    AppendTextResult(job, *cipher, *options.text, line, escaped);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // A decrypted line is plaintext, as line mode's results are.
    SecureWipe(line.data(), line.size());
  } else {
    if (os::IsTerminal(os::kStdin)) {
      std::fprintf(stderr, "zelkcrypt: reading one text per line; end the input with %s\n",
                   os::EndOfInputKey());
    }
    escaped = RunLines(
        job, passphrase.view(),
        [](char* buf, std::size_t n, std::string& error) {
          return os::Read(os::kStdin, buf, n, error);
        },
        [] { return os::InputWaiting(os::kStdin); }, stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  if (escaped) {
    std::fputs(
        "zelkcrypt: text that is not printable was shown escaped (\\xNN, \\\\); "
        "give --raw to write it as it is\n",
        stderr);
  }
  return kExitOk;
}

}  // namespace zelkcrypt::cli
