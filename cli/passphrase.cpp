// The passphrase sources. Every copy of the secret lives in a SecretText;
// nothing here prints or logs it.
#include "cli/passphrase.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/errors.h"
#include "cli/terminal.h"

namespace zelkcrypt::cli {
namespace {

SecretText FromDescriptor(int fd, const std::string& what) {
  SecretText line;
  std::string error;
  if (!os::ReadLine(fd, line, error))
    Failure("cannot read the passphrase from " + what + ": " + error);
  return line;
}

SecretText FromFile(const std::string& path) {
  std::string error;
  const int fd = os::OpenForReading(path, error);
  if (fd < 0) Failure(path + ": " + error);
  SecretText line;
  const bool ok = os::ReadLine(fd, line, error);
  os::Close(fd);
  if (!ok) Failure(path + ": " + error);
  return line;
}

SecretText FromFdNumber(std::string_view number) {
  int fd = -1;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, fd);
  if (number.empty() || ec != std::errc() || ptr != end || fd < 0) {
    UsageError("fd: needs a descriptor number, as in fd:3");
  }
  return FromDescriptor(fd, "descriptor " + std::string(number));
}

SecretText Prompt(const char* prompt) {
  SecretText entry;
  std::string error;
  switch (os::PromptHidden(prompt, entry, error)) {
    case os::PromptResult::kRead:
      return entry;
    case os::PromptResult::kNoTerminal:
      UsageError("no passphrase: give -p SOURCE (there is no terminal to ask on)");
    case os::PromptResult::kFailed:
      break;
  }
  Failure("cannot read the passphrase from the terminal: " + error);
}

}  // namespace

SecretText ObtainPassphrase(char* source, bool confirm) {
  if (source == nullptr) {
    SecretText first = Prompt("Passphrase: ");
    if (confirm && !(Prompt("Passphrase again: ") == first)) {
      Failure("the two passphrases differ");
    }
    return first;
  }
  const std::string_view form = source;
  if (form.starts_with("pass:")) {
    char* text = source + 5;
    SecretText pass{std::string_view(text)};
    // Shortens the window in which ps shows it; it cannot close it.
    SecureWipe(text, std::strlen(text));
    return pass;
  }
  if (form.starts_with("env:")) {
    const std::string name(form.substr(4));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr) Failure("environment variable '" + name + "' is not set");
    return SecretText(value);
  }
  if (form.starts_with("file:")) return FromFile(std::string(form.substr(5)));
  if (form.starts_with("fd:")) return FromFdNumber(form.substr(3));
  if (form == "stdin") return FromDescriptor(os::kStdin, "standard input");
  // Not echoed: a passphrase given without its "pass:" lands here.
  UsageError("-p needs pass:TEXT, env:VAR, file:PATH, fd:N or stdin");
}

}  // namespace zelkcrypt::cli
