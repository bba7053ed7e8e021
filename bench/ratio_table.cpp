// The reporter and the final table of the side-by-side benchmark.
#include "bench/ratio_table.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace zelkcrypt::bench {
namespace {

// Gathers the repetitions of side-by-side runs and condenses them into a table of verdicts.
// ReportRuns files each repetition's counters in samples_ under the benchmark's function name,
// Summary reduces them to medians, and PrintTable asks for those by TimedCase::name. The two names
// must therefore match exactly, and the table must be printed after the benchmarks have run. A
// single error or differing output marks the whole case, whatever its other repetitions gave.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // An even count averages the two middle values: for 1, 2, 4, 9 mid is 2 and the result is (2 +
  // 4) / 2 = 3.
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// A counter that was not set reads as 0, so a run without kSame counts as one whose outputs
// differ.
double CounterOf(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  const auto it = run.counters.find(name);
  return it == run.counters.end() ? 0 : it->second.value;
}

std::string ModelName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  return "unknown processor";
}

std::string Fixed(double v, int digits) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(digits) << v;
  return s.str();
}

std::string Kib(std::uint64_t kib) {
  return Fixed(static_cast<double>(kib) / 1024.0, 1) + " MiB";
}

// Table writes rows of six columns, aligned for a terminal or as Markdown
// for the documentation.
struct Table {
  std::ostream& out;
  bool markdown;

  void Row(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
           const std::string& e, const std::string& f) const {
    if (markdown) {
      out << "| " << a << " | " << b << " | " << c << " | " << d << " | " << e << " | " << f
          << " |\n";
      return;
    }
    // setw applies to the next item only, while left and right persist, so the alignment is
    // switched back for the text columns. A longer text is not cut but shifts the rest of its row.
    out << std::left << std::setw(34) << a << std::right << std::setw(12) << b << std::setw(12) << c
        << std::setw(9) << d << "  " << std::left << std::setw(14) << e << f << '\n';
  }
  void Rule() const {
    out << (markdown ? "|---|---:|---:|---:|---|---|" : std::string(96, '-')) << '\n';
  }
};

}  // namespace

// Picks the largest unit that keeps the value at 1 or more: 0.0025 prints as "2.50 ms". Below a
// microsecond it prints whole nanoseconds.
std::string FormatSeconds(double seconds) {
  if (seconds >= 1) return Fixed(seconds, 2) + " s";
  if (seconds >= 1e-3) return Fixed(seconds * 1e3, 2) + " ms";
  if (seconds >= 1e-6) return Fixed(seconds * 1e6, 2) + " us";
  return Fixed(seconds * 1e9, 0) + " ns";
}

bool PairReporter::ReportContext(const Context& context) {
  auto& out = GetOutputStream();
  out << "zelkcrypt against " << OpenSSL_version(OPENSSL_VERSION) << " on " << ModelName() << ", "
      << context.cpu_info.num_cpus << " CPUs\n";
  if (context.cpu_info.scaling == benchmark::CPUInfo::Scaling::ENABLED) {
    out << "(CPU frequency scaling is enabled: both sides run interleaved, so the ratio holds "
           "better than the times)\n";
  }
  out << std::flush;
  return true;
}

void PairReporter::ReportRuns(const std::vector<Run>& runs) {
  auto& out = GetOutputStream();
  for (const Run& run : runs) {
    // Aggregate runs, such as the library's own mean or median, are skipped; stored as samples
    // they would distort the medians taken here.
    if (run.run_type != Run::RT_Iteration) continue;
    // The entry is created before the error check, so a case that only ever failed still has a
    // summary and gets an error row.
    Samples& s = samples_[run.run_name.function_name];
    if (run.error_occurred) {
      s.error = run.error_message;
      out << std::left << std::setw(26) << run.run_name.function_name
          << " error: " << run.error_message << '\n';
      continue;
    }
    const double ours = CounterOf(run, kOurs), openssl = CounterOf(run, kOpenssl);
    const double ratio = CounterOf(run, kRatio);
    const bool same = CounterOf(run, kSame) != 0;
    s.ours.push_back(ours);
    s.openssl.push_back(openssl);
    s.ratio.push_back(ratio);
    s.same_output = s.same_output && same;
    out << std::left << std::setw(26) << run.run_name.function_name << std::right << " ours "
        << std::setw(10) << FormatSeconds(ours) << "   OpenSSL " << std::setw(10)
        << FormatSeconds(openssl) << "   ratio " << Fixed(ratio, 3) << "   (" << run.iterations
        << " iterations" << (same ? "" : ", OUTPUT DIFFERS") << ")\n";
  }
  out << std::flush;
}

std::optional<PairReporter::Result> PairReporter::Summary(const std::string& name) const {
  const auto it = samples_.find(name);
  if (it == samples_.end()) return std::nullopt;
  const Samples& s = it->second;
  Result r;
  r.ours = Median(s.ours);
  r.openssl = Median(s.openssl);
  // This is the median of the per-repetition ratios, not the quotient of the two medians. With
  // ours 1, 2, 9 and OpenSSL 1, 4, 3 the ratios are 1, 0.5, 3 and the result is 1, where the
  // medians would give 2 / 3.
  r.ratio = Median(s.ratio);
  r.same_output = s.same_output;
  r.repetitions = static_cast<int>(s.ratio.size());
  r.error = s.error;
  return r;
}

void PrintTable(std::ostream& out, const std::vector<TimedCase>& cases,
                const PairReporter& reporter, const std::vector<MemoryCase>& memory,
                bool markdown) {
  const Table table{out, markdown};
  out << '\n';
  table.Row("case", "ours", "OpenSSL", "ratio", "target", "result");
  table.Rule();
  for (const TimedCase& c : cases) {
    const auto r = reporter.Summary(c.name);
    if (!r) continue;
    const std::string target = c.target ? "<= " + Fixed(*c.target, 2) : "-";
    if (!r->error.empty()) {
      table.Row(c.label, "-", "-", "-", target, "error: " + r->error);
      continue;
    }
    std::string verdict = "(information)";
    // Differing outputs override the ratio, so a fast but different result can't count as meeting
    // its target.
    if (!r->same_output) {
      verdict = "not comparable: outputs differ";
    } else if (c.target) {
      // The unrounded ratio is compared: 1.0004 is shown as 1.000 yet does not meet a target of
      // 1.00.
      verdict = r->ratio <= *c.target ? "met" : "not met";
    }
    table.Row(c.label, FormatSeconds(r->ours), FormatSeconds(r->openssl), Fixed(r->ratio, 3),
              target, verdict);
  }
  if (memory.empty()) return;
  out << '\n';
  // The headings take their sizes from the first case, so all memory cases must share the same two
  // sizes.
  table.Row("peak RSS of a file export", "at " + memory.front().small_size,
            "at " + memory.front().large_size, "growth", "target", "result");
  table.Rule();
  for (const MemoryCase& m : memory) {
    if (!m.error.empty()) {
      table.Row(m.label, "-", "-", "-", "flat", "error: " + m.error);
      continue;
    }
    // Signed, because the large source may need less: 5000 against 5100 KiB gives -100, where
    // unsigned subtraction would wrap.
    const auto growth = static_cast<long long>(m.large_kib) - static_cast<long long>(m.small_kib);
    // The slack is inclusive: with 5000 KiB for the small source, 5256 is met and 5257 is not.
    table.Row(m.label, Kib(m.small_kib), Kib(m.large_kib), std::to_string(growth) + " KiB", "flat",
              m.large_kib <= m.small_kib + kFlatSlackKiB ? "met" : "not met");
  }
  out << '\n' << "Flat: the large source needs at most " << kFlatSlackKiB << " KiB more.\n";
}

}  // namespace zelkcrypt::bench
