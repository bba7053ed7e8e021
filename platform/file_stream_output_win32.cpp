// OutputFile on Windows: a temporary file beside the destination, put in its
// place by ReplaceFileA (which keeps an existing file's attributes and
// security) or MoveFileExA, so that no failure destroys an old destination.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <random>

#include "platform/file_stream.h"
#include "platform/file_stream_win32.h"

namespace zelkcrypt::platform {
namespace {

constexpr std::size_t kMaxBaseInName = 200;

std::string Folder(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/:");
  if (sep == std::string::npos) return ".\\";
  return path.substr(0, sep + 1);
}

std::string BaseName(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string RandomSuffix() {
  std::uint64_t bits = 0;
  try {
    std::random_device device;
    bits = (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // CREATE_NEW still refuses an existing file: a guess costs a retry.
  }
  bits ^= (std::uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

void TellCreated(const StagedHook& hook, const std::string& path) {
  if (hook.created != nullptr) hook.created(hook.context, path.c_str());
}

// SameHandleFile tells whether two handles are open on one file.
bool SameHandleFile(HANDLE one, HANDLE other) {
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  return GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// SameOpenFile tells whether |path|, which cannot be opened for data because
// of a sharing conflict, is the file that |source| has open. An open for no
// access at all meets no sharing conflict.
bool SameOpenFile(const std::string& path, std::intptr_t source) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool same = SameHandleFile(h, H(source));
  CloseHandle(h);
  return same;
}

// FullPath is |path| made absolute, as ReplaceFileA needs it; |path| itself
// if the system cannot say.
std::string FullPath(const std::string& path) {
  std::string full(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
  return path;
}

// SetDeleteOnClose sets or clears the deletion of |file| when its handle is
// closed.
bool SetDeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

struct OutputFile::Target {
  std::string final_path;
  std::string temp_path;  // empty once moved or removed
  bool existed = false;
  // guard holds the destination with no sharing while the job runs: the
  // existing file, or for a new one an empty placeholder that the system
  // deletes when it is closed.
  HANDLE guard = INVALID_HANDLE_VALUE;
  StagedHook hook;

  void Release() {
    if (guard != INVALID_HANDLE_VALUE) CloseHandle(guard);
    guard = INVALID_HANDLE_VALUE;
  }
  ~Target() { Release(); }
};

OutputFile::OutputFile(FileStream stream, std::unique_ptr<Target> target) noexcept
    : stream_(std::move(stream)), target_(std::move(target)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : stream_(std::move(other.stream_)), target_(std::move(other.target_)) {}

OutputFile::~OutputFile() {
  Discard();
}

OutputFile OutputFile::StandardOutput(const FileStream& source) {
  FileStream out = FileStream::StandardOutput();
  if (out.ok() && GetFileType(H(out.handle_)) == FILE_TYPE_DISK &&
      SameHandleFile(H(out.handle_), H(source.handle_))) {
    out.Fail(Fault::kSameFile);
  }
  return {std::move(out), nullptr};
}

OutputFile OutputFile::Open(const std::string& path, const FileStream& source, bool replace,
                            const StagedHook& hook) {
  auto failed = [&](int error) { return OutputFile(FileStream::Failed(path, error), nullptr); };
  auto refused = [&](Fault f) { return OutputFile(FileStream::Failed(path, f), nullptr); };
  if (path.empty()) return failed(ERROR_FILE_NOT_FOUND);

  auto target = std::make_unique<Target>();
  target->final_path = FullPath(path);
  target->hook = hook;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return refused(SameOpenFile(path, source.handle_) ? Fault::kSameFile : Fault::kInUse);
    }
    if (error != ERROR_FILE_NOT_FOUND) return failed(static_cast<int>(error));
    h = CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD again = GetLastError();
      if (again == ERROR_FILE_EXISTS || again == ERROR_SHARING_VIOLATION) {
        return refused(replace ? Fault::kInUse : Fault::kExists);
      }
      return failed(static_cast<int>(again));
    }
    target->guard = h;
  } else if (GetFileType(h) != FILE_TYPE_DISK) {
    // A device or a pipe: written in place.
    return {FileStream::Opened(path, Handle(h)), nullptr};
  } else {
    target->existed = true;
    target->guard = h;
    if (!replace) return refused(Fault::kExists);
  }

  const std::string& full = target->final_path;
  const std::string prefix = Folder(full) + BaseName(full).substr(0, kMaxBaseInName) + ".";
  HANDLE temp = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 100 && temp == INVALID_HANDLE_VALUE; ++attempt) {
    target->temp_path = prefix + RandomSuffix() + ".tmp";
    temp = CreateFileA(target->temp_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (temp == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
        error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (temp == INVALID_HANDLE_VALUE) {
    target->temp_path.clear();
    if (!target->existed || error != ERROR_ACCESS_DENIED) return failed(static_cast<int>(error));
    // The folder takes no new file but the destination may be written: the
    // held handle writes it in place.
    FileStream stream = FileStream::Opened(path, Handle(target->guard));
    target->guard = INVALID_HANDLE_VALUE;
    if (SetFilePointer(H(stream.handle_), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(H(stream.handle_))) {
      stream.Fail(LastError());
    }
    return {std::move(stream), nullptr};
  }
  TellCreated(hook, target->temp_path);
  // Marked for deletion until Commit: if the process ends first (Ctrl-C, a
  // crash, a kill), the system removes the file when it closes the handle.
  SetDeleteOnClose(temp, true);
  return {FileStream::Opened(path, Handle(temp)), std::move(target)};
}

bool OutputFile::Commit() {
  if (!target_) return stream_.Close();
  Target& t = *target_;
  if (stream_.ok() && !SetDeleteOnClose(H(stream_.handle_), false)) stream_.Fail(LastError());
  stream_.Close();
  // The destination is let go only now, just before it is replaced.
  t.Release();
  if (stream_.ok()) {
    BOOL done = FALSE;
    if (t.existed) {
      done = ReplaceFileA(t.final_path.c_str(), t.temp_path.c_str(), nullptr,
                          REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    } else {
      // The placeholder went with its handle; another file that took the
      // name since is not replaced.
      done = MoveFileExA(t.temp_path.c_str(), t.final_path.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    if (!done) {
      const DWORD error = GetLastError();
      error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
          ? stream_.Fail(Fault::kExists)
          : stream_.Fail(static_cast<int>(error));
    } else {
      t.temp_path.clear();
    }
  }
  const bool ok = stream_.ok();
  Discard();
  return ok;
}

void OutputFile::Discard() noexcept {
  if (!target_) return;
  if (!target_->temp_path.empty()) {
    stream_.Close();
    DeleteFileA(target_->temp_path.c_str());
    target_->temp_path.clear();
  }
  if (target_->hook.settled != nullptr) target_->hook.settled(target_->hook.context);
  target_.reset();
}

}  // namespace zelkcrypt::platform

#endif  // _WIN32
