// The command line: which command, and the options it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/text_operation.h"

namespace zelkcrypt::cli {

enum class Command { kHelp, kVersion, kEnc, kDec, kEncFile, kDecFile, kSelfTest, kDemo };

struct Options {
  Command command = Command::kHelp;
  // For kHelp: the command whose help is asked for, if any.
  std::optional<Command> help_topic;
  std::optional<TextAlgorithm> algorithm;  // -c
  std::optional<std::uint32_t> iv;
  // Points into argv rather than holding a copy, so that the text of a
  // pass:TEXT source can be wiped where the system put it.
  char* pass_source = nullptr;
  std::optional<std::string> text;
  std::string source_path;  // "-": standard input
  std::string dest_path;    // "-": standard output
  // Threads for the lines of standard input; 0 is one per processor.
  unsigned jobs = 0;
  // Decrypted text goes to a terminal as it is, not escaped.
  bool raw = false;
  // Texts are written (dec) or read (enc) in the escaped form that keeps one
  // text per line: \\, \n, \r (and \xNN when reading).
  bool escape = false;
  // Encryption may use an empty passphrase.
  bool empty_passphrase = false;
  // encfile/decfile may replace an existing file.
  bool force = false;
  // encfile/decfile may write over an existing file whose folder takes no
  // new file.
  bool in_place = false;
  // encfile/decfile skip the flushes that make a commit survive a crash.
  bool no_sync = false;
};

// ParseOptions reads argv; it throws CliError with kExitUsage on anything it
// cannot accept, with a message that says what (and, for a mistyped name,
// the nearest one that exists).
Options ParseOptions(int argc, char** argv);

// ParseIv reads a 32-bit unsigned value written in decimal or as 0x hex.
std::optional<std::uint32_t> ParseIv(const std::string& text);

// HelpText is the help of |topic|, or the general help.
std::string HelpText(const std::optional<Command>& topic);

// NearestName returns the candidate that |typed| most likely meant, or an
// empty view when none is close.
std::string_view NearestName(std::string_view typed, const std::string_view* candidates,
                             std::size_t count);

}  // namespace zelkcrypt::cli
