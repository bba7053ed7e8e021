// The line-mode benchmark: the zelkcrypt command decrypting a million lines
// of 32-byte texts under one passphrase, against one text export call per
// line on one core, the way a caller without line mode would do it; and one
// long line from a pipe against the same line from a file.
//
//   zelkcrypt_line_bench ZELKCRYPT [--smoke] [--lines N] [--runs N] [-j N]
// --smoke runs 10,000 lines once, for CI; its times mean nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratch.h"
#include "exports/text_exports.h"
#include "tests/support/file_bytes.h"

extern char** environ;

namespace zelkcrypt::bench {
namespace {

constexpr char kPassphrase[] = "benchmark passphrase";
constexpr std::size_t kTextBytes = 32;

struct LineCase {
  TextAlgorithm algorithm;
  double goal;  // the factor line mode must reach at least

  const char* cipher() const { return TextAlgorithmOf(algorithm).name.data(); }  // -c
  const TextExportPair& exports() const { return TextExportPairOf(algorithm, false); }
};
constexpr LineCase kCases[] = {
    {TextAlgorithm::kBlowfish, 20},
    {TextAlgorithm::kAes, 4},
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Texts are printable ASCII, so no line end or zero byte falls inside one.
std::vector<std::string> Texts(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::vector<std::string> texts(count, std::string(kTextBytes, ' '));
  for (std::string& t : texts) {
    for (char& c : t) c = static_cast<char>(printable(random));
  }
  return texts;
}

// Spawn runs zelkcrypt |verb| -c |cipher| with standard input from the file
// |input| or, with |through_pipe|, from a pipe this process fills with the
// file's |bytes|, and |output| as standard output; returns its wall time.
double Spawn(const std::string& zelkcrypt, const char* verb, const char* cipher,
             const std::string& jobs, const std::string& input, const std::string& output,
             const std::string* through_pipe = nullptr) {
  int ends[2] = {-1, -1};
  if (through_pipe != nullptr && pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (through_pipe != nullptr) {
    posix_spawn_file_actions_adddup2(&files, ends[0], 0);
    posix_spawn_file_actions_addclose(&files, ends[1]);
  } else {
    posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {zelkcrypt, verb, "-c", cipher, "-p", "env:ZK_BENCH_PASS"};
  if (!jobs.empty()) args.insert(args.end(), {"-j", jobs});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double start = Now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, zelkcrypt.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (through_pipe != nullptr) {
    close(ends[0]);
    // As a writer like cat would: in pieces of a pipe's size.
    const std::string& bytes = *through_pipe;
    for (std::size_t at = 0; error == 0 && at < bytes.size();) {
      const ssize_t n =
          write(ends[1], bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 65536));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(ends[1]);
  }
  if (error != 0)
    throw std::runtime_error("cannot start " + zelkcrypt + ": " + std::strerror(error));
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(zelkcrypt + " " + verb + " -c " + cipher + " failed");
  }
  return seconds;
}

double RunCommand(const std::string& zelkcrypt, const char* cipher, const std::string& jobs,
                  const std::string& input, const std::string& output) {
  return Spawn(zelkcrypt, "dec", cipher, jobs, input, output);
}

struct Settings {
  std::string zelkcrypt;
  std::size_t lines = 1000000;
  int runs = 5;
  std::string jobs;  // empty: the command's default
  bool smoke = false;
};

Settings Parse(int argc, char** argv) {
  if (argc < 2)
    throw std::runtime_error(
        "usage: zelkcrypt_line_bench ZELKCRYPT [--smoke] [--lines N] [--runs N] [-j N]");
  Settings s;
  s.zelkcrypt = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--smoke") {
      s.smoke = true;
      s.lines = 10000;
      s.runs = 1;
    } else if (arg == "--lines" && has_value) {
      s.lines = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--runs" && has_value) {
      s.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "-j" && has_value) {
      s.jobs = argv[++i];
    } else {
      throw std::runtime_error("unknown argument " + arg);
    }
  }
  return s;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// LongLine encrypts one line of |bytes| bytes from a file and from a pipe:
// a line gathered over many short reads must cost what it costs from a file.
// Returns whether the pipe stays within kLongLineGoal of the file.
constexpr double kLongLineGoal = 1.5;
bool LongLine(const Settings& s, const ScratchDir& dir, std::size_t bytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> printable(0x20, 0x7E);
  std::string line(bytes, ' ');
  for (char& c : line) c = static_cast<char>(printable(random));
  line += '\n';
  const std::string in_path = dir.File("long.line");
  const std::string file_out = dir.File("long.from-file"), pipe_out = dir.File("long.from-pipe");
  std::ofstream(in_path, std::ios::binary) << line;
  std::vector<double> from_file, from_pipe;
  for (int r = 0; r < s.runs; ++r) {
    from_file.push_back(Spawn(s.zelkcrypt, "enc", "aes", s.jobs, in_path, file_out));
    from_pipe.push_back(Spawn(s.zelkcrypt, "enc", "aes", s.jobs, in_path, pipe_out, &line));
  }
  if (test::ReadFile(file_out) != test::ReadFile(pipe_out)) {
    throw std::runtime_error("long line: the outputs from a file and from a pipe differ");
  }
  const double file_s = Median(from_file), pipe_s = Median(from_pipe);
  const double factor = pipe_s / file_s;
  const bool met = factor <= kLongLineGoal;
  std::printf(
      "| zelkcrypt enc -c aes, one %zu MB line | from a file %.3f s | from a pipe %.3f s "
      "| %.2f | <= %.1f | %s |\n",
      bytes / 1000000, file_s, pipe_s, factor, kLongLineGoal,
      s.smoke ? "(smoke)"
      : met   ? "met"
              : "not met");
  return met;
}

int Main(int argc, char** argv) {
  const Settings s = Parse(argc, argv);
  setenv("ZK_BENCH_PASS", kPassphrase, 1);
  const ScratchDir dir;
  constexpr std::uint32_t kSeed = 12;
  std::printf("line mode: %zu lines of %zu-byte texts (seed %u), files in %s\n", s.lines,
              kTextBytes, kSeed, dir.Where().c_str());
  std::printf(
      "| case | one export call per line, one core | zelkcrypt dec%s%s | factor | goal | result "
      "|\n",
      s.jobs.empty() ? "" : " -j ", s.jobs.c_str());
  std::printf("|---|---:|---:|---:|---|---|\n");
  const std::vector<std::string> texts = Texts(s.lines, kSeed);
  std::string expected;
  for (const std::string& t : texts) expected += t + "\n";
  bool all_met = true;
  for (const LineCase& c : kCases) {
    std::vector<std::string> sealed;
    sealed.reserve(texts.size());
    std::string input;
    for (const std::string& t : texts) {
      sealed.emplace_back(c.exports().encrypt(t.c_str(), kPassphrase));
      input += sealed.back() + "\n";
    }
    const std::string in_path = dir.File(std::string(c.cipher()) + ".sealed");
    const std::string out_path = dir.File(std::string(c.cipher()) + ".opened");
    std::ofstream(in_path, std::ios::binary) << input;

    // The per-line side writes its results as the command does, into one
    // buffer, and is checked the same way.
    std::string by_calls;
    by_calls.reserve(expected.size());
    const double start = Now();
    for (const std::string& line : sealed) {
      by_calls += c.exports().decrypt(line.c_str(), kPassphrase);
      by_calls += '\n';
    }
    const double per_line = Now() - start;

    std::vector<double> times;
    for (int r = 0; r < s.runs; ++r)
      times.push_back(RunCommand(s.zelkcrypt, c.cipher(), s.jobs, in_path, out_path));
    const double line_mode = Median(times);
    if (by_calls != expected || test::ToString(test::ReadFile(out_path)) != expected) {
      throw std::runtime_error(std::string(c.cipher()) + ": the outputs differ");
    }
    const double factor = per_line / line_mode;
    const bool met = factor >= c.goal;
    all_met = all_met && met;
    std::printf("| %s, %zu lines | %.3f s | %.3f s | %.1f | >= %.0f | %s |\n",
                c.exports().decrypt_name, s.lines, per_line, line_mode, factor, c.goal,
                s.smoke ? "(smoke)"
                : met   ? "met"
                        : "not met");
  }
  all_met = LongLine(s, dir, s.smoke ? 1000000 : 50000000) && all_met;
  std::printf(
      "line mode: outputs equal the exports'; the command's time is the median of %d runs\n",
      s.runs);
  return s.smoke || all_met ? 0 : 1;
}

}  // namespace
}  // namespace zelkcrypt::bench

int main(int argc, char** argv) {
  try {
    return zelkcrypt::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zelkcrypt_line_bench: %s\n", e.what());
    return 1;
  }
}
