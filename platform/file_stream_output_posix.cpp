// OutputFile on POSIX: a temporary file in the destination's folder, which
// the job holds open from start to end, so that every create, discard and
// rename happens in the folder that was checked, even if it is moved or
// replaced meanwhile. Where the file system allows, the temporary file has no
// name at all until it is whole, and a killed job leaves nothing behind. A
// new destination's name is taken only at the end, and never from a file
// that appeared meanwhile. A durable output is flushed before it takes the
// name and its folder after, so that a crash leaves whole files only.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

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

// FollowedInFolder tells whether a link owned by |link_owner| in the folder
// |folder| may be followed: in a sticky folder that anyone may write (/tmp),
// only a link of the caller or of the folder's owner, as the kernel's
// protected_symlinks rule has it, so that no one plants a link there that
// makes another user's job write where the planter chooses.
bool FollowedInFolder(const std::string& folder, uid_t link_owner) {
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return true;  // the folder's own error comes later
  const bool shared_sticky = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared_sticky || link_owner == dir.st_uid || link_owner == ::geteuid();
}

// ResolveLinks follows symbolic links in the last part of |path|, so that the
// file a link names is replaced and the link is kept, as writing through the
// link would do. A link to no file is refused (a new file would appear
// wherever the link points), and so is a link that a sticky shared folder
// holds for someone else (EACCES, as the kernel says).
bool ResolveLinks(std::string& path, int& error, bool& dangling) {
  bool through_link = false;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      dangling = through_link && errno == ENOENT;
      return true;  // a missing last part is a new file; the folder's error comes later
    }
    if (!S_ISLNK(st.st_mode)) return true;
    if (!FollowedInFolder(Folder(path), st.st_uid)) {
      error = EACCES;
      return false;
    }
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      error = errno;
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    path = target.starts_with('/') ? target : Folder(path) + "/" + target;
    through_link = true;
  }
  error = ELOOP;
  return false;
}

// Unsupported tells an error of a call that the file system does not offer
// (a flush of a FIFO, modes on FAT): the call is then no failure.
bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EPERM;
}

// Flush writes the data of |fd| to the disk; false with |error| if it
// could not be.
bool Flush(int fd, int& error) {
  if (::fdatasync(fd) == 0) return true;
  error = errno;
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// FlushFolder writes the folder's entries to the disk, so that a name just
// given survives a crash. A folder that may be searched but not read cannot
// be opened to be flushed: its entry then reaches the disk with the file
// system's next flush.
bool FlushFolder(int folder_fd, int& error) {
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool ok = Flush(fd, error);
  ::close(fd);
  return ok;
}

// AppendOnly tells a folder marked append-only (chattr +a), where new names
// appear but none is removed or replaced.
bool AppendOnly(int folder_fd) {
  const int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool append = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  ::close(fd);
  return append;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// CopyAttributes gives |to| every extended attribute of |from| that the
// process may read, the access ACL among them, and takes away an ACL that
// |to| inherited from its folder but |from| lacks. An attribute that only
// privilege may set (security., trusted.) is skipped where it is refused;
// one of the owner's (user.) or the ACL fails the copy.
bool CopyAttributes(int from, int to, int& error) {
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) {
      if (errno == ENOTSUP || errno == EOPNOTSUPP) return true;
      error = errno;
      return false;
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) {
      error = errno;
      return false;
    }
  }
  bool had_acl = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      size = size == 0 ? 0 : ::fgetxattr(from, name, value.data(), value.size());
    }
    if (size < 0) continue;  // removed meanwhile, or not readable by this process
    const bool owned = std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, kAccessAcl) == 0;
    had_acl = had_acl || std::strcmp(name, kAccessAcl) == 0;
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0 && owned) {
      error = errno;
      return false;
    }
  }
  if (!had_acl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP) {
    error = errno;
    return false;
  }
  return true;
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
  bool replace = false;         // an existing file may be replaced
  bool durable = true;          // flushed before and after the commit
  bool write_in_place = false;  // an existing file in a closed folder may be written in place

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
  // or, where the file system lacks one, a second link, or, where it has
  // neither (exFAT, FAT), a claim of the name.
  bool RenameInto(int& error) {
    const char* from = temp_name.c_str();
    const char* to = name.c_str();
    if (existed ? ::renameat(folder_fd, from, folder_fd, to) == 0
                : ::renameat2(folder_fd, from, folder_fd, to, RENAME_NOREPLACE) == 0) {
      return true;
    }
    error = errno;
    if (existed || (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)) return false;
    if (::linkat(folder_fd, from, folder_fd, to, 0) == 0) {
      ::unlinkat(folder_fd, from, 0);
      return true;
    }
    error = errno;
    if (error != EPERM && error != ENOSYS && error != EOPNOTSUPP) return false;
    return ClaimAndRename(error);
  }

  // ClaimAndRename takes a new name on a file system that can neither
  // rename without replacing nor link: an exclusive create claims the name
  // (EEXIST if any file has it), and the plain rename over it follows only
  // while the name still holds that empty claim. The window between that
  // check and the rename is the narrower guarantee of such file systems.
  bool ClaimAndRename(int& error) {
    const int fd = ::openat(folder_fd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error = errno;
      return false;
    }
    struct stat claim {};
    const bool known = ::fstat(fd, &claim) == 0;
    ::close(fd);
    TellCreated(hook, final_path);
    Identity now;
    const bool still_ours = known && IdentityIn(folder_fd, name, now) &&
                            now.st.st_dev == claim.st_dev && now.st.st_ino == claim.st_ino &&
                            now.st.st_size == 0;
    if (still_ours && ::renameat(folder_fd, temp_name.c_str(), folder_fd, name.c_str()) == 0) {
      return true;
    }
    error = still_ours ? errno : EEXIST;
    if (still_ours) ::unlinkat(folder_fd, name.c_str(), 0);
    return false;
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
  Steps(const std::string& path, const FileStream& source, const OutputChoices& choices)
      : Opening(path, source, choices.replace, choices.hook) {
    target_->durable = choices.durable;
    target_->write_in_place = choices.write_in_place;
  }

  OutputFile Run() {
    int error = 0;
    if (path_.empty()) return Failed(ENOENT);
    // A name that ends in a slash names a folder, which takes no file's
    // bytes: a folder there is one, a file there is not one, and a missing
    // name is missing (stat says which).
    if (path_.back() == '/') {
      struct stat st {};
      if (::stat(path_.c_str(), &st) != 0) return Failed(errno);
      return Failed(S_ISDIR(st.st_mode) ? EISDIR : ENOTDIR);
    }
    target_->final_path = path_;
    bool dangling = false;
    if (!ResolveLinks(target_->final_path, error, dangling)) return Failed(error);
    if (dangling) return Refused(Fault::kDanglingLink);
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
      if (MayNotReplace() || AppendOnly(target_->folder_fd)) return InPlaceIfAsked(EPERM);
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
    return WrittenInPlace(std::move(stream));
  }

  // WrittenInPlace is the output of a file that is not replaced, flushed at
  // Commit if the job is durable.
  OutputFile WrittenInPlace(FileStream stream) const {
    OutputFile out(std::move(stream), nullptr);
    out.flush_in_place_ = target_->durable;
    return out;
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

  // InPlaceIfAsked is for a folder that takes no new file or lets no other
  // file replace the destination (|error| says which): the destination is
  // refused before it is touched, unless the caller asked to write it in
  // place.
  OutputFile InPlaceIfAsked(int error) {
    return target_->write_in_place ? InPlace() : Refused(Fault::kNoNewFile, error);
  }

  // InPlace writes an existing destination where it is: the old bytes are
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
    return WrittenInPlace(std::move(stream));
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
      return InPlaceIfAsked(error);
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

OutputFile OutputFile::Open(const std::string& path, const FileStream& source,
                            const OutputChoices& choices) {
  return Steps(path, source, choices).Run();
}

namespace {

// FolderStillThere tells whether the folder at the destination's path is
// still the one the job holds: one that was moved or replaced gets nothing.
bool FolderStillThere(const std::string& final_path, const struct stat& held) {
  struct stat now {};
  return ::stat(Folder(final_path).c_str(), &now) == 0 && now.st_dev == held.st_dev &&
         now.st_ino == held.st_ino;
}

// SetMode gives |fd| the permission bits |mode|; a file system without
// modes (FAT) refusing it is no failure.
bool SetMode(int fd, mode_t mode, int& error) {
  if (::fchmod(fd, mode) == 0) return true;
  error = errno;
  return Unsupported(error);
}

}  // namespace

bool OutputFile::Commit() {
  int error = 0;
  if (!target_) {
    if (flush_in_place_ && stream_.ok() && !Flush(static_cast<int>(stream_.handle_), error)) {
      stream_.Fail(error);
    }
    return stream_.Close();
  }
  Target& t = *target_;
  const int fd = static_cast<int>(stream_.handle_);
  if (stream_.ok() && !FolderStillThere(t.final_path, t.folder)) stream_.Fail(Fault::kFolderMoved);
  if (stream_.ok()) {
    // The final metadata only now, just before the file takes the name. The
    // owner first: changing it clears set-user-ID bits and capabilities that
    // the attributes and the mode then restore. Only a privileged process
    // may give a file away. The mode last: with an ACL, its group bits are
    // the ACL's mask.
    if (t.existed) {
      (void)!::fchown(fd, t.old.st_uid, t.old.st_gid);
      if (!CopyAttributes(t.guard_fd, fd, error) || !SetMode(fd, t.old.st_mode & 07777, error)) {
        stream_.Fail(error);
      }
    } else if (!SetMode(fd, t.new_mode, error)) {
      stream_.Fail(error);
    }
  }
  if (stream_.ok() && t.durable && !Flush(fd, error)) stream_.Fail(error);
  // The entry to be replaced must still not be the source (a rename of the
  // source into its place while the job ran).
  Identity now;
  if (stream_.ok() && IdentityIn(t.folder_fd, t.name, now) && SameFile(now, t.source)) {
    stream_.Fail(Fault::kSameFile);
  }
  bool named = false;
  bool linked = false;  // the new name was linked before the close
  struct stat written {};
  if (stream_.ok() && t.anonymous && !t.existed && ::fstat(fd, &written) != 0) {
    stream_.Fail(errno);
  }
  if (stream_.ok() && t.anonymous && !t.existed) {
    // A new file takes its name directly, with no name of its own first: the
    // link fails if any file has the name, and a folder that lets nothing be
    // removed or renamed keeps nothing else.
    if (::linkat(AT_FDCWD, LinkPath(fd).c_str(), t.folder_fd, t.name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      named = linked = true;
    } else {
      error = errno;
      error == EEXIST ? stream_.Fail(t.replace ? Fault::kInUse : Fault::kExists)
                      : stream_.Fail(error);
    }
  } else if (stream_.ok() && t.anonymous) {
    // A name for the finished file, so that it can replace the destination
    // in one rename.
    if (t.NameTemporary(false, fd, error) < 0) stream_.Fail(error);
  }
  stream_.Close();
  if (linked && !stream_.ok()) {
    // A close that failed can mean that data did not reach the file: the
    // name it was just given goes again, if it is still that file's.
    if (IdentityIn(t.folder_fd, t.name, now) && now.st.st_dev == written.st_dev &&
        now.st.st_ino == written.st_ino) {
      ::unlinkat(t.folder_fd, t.name.c_str(), 0);
    }
    named = false;
  }
  if (stream_.ok() && !named) {
    if (!t.RenameInto(error)) {
      // Of two jobs for one new name, the later one finds the other's file.
      error == EEXIST ? stream_.Fail(t.replace ? Fault::kInUse : Fault::kExists)
                      : stream_.Fail(error);
    } else {
      t.temp_name.clear();
      named = true;
    }
  }
  // The new entry is on the disk only once the folder is: until then a crash
  // can leave the old file or no file under the name.
  if (named && t.durable && !FlushFolder(t.folder_fd, error)) stream_.Fail(error);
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
