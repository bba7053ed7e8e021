// Encryption of a whole file into another with Blowfish in cipher-block
// chaining, keeping its length: the work behind the file exports and the
// command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/classes.h"

namespace zelkcrypt {

// FileProgress is told, after every chunk, how many source bytes are done.
struct FileProgress {
  void (*report)(void* context, std::uint64_t done, std::uint64_t total) = nullptr;
  void* context = nullptr;
};

// FileOutcome says whether a file job succeeded and, if not, which path
// failed and why, in the operating system's words where it has some.
struct FileOutcome {
  bool ok = false;
  std::string failed_path;
  std::string reason;
  // error_number is the failure's errno value on POSIX (EIO where the
  // operating system reported none) or its GetLastError() code on Windows, so
  // that callers can map it to their own error kinds; 0 on success.
  int error_number = 0;
};

// RunFileJob opens |source_path| (existing, no sharing), then creates
// |dest_path| (no sharing, never the source), keys Blowfish from the
// passphrase and streams the whole source through it in 8192-byte chunks.
// Any failure, including a source that delivers fewer bytes than its size
// promised and a destination that takes fewer than it is given, fails the
// job. Throws only on exhaustion of memory.
FileOutcome RunFileJob(Direction direction, std::string_view source_path,
                       std::string_view dest_path, std::string_view passphrase,
                       const FileProgress& progress = {});

// Test seams. The source is streamed in slices of at most this many bytes (a
// multiple of 8192), which chain exactly as one pass; a small slice lets a
// test prove that without a 4 GiB file.
void SetFileSliceBytesForTesting(std::uint64_t bytes) noexcept;
// Pretends the source is |bytes| long (0 = its real size), as if it shrank
// after its size was taken.
void SetSourceSizeOverrideForTesting(std::uint64_t bytes) noexcept;

}  // namespace zelkcrypt
