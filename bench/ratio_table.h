// Collects the side-by-side measurements and prints them as one table of
// ratios ours/OpenSSL against the targets.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelkcrypt::bench {

// Counter names that every side-by-side case sets: seconds per call of each
// side, their ratio, and whether both sides produced the same bytes.
inline constexpr const char* kOurs = "ours_s";
inline constexpr const char* kOpenssl = "openssl_s";
inline constexpr const char* kRatio = "ratio";
inline constexpr const char* kSame = "same_output";

// TimedCase names a registered benchmark and its target ratio (none for a
// case measured only for information).
struct TimedCase {
  std::string name;   // the benchmark's name, e.g. "aesencstr/1MiB"
  std::string label;  // what the table calls it
  std::optional<double> target;
};

// MemoryCase is the peak resident set of a file export on a small and on a
// large source; it is flat when the large one needs at most kFlatSlackKiB more.
struct MemoryCase {
  std::string label;
  std::string small_size, large_size;  // e.g. "1 MiB", "1 GiB"
  std::uint64_t small_kib = 0, large_kib = 0;
  std::string error;
};
inline constexpr std::uint64_t kFlatSlackKiB = 256;

// PairReporter prints one line per finished repetition and keeps the medians
// over repetitions for the table.
class PairReporter final : public benchmark::BenchmarkReporter {
 public:
  struct Result {
    double ours = 0, openssl = 0, ratio = 0;
    bool same_output = true;
    int repetitions = 0;
    std::string error;
  };

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;

  // Summary gives the medians of a case, or nothing if it did not run.
  std::optional<Result> Summary(const std::string& name) const;

 private:
  struct Samples {
    std::vector<double> ours, openssl, ratio;
    bool same_output = true;
    std::string error;
  };
  std::map<std::string, Samples> samples_;
};

// PrintTable writes the final table, for a terminal or as Markdown; every case
// that ran gets a row.
void PrintTable(std::ostream& out, const std::vector<TimedCase>& cases,
                const PairReporter& reporter, const std::vector<MemoryCase>& memory, bool markdown);

// FormatSeconds renders a duration with a unit that fits it.
std::string FormatSeconds(double seconds);

}  // namespace zelkcrypt::bench
