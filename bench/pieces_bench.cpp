// The cost of the PostgreSQL functions' interrupt checks: a text operation
// run in pieces (service/text_job.h's TextPieces) with a check of an interrupt
// flag between two and, for a text of more than one piece, a jump buffer set
// for the call, as the functions' CHECK_FOR_INTERRUPTS and PG_TRY do,
// against the one whole call that the functions made before, on texts of 16
// bytes and 1 MiB.
//
//   zelkcrypt_pieces_bench [Google Benchmark flags]
// Each pair runs side by side; "pieced/whole" is the ratio of their times.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "service/text_job.h"
#include "service/text_operation.h"

namespace zelkcrypt::bench {
namespace {

// What CHECK_FOR_INTERRUPTS reads: a flag that a signal handler may set.
volatile std::sig_atomic_t interrupt_pending = 0;
sigjmp_buf on_interrupt;

struct Case {
  const TextFunction* function;
  std::size_t size;  // bytes of plaintext
  std::string name;
};

// AES and Blowfish without a vector, each way, on 16 bytes and 1 MiB.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const TextFunction& f : kTextFunctions) {
    if (f.takes_iv ||
        (f.algorithm != TextAlgorithm::kAes && f.algorithm != TextAlgorithm::kBlowfish)) {
      continue;
    }
    cases.push_back({&f, 16, std::string(f.name) + "/16"});
    cases.push_back({&f, 1 << 20, std::string(f.name) + "/1MiB"});
  }
  return cases;
}

// SealerOf is the encrypting function of |function|'s algorithm.
const TextFunction& SealerOf(const TextFunction& function) {
  for (const TextFunction& f : kTextFunctions) {
    if (f.algorithm == function.algorithm && f.direction == Direction::kEncrypt &&
        f.takes_iv == function.takes_iv) {
      return f;
    }
  }
  return function;
}

struct Fixture {
  explicit Fixture(const Case& c) : cipher(*c.function), direction(c.function->direction) {
    std::string plain(c.size, '\0');
    for (std::size_t i = 0; i < c.size; ++i) plain[i] = static_cast<char>('a' + i % 26);
    if (direction == Direction::kEncrypt) {
      text = plain;
    } else {
      KeyedTextCipher sealer(SealerOf(*c.function));
      text = sealer.Run(plain, "benchmark passphrase", 0);
    }
    out.resize(TextResultCapacity(direction, text.size()));
  }
  KeyedTextCipher cipher;
  Direction direction;
  std::string text;
  std::vector<char> out;
};

void Whole(benchmark::State& state, const Case& c) {
  Fixture f(c);
  for (auto _ : state) {
    const std::uint32_t iv = 0;
    (void)RunTextInto(f.cipher.KeyedFor("benchmark passphrase"), f.direction, f.text,
                      f.cipher.Iv(iv), f.out.data());
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.size));
}

void Pieced(benchmark::State& state, const Case& c) {
  Fixture f(c);
  for (auto _ : state) {
    const std::uint32_t iv = 0;
    TextPieces pieces(f.cipher.KeyedFor("benchmark passphrase"), f.direction, f.text,
                      f.cipher.Iv(iv), f.out.data());
    if (pieces.Step() && sigsetjmp(on_interrupt, 0) == 0) {
      do {
        if (interrupt_pending != 0) siglongjmp(on_interrupt, 1);
      } while (pieces.Step());
    }
    benchmark::DoNotOptimize(f.out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.size));
}

}  // namespace
}  // namespace zelkcrypt::bench

int main(int argc, char** argv) {
  using namespace zelkcrypt::bench;
  static const std::vector<Case> cases = Cases();
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark((c.name + "/whole").c_str(),
                                 [&c](benchmark::State& s) { Whole(s, c); });
    benchmark::RegisterBenchmark((c.name + "/pieced").c_str(),
                                 [&c](benchmark::State& s) { Pieced(s, c); });
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
