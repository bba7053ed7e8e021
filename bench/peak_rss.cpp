// The peak-memory child: this program re-executed, so the child starts from
// a fresh address space instead of a copy of the benchmark's.
#include "bench/peak_rss.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "exports/zelkcrypt.h"

namespace zelkcrypt::bench {
namespace {

// Measures one file export by forking, re-executing the running program with a marker argument and
// reading a decimal number back through a pipe that replaces the child's standard output. The
// child recognises the marker, runs the export, prints its own high-water mark and returns a
// status to exit with. RunPeakRssChildIfAsked has to be called before the program prints anything,
// since the parent parses that output from its first character.
constexpr std::string_view kChildFlag = "--peak-rss-child";

// OwnPeakKiB reads the high-water mark of this process's resident set.
std::uint64_t OwnPeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is six characters long; stoull skips the blanks after it and stops at the unit,
    // so "VmHWM:   5120 kB" gives 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  }
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

}  // namespace

std::optional<int> RunPeakRssChildIfAsked(int argc, char** argv) {
  if (argc < 2 || argv[1] != kChildFlag) return std::nullopt;
  if (argc != 6) return 64;
  const bool encrypt = std::string_view(argv[2]) == "enc";
  const unsigned char ok = encrypt ? blowfishencfile(argv[3], argv[4], argv[5])
                                   : blowfishdecfile(argv[3], argv[4], argv[5]);
  std::printf("%llu\n", static_cast<unsigned long long>(OwnPeakKiB()));
  return ok == 1 ? 0 : 2;
}

std::uint64_t ExportPeakKiB(bool encrypt, const std::string& source, const std::string& dest,
                            const std::string& passphrase) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    std::string self = "zelkcrypt_bench", flag(kChildFlag), direction = encrypt ? "enc" : "dec";
    std::string src = source, dst = dest, pass = passphrase;
    char* args[] = {self.data(), flag.data(), direction.data(), src.data(),
                    dst.data(),  pass.data(), nullptr};
    ::execv("/proc/self/exe", args);
    // Reached only if execv fails. _exit leaves without running the parent's exit handlers in the
    // forked copy, and 127 makes the parent throw.
    _exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[64];
  // Zero means end of file, which arrives only once every write end is closed; the parent must
  // therefore close its own copy first or this loop would never finish.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    throw std::runtime_error("the peak-memory child failed on " + source);
  }
  return std::stoull(out);
}

}  // namespace zelkcrypt::bench
