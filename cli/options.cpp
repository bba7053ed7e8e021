// Parsing of the command line. Options may come in any order before the
// operands; "--" ends the options so a text may start with '-'.
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/errors.h"

namespace zelkcrypt::cli {
namespace {

struct CommandName {
  std::string_view name;
  Command command;
};
constexpr CommandName kCommands[] = {
    {"enc", Command::kEnc},           {"dec", Command::kDec},
    {"encfile", Command::kEncFile},   {"decfile", Command::kDecFile},
    {"selftest", Command::kSelfTest}, {"demo", Command::kDemo},
};

std::optional<CipherName> ParseCipher(std::string_view name) {
  if (name == "blowfish") return CipherName::kBlowfish;
  if (name == "des") return CipherName::kDes;
  if (name == "des3") return CipherName::kDes3;
  if (name == "aes") return CipherName::kAes;
  return std::nullopt;
}

bool IsTextCommand(Command c) {
  return c == Command::kEnc || c == Command::kDec;
}
bool IsFileCommand(Command c) {
  return c == Command::kEncFile || c == Command::kDecFile;
}

// OptionValue returns the value of "--name=value", "-nvalue", "-n value" or
// "--name value", advancing |i| past a separate value.
char* OptionValue(int argc, char** argv, int& i, std::string_view option) {
  char* arg = argv[i];
  if (std::strncmp(arg, "--", 2) == 0) {
    if (char* eq = std::strchr(arg, '='); eq != nullptr) return eq + 1;
  } else if (arg[2] != '\0') {
    return arg + 2;
  }
  if (i + 1 >= argc) UsageError(std::string(option) + " needs a value");
  return argv[++i];
}

bool Matches(std::string_view arg, std::string_view short_name, std::string_view long_name) {
  if (arg == long_name || (!short_name.empty() && arg.starts_with(short_name))) return true;
  return arg.size() > long_name.size() && arg.starts_with(long_name) &&
         arg[long_name.size()] == '=';
}

void CheckOperands(const Options& o, const std::vector<std::string>& operands) {
  const std::size_t n = operands.size();
  if (IsTextCommand(o.command)) {
    if (!o.cipher) UsageError("choose a cipher with -c blowfish|des|des3|aes");
    if (o.iv && *o.cipher != CipherName::kBlowfish) UsageError("--iv works with -c blowfish only");
    if (n > 1) UsageError("give at most one TEXT (quote a text with spaces)");
    return;
  }
  if (o.cipher) UsageError("-c applies to enc and dec only; files are always Blowfish");
  if (o.iv) UsageError("--iv applies to enc and dec only");
  if (IsFileCommand(o.command)) {
    if (n != 2) UsageError("give a source and a destination: SRC DST");
    if (operands[0] == "-" && o.pass_source != nullptr && std::strcmp(o.pass_source, "stdin") == 0)
      UsageError("-p stdin takes standard input, so the source cannot be '-'");
    return;
  }
  if (o.force) UsageError("-f applies to encfile and decfile only");
  if (o.pass_source != nullptr) UsageError("-p applies to enc, dec, encfile and decfile only");
  if (n != 0) UsageError("unexpected argument '" + operands[0] + "'");
}

}  // namespace

std::optional<std::uint32_t> ParseIv(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  // from_chars takes no sign, prefix or space for an unsigned type, so "-1",
  // "+1", " 1" and "0x" are refused, and so is a value beyond 32 bits.
  std::uint32_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  if (argc < 2) UsageError("no command given");
  std::vector<std::string> operands;
  bool command_seen = false;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool is_option = !options_ended && arg.size() > 1 && arg.front() == '-';
    if (!is_option) {
      if (!command_seen) {
        const auto* it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const CommandName& c) { return c.name == arg; });
        if (it == std::end(kCommands)) UsageError("unknown command '" + std::string(arg) + "'");
        o.command = it->command;
        command_seen = true;
      } else {
        operands.emplace_back(arg);
      }
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      o.command = Command::kHelp;
      return o;
    } else if (arg == "--version") {
      o.command = Command::kVersion;
      return o;
    } else if (Matches(arg, "-c", "--cipher")) {
      if (o.cipher) UsageError("-c given twice");
      const std::string_view name = OptionValue(argc, argv, i, "-c");
      o.cipher = ParseCipher(name);
      if (!o.cipher)
        UsageError("unknown cipher '" + std::string(name) + "' (blowfish|des|des3|aes)");
    } else if (Matches(arg, "", "--iv")) {
      if (o.iv) UsageError("--iv given twice");
      const std::string value = OptionValue(argc, argv, i, "--iv");
      o.iv = ParseIv(value);
      if (!o.iv)
        UsageError("--iv needs a 32-bit unsigned number, decimal or 0x hex: '" + value + "'");
    } else if (arg == "-f" || arg == "--force") {
      o.force = true;
    } else if (Matches(arg, "-p", "--pass")) {
      if (o.pass_source != nullptr) UsageError("-p given twice");
      o.pass_source = OptionValue(argc, argv, i, "-p");
    } else {
      // Only the option's name: what follows it may be a mistyped passphrase.
      const std::size_t name_len = arg.starts_with("--") ? arg.find('=') : 2;
      UsageError("unknown option '" + std::string(arg.substr(0, name_len)) + "'");
    }
  }
  if (!command_seen) UsageError("no command given");
  CheckOperands(o, operands);
  if (IsTextCommand(o.command) && operands.size() == 1) o.text = operands[0];
  if (IsFileCommand(o.command)) {
    o.source_path = operands[0];
    o.dest_path = operands[1];
  }
  return o;
}

const char kHelpText[] =
    R"(Usage: zelkcrypt COMMAND [OPTIONS] [ARGUMENTS]

Passphrase-based encryption of texts and files. The key is the SHA-256 digest
of the passphrase; the same inputs always give the same output, and nothing
checks the passphrase: a wrong one decrypts to other bytes.

Commands:
  enc -c CIPHER [--iv N] [TEXT]   encrypt TEXT to one line of Base64
  dec -c CIPHER [--iv N] [TEXT]   decrypt such a line back
      With no TEXT, every line of standard input is one text (a trailing
      CR is dropped) and every result is one line of output.
      CIPHER is blowfish, des, des3 or aes (8-bit cipher feedback).
      --iv N (blowfish only) builds the vector from N, a 32-bit unsigned
      number written in decimal or as 0x hex.
  encfile SRC DST                 encrypt file SRC into DST with Blowfish
  decfile SRC DST                 decrypt file SRC into DST
      DST gets SRC's length and no header. It is written as a new file
      that replaces DST only once it is whole; an existing DST is refused
      unless -f (--force) is given. SRC - reads standard input and DST -
      writes standard output (never ciphertext to a terminal).
      A progress bar appears when standard error is a terminal.
  selftest                        check every cipher and every operation
  demo                            encrypt and decrypt samples with each cipher

Passphrase (-p SOURCE, --pass SOURCE):
  pass:TEXT    TEXT itself. Other users can see a command line (ps, /proc),
               so use this only where that does not matter.
  env:VAR      the value of environment variable VAR
  file:PATH    the first line of file PATH
  fd:N         the first line read from file descriptor N
  stdin        the first line of standard input (then give TEXT: standard
               input cannot also carry texts)
  Without -p the passphrase is asked for on the terminal, without echo,
  twice for enc and encfile. With no terminal, -p is required.

Options:
  -h, --help   show this help
  --version    show the version

Exit status: 0 success, 1 failed operation, 2 bad usage.
)";

}  // namespace zelkcrypt::cli
