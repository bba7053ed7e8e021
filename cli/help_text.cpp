// The help texts: the general one (also the source of the manual page) and
// one per command.
#include <string>

#include "cli/options.h"

namespace zelkcrypt::cli {
namespace {

// Opens the general help; the per-command texts in CommandHelp carry usage lines of their own.
constexpr char kUsage[] = "Usage: zelkcrypt COMMAND [OPTIONS] [ARGUMENTS]\n";

// The raw string starts with the line break after its opening parenthesis, which puts a blank line
// before the section. The other sections that begin this way rely on it too, so they can be joined
// without separators.
constexpr char kAbout[] =
    R"(
Passphrase-based encryption of texts and files. The key is the SHA-256 digest
of the passphrase; the same inputs always give the same output, and nothing
checks the passphrase: a wrong one decrypts to other bytes.
)";

constexpr char kCommandList[] =
    R"(
Commands:
  enc -c CIPHER [TEXT]      encrypt TEXT, or every line of standard input
  dec -c CIPHER [TEXT]      decrypt such text back
  encfile SRC DST           encrypt file SRC into DST with Blowfish
  decfile SRC DST           decrypt file SRC into DST
  selftest                  check every cipher and every operation
  demo                      encrypt and decrypt samples with each cipher
  help [COMMAND]            show this help, or the help of COMMAND
)";

constexpr char kTextDetails[] =
    R"(
  CIPHER is @ALGORITHMS@ (8-bit cipher feedback, Base64).
  With no TEXT, every line of standard input is one text (a trailing CR is
  dropped, and a text ends at a zero byte, as for a C caller) and every
  result is one line of output, in the order of the input. Into a pipe or a
  file, a decrypted text holding a line break (an LF, a CR at its end, or a
  CR in a line that ended in CR LF) would move the lines after it: the
  command stops there with status 1, naming the line, after writing the
  lines before it. A text to decrypt that is not clean Base64 (blanks, line
  breaks) gets a note on standard error: the format reads such text its own
  way, which gives other bytes.

  -c, --cipher CIPHER  the cipher
  --iv N               (@VECTOR_ALGORITHMS@ only) build the vector from N, a 32-bit
                       unsigned number written in decimal or as 0x hex
  -j, --jobs N         threads for the lines of standard input (default:
                       one per processor); the output is the same for any N
  --escape             dec writes every result on one line, with \\ for a
                       backslash, \n for LF and \r for CR; enc reads texts
                       in that form (and \xNN for any byte), so enc --escape
                       gives back the ciphertexts that dec --escape read
)";

constexpr char kRawDetails[] =
    R"(  --raw                write decrypted text to a terminal as it is; without
                       it, a line holding bytes that are not printable text
                       is shown escaped (\xNN, and \\ for a backslash)
)";

constexpr char kFileDetails[] =
    R"(
  DST gets SRC's length and no header. It is written as a new file that
  replaces DST only once it is whole, so a failure leaves an old DST as it
  was. SRC - reads standard input; DST - writes standard output (never
  ciphertext to a terminal). A progress bar, with the rate and the time
  left, appears when standard error is a terminal, unless DST - writes to
  that terminal too.

  -f, --force          replace DST if it exists (without it, an existing
                       DST is refused)
  --in-place           where DST's folder takes no new file, write over the
                       existing DST itself (without it, such a DST is
                       refused); an interruption or failure then leaves DST
                       part-written, its old content gone
  --no-sync            skip flushing DST and its folder to the disk; faster
                       for many small files, but a crash of the machine soon
                       after can leave DST empty or gone, its old content too
)";

// Appended for all four commands that take a passphrase. The quotes around $HOME need no escaping
// inside a raw string.
constexpr char kPassphraseDetails[] =
    R"(
Passphrase (-p SOURCE, --pass SOURCE):
  pass:TEXT    TEXT itself. Other users can see a command line (ps, /proc),
               so use this only where that does not matter.
  env:VAR      the value of environment variable VAR
  file:PATH    the first line of file PATH (write file:"$HOME/.zkpass": the
               shell does not expand ~ after file:)
  fd:N         the first line read from file descriptor N
  stdin        the first line of standard input (then give TEXT: standard
               input cannot also carry texts)
  Without -p the passphrase is asked for on the terminal, without echo,
  twice for enc and encfile; with no terminal, -p is required. Every source
  gives its first line, without the LF or CR LF that ends it, of at most
  64 KiB and without a zero byte.
  --empty-passphrase   encrypt even with an empty passphrase (decryption
                       takes one with a warning)
)";

constexpr char kGeneralOptions[] =
    R"(
Options:
  -h, --help   show this help (after a command: that command's help)
  --version    show the version
)";

// The security note, shown by zelkcrypt help and, through it, in the manual
// page's description (before "Options:", which starts a section there).
constexpr char kSecurityNote[] =
    R"(
Security note:
  This is legacy cryptography, kept to read and write data that exists in
  this format; it is not a design for new data. The key is an unsalted
  SHA-256 digest of the passphrase (fast to guess, the same everywhere); the
  vector is fixed by the key, so equal texts give equal ciphertexts; nothing
  checks integrity, so a changed ciphertext or a wrong passphrase decrypts
  to other bytes without an error; DES has a 56-bit key, and Blowfish and
  Triple DES have 64-bit blocks. To move a file to age, decrypt it into
  age's input, so that no plaintext file is written:
    zelkcrypt decfile -p file:old.pass old.enc - | age -r RECIPIENT > new.age
)";

// These numbers repeat kExitOk, kExitFailed and kExitUsage from cli/errors.h and have to follow
// them.
constexpr char kExitStatus[] = "\nExit status: 0 success, 1 failed operation, 2 bad usage.\n";

// TextDetails is kTextDetails with the algorithms' names put in.
std::string TextDetails() {
  // A fresh copy is filled in on each call, so the constant keeps its placeholders.
  std::string text = kTextDetails;
  // Replaces the first occurrence of the mark. The mark must be present: if find returned npos,
  // replace would throw std::out_of_range. A second occurrence would stay in the text as it is.
  const auto put = [&text](std::string_view mark, const std::string& names) {
    text.replace(text.find(mark), mark.size(), names);
  };
  // This search cannot hit the longer mark by mistake, since there an underscore and not an @
  // stands before ALGORITHMS.
  put("@ALGORITHMS@", TextAlgorithmList(", ", " or "));
  // The extra true asks for the same list that CheckOperands names when it refuses --iv, so help
  // and error message agree.
  put("@VECTOR_ALGORITHMS@", TextAlgorithmList(", ", " or ", true));
  return text;
}

std::string CommandHelp(Command command) {
  switch (command) {
    case Command::kEnc:
      return std::string(
                 "Usage: zelkcrypt enc -c CIPHER [--iv N] [-p SOURCE] [-j N] [--escape] [TEXT]\n") +
             "\nEncrypt TEXT, or every line of standard input, to one line of Base64 each.\n" +
             TextDetails() + kPassphraseDetails + kExitStatus;
    case Command::kDec:
      return std::string(
                 "Usage: zelkcrypt dec -c CIPHER [--iv N] [-p SOURCE] [-j N] [--raw | --escape]\n"
                 "                     [TEXT]\n") +
             "\nDecrypt TEXT, or every line of standard input, each a line that enc made.\n" +
             TextDetails() + kRawDetails + kPassphraseDetails + kExitStatus;
    case Command::kEncFile:
      return std::string(
                 "Usage: zelkcrypt encfile [-f] [--in-place] [--no-sync] [-p SOURCE] SRC DST\n") +
             "\nEncrypt file SRC into DST with Blowfish in cipher-block chaining.\n" +
             kFileDetails + kPassphraseDetails + kExitStatus;
    case Command::kDecFile:
      return std::string(
                 "Usage: zelkcrypt decfile [-f] [--in-place] [--no-sync] [-p SOURCE] SRC DST\n") +
             "\nDecrypt file SRC, made by encfile, into DST.\n" + kFileDetails +
             kPassphraseDetails + kExitStatus;
    case Command::kSelfTest:
      return "Usage: zelkcrypt selftest\n\nRun every cipher's known answers and a round trip of "
             "every operation;\nexit status 0 when all pass, 1 otherwise.\n";
    case Command::kDemo:
      return "Usage: zelkcrypt demo\n\nEncrypt and decrypt a sample text and file with each "
             "cipher, with a fixed\ndemonstration passphrase, then run the self-test.\n";
    case Command::kHelp:
      return "Usage: zelkcrypt help [COMMAND]\n\nShow the general help, or the help of "
             "COMMAND.\n";
    case Command::kVersion:
      break;
  }
  return "";
}

}  // namespace

std::string HelpText(const std::optional<Command>& topic) {
  if (topic) return CommandHelp(*topic);
  return std::string(kUsage) + kAbout + kCommandList + "\nText commands (enc, dec):\n" +
         TextDetails().substr(1) + kRawDetails +
         "\nFile commands (encfile, decfile):" + kFileDetails + kPassphraseDetails + kSecurityNote +
         kGeneralOptions + kExitStatus;
}

}  // namespace zelkcrypt::cli
