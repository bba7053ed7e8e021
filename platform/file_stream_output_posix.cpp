// OutputFile on POSIX: a temporary file in the destination's folder, which
// the job holds open from start to end, so that every create, discard and
// rename happens in the folder that was checked, even if it is moved or
// replaced meanwhile. Where the file system allows, the temporary file has no
// name at all until it is whole, and a killed job leaves nothing behind. A
// new destination's name is taken only at the end, and never from a file
// that appeared meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/file_stream.h"
#include "platform/file_stream_output.h"
#include "platform/file_stream_posix.h"

namespace zelkcrypt::platform {
namespace {

constexpr long kOverlayMagic = 0x794c7630;   // OVERLAYFS_SUPER_MAGIC
constexpr int kMaxLinks = 40;                // as the kernel's own limit on a path
constexpr std::size_t kMaxBaseInName = 200;  // leaves room for the prefix and suffix
constexpr int kNameAttempts = 100;

struct Identity {
  struct stat st {};
  bool overlay = false;
};

bool IdentityOfFd(int fd, Identity& id) {
  struct statfs fs {};
  if (::fstat(fd, &id.st) != 0) return false;
  id.overlay = ::fstatfs(fd, &fs) == 0 && fs.f_type == kOverlayMagic;
  return true;
}

// IdentityIn is the identity of |name| in the folder |folder_fd|, not
// following a link.
bool IdentityIn(int folder_fd, const std::string& name, Identity& id) {
  struct statfs fs {};
  if (::fstatat(folder_fd, name.c_str(), &id.st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  id.overlay = ::fstatfs(folder_fd, &fs) == 0 && fs.f_type == kOverlayMagic;
  return true;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// SameFile compares two open files. The device and inode decide, except
// through an overlay mount: a file seen in the merged tree reports the
// overlay's device, its lower-layer path the real one, and both the real
// inode number and times. There everything else must match, the change
// time to the nanosecond, which no two files share by chance.
bool SameFile(const Identity& a, const Identity& b) {
  if (a.st.st_dev == b.st.st_dev) return a.st.st_ino == b.st.st_ino;
  if (!a.overlay && !b.overlay) return false;
  return a.st.st_ino == b.st.st_ino && a.st.st_size == b.st.st_size &&
         a.st.st_mode == b.st.st_mode && a.st.st_nlink == b.st.st_nlink &&
         SameTime(a.st.st_mtim, b.st.st_mtim) && SameTime(a.st.st_ctim, b.st.st_ctim);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ResolveLinks follows symbolic links in the last part of |path|, so that the
// file a link names is replaced and the link is kept, as writing through the
// link would do. A missing target is where the new file goes.
bool ResolveLinks(std::string& path, int& error) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      error = errno;
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : Folder(path) + "/" + target;
  }
  error = ELOOP;
  return false;
}

// ProcessUmask is the umask, read without changing it (umask() would, for a
// moment, for every thread); 077 where the system does not say, so that a
// new file is never wider than it should be.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned value = 077;
      status >> std::oct >> value;
      return static_cast<mode_t>(value & 0777);
    }
    status.ignore(4096, '\n');
  }
  return 077;
}

// LinkPath names an open file for linkat(): the kernel's link to the file
// behind a descriptor, which, unlike AT_EMPTY_PATH, needs no privilege.
std::string LinkPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

void TellCreated(const StagedHook& hook, const std::string& path) {
  if (hook.created != nullptr) hook.created(hook.context, path.c_str());
}

}  // namespace

struct OutputFile::Target {
  std::string final_path;  // the destination, its symbolic links followed
  std::string name;        // its last part, in the folder
  int folder_fd = -1;      // the folder, held for the job
  struct stat folder {};   // which folder it was at the start
  std::string temp_name;   // the temporary file's name; empty while it has none
  bool anonymous = false;  // the temporary file was created without a name
  bool existed = false;
  struct stat old {};      // the existing destination's mode and owner
  mode_t new_mode = 0600;  // a new destination's mode
  int guard_fd = -1;       // the existing destination, locked during the job
  Identity source;
  StagedHook hook;
  bool replace = false;  // an existing file may be replaced

  ~Target() {
    if (guard_fd >= 0) ::close(guard_fd);
    if (folder_fd >= 0) ::close(folder_fd);
  }
  std::string TempPath() const { return Folder(final_path) + "/" + temp_name; }

  // NameTemporary gives the temporary file a fresh name in the held folder:
  // |create| creates it exclusively, else the anonymous file |fd| is linked
  // there. -1 with |error| if no name could be taken.
  int NameTemporary(bool create, int fd, int& error) {
    std::string prefix(1, '.');
    prefix.append(name, 0, kMaxBaseInName).push_back('.');
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      temp_name = prefix + RandomSuffix(16) + ".tmp";
      const int result = create ? ::openat(folder_fd, temp_name.c_str(),
                                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)
                                : ::linkat(AT_FDCWD, LinkPath(fd).c_str(), folder_fd,
                                           temp_name.c_str(), AT_SYMLINK_FOLLOW);
      if (result >= 0) {
        TellCreated(hook, TempPath());
        return create ? result : fd;
      }
      error = errno;
      if (error != EEXIST) break;
    }
    temp_name.clear();
    return -1;
  }

  // RenameInto puts the named temporary file in the destination's place: an
  // existing destination is replaced; a new one's name is taken only if no
  // file has taken it meanwhile (EEXIST), by a rename that replaces nothing
  // or, where the file system lacks one, a second link.
  bool RenameInto(int& error) {
    const char* from = temp_name.c_str();
    const char* to = name.c_str();
    if (existed ? ::renameat(folder_fd, from, folder_fd, to) == 0
                : ::renameat2(folder_fd, from, folder_fd, to, RENAME_NOREPLACE) == 0) {
      return true;
    }
    error = errno;
    if (existed || (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)) return false;
    if (::linkat(folder_fd, from, folder_fd, to, 0) != 0) {
      error = errno;
      return false;
    }
    ::unlinkat(folder_fd, from, 0);
    return true;
  }
};

void OutputFile::DeleteTarget::operator()(Target* target) const noexcept {
  delete target;
}

void OutputFile::RefuseOntoSource(FileStream& out, const FileStream& source) noexcept {
  Identity dest, from;
  if (!IdentityOfFd(static_cast<int>(out.handle_), dest)) {
    out.Fail(errno);
  } else if (S_ISREG(dest.st.st_mode) && source.handle_ >= 0 &&
             IdentityOfFd(static_cast<int>(source.handle_), from) && SameFile(dest, from)) {
    out.Fail(Fault::kSameFile);
  }
}

// The steps of Open, each on the Target it fills.
class OutputFile::Steps final : public OutputFile::Opening {
 public:
  using Opening::Opening;

  OutputFile Run() {
    int error = 0;
    if (path_.empty()) return Failed(ENOENT);
    target_->final_path = path_;
    if (!ResolveLinks(target_->final_path, error)) return Failed(error);
    if (source_.handle_ < 0 || !IdentityOfFd(static_cast<int>(source_.handle_), target_->source)) {
      return Failed(source_.handle_ < 0 ? EBADF : errno);
    }
    if (!HoldFolder(error)) return Failed(error);
    struct stat st {};
    if (::fstatat(target_->folder_fd, target_->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
      if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return OpenDevice(S_ISFIFO(st.st_mode));
      }
      if (!S_ISREG(st.st_mode)) return Refused(Fault::kNotRegular);
      if (std::optional<OutputFile> refused = HoldExisting()) return std::move(*refused);
      if (MayNotReplace()) return InPlace();
    } else if (errno != ENOENT) {
      return Failed(errno);
    }
    return CreateTemporary();
  }

 private:
  // HoldFolder opens the destination's folder for the job's creates, renames
  // and removals. O_PATH asks only that it may be searched, as a path would.
  bool HoldFolder(int& error) {
    Target& t = *target_;
    t.name = BaseName(t.final_path);
    t.folder_fd = ::open(Folder(t.final_path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.folder_fd < 0 || ::fstat(t.folder_fd, &t.folder) != 0) {
      error = errno;
      return false;
    }
    return true;
  }

  // OpenDevice writes a device or a FIFO in place: there is nothing to
  // replace. A FIFO that no program reads fails at once instead of waiting.
  OutputFile OpenDevice(bool fifo) {
    int error = 0;
    const int fd = OpenNonBlockingAt(target_->folder_fd, target_->name, O_WRONLY, error);
    if (fd < 0) return error == ENXIO && fifo ? Refused(Fault::kNoReader) : Failed(error);
    FileStream stream = FileStream::Opened(path_, fd);
    if (!ClearNonBlocking(fd, error)) stream.Fail(error);
    return {std::move(stream), nullptr};
  }

  // HoldExisting holds an existing file for the job, so that no other call
  // uses it, compares it with the source as open files, and refuses it
  // unless it may be replaced and written.
  std::optional<OutputFile> HoldExisting() {
    Target& t = *target_;
    t.existed = true;
    int error = 0;
    int fd = OpenNonBlockingAt(t.folder_fd, t.name, O_RDONLY, error);
    if (fd < 0 && error == EACCES) fd = OpenNonBlockingAt(t.folder_fd, t.name, O_WRONLY, error);
    if (fd < 0) return Failed(error);
    t.guard_fd = fd;
    Identity dest;
    bool in_use = false;
    if (!IdentityOfFd(fd, dest)) return Failed(errno);
    if (SameFile(dest, t.source)) return Refused(Fault::kSameFile);
    if (!S_ISREG(dest.st.st_mode)) return Refused(Fault::kNotRegular);
    if (!LockExclusive(fd, error, in_use)) return in_use ? Refused(Fault::kInUse) : Failed(error);
    if (!t.replace) return Refused(Fault::kExists);
    if (::faccessat(t.folder_fd, t.name.c_str(), W_OK, AT_EACCESS) != 0) return Failed(errno);
    t.old = dest.st;
    return std::nullopt;
  }

  // MayNotReplace tells a sticky folder (/tmp), where only the owners of the
  // file or of the folder may replace the file.
  bool MayNotReplace() const {
    const uid_t me = ::geteuid();
    const Target& t = *target_;
    return me != 0 && t.old.st_uid != me && (t.folder.st_mode & S_ISVTX) != 0 &&
           t.folder.st_uid != me;
  }

  // InPlace writes an existing destination where it is, for a folder that
  // takes no new file or lets no other file replace it: the old bytes are
  // then lost on a failure, as there is no other way.
  OutputFile InPlace() {
    Target& t = *target_;
    ::close(t.guard_fd);
    t.guard_fd = -1;
    int error = 0;
    const int fd = OpenNonBlockingAt(t.folder_fd, t.name, O_WRONLY, error);
    if (fd < 0) return Failed(error);
    FileStream stream = FileStream::Opened(path_, fd);
    Identity dest;
    bool in_use = false;
    if (!IdentityOfFd(fd, dest)) {
      stream.Fail(errno);
    } else if (SameFile(dest, t.source)) {
      stream.Fail(Fault::kSameFile);
    } else if (!LockExclusive(fd, error, in_use)) {
      in_use ? stream.Fail(Fault::kInUse) : stream.Fail(error);
    } else if (!ClearNonBlocking(fd, error)) {
      stream.Fail(error);
    } else if (::ftruncate(fd, 0) != 0) {
      stream.Fail(errno);
    }
    return {std::move(stream), nullptr};
  }

  // CreateTemporary creates the file the job writes, readable by the owner
  // alone until Commit: without a name where the file system can, else
  // under a name no one can have planted (an exclusive create refuses any
  // file that exists).
  OutputFile CreateTemporary() {
    Target& t = *target_;
    int error = 0;
    int fd = CreateAnonymous(error);
    if (fd < 0) fd = CreateNamed(error);
    if (fd < 0) {
      if (!t.existed || (error != EACCES && error != EPERM)) {
        return {FileStream::Failed(path_, error), std::move(target_)};
      }
      // The folder takes no new file, but the destination may be written.
      return InPlace();
    }
    return {FileStream::Opened(path_, fd), std::move(target_)};
  }

  // CreateAnonymous creates the temporary file with O_TMPFILE, with the
  // source's permission bits so that the umask and a default ACL apply to
  // the mode it will take; then closes it to others. No one can open a
  // file that has no name in the meantime. -1 where the file system or the
  // missing /proc cannot give it a name later.
  int CreateAnonymous(int& error) {
    Target& t = *target_;
    if (::access("/proc/self/fd", X_OK) != 0) return -1;
    const mode_t create_mode = t.existed ? 0600 : (t.source.st.st_mode & 0777);
    const int fd = ::openat(t.folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, create_mode);
    if (fd < 0) {
      error = errno;
      return -1;
    }
    struct stat created {};
    if (::fstat(fd, &created) != 0 || ::fchmod(fd, 0600) != 0) {
      error = errno;
      ::close(fd);
      return -1;
    }
    t.new_mode = created.st_mode & 0777;
    t.anonymous = true;
    return fd;
  }

  // CreateNamed creates the temporary file under a fresh name, 0600 from
  // the first moment; a new destination's mode is then the source's under
  // the umask.
  int CreateNamed(int& error) {
    Target& t = *target_;
    t.new_mode = t.source.st.st_mode & 0777 & ~ProcessUmask();
    return t.NameTemporary(true, -1, error);
  }
};

OutputFile OutputFile::Open(const std::string& path, const FileStream& source, bool replace,
                            const StagedHook& hook) {
  return Steps(path, source, replace, hook).Run();
}

namespace {

// FolderStillThere tells whether the folder at the destination's path is
// still the one the job holds: one that was moved or replaced gets nothing.
bool FolderStillThere(const std::string& final_path, const struct stat& held) {
  struct stat now {};
  return ::stat(Folder(final_path).c_str(), &now) == 0 && now.st_dev == held.st_dev &&
         now.st_ino == held.st_ino;
}

}  // namespace

bool OutputFile::Commit() {
  if (!target_) return stream_.Close();
  Target& t = *target_;
  const int fd = static_cast<int>(stream_.handle_);
  if (stream_.ok() && !FolderStillThere(t.final_path, t.folder)) stream_.Fail(Fault::kFolderMoved);
  if (stream_.ok()) {
    // The final mode only now, just before the file takes the name. The
    // owner first: changing it clears set-user-ID bits that the mode then
    // restores. Only a privileged process may give a file away.
    if (t.existed) {
      (void)!::fchown(fd, t.old.st_uid, t.old.st_gid);
      if (::fchmod(fd, t.old.st_mode & 07777) != 0) stream_.Fail(errno);
    } else if (::fchmod(fd, t.new_mode) != 0) {
      stream_.Fail(errno);
    }
  }
  int error = 0;
  if (stream_.ok() && t.anonymous) {
    // A name for the finished file, so that it can replace or take the
    // destination's name in one rename.
    if (t.NameTemporary(false, fd, error) < 0) stream_.Fail(error);
  }
  stream_.Close();
  // The entry to be replaced must still not be the source (a rename of the
  // source into its place while the job ran).
  Identity now;
  if (stream_.ok() && IdentityIn(t.folder_fd, t.name, now) && SameFile(now, t.source)) {
    stream_.Fail(Fault::kSameFile);
  }
  if (stream_.ok()) {
    if (!t.RenameInto(error)) {
      // Of two jobs for one new name, the later one finds the other's file.
      error == EEXIST ? stream_.Fail(t.replace ? Fault::kInUse : Fault::kExists)
                      : stream_.Fail(error);
    } else {
      t.temp_name.clear();
    }
  }
  const bool ok = stream_.ok();
  Discard();
  return ok;
}

void OutputFile::Discard() noexcept {
  if (!target_) return;
  Target& t = *target_;
  stream_.Close();
  if (!t.temp_name.empty()) ::unlinkat(t.folder_fd, t.temp_name.c_str(), 0);
  if (t.hook.settled != nullptr) t.hook.settled(t.hook.context);
  target_.reset();
}

}  // namespace zelkcrypt::platform
