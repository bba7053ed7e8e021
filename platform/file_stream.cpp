// What FileStream and OutputFile do alike on every system: the faults'
// messages and numbers, and moving a stream.
#include "platform/file_stream.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace zelkcrypt::platform {
namespace {

struct FaultText {
  int error;
  const char* text;
};

#ifdef _WIN32
#define ZK_ERROR(posix, windows) static_cast<int>(windows)
#else
#define ZK_ERROR(posix, windows) posix
#endif

FaultText Describe(Fault fault) noexcept {
  switch (fault) {
    case Fault::kNotRegular:
      return {ZK_ERROR(EINVAL, ERROR_NOT_SUPPORTED), "not a regular file"};
    case Fault::kNoReader:
      return {ZK_ERROR(ENXIO, ERROR_PIPE_NOT_CONNECTED), "a FIFO that no program is reading"};
    case Fault::kSameFile:
      return {ZK_ERROR(EINVAL, ERROR_INVALID_PARAMETER),
              "source and destination are the same file"};
    case Fault::kChangedSize:
      return {ZK_ERROR(EIO, ERROR_FILE_INVALID), "the file changed size while it was read"};
    case Fault::kExists:
      return {ZK_ERROR(EEXIST, ERROR_FILE_EXISTS), "the file exists"};
    case Fault::kInUse:
      return {ZK_ERROR(EBUSY, ERROR_SHARING_VIOLATION), "the file is in use by another program"};
    case Fault::kFolderMoved:
      return {ZK_ERROR(ESTALE, ERROR_PATH_NOT_FOUND),
              "its folder was moved or replaced while the file was written"};
    case Fault::kStopped:
      return {ZK_ERROR(EINTR, ERROR_OPERATION_ABORTED), "stopped before the end"};
    case Fault::kNoNewFile:
      return {ZK_ERROR(EACCES, ERROR_ACCESS_DENIED),
              "its folder takes no new file (it is not writable there); writing it in place "
              "instead would leave it part-written if interrupted"};
    case Fault::kDanglingLink:
      return {ZK_ERROR(ENOENT, ERROR_FILE_NOT_FOUND),
              "not writing through a dangling symbolic link"};
    case Fault::kIsDirectory:
      return {ZK_ERROR(EISDIR, ERROR_ACCESS_DENIED), "Is a directory"};
  }
  return {ZK_ERROR(EIO, ERROR_GEN_FAILURE), "input/output error"};
}

#undef ZK_ERROR

}  // namespace

int ErrorNumberOf(Fault fault) noexcept {
  return Describe(fault).error;
}

void FileStream::Fail(Fault fault) noexcept {
  if (error_ != 0) return;
  const FaultText t = Describe(fault);
  error_ = t.error;
  reason_ = t.text;
  fault_ = fault;
}

void FileStream::Fail(Fault fault, int error) noexcept {
  if (error_ != 0) return;
  Fail(fault);
  error_ = error;
#ifndef _WIN32
  // A folder that refuses new names or renames, rather than lacking the
  // permission, is immutable, append-only or someone else's sticky folder.
  if (fault == Fault::kNoNewFile && error == EPERM) {
    reason_ =
        "its folder lets no new file take its place (immutable, append-only, or sticky and "
        "another's); writing it in place instead would leave it part-written if interrupted";
  }
#endif
}

FileStream::FileStream(FileStream&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(other.handle_),
      error_(other.error_),
      owned_(other.owned_),
      reason_(other.reason_),
      fault_(other.fault_) {
  other.handle_ = -1;
}

}  // namespace zelkcrypt::platform
