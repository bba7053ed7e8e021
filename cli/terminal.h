// The few operating-system calls the command needs beyond the standard
// library: descriptors, terminals and reading without echo.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "cli/text_output.h"

namespace zelkcrypt::cli::os {

inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

bool IsTerminal(int fd) noexcept;

// TerminalCharset is the character set of the user's locale (LC_ALL,
// LC_CTYPE, LANG), which is what a terminal is set to show. It takes that
// locale's character classes for the command from then on.
Charset TerminalCharset() noexcept;

// TerminalWidth is the width in columns of the terminal |fd| is, or 0 where
// the system cannot tell.
int TerminalWidth(int fd) noexcept;

// WatchResize makes ResizeSeen true after each change of the terminal's
// size (SIGWINCH), until it is read.
void WatchResize() noexcept;
bool ResizeSeen() noexcept;

// PrepareStandardStreams runs first in main. Each of descriptors 0 to 2 that
// is closed gets the null device in its place, so that no file the command
// opens takes its number and receives messages or data meant for a stream;
// WasClosed then still tells. On Windows, standard input and output that are
// not a console are put in binary mode, so that no byte is changed on its
// way (a console keeps its text mode for typing and reading).
void PrepareStandardStreams() noexcept;
bool WasClosed(int fd) noexcept;

// SameFile says whether descriptor |fd| and |other|, or the file |path|
// names, are the same file: the same device and inode, a pipe or socket
// being its own. Empty where the system cannot tell.
std::optional<bool> SameFile(int fd, int other) noexcept;
std::optional<bool> SameFile(const std::string& path, int fd) noexcept;
std::optional<bool> SameFile(const std::string& path, const std::string& other) noexcept;

// OpenForReading opens an existing file read-only and returns its descriptor,
// or -1 with |error| set to the system's reason.
int OpenForReading(const std::string& path, std::string& error);
void Close(int fd) noexcept;

// ReadFn reads up to |n| bytes into |buf| and returns the count, 0 at the end
// of input, or -1 with |error| set to the system's reason.
using ReadFn = std::function<std::ptrdiff_t(char* buf, std::size_t n, std::string& error)>;

// Read is ReadFn on descriptor |fd|; an interrupted read is retried.
std::ptrdiff_t Read(int fd, char* buf, std::size_t n, std::string& error);

// InputWaiting says whether a read of |fd| would return at once. Where the
// system cannot tell, it says no, so that a caller never waits for input that
// may not come.
bool InputWaiting(int fd) noexcept;

// WithHiddenPrompt shows |prompt| on the controlling terminal (not on
// standard input or output, which may be redirected), turns echo off and
// calls |body| with a reader of the terminal. Echo is restored however |body|
// ends, and also if the user interrupts. Returns false, without calling
// |body|, when there is no terminal.
bool WithHiddenPrompt(const char* prompt, const std::function<void(const ReadFn&)>& body);

// EndOfInputKey names the keys that end input typed at a terminal.
const char* EndOfInputKey() noexcept;

}  // namespace zelkcrypt::cli::os
