// Encryption of a whole file into another with Blowfish in cipher-block
// chaining, keeping its length: the work behind the file exports and the
// command-line tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_stream.h"
#include "service/classes.h"

namespace zelkcrypt {

// FileProgress is told, after every chunk that has been written, how many
// source bytes are done (total is 0 for a stream of unknown length); a job
// over an empty source tells it (0, 0) once, at the end.
struct FileProgress {
  void (*report)(void* context, std::uint64_t done, std::uint64_t total) = nullptr;
  void* context = nullptr;
};

// FileStop is asked, after every chunk, whether the caller wants the job to
// end there (an interrupt, a cancel, a failed progress report); a job that
// stops fails with Fault::kStopped and commits nothing.
struct FileStop {
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
};

// FileJobOptions are the choices of a caller beyond the paths.
struct FileJobOptions {
  FileProgress progress;
  FileStop stop;
  // replace_existing false refuses a destination that is an existing file.
  bool replace_existing = true;
  // standard_streams makes the path "-" standard input as the source and
  // standard output as the destination, streamed to their end.
  bool standard_streams = false;
  // staged learns the temporary file that stands in for the destination.
  platform::StagedHook staged;
  // durable flushes the new file before it takes the destination's place,
  // and the folder after, so that a crash after success loses nothing;
  // false saves the flushes' time at that risk (bulk work on scratch files).
  bool durable = true;
  // write_in_place lets an existing destination whose folder takes no new
  // file be truncated and written where it is (an interruption or a failure
  // then leaves it part-written); without it such a destination is refused
  // with platform::Fault::kNoNewFile before it is touched.
  bool write_in_place = false;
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
  // fault is the failure's platform::Fault, where it was one.
  std::optional<platform::Fault> fault;
};

// RunFileJob opens |source_path| (an existing regular file, no sharing),
// prepares |dest_path| (platform::OutputFile: never the source, an existing
// file replaced only once the new one is whole), keys Blowfish from the
// passphrase and streams the whole source through it in 8192-byte chunks.
// Any failure fails the job and leaves the destination as it was, including
// a source that delivers fewer or more bytes than its size promised. Throws
// only on exhaustion of memory.
FileOutcome RunFileJob(Direction direction, std::string_view source_path,
                       std::string_view dest_path, std::string_view passphrase,
                       const FileJobOptions& options = {});

// ErrorReport shows the message of a failed file export; the exports pass
// platform::ShowErrorBox.
using ErrorReport = void (*)(const char* text, const char* caption) noexcept;

// RunFileExport is the whole of a file export: RunFileJob with the default
// options but write_in_place (what callers of the exports have always had), where every failure,
// whatever its kind (exhaustion of memory included), reports "File IO error !" with caption "Error"
// to |report| and returns 0; success returns 1. A null text is the empty one.
unsigned char RunFileExport(Direction direction, const char* source_path, const char* dest_path,
                            const char* passphrase, ErrorReport report) noexcept;

// StreamThroughCipher is the chunk loop of a job: |size| bytes of |source|
// (then one more read must find the end), or with no size everything up to
// the end, through |cipher| into |dest|, stopping at the first chunk that
// fails to be read or written. The output equals one EncryptStream (or
// DecryptStream) over the whole source.
FileOutcome StreamThroughCipher(Direction direction, blowfish& cipher, platform::Stream& source,
                                std::optional<std::uint64_t> size, platform::Stream& dest,
                                const FileProgress& progress = {}, const FileStop& stop = {});

}  // namespace zelkcrypt
