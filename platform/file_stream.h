// Files opened with no sharing, as the file jobs need them, and the output
// file that replaces a destination only once it is whole. Failures are
// values, not exceptions: a missing file is an expected outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zelkcrypt::platform {

// Fault is a failure that the system does not report itself; each has the
// error number a caller would expect and a message of its own.
enum class Fault {
  kNotRegular,    // "not a regular file"
  kNoReader,      // a FIFO that no program reads
  kSameFile,      // "source and destination are the same file"
  kChangedSize,   // "the file changed size while it was read"
  kExists,        // a destination that may not be replaced
  kInUse,         // open elsewhere (locked, or no sharing)
  kFolderMoved,   // the destination's folder moved or replaced during the job
  kStopped,       // the caller asked the job to stop before its end
  kNoNewFile,     // the folder takes no new file, and writing in place was not asked for
  kDanglingLink,  // a symbolic link to a file that does not exist
  kIsDirectory,   // a folder named where a file was meant (where the system says only
                  // "access denied")
};

// ErrorNumberOf is the error number that a failure with |fault| carries.
int ErrorNumberOf(Fault fault) noexcept;

// Stream is one end of a file job: bytes in or out, and the first failure.
// A failed stream reads nothing and writes nothing.
class Stream {
 public:
  virtual ~Stream() = default;
  // Read reads up to |len| bytes into |out| and returns how many it got.
  virtual std::uint32_t Read(std::uint8_t* out, std::uint32_t len) = 0;
  // Write writes all |len| bytes of |in|, or fails the stream.
  virtual void Write(const std::uint8_t* in, std::uint32_t len) = 0;
  virtual bool ok() const noexcept = 0;
  // Error is the reason for the first failure, as text.
  virtual std::string Error() const = 0;
  // ErrorNumber is the first failure's errno (POSIX) or GetLastError() code
  // (Windows); 0 while the stream is good.
  virtual int ErrorNumber() const noexcept = 0;
  // path names the file in messages.
  virtual const std::string& path() const noexcept = 0;
  // Fail fails the stream with |fault|, unless it has failed already.
  virtual void Fail(Fault fault) noexcept = 0;
};

// FileStream is an open file, closed when the stream is destroyed. A failed
// open, read or write leaves the stream failed with the reason.
class FileStream final : public Stream {
 public:
  // OpenRead opens an existing regular file for reading only; no one else
  // may open it while it is open. A FIFO, device or folder is refused
  // without waiting for a writer.
  static FileStream OpenRead(const std::string& path);
  // StandardInput and StandardOutput are the process's own streams, named
  // "standard input" and "standard output", and left open at the end.
  static FileStream StandardInput();
  static FileStream StandardOutput();

  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&&) = delete;
  FileStream(const FileStream&) = delete;
  ~FileStream() override;

  bool ok() const noexcept override { return error_ == 0; }
  std::string Error() const override;
  int ErrorNumber() const noexcept override { return error_; }
  const std::string& path() const noexcept override { return path_; }

  // Size is the file's size in bytes, or 0 with the stream failed.
  std::uint64_t Size();
  // Read reads up to |len| bytes, retrying interrupted and partial reads, and
  // returns how many it got; fewer than |len| only at the end of the file or
  // on failure.
  std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override;
  // Write writes all |len| bytes or fails the stream.
  void Write(const std::uint8_t* in, std::uint32_t len) override;
  void Fail(Fault fault) noexcept override;
  // Fail fails the stream with |fault| and the system's |error| behind it
  // in place of the fault's own number.
  void Fail(Fault fault, int error) noexcept;
  // fault is the Fault the stream failed with, if it failed with one.
  std::optional<Fault> fault() const noexcept { return fault_; }
  // Close closes the file and reports a failed close as a failed stream.
  bool Close() noexcept;

 private:
  friend class OutputFile;
  FileStream(std::string path, std::intptr_t handle, int error, bool owned = true) noexcept
      : path_(std::move(path)), handle_(handle), error_(error), owned_(owned) {}
  static FileStream Failed(const std::string& path, int error) { return {path, -1, error}; }
  static FileStream Failed(const std::string& path, Fault fault, int error = 0) {
    FileStream s(path, -1, 0);
    error == 0 ? s.Fail(fault) : s.Fail(fault, error);
    return s;
  }
  static FileStream Opened(const std::string& path, std::intptr_t handle) {
    return {path, handle, 0};
  }
  void Fail(int error) noexcept;

  std::string path_;
  std::intptr_t handle_;          // a descriptor on POSIX, a HANDLE on Windows; -1 when closed
  int error_;                     // errno or GetLastError() of the first failure
  bool owned_;                    // closed with the stream (not so the standard streams)
  const char* reason_ = nullptr;  // the message of a Fault, else the system's
  std::optional<Fault> fault_;
};

// StagedHook is told of each named file that a job creates and removes again
// unless the job completes (a temporary file with a name), right after it is
// created; and told once they are settled (renamed into place or removed). A
// program that is stopped in between may remove them: each is still the
// file created when its device and inode are those it had then. (Windows
// deletes its temporary files itself: there the hook is told nothing.)
struct StagedHook {
  void (*created)(void* context, const char* path) = nullptr;
  void (*settled)(void* context) = nullptr;
  void* context = nullptr;
};

// OutputChoices are what a caller decides about an output file.
struct OutputChoices {
  // replace false refuses an existing regular file (Fault::kExists).
  bool replace = false;
  // durable flushes the new file's data before it takes the destination's
  // place and the folder after, so that a crash leaves the destination
  // whole-old or whole-new.
  bool durable = true;
  // write_in_place lets an existing file whose folder takes no new file be
  // truncated and written where it is; without it such a file is refused
  // (Fault::kNoNewFile) before it is touched.
  bool write_in_place = false;
  StagedHook hook;
};

// OutputFile is where a job writes its destination. A regular file (new or
// existing) is written to a new temporary file in the same folder, created
// exclusively and readable by the owner alone, which replaces the
// destination only when Commit succeeds: a failure leaves an existing
// destination as it was and no partial file. Nothing takes a new
// destination's name before Commit, and Commit takes it only if no other
// file has meanwhile; the folder is held from Open to Commit, so that one
// moved or replaced meanwhile gets no file at all. A device or a FIFO with a
// reader is written in place; an existing file whose folder takes no new
// file only when the caller asks for that. A folder, a socket, a FIFO with
// no reader, a file held open elsewhere, a dangling symbolic link and the
// source itself (by any name) are refused before anything is written.
class OutputFile final {
 public:
  // Open prepares |path| as the destination of a job that reads |source|.
  // With |replace| false an existing regular file is refused (Fault::kExists).
  static OutputFile Open(const std::string& path, const FileStream& source, bool replace,
                         const StagedHook& hook = {});
  static OutputFile Open(const std::string& path, const FileStream& source,
                         const OutputChoices& choices);
  // StandardOutput writes to the process's standard output, refused before
  // anything is written if that is |source| (a regular file opened for
  // append or read-write is a destination like any other).
  static OutputFile StandardOutput(const FileStream& source);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  // An output that was not committed is removed (its temporary file), or,
  // written in place, left as written.
  ~OutputFile();

  // stream is where the bytes go; failed if Open failed.
  FileStream& stream() noexcept { return stream_; }
  // Commit closes the output and, for a temporary file, gives it the
  // destination's permissions (an existing one's mode and owner, or a new
  // one's taken from the source under the umask) and renames it over the
  // destination, or to a new destination's name if that is still free.
  // False with stream() failed if any of that failed.
  bool Commit();

 private:
  struct Target;  // what Open learnt about the destination, each system's own
  // DeleteTarget lets the code that both systems share own a Target that
  // only each system's code knows whole.
  struct DeleteTarget {
    void operator()(Target* target) const noexcept;
  };
  using TargetPtr = std::unique_ptr<Target, DeleteTarget>;
  class Opening;  // what the steps of Open share
  class Steps;    // each system's steps of Open
  OutputFile(FileStream stream, TargetPtr target) noexcept;
  // RefuseOntoSource fails |out|, an open standard output, if it writes
  // onto a regular file that is |source|.
  static void RefuseOntoSource(FileStream& out, const FileStream& source) noexcept;
  void Discard() noexcept;

  FileStream stream_;
  TargetPtr target_;             // null when written in place
  bool flush_in_place_ = false;  // a file written in place is flushed at Commit
};

}  // namespace zelkcrypt::platform
