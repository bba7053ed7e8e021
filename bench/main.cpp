// The side-by-side benchmark: every case runs an export and OpenSSL doing the
// same work in one process, interleaved, and reports the ratio of their times.
//
//   zelkcrypt_bench            the full run (five repetitions of a second or more)
//   zelkcrypt_bench --smoke    every case once, for CI; times mean nothing there
//   --markdown                 the final table also as Markdown, for the docs
// Google Benchmark's own flags (--benchmark_filter=..., --benchmark_out=...)
// work as usual.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/peak_rss.h"
#include "bench/ratio_table.h"
#include "bench/scratch.h"
#include "exports/text_exports.h"
#include "exports/zelkcrypt.h"
#include "tests/support/openssl_file.h"
#include "tests/support/openssl_text.h"

namespace zelkcrypt::bench {
namespace {

using oracle::OpensslFile;
using oracle::OpensslText;

constexpr char kPassphrase[] = "benchmark passphrase";
constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;

using FileExport = unsigned char(ZELKCRYPT_CALL*)(const char*, const char*, const char*);

// Seconds times |batch| back-to-back calls: small cases are batched so that
// reading the clock does not weigh in the ratio.
template <class F>
double Seconds(int batch, F&& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < batch; ++i) call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// TimePair runs both sides in every iteration, in alternating order, so that
// drifts of clock speed or cache state fall on both alike.
void TimePair(benchmark::State& state, int batch, bool same_output,
              const std::function<void()>& ours, const std::function<void()>& openssl) {
  double ours_s = 0, openssl_s = 0;
  std::int64_t calls = 0;
  bool openssl_first = false;
  try {
    for (auto _ : state) {
      double a = 0, b = 0;
      if (openssl_first) {
        b = Seconds(batch, openssl);
        a = Seconds(batch, ours);
      } else {
        a = Seconds(batch, ours);
        b = Seconds(batch, openssl);
      }
      openssl_first = !openssl_first;
      ours_s += a;
      openssl_s += b;
      calls += batch;
      state.SetIterationTime(a + b);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const auto n = static_cast<double>(calls);
  state.counters[kOurs] = ours_s / n;
  state.counters[kOpenssl] = openssl_s / n;
  state.counters[kRatio] = ours_s / openssl_s;
  state.counters[kSame] = same_output ? 1 : 0;
}

struct TextCase {
  const char* name;
  TextAlgorithm algorithm;
  bool encrypt;
  std::size_t len;
  int batch;
  std::optional<double> target;
  const char* label;
};

// TextBench holds a text case's input, prepared once: the plaintext, or for
// decryption OpenSSL's ciphertext text of it, which both sides then decrypt.
struct TextBench {
  TextCase job;
  std::string input;
  std::optional<bool> same;

  const char* RunExport() const {
    const TextExportPair& pair = TextExportPairOf(job.algorithm, false);
    return (job.encrypt ? pair.encrypt : pair.decrypt)(input.c_str(), kPassphrase);
  }

  void Run(benchmark::State& state) {
    std::optional<OpensslText> openssl;
    auto ossl_call = [&] {
      return job.encrypt ? openssl->Encrypt(input, kPassphrase)
                         : openssl->Decrypt(input, kPassphrase);
    };
    try {
      openssl.emplace(job.algorithm);
      if (input.empty()) {
        input = RandomText(job.len, static_cast<std::uint32_t>(job.len));
        if (!job.encrypt) input = openssl->Encrypt(input, kPassphrase);
      }
      if (!same) same = std::string(RunExport()) == ossl_call();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    TimePair(
        state, job.batch, *same, [&] { benchmark::DoNotOptimize(RunExport()); },
        [&] {
          std::string out = ossl_call();
          benchmark::DoNotOptimize(out.data());
        });
  }
};

struct FileCase {
  const char* name;
  FileExport run;
  bool encrypt;
  std::uint64_t len;
  std::optional<double> target;
  const char* label;
};

// FileBench encrypts (or decrypts OpenSSL's encryption of) one random file;
// each side writes its own destination so the two can be compared.
struct FileBench {
  FileCase job;
  const ScratchDir* dir;
  std::string source, ours_dest, openssl_dest;
  std::optional<bool> same;

  // Prepare writes the source: random bytes, or OpenSSL's encryption of them.
  void Prepare(OpensslFile& openssl) {
    std::string stem = dir->File(job.name);
    std::replace(stem.begin() + static_cast<std::ptrdiff_t>(dir->path().size()) + 1, stem.end(),
                 '/', '-');
    source = stem + ".src";
    ours_dest = stem + ".ours";
    openssl_dest = stem + ".openssl";
    const std::string plain = stem + ".plain";
    WriteRandomFile(job.encrypt ? source : plain, job.len, 8);
    if (!job.encrypt) openssl.Run(true, plain, source, kPassphrase);
    std::remove(plain.c_str());
  }

  void Run(benchmark::State& state) {
    std::optional<OpensslFile> openssl;
    auto ours = [&] {
      if (job.run(source.c_str(), ours_dest.c_str(), kPassphrase) != 1) {
        throw std::runtime_error(std::string(job.name) + " failed");
      }
    };
    auto ossl = [&] { openssl->Run(job.encrypt, source, openssl_dest, kPassphrase); };
    try {
      openssl.emplace();
      if (source.empty()) Prepare(*openssl);
      if (!same) {
        ours();
        ossl();
        same = SameContents(ours_dest, openssl_dest);
      }
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    TimePair(state, 1, *same, ours, ossl);
  }
};

// DurableBench is the cost of a durable commit on a small file: the export
// (the data flushed before the rename, the folder after) against a plain
// write of the same bytes that is just as durable (write, flush, rename,
// folder flush), both on the disk, where the flushes cost what they do.
struct DurableBench {
  static constexpr const char* kName = "blowfishencfile/4KiB-durable";
  ScratchDir disk{true};
  std::string source = disk.File("small.src"), ours_dest = disk.File("small.ours");
  std::string plain_dest = disk.File("small.plain"), staged = disk.File(".small.plain.tmp");
  std::vector<char> ciphertext;
  std::optional<bool> same;

  void PlainDurableWrite() const {
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 &&
                         ::write(fd, ciphertext.data(), ciphertext.size()) ==
                             static_cast<ssize_t>(ciphertext.size()) &&
                         ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    const int folder = ::open(disk.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool renamed = written && ::rename(staged.c_str(), plain_dest.c_str()) == 0 &&
                         folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
    if (!renamed) throw std::runtime_error("the plain durable write failed");
  }

  void Run(benchmark::State& state) {
    auto ours = [&] {
      if (blowfishencfile(source.c_str(), ours_dest.c_str(), kPassphrase) != 1) {
        throw std::runtime_error(std::string(kName) + " failed");
      }
    };
    try {
      if (!same) {
        WriteRandomFile(source, 4 * kKiB, 9);
        ours();
        std::ifstream in(ours_dest, std::ios::binary);
        ciphertext.assign(std::istreambuf_iterator<char>(in), {});
        PlainDurableWrite();
        same = SameContents(ours_dest, plain_dest);
      }
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    TimePair(state, 1, *same, ours, [&] { PlainDurableWrite(); });
  }
};

const TextCase kTextCases[] = {
    {"aesencstr/1MiB", TextAlgorithm::kAes, true, kMiB, 1, 0.65, "aesencstr 1 MiB"},
    {"aesdecstr/1MiB", TextAlgorithm::kAes, false, kMiB, 1, 0.10, "aesdecstr 1 MiB"},
    {"aesencstr/16B", TextAlgorithm::kAes, true, 16, 256, 0.50, "aesencstr 16 B per call"},
    {"des3encstr/64KiB", TextAlgorithm::kDes3, true, 64 * kKiB, 1, 0.90, "des3encstr 64 KiB"},
    {"des3decstr/64KiB", TextAlgorithm::kDes3, false, 64 * kKiB, 1, 0.50, "des3decstr 64 KiB"},
    {"desencstr/64KiB", TextAlgorithm::kDes, true, 64 * kKiB, 1, std::nullopt, "desencstr 64 KiB"},
    {"desdecstr/64KiB", TextAlgorithm::kDes, false, 64 * kKiB, 1, std::nullopt, "desdecstr 64 KiB"},
    {"blowfishencstr/64KiB", TextAlgorithm::kBlowfish, true, 64 * kKiB, 1, 0.85,
     "blowfishencstr 64 KiB"},
    {"blowfishdecstr/64KiB", TextAlgorithm::kBlowfish, false, 64 * kKiB, 1, 0.35,
     "blowfishdecstr 64 KiB"},
    {"blowfishencstr/16B", TextAlgorithm::kBlowfish, true, 16, 8, 0.90,
     "blowfishencstr 16 B per call"},
};

const FileCase kFileCases[] = {
    {"blowfishencfile/32MiB", blowfishencfile, true, 32 * kMiB, 0.90, "blowfishencfile 32 MiB"},
    {"blowfishdecfile/32MiB", blowfishdecfile, false, 32 * kMiB, 0.40, "blowfishdecfile 32 MiB"},
};

struct Options {
  bool smoke = false;
  bool markdown = false;
  std::optional<std::regex> filter;
  bool listing = false;
};

// TakeOptions removes our own flags and peeks at the ones of Google Benchmark
// that decide whether the peak-memory cases run too.
Options TakeOptions(int& argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      o.smoke = true;
      continue;
    }
    if (arg == "--markdown") {
      o.markdown = true;
      continue;
    }
    if (arg.rfind("--benchmark_filter=", 0) == 0) {
      o.filter.emplace(arg.substr(std::strlen("--benchmark_filter=")));
    }
    if (arg.rfind("--benchmark_list_tests", 0) == 0 && arg != "--benchmark_list_tests=false") {
      o.listing = true;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return o;
}

bool Selected(const Options& o, const std::string& name) {
  return !o.listing && (!o.filter || std::regex_search(name, *o.filter));
}

// MeasureMemory runs an export over a small and over a large (sparse) source
// in fresh processes and keeps both peaks.
MemoryCase MeasureMemory(const ScratchDir& dir, bool encrypt, std::uint64_t large) {
  MemoryCase m;
  m.label = encrypt ? "blowfishencfile" : "blowfishdecfile";
  m.small_size = "1 MiB";
  m.large_size = large >= 1024 * kMiB ? std::to_string(large / (1024 * kMiB)) + " GiB"
                                      : std::to_string(large / kMiB) + " MiB";
  const std::string small_src = dir.File("peak-small"), large_src = dir.File("peak-large");
  const std::string dest = dir.File("peak-dest");
  try {
    WriteRandomFile(small_src, kMiB, 3);
    WriteSparseFile(large_src, large);
    m.small_kib = ExportPeakKiB(encrypt, small_src, dest, kPassphrase);
    m.large_kib = ExportPeakKiB(encrypt, large_src, dest, kPassphrase);
  } catch (const std::exception& e) {
    m.error = e.what();
  }
  for (const auto& f : {small_src, large_src, dest}) std::remove(f.c_str());
  return m;
}

int Main(int argc, char** argv) {
  const Options options = TakeOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 64;

  oracle::LoadProviders();
  ScratchDir dir;
  std::vector<TimedCase> cases;
  std::vector<TextBench> texts;
  std::vector<FileBench> files;
  for (const TextCase& s : kTextCases) texts.push_back({s, {}, {}});
  for (const FileCase& s : kFileCases) files.push_back({s, &dir, {}, {}, {}, {}});

  // A file case takes a quarter of a second per iteration, so it gets more
  // time to see both orders of the two sides a few times.
  auto configure = [&](benchmark::internal::Benchmark* b, double min_time) {
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    if (options.smoke) {
      b->Iterations(1)->Repetitions(1);
    } else {
      b->MinTime(min_time)->Repetitions(5);
    }
  };
  for (TextBench& t : texts) {
    configure(benchmark::RegisterBenchmark(t.job.name, [&t](benchmark::State& st) { t.Run(st); }),
              1.0);
    cases.push_back({t.job.name, t.job.label, t.job.target});
  }
  for (FileBench& f : files) {
    configure(benchmark::RegisterBenchmark(f.job.name, [&f](benchmark::State& st) { f.Run(st); }),
              2.5);
    cases.push_back({f.job.name, f.job.label, f.job.target});
  }

  // The other side of this case is not OpenSSL but a plain durable write.
  DurableBench durable;
  configure(benchmark::RegisterBenchmark(DurableBench::kName,
                                         [&durable](benchmark::State& st) { durable.Run(st); }),
            1.0);
  cases.push_back({DurableBench::kName,
                   "blowfishencfile 4 KiB on disk, its other side a durable plain write",
                   std::nullopt});

  if (!options.listing) std::cout << "files in " << dir.Where() << '\n';
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (options.listing) return 0;

  // CI's quick run keeps the large source small: the point there is that the
  // child process works, not the size.
  const std::uint64_t large = options.smoke ? 64 * kMiB : 1024 * kMiB;
  std::vector<MemoryCase> memory;
  for (const bool encrypt : {true, false}) {
    const std::string name = encrypt ? "peak_rss/blowfishencfile" : "peak_rss/blowfishdecfile";
    if (!Selected(options, name)) continue;
    std::cout << name << " ..." << std::endl;
    memory.push_back(MeasureMemory(dir, encrypt, large));
  }
  PrintTable(std::cout, cases, reporter, memory, false);
  if (options.markdown) PrintTable(std::cout, cases, reporter, memory, true);

  // Only a case that could not run fails the program; a missed target does not.
  bool failed = false;
  for (const TimedCase& c : cases) {
    const auto r = reporter.Summary(c.name);
    failed = failed || (r && !r->error.empty());
  }
  for (const MemoryCase& m : memory) failed = failed || !m.error.empty();
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace zelkcrypt::bench

int main(int argc, char** argv) {
  if (const auto child = zelkcrypt::bench::RunPeakRssChildIfAsked(argc, argv)) return *child;
  try {
    return zelkcrypt::bench::Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "zelkcrypt_bench: " << e.what() << '\n';
    return 1;
  }
}
