// Parsing of the command line. Options may come in any order before the
// operands; "--" ends the options so a text may start with '-'. One table
// holds every option: its names, whether it takes a value and the commands
// it applies to.
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/errors.h"

namespace zelkcrypt::cli {
namespace {

// Ties a word of the command line to its enumerator; FindCommand searches by it and CommandNamed
// draws suggestions from it.
struct CommandName {
  std::string_view name;
  Command command;
};
// Command::kVersion has no entry, because the version is asked for with the option --version and
// not with a command word.
constexpr CommandName kCommands[] = {
    {"enc", Command::kEnc},           {"dec", Command::kDec},
    {"encfile", Command::kEncFile},   {"decfile", Command::kDecFile},
    {"selftest", Command::kSelfTest}, {"demo", Command::kDemo},
    {"help", Command::kHelp},
};

// The commands an option applies to, one bit each.
constexpr unsigned Bit(Command c) {
  // The enumerator's value is the bit position, so Command must keep fewer values than unsigned
  // has bits.
  return 1u << static_cast<unsigned>(c);
}
constexpr unsigned kTextCommands = Bit(Command::kEnc) | Bit(Command::kDec);
constexpr unsigned kFileCommands = Bit(Command::kEncFile) | Bit(Command::kDecFile);
constexpr unsigned kPassCommands = kTextCommands | kFileCommands;

enum class Opt {
  kCipher,
  kIv,
  kPass,
  kJobs,
  kRaw,
  kEscape,
  kEmptyPassphrase,
  kForce,
  kInPlace,
  kNoSync
};
struct OptionInfo {
  Opt id;
  std::string_view short_name;  // "-c", or empty
  std::string_view long_name;   // "--cipher"
  bool takes_value;
  // A mask of Bit values, tested in ParseOptions once the command is known.
  unsigned commands;
  std::string_view applies;  // the message when given to another command

  // ShownName is the name messages use: the short one where there is one.
  constexpr std::string_view ShownName() const {
    return short_name.empty() ? long_name : short_name;
  }
};
constexpr OptionInfo kOptionInfos[] = {
    {Opt::kCipher, "-c", "--cipher", true, kTextCommands, "-c applies to enc and dec only"},
    {Opt::kIv, "", "--iv", true, kTextCommands, "--iv applies to enc and dec only"},
    {Opt::kPass, "-p", "--pass", true, kPassCommands,
     "-p applies to enc, dec, encfile and decfile only"},
    {Opt::kJobs, "-j", "--jobs", true, kTextCommands, "-j applies to enc and dec only"},
    {Opt::kRaw, "", "--raw", false, Bit(Command::kDec), "--raw applies to dec only"},
    {Opt::kEscape, "", "--escape", false, kTextCommands, "--escape applies to enc and dec only"},
    {Opt::kEmptyPassphrase, "", "--empty-passphrase", false, kPassCommands,
     "--empty-passphrase applies to enc, dec, encfile and decfile only"},
    {Opt::kForce, "-f", "--force", false, kFileCommands, "-f applies to encfile and decfile only"},
    {Opt::kInPlace, "", "--in-place", false, kFileCommands,
     "--in-place applies to encfile and decfile only"},
    {Opt::kNoSync, "", "--no-sync", false, kFileCommands,
     "--no-sync applies to encfile and decfile only"},
};
// Names that every command takes, for suggestions only.
constexpr std::string_view kGlobalNames[] = {"--help", "--version"};

bool IsTextCommand(Command c) {
  return (Bit(c) & kTextCommands) != 0;
}
bool IsFileCommand(Command c) {
  return (Bit(c) & kFileCommands) != 0;
}

std::string DidYouMean(std::string_view nearest) {
  // An empty name gives an empty string, so callers can append the result without testing whether
  // anything was close.
  return nearest.empty() ? std::string() : "; did you mean " + std::string(nearest) + "?";
}

// Lowered is |text| in lower case (ASCII): names are taken and suggested in
// any case.
std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

const CommandName* FindCommand(std::string_view name) {
  // The result points into the static table and stays valid; a null result means no such command.
  // CommandNamed turns that into an error, while HelpAsked just ignores the word.
  const auto* it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const CommandName& c) { return c.name == name; });
  return it == std::end(kCommands) ? nullptr : it;
}

Command CommandNamed(std::string_view name) {
  if (const CommandName* c = FindCommand(name)) return c->command;
  // Suggested in any case: ENC is enc, Version is --version.
  const std::string lower = Lowered(name);
  std::vector<std::string_view> names;
  for (const CommandName& c : kCommands) names.push_back(c.name);
  const std::string_view nearest =
      lower == "version" ? "--version" : NearestName(lower, names.data(), names.size());
  UsageError("unknown command '" + std::string(name) + "'" + DidYouMean(nearest));
}

// A text to encrypt or decrypt, or a file's name, may start with '-' too: the
// message says how to give one, whatever option it looked like. |command| is
// the command given before |arg|, if any, and |command_name| as it was typed.
// Nothing of the text itself is shown.
[[noreturn]] void UnknownOption(std::string_view arg, std::optional<Command> command,
                                std::string_view command_name) {
  // Only the option's name: what follows it may be a mistyped passphrase.
  const bool is_long = arg.starts_with("--");
  const std::string_view name = arg.substr(0, is_long ? arg.find('=') : 2);
  std::vector<std::string_view> names(std::begin(kGlobalNames), std::end(kGlobalNames));
  for (const OptionInfo& option : kOptionInfos) {
    names.push_back(option.long_name);
    if (!option.short_name.empty()) names.push_back(option.short_name);
  }
  // A one-letter name is too short to guess from, except by its case; the
  // names other commands give their help and version come first.
  std::string_view nearest;
  if (arg == "-help" || name == "-?") {
    nearest = "--help";
  } else if (name == "--v" || name == "--V") {
    nearest = "--version";
  } else if (is_long) {
    nearest = NearestName(name, names.data(), names.size());
  } else if (name.size() == 2) {
    const std::string lower = Lowered(name);
    for (std::string_view n : names) {
      if (n == lower) nearest = n;
    }
  }
  // --help=enc, --version=1: a name that is right, given a value.
  if (is_long && nearest == name) UsageError(std::string(name) + " takes no value");
  // -v, -V: the version, as many commands have it.
  if (nearest.empty() && (name == "-v" || name == "-V")) nearest = "--version";
  std::string hint;
  if (command && IsTextCommand(*command)) {
    hint = "; a TEXT that starts with '-' goes after '--': zelkcrypt " + std::string(command_name) +
           " -c CIPHER -- TEXT";
  } else if (command && IsFileCommand(*command)) {
    hint = "; a file whose name starts with '-' goes after '--', or as ./NAME";
  }
  // -hi, -help: -h is known, with letters after it that it does not take.
  const std::string what = !is_long && name == "-h" ? std::string("-h takes no value")
                                                    : "unknown option '" + std::string(name) + "'";
  UsageError(what + DidYouMean(nearest) + hint);
}

// FindOption matches "--name", "--name=value", "-n" and "-nvalue".
const OptionInfo* FindOption(std::string_view arg) {
  // Returns the table row or null. The test for an empty short name matters: every string starts
  // with an empty one, so --iv would otherwise match any short option.
  for (const OptionInfo& option : kOptionInfos) {
    if (arg.starts_with("--")) {
      // A long name has to match in full up to the '=', so "--pas" is not taken as "--pass" and
      // ends up in UnknownOption.
      if (arg.substr(0, arg.find('=')) == option.long_name) return &option;
    } else if (!option.short_name.empty() && arg.starts_with(option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

// OptionValue returns the value of "--name=value", "-nvalue", "-n value" or
// "--name value", advancing |i| past a separate value.
char* OptionValue(int argc, char** argv, int& i, const OptionInfo& option) {
  // The result points into argv. "--iv=" gives an empty value rather than taking the next
  // argument, and "-c=aes" gives "=aes", since '=' has a meaning for long names alone.
  char* arg = argv[i];
  if (std::strncmp(arg, "--", 2) == 0) {
    if (char* eq = std::strchr(arg, '='); eq != nullptr) return eq + 1;
  } else if (arg[2] != '\0') {
    return arg + 2;
  }
  const std::string_view name = option.ShownName();
  if (i + 1 >= argc) UsageError(std::string(name) + " needs a value");
  // The next argument is taken whatever it looks like, even with a leading dash. Moving i here
  // keeps the loop in ParseOptions from reading it again as an operand.
  return argv[++i];
}

// CipherFamily is the cipher that other tools' names for it name ("3des",
// "Triple DES", "des-ede3", "aes-256-cfb8", "rijndael", "bf-cfb"), by what
// they hold; empty for none. A name of Triple DES holds "des" too, so it is
// tried first: the nearest name by spelling would be single DES.
std::string_view CipherFamily(const std::string& lower) {
  std::string letters;  // without blanks, '-' and '_'
  for (const char c : lower) {
    if (std::isalnum(static_cast<unsigned char>(c))) letters.push_back(c);
  }
  const auto holds = [&letters](std::string_view part) {
    return letters.find(part) != std::string::npos;
  };
  if (holds("des") && (holds("3") || holds("triple") || holds("ede") || holds("tdes"))) {
    return "des3";
  }
  if (holds("aes") || holds("rijndael")) return "aes";
  if (holds("blowfish") || letters.starts_with("bf")) return "blowfish";
  if (holds("des")) return "des";
  return {};
}

// CipherNamed takes a cipher's name in any case ("AES"), and suggests the
// cipher another tool's name for it means, or the nearest name for a
// mistyped one.
TextAlgorithm CipherNamed(std::string_view value) {
  const std::string lower = Lowered(value);
  if (const std::optional<TextAlgorithm> algorithm = TextAlgorithmNamed(lower)) return *algorithm;
  std::vector<std::string_view> names;
  for (const TextAlgorithmInfo& row : kTextAlgorithms) names.push_back(row.name);
  std::string_view nearest = CipherFamily(lower);
  if (nearest.empty()) nearest = NearestName(lower, names.data(), names.size());
  UsageError("unknown cipher '" + std::string(value) + "'" + DidYouMean(nearest) + " (" +
             TextAlgorithmList("|", "|") + ")");
}

unsigned ParseJobs(std::string_view text) {
  unsigned n = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  // from_chars stops at the first character that is no digit, so the test on ptr refuses "4x". An
  // empty text, "0" and "4097" are refused as well.
  if (ec != std::errc() || ptr != end || n == 0 || n > 4096) {
    UsageError("-j needs a number of threads from 1 to 4096");
  }
  return n;
}

void CheckOperands(const Options& o, const std::vector<std::string>& operands) {
  const std::size_t n = operands.size();
  if (o.command == Command::kHelp) return;
  if (IsTextCommand(o.command)) {
    // This test must come first, because the next one dereferences the algorithm.
    if (!o.algorithm) UsageError("choose a cipher with -c " + TextAlgorithmList("|", "|"));
    if (o.iv && TextAlgorithmOf(*o.algorithm).encrypt_iv_name == nullptr) {
      UsageError("--iv works with -c " + TextAlgorithmList(", -c ", " or -c ", true) + " only");
    }
    if (n > 1) UsageError("give at most one TEXT (quote a text with spaces)");
    return;
  }
  if (IsFileCommand(o.command)) {
    // ParseOptions reads operands[0] and operands[1] afterwards and relies on this count.
    if (n != 2) UsageError("give a source and a destination: SRC DST");
    return;
  }
  if (n != 0) UsageError("unexpected argument '" + operands[0] + "'");
}

// HelpAsked finds -h or --help among the options: the help of the command
// named beside it, or the general help.
std::optional<Options> HelpAsked(int argc, char** argv) {
  // Scans the raw arguments before real parsing, so "enc -c nosuch -h" shows the help of enc
  // instead of an error about the cipher.
  bool asked = false;
  std::optional<Command> topic;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") asked = true;
    // The first word that names a command becomes the topic, before or after -h. Unknown words are
    // passed over, so "nosuch --help" gives the general help.
    if (!topic && !arg.starts_with("-")) {
      if (const CommandName* c = FindCommand(arg)) topic = c->command;
    }
  }
  if (!asked) return std::nullopt;
  Options o;
  o.help_topic = topic;
  return o;
}

}  // namespace

// Returns one of the candidates, or an empty view when none is close enough to suggest.
std::string_view NearestName(std::string_view typed, const std::string_view* candidates,
                             std::size_t count) {
  // The edit distance (insertions, deletions, substitutions, and swaps of
  // neighbours), one row at a time.
  const auto distance = [](std::string_view a, std::string_view b) {
    // While row i is filled, previous holds row i - 1 and before holds row i - 2, which the swap
    // case needs.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
        row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
        // Two neighbours in exchanged order count as one edit: "ecn" against "enc" takes before[1]
        // + 1 = 1, where substitutions alone would give 2.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
          row[j] = std::min(row[j], before[j - 2] + 1);
        }
      }
      // The two swaps move each row back by one and reuse the oldest as scratch space. The
      // finished row ends up in previous, which is why the result is read from there.
      before.swap(previous);
      previous.swap(row);
    }
    return previous[b.size()];
  };
  // Ranked by closeness, then by the plain distance ("encfil" is nearer to
  // "encfile" than to "enc", though both hold it).
  std::string_view best;
  std::pair<std::size_t, std::size_t> best_rank;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view c = candidates[k];
    const std::size_t d = distance(typed, c);
    std::size_t close = d;
    // "--passphrase" for "--pass", "decrypt" for "dec": one name holds the other.
    const std::string_view shorter = typed.size() < c.size() ? typed : c;
    const std::string_view longer = typed.size() < c.size() ? c : typed;
    // "decrypt" is 4 edits from "dec" but counts as 1 because it begins with it. The minimum of
    // three characters keeps short options such as "-c" out of this rule.
    if (shorter.size() >= 3 && longer.starts_with(shorter)) close = std::min<std::size_t>(d, 1);
    // A third of the shorter length is tolerated, but at least one edit: 1 for "enc", 2 for
    // "encfil" against "encfile".
    const std::size_t allowed = std::max<std::size_t>(1, std::min(typed.size(), c.size()) / 3);
    const std::pair<std::size_t, std::size_t> rank{close, d};
    // For "encfil", "enc" ranks (1, 3) and "encfile" (1, 1), so the latter wins; on equal ranks
    // the earlier candidate stays. The test for an empty best is needed because best_rank starts
    // at (0, 0), which no later rank could beat.
    if (close <= allowed && (best.empty() || rank < best_rank)) {
      best = c;
      best_rank = rank;
    }
  }
  return best;
}

// Returns no value for text that is not entirely a number. A leading zero does not mean octal:
// "010" is ten.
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
  if (std::optional<Options> help = HelpAsked(argc, argv)) return *help;
  Options o;
  if (argc < 2) UsageError("no command given");
  std::vector<std::string> operands;
  std::vector<const OptionInfo*> given;
  bool command_seen = false;
  int command_index = 0;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool is_option = !options_ended && arg.size() > 1 && arg.front() == '-';
    if (!is_option) {
      if (!command_seen) {
        o.command = CommandNamed(arg);
        command_seen = true;
        command_index = i;
      } else {
        operands.emplace_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--version") {
      o.command = Command::kVersion;
      return o;
    }
    const OptionInfo* option = FindOption(arg);
    if (option == nullptr) {
      UnknownOption(arg, command_seen ? std::optional<Command>(o.command) : std::nullopt,
                    command_seen ? argv[command_index] : "");
    }
    if (std::find(given.begin(), given.end(), option) != given.end()) {
      UsageError(std::string(option->ShownName()) + " given twice");
    }
    given.push_back(option);
    if (!option->takes_value) {
      if (arg != option->long_name && arg != option->short_name) {
        UsageError(std::string(option->long_name) + " takes no value");
      }
      if (option->id == Opt::kRaw) o.raw = true;
      if (option->id == Opt::kEscape) o.escape = true;
      if (option->id == Opt::kEmptyPassphrase) o.empty_passphrase = true;
      if (option->id == Opt::kForce) o.force = true;
      if (option->id == Opt::kInPlace) o.in_place = true;
      if (option->id == Opt::kNoSync) o.no_sync = true;
      continue;
    }
    char* value = OptionValue(argc, argv, i, *option);
    switch (option->id) {
      case Opt::kCipher:
        o.algorithm = CipherNamed(value);
        break;
      case Opt::kIv:
        o.iv = ParseIv(value);
        if (!o.iv) {
          UsageError("--iv needs a 32-bit unsigned number, decimal or 0x hex: '" +
                     std::string(value) + "'");
        }
        break;
      case Opt::kPass:
        o.pass_source = value;
        break;
      case Opt::kJobs:
        o.jobs = ParseJobs(value);
        break;
      case Opt::kRaw:
      case Opt::kEscape:
      case Opt::kEmptyPassphrase:
      case Opt::kForce:
      case Opt::kInPlace:
      case Opt::kNoSync:
        break;
    }
  }
  if (!command_seen) UsageError("no command given");
  for (const OptionInfo* option : given) {
    if ((option->commands & Bit(o.command)) != 0) continue;
    std::string message(option->applies);
    if (option->id == Opt::kCipher && IsFileCommand(o.command))
      message += "; files are always Blowfish";
    UsageError(message);
  }
  // --raw writes the exact bytes, --escape an escaped form: not both.
  if (o.raw && o.escape) UsageError("--raw and --escape exclude each other");
  if (o.command == Command::kHelp) {
    if (operands.size() > 1) UsageError("help takes one COMMAND");
    if (!operands.empty()) {
      o.help_topic = CommandNamed(operands[0]);
    }
    return o;
  }
  CheckOperands(o, operands);
  if (IsTextCommand(o.command) && operands.size() == 1) o.text = operands[0];
  if (IsFileCommand(o.command)) {
    o.source_path = operands[0];
    o.dest_path = operands[1];
  }
  return o;
}

}  // namespace zelkcrypt::cli
