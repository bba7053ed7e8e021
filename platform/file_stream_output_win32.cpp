// OutputFile on Windows: a temporary file beside the destination, deleted by
// the system if the job ends before it is committed, and put in the
// destination's place by ReplaceFileW (which keeps an existing file's
// attributes and security) or, for a new destination, by a move that
// replaces nothing, so that no failure destroys an old destination and
// nothing holds a new destination's name before the end. The temporary file
// goes through the wide-character functions and the "\\?\" form of its full
// path, so that its name never makes a path too long that the caller could
// create.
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
// system cannot make it absolute.
std::wstring LongForm(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (wide.starts_with(L"\\\\?\\")) return wide;
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return {};
  full.resize(got);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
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
  using Opening::Opening;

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
      // A new destination: nothing takes its name until Commit.
      if (error != ERROR_FILE_NOT_FOUND) return Failed(static_cast<int>(error));
    } else if (GetFileType(h) != FILE_TYPE_DISK) {
      // A device or a pipe: written in place.
      return {FileStream::Opened(path_, Handle(h)), nullptr};
    } else {
      target_->existed = true;
      target_->guard = h;
      if (!target_->replace) return Refused(Fault::kExists);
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
      return InPlace();
    }
    SetDeleteOnClose(temp, true);
    return {FileStream::Opened(path_, Handle(temp)), std::move(target_)};
  }

  // InPlace writes an existing destination through the held handle, for a
  // folder that takes no new file: the old bytes are then lost on a
  // failure, as there is no other way.
  OutputFile InPlace() {
    FileStream stream = FileStream::Opened(path_, Handle(target_->guard));
    target_->guard = INVALID_HANDLE_VALUE;
    if (SetFilePointer(H(stream.handle_), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(H(stream.handle_))) {
      stream.Fail(LastError());
    }
    return {std::move(stream), nullptr};
  }
};

OutputFile OutputFile::Open(const std::string& path, const FileStream& source, bool replace,
                            const StagedHook& hook) {
  return Steps(path, source, replace, hook).Run();
}

bool OutputFile::Commit() {
  if (!target_) return stream_.Close();
  Target& t = *target_;
  if (stream_.ok() && !SetDeleteOnClose(H(stream_.handle_), false)) stream_.Fail(LastError());
  stream_.Close();
  // The destination is let go only now, just before it is replaced.
  t.Release();
  if (stream_.ok()) {
    const BOOL done =
        t.existed ? ReplaceFileW(t.final_path.c_str(), t.temp_path.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                  : MoveFileExW(t.temp_path.c_str(), t.final_path.c_str(), MOVEFILE_WRITE_THROUGH);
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
