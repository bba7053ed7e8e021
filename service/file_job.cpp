// RunFileJob: the platform's file streams on either side of the framework's
// one chunk loop, the cipher in between, one 8192-byte chunk at a time, so
// that sources of any size are processed whole and every chunk's read and
// write is checked before the next. Its bytes are those of one
// EncryptStream (DecryptStream) over the whole file.
#include "service/file_job.h"

#include "framework/chunk_loop.h"

namespace zelkcrypt {
namespace {

FileOutcome Failure(const platform::Stream& stream) {
  return {false, stream.path(), stream.Error(), stream.ErrorNumber(), {}};
}

FileOutcome Failure(const platform::FileStream& stream) {
  return {false, stream.path(), stream.Error(), stream.ErrorNumber(), stream.fault()};
}

FileOutcome ChangedSize(platform::Stream& source, std::uint64_t size) {
  source.Fail(platform::Fault::kChangedSize);
  FileOutcome outcome = Failure(source);
  outcome.reason += " (its size was " + std::to_string(size) + " bytes)";
  return outcome;
}

}  // namespace

FileOutcome StreamThroughCipher(Direction direction, blowfish& cipher, platform::Stream& source,
                                std::optional<std::uint64_t> size, platform::Stream& dest,
                                const FileProgress& progress, const FileStop& stop) {
  // The platform's streams keep a status rather than raise; the framework's
  // chunk loop reads it after every read and write.
  struct Source final : ByteSource {
    platform::Stream& s;
    explicit Source(platform::Stream& stream) : s(stream) {}
    std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override { return s.Read(out, len); }
    bool Failed() const noexcept override { return !s.ok(); }
  } from{source};
  struct Sink final : ByteSink {
    platform::Stream& s;
    explicit Sink(platform::Stream& stream) : s(stream) {}
    void Write(const std::uint8_t* in, std::uint32_t len) override { s.Write(in, len); }
    bool Failed() const noexcept override { return !s.ok(); }
  } to{dest};
  // After each chunk: the report, the caller's stop, and a short read, which
  // is the end of a stream of unknown length but a changed file otherwise.
  struct Watch final : ChunkWatch {
    const FileProgress& progress;
    const FileStop& stop;
    std::optional<std::uint64_t> size;
    bool stopped = false;
    Watch(const FileProgress& p, const FileStop& f, std::optional<std::uint64_t> n)
        : progress(p), stop(f), size(n) {}
    bool AfterChunk(std::uint32_t want, std::uint32_t got, std::uint64_t done) override {
      if (got != 0 && progress.report != nullptr) {
        progress.report(progress.context, done, size.value_or(0));
      }
      if (stop.requested != nullptr && stop.requested(stop.context)) {
        stopped = true;
        return false;
      }
      return !(size && got < want);
    }
  } watch{progress, stop, size};

  const ChunkLoopResult loop =
      RunChunkLoop(cipher, direction == Direction::kEncrypt, from, to, size, &watch);
  switch (loop.end) {
    case ChunkLoopEnd::kSourceFailed:
      return Failure(source);
    case ChunkLoopEnd::kSinkFailed:
      return Failure(dest);
    case ChunkLoopEnd::kWatchEnded:
      if (!watch.stopped) return ChangedSize(source, *size);
      dest.Fail(platform::Fault::kStopped);
      return Failure(dest);
    case ChunkLoopEnd::kComplete:
      break;
  }
  if (size) {
    // The size promised is read; the file must end there.
    std::uint8_t extra = 0;
    const std::uint32_t more = source.Read(&extra, 1);
    if (!source.ok()) return Failure(source);
    if (more != 0) return ChangedSize(source, *size);
  }
  // An empty source has no chunk to report, and every caller is promised the
  // end whatever the size.
  if (loop.done == 0 && progress.report != nullptr) {
    progress.report(progress.context, 0, 0);
    if (stop.requested != nullptr && stop.requested(stop.context)) {
      dest.Fail(platform::Fault::kStopped);
      return Failure(dest);
    }
  }
  return {true, {}, {}, 0, {}};
}

FileOutcome RunFileJob(Direction direction, std::string_view source_path,
                       std::string_view dest_path, std::string_view passphrase,
                       const FileJobOptions& options) {
  const bool stdin_source = options.standard_streams && source_path == "-";
  const bool stdout_dest = options.standard_streams && dest_path == "-";
  if (stdout_dest) {
    // Checked first: a closed standard output's number would go to the source.
    const platform::FileStream out = platform::FileStream::StandardOutput();
    if (!out.ok()) return Failure(out);
  }
  platform::FileStream source = stdin_source
                                    ? platform::FileStream::StandardInput()
                                    : platform::FileStream::OpenRead(std::string(source_path));
  if (!source.ok()) return Failure(source);
  platform::OutputChoices choices;
  choices.replace = options.replace_existing;
  choices.durable = options.durable;
  choices.write_in_place = options.write_in_place;
  choices.hook = options.staged;
  platform::OutputFile dest =
      stdout_dest ? platform::OutputFile::StandardOutput(source)
                  : platform::OutputFile::Open(std::string(dest_path), source, choices);
  if (!dest.stream().ok()) return Failure(dest.stream());

  blowfish cipher;
  KeyFromPassphrase(cipher, passphrase);

  std::optional<std::uint64_t> size;
  if (!stdin_source) {
    size = source.Size();
    if (!source.ok()) return Failure(source);
  }
  FileOutcome outcome = StreamThroughCipher(direction, cipher, source, size, dest.stream(),
                                            options.progress, options.stop);
  cipher.Wipe();
  if (outcome.ok && !dest.Commit()) return Failure(dest.stream());
  if (!outcome.ok) outcome.fault = dest.stream().fault();
  return outcome;
}

unsigned char RunFileExport(Direction direction, const char* source_path, const char* dest_path,
                            const char* passphrase, ErrorReport report) noexcept {
  const auto text = [](const char* s) { return s == nullptr ? std::string_view() : s; };
  try {
    FileJobOptions options;
    options.write_in_place = true;
    if (RunFileJob(direction, text(source_path), text(dest_path), text(passphrase), options).ok) {
      return 1;
    }
  } catch (...) {
    // Exhaustion of memory takes the same failure path as a file error.
  }
  report("File IO error !", "Error");
  return 0;
}

}  // namespace zelkcrypt
