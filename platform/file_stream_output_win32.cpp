// OutputFile on Windows: a temporary file beside the destination, deleted by
// the system if the job ends before it is committed, flushed, and put in the
// destination's place by ReplaceFileW (which keeps an existing file's
// security) or, for a new destination, by a write-through move that
// replaces nothing, so that no failure destroys an old destination and
// nothing holds a new destination's name before the end. An existing
// destination keeps its hidden and system attributes and its long name
// whatever spelling named it. The temporary file goes through the
// wide-character functions and the "\\?\" form of its full path, so that
// its name never makes a path too long that the caller could create.
#include <windows.h>

#include "platform/file_stream.h"
#include "platform/file_stream_output.h"
#include "platform/file_stream_win32.h"

namespace zelkcrypt::platform {
namespace {

constexpr int kNameAttempts = 100;
constexpr int kSuffixDigits = 6;

// Wide is |path| in UTF-16, read in the code page the ANSI file functions
// use; empty if it cannot be read.
std::wstring Wide(const std::string& path) {
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int n =
      MultiByteToWideChar(code_page, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(code_page, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  return wide;
}

// LongForm is |path| made absolute in the "\\?\" form, which the system
// takes whole, up to its own limit of 32,767 characters; empty if the
// system cannot make it absolute. A path in the device namespace, "\\.\C:\..",
// names the same file as "\\?\C:\.." once made absolute; any other path
// that starts with two separators is a share's.
std::wstring LongForm(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.starts_with(L"\\\\?\\")) return wide;
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return {};
  full.resize(got);
  if (full.starts_with(L"\\\\.\\")) return L"\\\\?\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// LongName is the full path of the file that |file| has open in the "\\?\"
// form, every component in its long name, or |spelling| if the system cannot
// tell: a replace through an 8.3 spelling (LONG~1.ENC) would otherwise give
// the new file the short spelling as its name.
std::wstring LongName(HANDLE file, const std::wstring& spelling) {
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD n = GetFinalPathNameByHandleW(file, nullptr, 0, kFlags);
  if (n == 0) return spelling;
  std::wstring resolved(n, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(file, resolved.data(), n, kFlags);
  if (got == 0 || got >= n) return spelling;
  resolved.resize(got);
  return resolved.starts_with(L"\\\\?\\") ? resolved : spelling;
}

// kKeptAttributes are those of a replaced file that its successor takes.
// The archive attribute is set whatever the old file had: the contents
// changed, which is what it tells backup programs.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// SetAttributes gives |file| the attributes |attributes|.
bool SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

std::wstring FolderOf(const std::wstring& long_form) {
  return long_form.substr(0, long_form.find_last_of(L'\\') + 1);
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

// SetDeleteOnClose sets or clears the deletion of |file| when its handle is
// closed.
bool SetDeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

struct OutputFile::Target {
  std::wstring final_path;  // the destination, in the long form
  std::wstring temp_path;   // empty once moved or removed
  bool existed = false;
  bool replace = false;
  bool durable = true;          // flushed before the commit, which writes through
  bool write_in_place = false;  // an existing file in a closed folder may be written in place
  DWORD attributes = 0;         // an existing destination's, to keep
  // guard holds an existing destination with no sharing while the job runs.
  HANDLE guard = INVALID_HANDLE_VALUE;
  StagedHook hook;

  void Release() {
    if (guard != INVALID_HANDLE_VALUE) CloseHandle(guard);
    guard = INVALID_HANDLE_VALUE;
  }
  ~Target() { Release(); }
};

void OutputFile::DeleteTarget::operator()(Target* target) const noexcept {
  delete target;
}

void OutputFile::RefuseOntoSource(FileStream& out, const FileStream& source) noexcept {
  if (GetFileType(H(out.handle_)) == FILE_TYPE_DISK &&
      SameHandleFile(H(out.handle_), H(source.handle_))) {
    out.Fail(Fault::kSameFile);
  }
}

// The steps of Open, each on the Target it fills.
class OutputFile::Steps final : public OutputFile::Opening {
 public:
  Steps(const std::string& path, const FileStream& source, const OutputChoices& choices)
      : Opening(path, source, choices.replace, choices.hook) {
    target_->durable = choices.durable;
    target_->write_in_place = choices.write_in_place;
  }

  OutputFile Run() {
    if (path_.empty()) return Failed(ERROR_FILE_NOT_FOUND);
    target_->final_path = LongForm(path_);
    if (target_->final_path.empty()) return Failed(LastError());
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_SHARING_VIOLATION) {
        return Refused(SameOpenFile(path_, source_.handle_) ? Fault::kSameFile : Fault::kInUse);
      }
      if (error == ERROR_ACCESS_DENIED && IsFolder(path_.c_str())) {
        return Refused(Fault::kIsDirectory);
      }
      // A new destination: nothing takes its name until Commit.
      if (error != ERROR_FILE_NOT_FOUND) return Failed(static_cast<int>(error));
    } else if (GetFileType(h) != FILE_TYPE_DISK) {
      // A device or a pipe: written in place.
      return {FileStream::Opened(path_, Handle(h)), nullptr};
    } else {
      target_->existed = true;
      target_->guard = h;
      if (!target_->replace) return Refused(Fault::kExists);
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(h, &info)) return Failed(LastError());
      target_->attributes = info.dwFileAttributes;
      target_->final_path = LongName(h, target_->final_path);
    }
    return CreateTemporary();
  }

 private:
  // CreateTemporary creates the file the job writes under a short fresh name
  // in the destination's folder, exclusively, marked for deletion until
  // Commit: if the process ends first (Ctrl-C, a crash, a kill), the system
  // removes the file when it closes the handle.
  OutputFile CreateTemporary() {
    Target& t = *target_;
    const std::wstring folder = FolderOf(t.final_path);
    HANDLE temp = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < kNameAttempts && temp == INVALID_HANDLE_VALUE; ++attempt) {
      t.temp_path = folder + L"~zk" + Wide(RandomSuffix(kSuffixDigits));
      temp = CreateFileW(t.temp_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      error = GetLastError();
      if (temp == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
          error != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (temp == INVALID_HANDLE_VALUE) {
      t.temp_path.clear();
      if (!t.existed || error != ERROR_ACCESS_DENIED) return Failed(static_cast<int>(error));
      if (!t.write_in_place) return Refused(Fault::kNoNewFile, ERROR_ACCESS_DENIED);
      return InPlace();
    }
    SetDeleteOnClose(temp, true);
    return {FileStream::Opened(path_, Handle(temp)), std::move(target_)};
  }

  // InPlace writes an existing destination through the held handle, for a
  // folder that takes no new file, when the caller asked for it: the old
  // bytes are then lost on a failure, as there is no other way.
  OutputFile InPlace() {
    FileStream stream = FileStream::Opened(path_, Handle(target_->guard));
    target_->guard = INVALID_HANDLE_VALUE;
    if (SetFilePointer(H(stream.handle_), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(H(stream.handle_))) {
      stream.Fail(LastError());
    }
    OutputFile out(std::move(stream), nullptr);
    out.flush_in_place_ = target_->durable;
    return out;
  }
};

OutputFile OutputFile::Open(const std::string& path, const FileStream& source,
                            const OutputChoices& choices) {
  return Steps(path, source, choices).Run();
}

bool OutputFile::Commit() {
  if (!target_) {
    if (flush_in_place_ && stream_.ok() && !FlushFileBuffers(H(stream_.handle_))) {
      stream_.Fail(LastError());
    }
    return stream_.Close();
  }
  Target& t = *target_;
  HANDLE temp = H(stream_.handle_);
  if (stream_.ok() && t.existed &&
      !SetAttributes(temp, (t.attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE)) {
    stream_.Fail(LastError());
  }
  // The bytes are on the disk before the file takes the name: a crash then
  // leaves the old file or the whole new one, never a name over nothing.
  if (stream_.ok() && t.durable && !FlushFileBuffers(temp)) stream_.Fail(LastError());
  if (stream_.ok() && !SetDeleteOnClose(temp, false)) stream_.Fail(LastError());
  stream_.Close();
  // The destination is let go only now, just before it is replaced.
  t.Release();
  if (stream_.ok()) {
    // A new name is taken by a move that returns once it is on the disk;
    // ReplaceFileW offers no such promise (its write-through flag is not
    // supported), so the replacement's bytes were flushed above.
    const BOOL done = t.existed ? ReplaceFileW(t.final_path.c_str(), t.temp_path.c_str(), nullptr,
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                : MoveFileExW(t.temp_path.c_str(), t.final_path.c_str(),
                                              t.durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!done) {
      // Of two jobs for one new name, the later one finds the other's file.
      const DWORD error = GetLastError();
      error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
          ? stream_.Fail(t.replace ? Fault::kInUse : Fault::kExists)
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
    DeleteFileW(target_->temp_path.c_str());
    target_->temp_path.clear();
  }
  if (target_->hook.settled != nullptr) target_->hook.settled(target_->hook.context);
  target_.reset();
}

}  // namespace zelkcrypt::platform
