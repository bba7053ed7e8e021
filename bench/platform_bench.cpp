// The timing program of the platforms benchmark: the text cases through the
// library's exports, looked up at run time as a caller of the DLL does, built
// alike for Linux and both Windows targets so that their times compare.
//
//   zelkcrypt_platform_bench LIBRARY     then commands on standard input:
//     list               the case names, one a line, then "end"
//     run CASE SECONDS   times CASE for at least SECONDS and prints
//                        "CASE SECONDS_PER_CALL CALLS OUTPUT_HASH"
//     quit
// scripts/bench --platforms drives one of these per platform, interleaved.
// It is not a Google Benchmark program: Debian has no MinGW build of that
// library. It times the way bench/main.cpp's cases do (batches of calls
// filling a minimum time; the driver takes medians over repetitions).
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "exports/zelkcrypt.h"
#include "service/text_algorithms.h"

namespace zelkcrypt::bench {
namespace {

constexpr char kPassphrase[] = "benchmark passphrase";
constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;

using TextExport = const char*(ZELKCRYPT_CALL*)(const char*, const char*);

// PlatformCase is one of bench/main.cpp's text cases: the same sizes and
// batches (and three more of the JavaScript benchmark). Decryption cases
// decrypt the library's own encryption of the text, which is the same on
// every platform. The exports are looked up by their names in the table.
struct PlatformCase {
  TextAlgorithm algorithm;
  Direction direction;
  std::size_t len;
  int batch;

  const char* function() const noexcept {
    const TextAlgorithmInfo& row = TextAlgorithmOf(algorithm);
    return direction == Direction::kEncrypt ? row.encrypt_name : row.decrypt_name;
  }
  // encryptor is the export that makes the input of a decryption.
  const char* encryptor() const noexcept {
    return direction == Direction::kDecrypt ? TextAlgorithmOf(algorithm).encrypt_name : nullptr;
  }
  std::string name() const {
    const std::string size = len % kMiB == 0   ? std::to_string(len / kMiB) + "MiB"
                             : len % kKiB == 0 ? std::to_string(len / kKiB) + "KiB"
                                               : std::to_string(len) + "B";
    return std::string(function()) + "/" + size;
  }
};

constexpr Direction kEnc = Direction::kEncrypt, kDec = Direction::kDecrypt;
const PlatformCase kCases[] = {
    {TextAlgorithm::kAes, kEnc, kMiB, 1},
    {TextAlgorithm::kAes, kDec, kMiB, 1},
    {TextAlgorithm::kAes, kEnc, 16, 256},
    {TextAlgorithm::kDes3, kEnc, 64 * kKiB, 1},
    {TextAlgorithm::kDes3, kDec, 64 * kKiB, 1},
    {TextAlgorithm::kDes, kEnc, 64 * kKiB, 1},
    {TextAlgorithm::kDes, kDec, 64 * kKiB, 1},
    {TextAlgorithm::kBlowfish, kEnc, 64 * kKiB, 1},
    {TextAlgorithm::kBlowfish, kDec, 64 * kKiB, 1},
    {TextAlgorithm::kBlowfish, kEnc, 16, 8},
    // The sizes that bench/js_bench.mjs compares for every cipher it times.
    {TextAlgorithm::kAes, kEnc, 64 * kKiB, 1},
    {TextAlgorithm::kDes, kEnc, 16, 64},
    {TextAlgorithm::kDes3, kEnc, 16, 16},
};

// Library is the loaded library; Find returns an export or null.
class Library final {
 public:
  explicit Library(const char* path) {
#ifdef _WIN32
    handle_ = LoadLibraryA(path);
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
#ifdef _WIN32
    if (handle_ != nullptr) FreeLibrary(handle_);
#else
    if (handle_ != nullptr) dlclose(handle_);
#endif
  }

  bool loaded() const noexcept {
    return handle_ != nullptr;
  }

  TextExport Find(const char* name) const noexcept {
#ifdef _WIN32
    // void (*)(void) is the type that converts to any function pointer.
    return reinterpret_cast<TextExport>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(handle_, name)));
#else
    return reinterpret_cast<TextExport>(dlsym(handle_, name));
#endif
  }

 private:
#ifdef _WIN32
  HMODULE handle_ = nullptr;
#else
  void* handle_ = nullptr;
#endif
};

// Text is |len| reproducible bytes from 1 to 255 (no zero, which would end
// the text), the same on every platform.
std::string Text(std::size_t len) {
  std::mt19937 rng(static_cast<std::uint32_t>(len));
  std::string text(len, '\0');
  for (char& c : text) c = static_cast<char>(1 + rng() % 255);
  return text;
}

// Fnv1a64 identifies an output, so the driver can see that every platform
// returned the same bytes.
std::uint64_t Fnv1a64(const char* s) {
  std::uint64_t h = 14695981039346656037u;
  for (; *s != '\0'; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211u;
  return h;
}

// Prepared is a case ready to time: its export and its input.
struct Prepared {
  TextExport run = nullptr;
  std::string input;
};

bool Prepare(const Library& library, const PlatformCase& c, Prepared& p) {
  p.run = library.Find(c.function());
  if (p.run == nullptr) return false;
  p.input = Text(c.len);
  if (c.encryptor() != nullptr) {
    const TextExport encrypt = library.Find(c.encryptor());
    if (encrypt == nullptr) return false;
    p.input = encrypt(p.input.c_str(), kPassphrase);
  }
  return true;
}

// Time runs batches of calls until |min_seconds| have passed (at least one
// batch) and gives the seconds per call and the number of calls.
std::pair<double, std::int64_t> Time(const PlatformCase& c, const Prepared& p, double min_seconds) {
  using Clock = std::chrono::steady_clock;
  const char* volatile sink = nullptr;
  std::int64_t calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < c.batch; ++i) sink = p.run(p.input.c_str(), kPassphrase);
    calls += c.batch;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < min_seconds);
  static_cast<void>(sink);
  return {elapsed / static_cast<double>(calls), calls};
}

int Serve(const Library& library) {
  std::map<std::string, Prepared> prepared;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") return 0;
    if (command == "list") {
      for (const PlatformCase& c : kCases) std::cout << c.name() << '\n';
      std::cout << "end" << std::endl;
      continue;
    }
    std::string name;
    double seconds = 0;
    if (command != "run" || !(words >> name >> seconds)) {
      std::cout << "error bad command: " << line << std::endl;
      continue;
    }
    const PlatformCase* found = nullptr;
    for (const PlatformCase& c : kCases) {
      if (name == c.name()) found = &c;
    }
    if (found == nullptr) {
      std::cout << "error no case " << name << std::endl;
      continue;
    }
    auto it = prepared.find(name);
    if (it == prepared.end()) {
      Prepared p;
      if (!Prepare(library, *found, p)) {
        std::cout << "error no export for " << name << std::endl;
        continue;
      }
      it = prepared.emplace(name, std::move(p)).first;
    }
    // One call first, off the clock: its output identifies the result, and
    // it brings the code and data of the case into the caches.
    const std::uint64_t hash = Fnv1a64(it->second.run(it->second.input.c_str(), kPassphrase));
    const auto [per_call, calls] = Time(*found, it->second, seconds);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    std::cout << name << ' ' << per_call << ' ' << calls << ' ' << hex << std::endl;
  }
  return 0;
}

}  // namespace
}  // namespace zelkcrypt::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zelkcrypt_platform_bench LIBRARY < commands\n";
    return 64;
  }
  const zelkcrypt::bench::Library library(argv[1]);
  if (!library.loaded()) {
    std::cerr << "zelkcrypt_platform_bench: cannot load " << argv[1] << '\n';
    return 1;
  }
  std::cout.precision(6);
  return zelkcrypt::bench::Serve(library);
}
