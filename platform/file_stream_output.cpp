// What the output files of every system share: their life as objects and the
// names of their temporary files.
#include "platform/file_stream_output.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <random>

namespace zelkcrypt::platform {

std::string RandomSuffix(int hex_digits) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = 0;
  try {
    std::random_device device;
    bits = (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: the time, a count and an address still differ
    // between the calls of one process and mostly between processes.
  }
  // std::time rather than a std::chrono clock: on MinGW the clocks come from
  // the POSIX-threads layer, which the DLL must not link.
  bits ^= static_cast<std::uint64_t>(std::time(nullptr));
  bits ^= (counter.fetch_add(1) << 48) ^ reinterpret_cast<std::uintptr_t>(&bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return std::string(text, static_cast<std::size_t>(hex_digits < 16 ? hex_digits : 16));
}

OutputFile::OutputFile(FileStream stream, TargetPtr target) noexcept
    : stream_(std::move(stream)), target_(std::move(target)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : stream_(std::move(other.stream_)), target_(std::move(other.target_)) {}

OutputFile::~OutputFile() {
  Discard();
}

OutputFile OutputFile::Open(const std::string& path, const FileStream& source, bool replace,
                            const StagedHook& hook) {
  OutputChoices choices;
  choices.replace = replace;
  choices.hook = hook;
  return Open(path, source, choices);
}

OutputFile OutputFile::StandardOutput(const FileStream& source) {
  FileStream out = FileStream::StandardOutput();
  if (out.ok()) RefuseOntoSource(out, source);
  return {std::move(out), nullptr};
}

}  // namespace zelkcrypt::platform
