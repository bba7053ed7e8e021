// The passphrase sources. Every copy of the secret lives in a WipedString or
// in a block that is wiped before it is left; nothing here prints or logs it.
#include "cli/passphrase.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "cli/errors.h"
#include "erasure/wipe.h"

namespace zelkcrypt::cli {
namespace {

// The block of one read; a typical passphrase arrives in one.
constexpr std::size_t kBlockBytes = 4096;

// ReadFromMemory serves |text| as a ReadFn, for the sources that are values.
os::ReadFn ReadFromMemory(std::string_view text) {
  return [text](char* buf, std::size_t n, std::string&) mutable {
    const std::size_t got = n < text.size() ? n : text.size();
    std::memcpy(buf, text.data(), got);
    text.remove_prefix(got);
    return static_cast<std::ptrdiff_t>(got);
  };
}

// FromDescriptor reads the passphrase line from |fd|. A descriptor the
// command was given may be shared with whoever reads it next (a shell
// running more commands on the same input), so it is read no further than
// the line end, a byte at a time. A terminal delivers a line per read, and a
// file the command opened itself is its own: those are read in blocks.
WipedString FromDescriptor(int fd, const std::string& what, bool own) {
  // The null device stands in for a closed stream: it would give an empty
  // passphrase.
  if (os::WasClosed(fd)) {
    Failure("cannot read the passphrase from " + what + ": " + std::strerror(EBADF));
  }
  const bool blocks = own || os::IsTerminal(fd);
  WipedString line;
  ReadSecretLine(
      [fd, blocks](char* buf, std::size_t n, std::string& error) {
        return os::Read(fd, buf, blocks ? n : 1, error);
      },
      what, line);
  return line;
}

// DescriptorNumber reads N of fd:N; nullopt when it is not a number.
std::optional<int> DescriptorNumber(std::string_view number) {
  int fd = -1;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, fd);
  if (number.empty() || ec != std::errc() || ptr != end || fd < 0) return std::nullopt;
  return fd;
}

WipedString FromFile(const std::string& path) {
  std::string error;
  const int fd = os::OpenForReading(path, error);
  if (fd < 0) Failure(path + ": " + error);
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() { os::Close(fd); }
  } closer{fd};
  return FromDescriptor(fd, path, true);
}

WipedString FromFdNumber(std::string_view number) {
  const std::optional<int> fd = DescriptorNumber(number);
  if (!fd) UsageError("fd: needs a descriptor number, as in fd:3");
  return FromDescriptor(*fd, "descriptor " + std::string(number), false);
}

WipedString Prompt(const char* prompt) {
  WipedString entry;
  LineEnd end = LineEnd::kEndOfInput;
  const bool asked = os::WithHiddenPrompt(
      prompt, [&](const os::ReadFn& read) { end = ReadSecretLine(read, "the terminal", entry); });
  if (!asked) UsageError("no passphrase: give -p SOURCE (there is no terminal to ask on)");
  // Ctrl-D (or Ctrl-Z) at the prompt means "stop", not "no passphrase".
  if (end == LineEnd::kEndOfInput) Failure("no passphrase entered (input ended at the prompt)");
  return entry;
}

WipedString FromSource(char* source, bool encrypting) {
  if (source == nullptr) {
    WipedString first = Prompt("Passphrase: ");
    if (encrypting && !(Prompt("Passphrase again: ") == first)) {
      Failure("the two passphrases differ");
    }
    return first;
  }
  const std::string_view form = source;
  if (form.starts_with("pass:")) {
    char* text = source + 5;
    WipedString pass;
    ReadSecretLine(ReadFromMemory(text), "pass:", pass);
    // Shortens the window in which ps shows it; it cannot close it.
    SecureWipe(text, std::strlen(text));
    return pass;
  }
  if (form.starts_with("env:")) {
    const std::string name(form.substr(4));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr) Failure("environment variable '" + name + "' is not set");
    WipedString pass;
    ReadSecretLine(ReadFromMemory(value), "environment variable " + name, pass);
    return pass;
  }
  if (form.starts_with("file:")) return FromFile(std::string(form.substr(5)));
  if (form.starts_with("fd:")) return FromFdNumber(form.substr(3));
  if (form == "stdin") return FromDescriptor(os::kStdin, "standard input", false);
  // Not echoed: a passphrase given without its "pass:" lands here.
  UsageError("-p needs pass:TEXT, env:VAR, file:PATH, fd:N or stdin");
}

}  // namespace

LineEnd ReadSecretLine(const os::ReadFn& read, const std::string& what, WipedString& line) {
  std::array<char, kBlockBytes> block;
  struct WipeOnExit {
    std::array<char, kBlockBytes>& b;
    ~WipeOnExit() { SecureWipe(b.data(), b.size()); }
  } wipe{block};
  const auto too_long = [&] {
    Failure("the passphrase from " + what + " is longer than " +
            std::to_string(kMaxPassphraseBytes / 1024) + " KiB");
  };

  // A CR may still turn out to precede the LF, so one byte beyond the limit
  // is kept until the line end is seen; nothing beyond that is stored.
  constexpr std::size_t kMostKept = kMaxPassphraseBytes + 1;
  for (;;) {
    std::string error;
    const std::ptrdiff_t got = read(block.data(), block.size(), error);
    if (got < 0) Failure("cannot read the passphrase from " + what + ": " + error);
    if (got == 0) {
      if (line.size() > kMaxPassphraseBytes) too_long();
      return LineEnd::kEndOfInput;
    }
    const std::string_view bytes(block.data(), static_cast<std::size_t>(got));
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (piece.find('\0') != std::string_view::npos) {
      // No caller of the C functions can pass such a passphrase, so no stored
      // data can need it.
      Failure("the passphrase from " + what +
              " holds a zero byte; a passphrase must be text without one");
    }
    if (line.size() + piece.size() > kMostKept) too_long();
    line.Append(piece);
    if (lf != std::string_view::npos) {
      if (line.size() > 0 && line.view().back() == '\r') line.Truncate(line.size() - 1);
      if (line.size() > kMaxPassphraseBytes) too_long();
      return LineEnd::kFound;
    }
  }
}

namespace {

// SourceIs compares the file the passphrase |source| reads with another:
// |by_fd| with a descriptor (standard input's, or fd:N's), |by_path| with a
// file: path. False for every other source, or where the system cannot tell.
template <typename ByFd, typename ByPath>
bool SourceIs(const char* source, ByFd by_fd, ByPath by_path) {
  if (source == nullptr) return false;
  const std::string_view form = source;
  std::optional<bool> same;
  if (form == "stdin") {
    same = by_fd(os::kStdin);
  } else if (form.starts_with("fd:")) {
    const std::optional<int> fd = DescriptorNumber(form.substr(3));
    if (fd) same = by_fd(*fd);
  } else if (form.starts_with("file:")) {
    same = by_path(std::string(form.substr(5)));
  }
  return same.value_or(false);
}

}  // namespace

bool ReadsStandardInput(const char* source) {
  return SourceIs(
      source, [](int fd) { return os::SameFile(fd, os::kStdin); },
      [](const std::string& path) { return os::SameFile(path, os::kStdin); });
}

bool ReadsFile(const char* source, const std::string& path) {
  return SourceIs(
      source, [&path](int fd) { return os::SameFile(path, fd); },
      [&path](const std::string& other) { return os::SameFile(other, path); });
}

WipedString ObtainPassphrase(char* source, const PassphraseUse& use) {
  WipedString pass = FromSource(source, use.encrypting);
  if (pass.size() == 0) {
    if (use.encrypting && !use.allow_empty) {
      Failure("the passphrase is empty; give --empty-passphrase to encrypt with it all the same");
    }
    if (!use.encrypting) std::fputs("zelkcrypt: warning: the passphrase is empty\n", stderr);
  }
  return pass;
}

}  // namespace zelkcrypt::cli
