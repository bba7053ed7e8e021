// OutputFile on POSIX: a temporary file beside the destination, renamed over
// it at the end, so that no failure (a full disk, a signal, a bad source)
// leaves a destination half-written or an old one destroyed.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/file_stream.h"
#include "platform/file_stream_posix.h"

namespace zelkcrypt::platform {
namespace {

constexpr long kOverlayMagic = 0x794c7630;   // OVERLAYFS_SUPER_MAGIC
constexpr int kMaxLinks = 40;                // as the kernel's own limit on a path
constexpr std::size_t kMaxBaseInName = 200;  // leaves room for the prefix and suffix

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

bool IdentityOfPath(const std::string& path, Identity& id) {
  struct statfs fs {};
  if (::lstat(path.c_str(), &id.st) != 0) return false;
  id.overlay = ::statfs(path.c_str(), &fs) == 0 && fs.f_type == kOverlayMagic;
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

std::string RandomSuffix() {
  std::uint64_t bits = 0;
  try {
    std::random_device device;
    bits = (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: the exclusive create below still refuses a file
    // that exists, so a guessable name costs a retry, never a planted file.
  }
  bits ^= static_cast<std::uint64_t>(::getpid()) << 20 ^ reinterpret_cast<std::uintptr_t>(&bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

void TellCreated(const StagedHook& hook, const std::string& path) {
  if (hook.created != nullptr) hook.created(hook.context, path.c_str());
}

}  // namespace

struct OutputFile::Target {
  std::string final_path;  // the destination, its symbolic links followed
  std::string temp_path;   // empty once renamed or removed
  bool existed = false;
  bool placeholder = false;  // final_path is an empty file this job created
  struct stat old {
  };  // or the placeholder's device and inode      // the existing destination's mode and owner
  mode_t new_mode = 0600;  // a new destination's mode
  int guard_fd = -1;       // the existing destination, locked during the job
  Identity source;
  StagedHook hook;

  ~Target() {
    if (guard_fd >= 0) ::close(guard_fd);
  }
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
  Identity dest, from;
  if (!IdentityOfFd(STDOUT_FILENO, dest)) {
    out.Fail(errno);
  } else if (S_ISREG(dest.st.st_mode) && source.handle_ >= 0 &&
             IdentityOfFd(static_cast<int>(source.handle_), from) && SameFile(dest, from)) {
    out.Fail(Fault::kSameFile);
  }
  return {std::move(out), nullptr};
}

OutputFile OutputFile::Open(const std::string& path, const FileStream& source, bool replace,
                            const StagedHook& hook) {
  auto failed = [&](int error) { return OutputFile(FileStream::Failed(path, error), nullptr); };
  auto refused = [&](Fault f) { return OutputFile(FileStream::Failed(path, f), nullptr); };
  if (path.empty()) return failed(ENOENT);

  auto target = std::make_unique<Target>();
  target->hook = hook;
  target->final_path = path;
  int error = 0;
  if (!ResolveLinks(target->final_path, error)) return failed(error);
  const std::string& final_path = target->final_path;
  if (source.handle_ < 0 || !IdentityOfFd(static_cast<int>(source.handle_), target->source)) {
    return failed(source.handle_ < 0 ? EBADF : errno);
  }

  // in_place writes an existing destination where it is, for a folder that
  // takes no new file or lets no other file replace it: the old bytes are
  // then lost on a failure, as there is no other way.
  auto in_place = [&]() -> OutputFile {
    ::close(target->guard_fd);
    target->guard_fd = -1;
    const int wfd = OpenNonBlocking(target->final_path, O_WRONLY, error);
    if (wfd < 0) return failed(error);
    FileStream stream = FileStream::Opened(path, wfd);
    Identity dest;
    bool in_use = false;
    if (!IdentityOfFd(wfd, dest)) {
      stream.Fail(errno);
    } else if (SameFile(dest, target->source)) {
      stream.Fail(Fault::kSameFile);
    } else if (!LockExclusive(wfd, error, in_use)) {
      in_use ? stream.Fail(Fault::kInUse) : stream.Fail(error);
    } else if (!ClearNonBlocking(wfd, error)) {
      stream.Fail(error);
    } else if (::ftruncate(wfd, 0) != 0) {
      stream.Fail(errno);
    }
    return {std::move(stream), nullptr};
  };

  struct stat st {};
  if (::lstat(final_path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      // Written in place: there is nothing to replace. A FIFO that no
      // program reads fails at once instead of waiting for one.
      const int fd = OpenNonBlocking(final_path, O_WRONLY, error);
      if (fd < 0)
        return error == ENXIO && S_ISFIFO(st.st_mode) ? refused(Fault::kNoReader) : failed(error);
      FileStream stream = FileStream::Opened(path, fd);
      if (!ClearNonBlocking(fd, error)) stream.Fail(error);
      return {std::move(stream), nullptr};
    }
    if (!S_ISREG(st.st_mode)) return refused(Fault::kNotRegular);

    // An existing file: held for the job so that no other call uses it,
    // compared with the source as open files, and written only if it may be.
    target->existed = true;
    int fd = OpenNonBlocking(final_path, O_RDONLY, error);
    if (fd < 0 && error == EACCES) fd = OpenNonBlocking(final_path, O_WRONLY, error);
    if (fd < 0) return failed(error);
    target->guard_fd = fd;
    Identity dest;
    bool in_use = false;
    if (!IdentityOfFd(fd, dest)) return failed(errno);
    if (SameFile(dest, target->source)) return refused(Fault::kSameFile);
    if (!S_ISREG(dest.st.st_mode)) return refused(Fault::kNotRegular);
    if (!LockExclusive(fd, error, in_use)) return in_use ? refused(Fault::kInUse) : failed(error);
    if (!replace) return refused(Fault::kExists);
    if (::faccessat(AT_FDCWD, final_path.c_str(), W_OK, AT_EACCESS) != 0) return failed(errno);
    target->old = dest.st;
    // In a sticky folder (/tmp) only the owners of the file or the folder
    // may replace the file.
    const uid_t me = ::geteuid();
    struct stat folder {};
    if (me != 0 && dest.st.st_uid != me && ::stat(Folder(final_path).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != me) {
      return in_place();
    }
  } else if (errno != ENOENT) {
    return failed(errno);
  } else {
    // A new destination: an empty placeholder takes its name at once, so
    // that a second job cannot use it while this one runs.
    const int fd =
        ::open(final_path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return errno == EEXIST ? refused(replace ? Fault::kInUse : Fault::kExists) : failed(errno);
    target->guard_fd = fd;
    if (::fstat(fd, &target->old) != 0) {
      error = errno;
      ::unlink(final_path.c_str());
      return failed(error);
    }
    target->placeholder = true;
    TellCreated(hook, final_path);
    // From here the OutputFile that owns |target| removes the placeholder.
    bool in_use = false;
    if (!LockExclusive(fd, error, in_use)) {
      return {in_use ? FileStream::Failed(path, Fault::kInUse) : FileStream::Failed(path, error),
              std::move(target)};
    }
  }

  // The temporary file: a name no one can have planted (an exclusive create
  // refuses any file that exists), created with the source's permission bits
  // so that the umask applies, then closed to others until the end.
  const mode_t create_mode = target->existed ? 0600 : (target->source.st.st_mode & 0777);
  const std::string prefix =
      Folder(final_path) + "/." + BaseName(final_path).substr(0, kMaxBaseInName) + ".";
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    target->temp_path = prefix + RandomSuffix() + ".tmp";
    fd = ::open(target->temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                create_mode);
    error = errno;
    if (fd < 0 && error != EEXIST) break;
  }
  if (fd < 0) {
    target->temp_path.clear();
    if (!target->existed || (error != EACCES && error != EPERM)) {
      return {FileStream::Failed(path, error), std::move(target)};
    }
    // The folder takes no new file, but the destination may be written.
    return in_place();
  }

  TellCreated(hook, target->temp_path);
  FileStream stream = FileStream::Opened(path, fd);
  struct stat created {};
  if (::fstat(fd, &created) != 0 || ::fchmod(fd, 0600) != 0) stream.Fail(errno);
  target->new_mode = created.st_mode & 0777;
  return {std::move(stream), std::move(target)};
}

bool OutputFile::Commit() {
  if (!target_) return stream_.Close();
  Target& t = *target_;
  if (stream_.ok()) {
    const int fd = static_cast<int>(stream_.handle_);
    if (t.existed) {
      // The owner first: changing it clears set-user-ID bits that the mode
      // then restores. Only a privileged process may give a file away.
      (void)!::fchown(fd, t.old.st_uid, t.old.st_gid);
      if (::fchmod(fd, t.old.st_mode & 07777) != 0) stream_.Fail(errno);
    } else if (::fchmod(fd, t.new_mode) != 0) {
      stream_.Fail(errno);
    }
  }
  stream_.Close();
  // The entry to be replaced must still not be the source (a rename of the
  // source into its place while the job ran).
  Identity now;
  if (stream_.ok() && IdentityOfPath(t.final_path, now) && SameFile(now, t.source)) {
    stream_.Fail(Fault::kSameFile);
  }
  if (stream_.ok() && t.placeholder) {
    // The placeholder must still hold the name: replacing it is no loss.
    if (!IdentityOfPath(t.final_path, now) || now.st.st_dev != t.old.st_dev ||
        now.st.st_ino != t.old.st_ino) {
      stream_.Fail(Fault::kExists);
    }
  }
  if (stream_.ok()) {
    if (::rename(t.temp_path.c_str(), t.final_path.c_str()) != 0) {
      stream_.Fail(errno);
    } else {
      t.temp_path.clear();
      t.placeholder = false;
    }
  }
  const bool ok = stream_.ok();
  Discard();
  return ok;
}

void OutputFile::Discard() noexcept {
  if (!target_) return;
  Target& t = *target_;
  if (!t.temp_path.empty()) {
    stream_.Close();
    ::unlink(t.temp_path.c_str());
  }
  struct stat now {};
  if (t.placeholder && ::lstat(t.final_path.c_str(), &now) == 0 && now.st_dev == t.old.st_dev &&
      now.st_ino == t.old.st_ino) {
    ::unlink(t.final_path.c_str());
  }
  if (t.hook.settled != nullptr) t.hook.settled(t.hook.context);
  target_.reset();
}

}  // namespace zelkcrypt::platform

#endif  // !_WIN32
