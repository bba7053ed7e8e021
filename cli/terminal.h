// The few operating-system calls the command needs beyond the standard
// library: descriptors, terminals and reading a line without echo.
#pragma once

#include <string>

#include "cli/secret_text.h"

namespace zelkcrypt::cli::os {

inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

bool IsTerminal(int fd) noexcept;

// OpenForReading opens an existing file read-only and returns its descriptor,
// or -1 with |error| set to the system's reason.
int OpenForReading(const std::string& path, std::string& error);
void Close(int fd) noexcept;

// ReadLine reads byte by byte up to a newline or the end of input, so that
// nothing after the first line is taken from a shared descriptor. The newline
// and a CR before it are dropped. Returns false with |error| set on a failed
// read.
bool ReadLine(int fd, SecretText& line, std::string& error);

// PromptResult says how a prompt on the terminal ended.
enum class PromptResult { kRead, kNoTerminal, kFailed };

// PromptHidden shows |prompt| on the controlling terminal (not on standard
// input or output, which may be redirected) and reads a line there with echo
// off. Echo is restored even if the user interrupts.
PromptResult PromptHidden(const char* prompt, SecretText& line, std::string& error);

}  // namespace zelkcrypt::cli::os
