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
#include "erasure/wipe.h"
#include "service/text_job.h"

namespace zelkcrypt::cli {
namespace {

unsigned DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// The messages of a run's report, on standard error once the results are
// written; a refused line ends the command.
int Report(const TextReport& report, std::uint64_t refused_line, bool line_mode) {
  if (report.unclean > 0) {
    const std::string what = line_mode ? std::to_string(report.unclean) +
                                             (report.unclean == 1 ? " line is" : " lines are")
                                       : std::string("the text is");
    std::fprintf(
        stderr,
        "zelkcrypt: note: %s not clean Base64: blanks, line breaks or other characters "
        "outside A-Z a-z 0-9 + / =, an '=' before the end, or a length that is not a "
        "multiple of 4. The format decrypts such text to other bytes than the clean text "
        "gives: remove what does not belong (for example with tr -d %s) and decrypt again\n",
        what.c_str(), line_mode ? "' \\t'" : "' \\t\\r\\n'");
  }
  if (report.escaped) {
    std::fputs(
        "zelkcrypt: text that is not printable was shown escaped (\\xNN, \\\\); "
        "give --raw to write it as it is\n",
        stderr);
  }
  const std::string line = line_mode ? "line " + std::to_string(refused_line) + ": " : "";
  switch (report.refused) {
    case Refusal::kNone:
      return kExitOk;
    case Refusal::kLineEnd:
      Failure(line +
              "the decrypted text holds a line break, which would move every line after it; "
              "the lines before it are written. Give --escape to write each result on one "
              "line (\\n, \\r, \\\\; enc --escape reads them back), or decrypt that text "
              "alone as a TEXT");
    case Refusal::kBadEscape:
      Failure(line +
              "with --escape a backslash starts \\\\, \\n, \\r or \\xNN only (write a "
              "backslash as \\\\)" +
              (line_mode ? "; the lines before it are written" : ""));
  }
  return kExitOk;
}

}  // namespace

int RunTextCommand(const Options& options, const WipedString& passphrase) {
  const Direction direction =
      options.command == Command::kEnc ? Direction::kEncrypt : Direction::kDecrypt;
  // Bytes of a wrong passphrase's output could drive the terminal.
  const bool terminal =
      direction == Direction::kDecrypt && !options.raw && os::IsTerminal(os::kStdout);
  LineJob job{*options.algorithm, direction, options.iv,
              options.jobs == 0 ? DefaultThreads() : options.jobs, ResultForm{}};
  job.form.terminal = terminal;
  if (terminal) job.form.charset = os::TerminalCharset();
  job.form.line_ends = options.escape && direction == Direction::kDecrypt;
  job.escaped_input = options.escape && direction == Direction::kEncrypt;
  TextReport report;
  std::uint64_t refused_line = 0;
  if (options.text) {
    const std::unique_ptr<BlockCipher> cipher =
        MakeKeyedTextCipher(job.algorithm, passphrase.view());
    std::string line;
    ReserveResults(job, options.text->size(), line);
    AppendTextResult(job, *cipher, *options.text, false, line, report);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // A decrypted line is plaintext, as line mode's results are.
    SecureWipe(line.data(), line.size());
    if (report.refused != Refusal::kNone) refused_line = 1;
  } else {
    if (os::IsTerminal(os::kStdin)) {
      std::fprintf(stderr, "zelkcrypt: reading one text per line; end the input with %s\n",
                   os::EndOfInputKey());
    }
    // Rows stay rows: into a pipe or file, a raw line break in a result would
    // shift every line after it.
    job.keep_rows = !job.form.terminal && !job.form.line_ends;
    const LinesOutcome outcome = RunLines(
        job, passphrase.view(),
        [](char* buf, std::size_t n, std::string& error) {
          return os::Read(os::kStdin, buf, n, error);
        },
        [] { return os::InputWaiting(os::kStdin); }, stdout);
    report = outcome.report;
    refused_line = outcome.refused_line;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return Report(report, refused_line, !options.text);
}

}  // namespace zelkcrypt::cli
