// Where the passphrase comes from: a -p source, or a prompt on the terminal.
#pragma once

#include <cstddef>
#include <string>

#include "cli/terminal.h"
#include "erasure/wiped_string.h"

namespace zelkcrypt::cli {

// kMaxPassphraseBytes bounds what any source may deliver before its line end.
inline constexpr std::size_t kMaxPassphraseBytes = 64 * 1024;

// PassphraseUse says what the passphrase is for: encryption asks twice at
// the prompt and refuses an empty passphrase unless |allow_empty|;
// decryption takes an empty one with a warning, since old data may have been
// made with it.
struct PassphraseUse {
  bool encrypting = false;
  bool allow_empty = false;
};

// LineEnd says whether ReadSecretLine met a line end or the end of input.
enum class LineEnd { kFound, kEndOfInput };

// ReadSecretLine reads through |read| in blocks into |line|, up to the first
// LF (dropped, with a CR before it) or the end of input. Bytes after the line
// end in the last block are wiped and dropped. Throws CliError(kExitFailed),
// with a message naming |what|, on a failed read, a zero byte, or more than
// kMaxPassphraseBytes before the line end.
LineEnd ReadSecretLine(const os::ReadFn& read, const std::string& what, WipedString& line);

// ReadsStandardInput says whether the passphrase |source| is the same open
// file as standard input, however it is spelt (stdin, fd:N, file:PATH):
// what the descriptors or the path refer to is compared, not their numbers.
bool ReadsStandardInput(const char* source);

// ReadsFile says whether the passphrase |source| reads the file |path| names
// (the same device and inode): false where the system cannot tell.
bool ReadsFile(const char* source, const std::string& path);

// ObtainPassphrase reads the passphrase named by |source| (pass:TEXT,
// env:VAR, file:PATH, fd:N or stdin), or prompts for it when |source| is
// null. Every source goes through ReadSecretLine. A pass:TEXT argument is
// wiped in place once copied. Throws CliError: kExitUsage for a malformed
// source or no way to ask, kExitFailed when the source cannot be read, the
// two prompt entries differ, input ends at the prompt or the passphrase is
// refused.
WipedString ObtainPassphrase(char* source, const PassphraseUse& use);

}  // namespace zelkcrypt::cli
