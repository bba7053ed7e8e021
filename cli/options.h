// The command line: which command, and the options it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelkcrypt::cli {

enum class Command { kHelp, kVersion, kEnc, kDec, kEncFile, kDecFile, kSelfTest, kDemo };
enum class CipherName { kBlowfish, kDes, kDes3, kAes };

struct Options {
  Command command = Command::kHelp;
  std::optional<CipherName> cipher;
  std::optional<std::uint32_t> iv;
  // Points into argv rather than holding a copy, so that the text of a
  // pass:TEXT source can be wiped where the system put it.
  char* pass_source = nullptr;
  std::optional<std::string> text;
  std::string source_path;  // "-": standard input
  std::string dest_path;    // "-": standard output
  bool force = false;       // encfile/decfile may replace an existing file
};

// ParseOptions reads argv; it throws CliError with kExitUsage on anything it
// cannot accept, with a message that says what.
Options ParseOptions(int argc, char** argv);

// ParseIv reads a 32-bit unsigned value written in decimal or as 0x hex.
std::optional<std::uint32_t> ParseIv(const std::string& text);

extern const char kHelpText[];

}  // namespace zelkcrypt::cli
