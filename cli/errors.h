// How a command reports failure to main: an exit status and one message.
#pragma once

#include <stdexcept>
#include <string>

namespace zelkcrypt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// CliError ends the command with |status| after main prints the message.
class CliError : public std::runtime_error {
 public:
  CliError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

[[noreturn]] inline void UsageError(const std::string& message) {
  throw CliError(kExitUsage, message);
}
[[noreturn]] inline void Failure(const std::string& message) {
  throw CliError(kExitFailed, message);
}

}  // namespace zelkcrypt::cli
