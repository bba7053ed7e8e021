// enc and dec: the text exports, on one operand or on every input line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/line_mode.h"
#include "cli/terminal.h"
#include "cli/text_output.h"
#include "framework/wipe.h"
#include "library/zelkcrypt.h"

namespace zelkcrypt::cli {
namespace {

using Export = const char* ZELKCRYPT_CALL (*)(const char*, const char*);

struct ExportPair {
  TextAlgorithm cipher;
  Export encrypt;
  Export decrypt;
};
constexpr ExportPair kExports[] = {
    {TextAlgorithm::kBlowfish, blowfishencstr, blowfishdecstr},
    {TextAlgorithm::kDes, desencstr, desdecstr},
    {TextAlgorithm::kDes3, des3encstr, des3decstr},
    {TextAlgorithm::kAes, aesencstr, aesdecstr},
};

unsigned DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace

const char* TextExport(TextAlgorithm cipher, Direction direction, const char* text,
                       const char* passphrase, const std::optional<std::uint32_t>& iv) {
  const bool encrypt = direction == Direction::kEncrypt;
  if (iv) {
    return encrypt ? blowfishencstriv(text, passphrase, *iv)
                   : blowfishdecstriv(text, passphrase, *iv);
  }
  for (const ExportPair& pair : kExports) {
    if (pair.cipher == cipher) return (encrypt ? pair.encrypt : pair.decrypt)(text, passphrase);
  }
  return "";
}

int RunTextCommand(const Options& options, const WipedString& passphrase) {
  const Direction direction =
      options.command == Command::kEnc ? Direction::kEncrypt : Direction::kDecrypt;
  // Bytes of a wrong passphrase's output could drive the terminal.
  const bool escape =
      direction == Direction::kDecrypt && !options.raw && os::IsTerminal(os::kStdout);
  bool escaped = false;
  if (options.text) {
    std::string line;
    AppendResultLine(line,
                     TextExport(*options.cipher, direction, options.text->c_str(),
                                passphrase.c_str(), options.iv),
                     escape, escaped);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // A decrypted line is plaintext, as line mode's results are.
    SecureWipe(line.data(), line.size());
  } else {
    if (os::IsTerminal(os::kStdin)) {
      std::fprintf(stderr, "zelkcrypt: reading one text per line; end the input with %s\n",
                   os::EndOfInputKey());
    }
    const LineJob job{*options.cipher, direction, options.iv,
                      options.jobs == 0 ? DefaultThreads() : options.jobs, escape};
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
