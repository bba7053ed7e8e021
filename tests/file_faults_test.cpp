// The file job under faults: full file systems, FIFOs, devices, /proc files,
// sources that change size, the same file by other names, folders that take
// no new file, links, permissions, ACLs and attributes, stops. Each case checks the outcome, the
// source, the destination (old bytes, or absent) and that no temporary file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "exports/zelkcrypt.h"
#include "platform/file_stream.h"
#include "primitives/sha256.h"
#include "service/file_job.h"
#include "tests/support/memory_stream.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace zelkcrypt::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class FileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // A case that hangs (a FIFO waited on) ends the suite with SIGALRM.
    ::alarm(60);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    ::alarm(0);
#endif
  }

  FileOutcome Encrypt(const std::string& src, const std::string& dst,
                      const FileJobOptions& options = {}) {
    return RunFileJob(Direction::kEncrypt, src, dst, "pw", options);
  }
  Bytes Expected(const Bytes& plain) {
    MemoryStream source(plain), sink({});
    blowfish cipher;
    cipher.InitFromText<Sha256>("pw");
    cipher.EncryptStream(source, sink, static_cast<std::uint32_t>(plain.size()));
    return sink.written();
  }

  TempDir dir_;
};

// A failure part-way, through the chunk loop into a real output file: an
// existing destination keeps its bytes, a new one is never created, and the
// temporary file is gone.
TEST_F(FileFaultsTest, FailurePartWayLeavesDestinationsAsTheyWere) {
  WriteFile(dir_.File("src"), RandomBytes(10));
  WriteFile(dir_.File("old"), FromHex("4f4c44"));
  for (const std::string name : {"old", "new"}) {
    SCOPED_TRACE(name);
    platform::FileStream source = platform::FileStream::OpenRead(dir_.File("src"));
    ASSERT_TRUE(source.ok());
    {
      platform::OutputFile out = platform::OutputFile::Open(dir_.File(name), source, true);
      ASSERT_TRUE(out.stream().ok()) << out.stream().Error();
      MemoryStream failing(RandomBytes(5 * 8192), 3 * 8192);
      blowfish cipher;
      cipher.InitFromText<Sha256>("pw");
      EXPECT_FALSE(
          StreamThroughCipher(Direction::kEncrypt, cipher, failing, 5 * 8192, out.stream()).ok);
    }
    EXPECT_EQ(Entries(dir_.File(".")), (std::set<std::string>{"old", "src"}));
    EXPECT_EQ(ReadFile(dir_.File("old")), FromHex("4f4c44"));
  }
}

// A failed read or write ends the job at that chunk, and the progress has
// never passed the last chunk that was written.
TEST_F(FileFaultsTest, ErrorsEndTheJobAtTheirChunk) {
  struct Case {
    const char* what;
    std::uint64_t fail_read_at, fail_write_at;
    std::uint64_t written;
  };
  constexpr std::uint64_t kNever = ~std::uint64_t{0};
  for (const Case c : {Case{"read", 4 * 8192, kNever, 4 * 8192},
                       Case{"write", kNever, 2 * 8192 + 100, 2 * 8192}}) {
    SCOPED_TRACE(c.what);
    MemoryStream source(RandomBytes(10 * 8192), c.fail_read_at), sink({}, kNever, c.fail_write_at);
    blowfish cipher;
    cipher.InitFromText<Sha256>("pw");
    std::vector<std::uint64_t> reports;
    const FileProgress progress{[](void* seen, std::uint64_t done, std::uint64_t) {
                                  static_cast<std::vector<std::uint64_t>*>(seen)->push_back(done);
                                },
                                &reports};
    const FileOutcome outcome =
        StreamThroughCipher(Direction::kEncrypt, cipher, source, 10 * 8192, sink, progress);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error_number, EIO);
    EXPECT_EQ(sink.written().size(), c.written);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), c.written);
  }
}

// A new destination's name is taken only at the end, and not from a file
// that another program created there meanwhile (here: after the first
// chunk); that file keeps its bytes, and nothing else is left behind.
TEST_F(FileFaultsTest, DestinationThatAppearedMeanwhileIsKept) {
  WriteFile(dir_.File("src"), RandomBytes(4 * 8192));
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    const std::string dst = dir_.File("dst");
    fs::remove(dst);
    FileJobOptions options;
    options.replace_existing = replace;
    options.progress = {[](void* p, std::uint64_t, std::uint64_t) {
                          const auto* path = static_cast<const std::string*>(p);
                          if (!fs::exists(*path)) WriteFile(*path, FromHex("4f4c44"));
                        },
                        const_cast<std::string*>(&dst)};
    const FileOutcome outcome = Encrypt(dir_.File("src"), dst, options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failed_path, dst);
    EXPECT_EQ(outcome.error_number, platform::ErrorNumberOf(replace ? platform::Fault::kInUse
                                                                    : platform::Fault::kExists));
    EXPECT_EQ(ReadFile(dst), FromHex("4f4c44"));
    EXPECT_EQ(Entries(dir_.File(".")), (std::set<std::string>{"dst", "src"}));
  }
}

// Standard input's kind of source has no size: it is read to its end, and the
// output equals that of the whole file.
TEST_F(FileFaultsTest, StreamWithoutSizeEqualsWholeFile) {
  for (const std::size_t size : {0, 5, 8192, 3 * 8192 + 7}) {
    const Bytes plain = RandomBytes(size);
    MemoryStream source(plain), sink({});
    blowfish cipher;
    cipher.InitFromText<Sha256>("pw");
    ASSERT_TRUE(StreamThroughCipher(Direction::kEncrypt, cipher, source, std::nullopt, sink).ok);
    EXPECT_EQ(sink.written(), Expected(plain)) << size;
  }
}

#ifdef _WIN32

// Under Windows: a destination that another program holds open is refused
// and kept, and an existing destination survives a failed job.
TEST_F(FileFaultsTest, HeldDestinationIsRefusedAndKept) {
  WriteFile(dir_.File("src"), RandomBytes(100));
  WriteFile(dir_.File("dst"), FromHex("4f4c44"));
  for (const DWORD share :
       {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE(share);
    HANDLE held = CreateFileA(dir_.File("dst").c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const FileOutcome outcome = Encrypt(dir_.File("src"), dir_.File("dst"));
    CloseHandle(held);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(ReadFile(dir_.File("dst")), FromHex("4f4c44"));
    EXPECT_EQ(Entries(dir_.File(".")), (std::set<std::string>{"dst", "src"}));
  }
  EXPECT_TRUE(Encrypt(dir_.File("src"), dir_.File("dst")).ok);
  EXPECT_EQ(ReadFile(dir_.File("dst")), Expected(ReadFile(dir_.File("src"))));
  // Relative paths, with the destination in the current folder.
  const fs::path previous_dir = fs::current_path();
  fs::current_path(dir_.File("."));
  const FileOutcome relative = Encrypt("src", "dst");
  fs::current_path(previous_dir);
  EXPECT_TRUE(relative.ok) << relative.reason;
  // The source's own handle is no other program: the reason says so.
  const FileOutcome same = Encrypt(dir_.File("src"), dir_.File("src"));
  EXPECT_FALSE(same.ok);
  EXPECT_NE(same.reason.find("same file"), std::string::npos) << same.reason;
}

#else  // POSIX

void NoBox(const char*, const char*) noexcept {}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Mount is a file system mounted for one test (root only), unmounted after.
class Mount {
 public:
  Mount(const std::string& where, const char* type, const std::string& options) : where_(where) {
    fs::create_directories(where);
    ok_ = ::mount(type, where.c_str(), type, 0, options.c_str()) == 0;
  }
  ~Mount() {
    if (ok_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }

 private:
  std::string where_;
  bool ok_ = false;
};

struct FaultCase {
  const char* what;
  std::string source;  // relative to the test folder, or absolute
  std::string dest;
  const char* reason;  // a part of the failure's reason; null: success
  bool dest_kept;      // an existing destination that must keep "OLD"
};

TEST_F(FileFaultsTest, SourcesAndDestinationsThatCannotWork) {
  const std::string d = dir_.File("");
  const Bytes plain = RandomBytes(3 * 8192 + 5);
  WriteFile(d + "src", plain);
  WriteFile(d + "old", FromHex("4f4c44"));
  ASSERT_EQ(::mkfifo((d + "fifo").c_str(), 0600), 0);
  fs::create_directory(d + "folder");
  fs::create_directory(d + "sub");
  fs::create_hard_link(d + "src", d + "hard");
  fs::create_symlink(d + "src", d + "soft");
  fs::create_symlink("missing", d + "dangling");
  fs::create_symlink("dangling", d + "chain");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = d + "sock";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const FaultCase cases[] = {
      {"FIFO as source", "fifo", "new", "not a regular file", false},
      {"/dev/zero as source", "/dev/zero", "new", "not a regular file", false},
      {"/dev/urandom into an old file", "/dev/urandom", "old", "not a regular file", true},
      {"/proc file whose size is 0", "/proc/self/status", "new", "changed size", false},
      {"folder as source", "folder", "new", "directory", false},
      {"FIFO without a reader", "src", "fifo", "no program is reading", false},
      {"folder as destination", "src", "folder", "directory", false},
      {"folder with a slash", "src", "folder/", "directory", false},
      {"new name with a slash", "src", "new/", "directory", false},
      {"dangling link", "src", "dangling", "dangling symbolic link", false},
      {"links to a missing file", "src", "chain", "dangling symbolic link", false},
      {"socket as destination", "src", "sock", "not a regular file", false},
      {"same path", "src", "src", "same file", false},
      {"hard link", "src", "hard", "same file", false},
      {"symbolic link", "src", "soft", "same file", false},
      {"'..' path", "src", "sub/../src", "same file", false},
      {"source through a link", "soft", "hard", "same file", false},
      {"/dev/null as destination", "src", "/dev/null", nullptr, false},
  };
  const std::set<std::string> before = Entries(d);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = c.source.starts_with('/') ? c.source : d + c.source;
    const std::string dst = c.dest.starts_with('/') ? c.dest : d + c.dest;
    const FileOutcome outcome = Encrypt(src, dst);
    if (c.reason == nullptr) {
      EXPECT_TRUE(outcome.ok) << outcome.reason;
    } else {
      EXPECT_FALSE(outcome.ok);
      EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
      EXPECT_NE(outcome.error_number, 0);
      EXPECT_EQ(RunFileExport(Direction::kEncrypt, src.c_str(), dst.c_str(), "pw", &NoBox), 0);
    }
    EXPECT_EQ(ReadFile(d + "src"), plain);
    EXPECT_EQ(ReadFile(d + "old"), FromHex("4f4c44"));
    EXPECT_EQ(Entries(d), before);
    EXPECT_TRUE(fs::is_fifo(d + "fifo"));
  }
  ::close(sock);
}

// A source that grows or shrinks while it is read (here: from the progress
// callback, after the first chunk) fails, and an old destination stays.
TEST_F(FileFaultsTest, SourceThatChangesSizeWhileReadFails) {
  struct Change {
    const char* what;
    void (*apply)(const std::string& path);
  };
  const Change changes[] = {
      {"grows", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) + 1); }},
      {"shrinks", [](const std::string& p) { fs::resize_file(p, 8192 + 3); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const std::string src = dir_.File("src"), dst = dir_.File("dst");
    WriteFile(src, RandomBytes(4 * 8192));
    WriteFile(dst, FromHex("4f4c44"));
    struct Context {
      const Change* change;
      std::string path;
      bool done = false;
    } context{&change, src};
    FileJobOptions options;
    options.progress = {[](void* p, std::uint64_t, std::uint64_t) {
                          auto* c = static_cast<Context*>(p);
                          if (!c->done) c->change->apply(c->path);
                          c->done = true;
                        },
                        &context};
    const FileOutcome outcome = Encrypt(src, dst, options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failed_path, src);
    EXPECT_NE(outcome.reason.find("changed size while it was read"), std::string::npos)
        << outcome.reason;
    EXPECT_EQ(ReadFile(dst), FromHex("4f4c44"));
    EXPECT_EQ(Entries(dir_.File(".")), (std::set<std::string>{"dst", "src"}));
  }
}

// A symbolic link to a file as destination stays a link; the file it names
// is replaced. In a sticky folder that anyone may write, a link owned by
// neither the caller nor the folder's owner is not followed (root only: a
// link can be given away by root alone).
TEST_F(FileFaultsTest, LinkAsDestinationReplacesItsTarget) {
  const Bytes plain = RandomBytes(100);
  WriteFile(dir_.File("src"), plain);
  WriteFile(dir_.File("target"), FromHex("4f4c44"));
  fs::create_symlink("target", dir_.File("link"));
  ASSERT_TRUE(Encrypt(dir_.File("src"), dir_.File("link")).ok);
  EXPECT_TRUE(fs::is_symlink(dir_.File("link")));
  EXPECT_EQ(ReadFile(dir_.File("target")), Expected(plain));

  if (::geteuid() != 0) return;
  const std::string shared = dir_.File("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  struct Case {
    const char* what;
    uid_t link_owner;
    bool followed;
  };
  for (const Case c :
       {Case{"another user's link", 65534, false}, Case{"the caller's link", 0, true}}) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_.File("target"), FromHex("4f4c44"));
    fs::remove(shared + "/planted");
    fs::create_symlink(dir_.File("target"), shared + "/planted");
    ASSERT_EQ(::lchown((shared + "/planted").c_str(), c.link_owner, c.link_owner), 0);
    const FileOutcome outcome = Encrypt(dir_.File("src"), shared + "/planted");
    EXPECT_EQ(outcome.ok, c.followed) << outcome.reason;
    if (!c.followed) {
      EXPECT_EQ(outcome.error_number, EACCES);
    }
    EXPECT_EQ(ReadFile(dir_.File("target")), c.followed ? Expected(plain) : FromHex("4f4c44"));
    EXPECT_EQ(Entries(shared), (std::set<std::string>{"planted"}));
  }
}

// An existing destination keeps its mode; a new one gets the source's
// permission bits under the umask (a 0600 ciphertext decrypts to a 0600
// file); the temporary file is 0600 while it is written.
TEST_F(FileFaultsTest, PermissionsOfTheDestination) {
  struct Case {
    const char* what;
    mode_t source_mode;
    int dest_mode;  // -1: no destination before
    mode_t umask_value;
    mode_t expected;
  };
  const Case cases[] = {
      {"private ciphertext to a new file", 0600, -1, 022, 0600},
      {"shared source to a new file", 0644, -1, 022, 0644},
      {"shared source under umask 077", 0644, -1, 077, 0600},
      {"existing file keeps its mode", 0600, 0640, 022, 0640},
      {"existing file keeps its wider mode", 0600, 0666, 077, 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = dir_.File("src"), dst = dir_.File("dst");
    fs::remove(dst);
    WriteFile(src, RandomBytes(3 * 8192));
    ASSERT_EQ(::chmod(src.c_str(), c.source_mode), 0);
    if (c.dest_mode >= 0) {
      WriteFile(dst, FromHex("4f4c44"));
      ASSERT_EQ(::chmod(dst.c_str(), static_cast<mode_t>(c.dest_mode)), 0);
    }
    struct Seen {
      std::string folder;
      std::set<mode_t> temp_modes;
    } seen{fs::canonical(dir_.File(".")).string() + "/", {}};
    // The temporary file, with a name or without, is the file this process
    // has open in the folder that is neither the source nor the destination.
    FileJobOptions options;
    options.progress = {[](void* p, std::uint64_t, std::uint64_t) {
                          auto* s = static_cast<Seen*>(p);
                          for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                            std::error_code error;
                            const std::string target = fs::read_symlink(e.path(), error).string();
                            if (error || !target.starts_with(s->folder)) continue;
                            const std::string name = target.substr(s->folder.size());
                            if (name == "src" || name == "dst") continue;
                            struct stat st {};
                            if (::stat(e.path().c_str(), &st) == 0) {
                              s->temp_modes.insert(st.st_mode & 07777);
                            }
                          }
                        },
                        &seen};
    const mode_t previous = ::umask(c.umask_value);
    const FileOutcome outcome = RunFileJob(Direction::kDecrypt, src, dst, "pw", options);
    ::umask(previous);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(ModeOf(dst), c.expected);
    EXPECT_EQ(seen.temp_modes, (std::set<mode_t>{0600}));
  }
}

// A folder that takes no new file (mode 0555), or in which another user's
// file may not be replaced (sticky, as /tmp), with a destination that may be
// written: the destination is refused untouched, naming the folder's error,
// unless writing in place is asked for (as the C exports do). Run as an
// unprivileged user, for whom the folder's mode counts (root: in a child
// process as "nobody", and only then can the file belong to another user).
TEST_F(FileFaultsTest, FolderThatTakesNoNewFileIsRefusedOrWrittenInPlace) {
  struct Case {
    const char* what;
    mode_t folder_mode;
    bool needs_root;
    int error;
  };
  const Case cases[] = {{"read-only folder", 0555, false, EACCES},
                        {"sticky folder", 01777, true, EPERM}};
  const bool root = ::geteuid() == 0;
  const Bytes plain = RandomBytes(2 * 8192 + 3);
  WriteFile(dir_.File("src"), plain);
  ASSERT_EQ(::chmod(dir_.File("src").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.File(".").c_str(), 0755), 0);
  for (const Case& c : cases) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (in_place ? ", in place" : ", refused"));
      if (c.needs_root && !root) continue;
      const std::string folder = dir_.File("folder");
      fs::remove_all(folder);
      fs::create_directory(folder);
      WriteFile(folder + "/dst", FromHex("4f4c44"));
      ASSERT_EQ(::chmod((folder + "/dst").c_str(), 0666), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
      // The child tells its outcome by its exit status: 0 success, 1 the
      // refusal with the expected error, 2 anything else.
      auto job = [&] {
        FileJobOptions options;
        options.write_in_place = in_place;
        const FileOutcome outcome = Encrypt(dir_.File("src"), folder + "/dst", options);
        if (outcome.ok) return 0;
        return outcome.fault == platform::Fault::kNoNewFile && outcome.error_number == c.error &&
                       outcome.reason.find("in place") != std::string::npos
                   ? 1
                   : 2;
      };
      int result = 0;
      if (root) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
          ::_exit(job());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
        result = WEXITSTATUS(status);
      } else {
        result = job();
      }
      ::chmod(folder.c_str(), 0755);
      EXPECT_EQ(result, in_place ? 0 : 1);
      EXPECT_EQ(ReadFile(folder + "/dst"), in_place ? Expected(plain) : FromHex("4f4c44"));
      EXPECT_EQ(Entries(folder), (std::set<std::string>{"dst"}));
    }
  }
}

// An access ACL as the kernel stores it (system.posix_acl_access, version
// 2): the owner, |user| and the group's entries, the mask, the others.
std::string AccessAcl(std::uint16_t owner, std::uint32_t user, std::uint16_t user_perm,
                      std::uint16_t group, std::uint16_t mask) {
  std::string acl;
  auto put = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  put(2, 4);
  const struct {
    std::uint16_t tag, perm;
    std::uint32_t id;
  } entries[] = {{0x01, owner, ~0u},
                 {0x02, user_perm, user},
                 {0x04, group, ~0u},
                 {0x10, mask, ~0u},
                 {0x20, 0, ~0u}};
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return acl;
}

std::optional<std::string> Attribute(const std::string& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(n));
  return value;
}

// A replaced file keeps its ACL and user attributes, through the job and
// the C exports alike; its group, read-only in the ACL, gains no write from
// the mask in the mode bits (0640 with a user granted rw shows as 0660).
// A file without an ACL gets none from its folder's default ACL.
TEST_F(FileFaultsTest, ReplacedFileKeepsItsAclAndAttributes) {
  const std::string src = dir_.File("src"), dst = dir_.File("dst");
  WriteFile(src, RandomBytes(5000));
  const std::string acl = AccessAcl(6, 65534, 6, 4, 6);
  for (const bool through_export : {false, true}) {
    SCOPED_TRACE(through_export ? "C export" : "file job");
    WriteFile(dst, FromHex("4f4c44"));
    ASSERT_EQ(::chmod(dst.c_str(), 0640), 0);
    if (::setxattr(dst.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        ::setxattr(dst.c_str(), "user.note", "kept", 4, 0) != 0) {
      GTEST_SKIP() << "this file system takes no ACL or user attribute: " << std::strerror(errno);
    }
    const mode_t mode = ModeOf(dst);
    EXPECT_EQ(mode, 0660u);
    if (through_export) {
      EXPECT_EQ(RunFileExport(Direction::kEncrypt, src.c_str(), dst.c_str(), "pw", &NoBox), 1);
    } else {
      EXPECT_TRUE(Encrypt(src, dst).ok);
    }
    EXPECT_EQ(ReadFile(dst), Expected(ReadFile(src)));
    EXPECT_EQ(Attribute(dst, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(dst, "user.note"), "kept");
    EXPECT_EQ(ModeOf(dst), mode);
    fs::remove(dst);
  }
  const std::string folder = dir_.File("inherits");
  fs::create_directory(folder);
  WriteFile(folder + "/dst", FromHex("4f4c44"));
  ASSERT_EQ(::chmod((folder + "/dst").c_str(), 0600), 0);
  ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
  EXPECT_TRUE(Encrypt(src, folder + "/dst").ok);
  EXPECT_EQ(Attribute(folder + "/dst", "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(ModeOf(folder + "/dst"), 0600u);
}

// A stop asked for part-way leaves an existing destination as it was and
// no new one, and no temporary file.
TEST_F(FileFaultsTest, StopPartWayCommitsNothing) {
  WriteFile(dir_.File("src"), RandomBytes(5 * 8192));
  WriteFile(dir_.File("old"), FromHex("4f4c44"));
  for (const std::string name : {"old", "new"}) {
    SCOPED_TRACE(name);
    int asked = 0;
    FileJobOptions options;
    options.stop = {[](void* n) { return ++*static_cast<int*>(n) == 2; }, &asked};
    const FileOutcome outcome = Encrypt(dir_.File("src"), dir_.File(name), options);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.fault, platform::Fault::kStopped);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Entries(dir_.File(".")), (std::set<std::string>{"old", "src"}));
    EXPECT_EQ(ReadFile(dir_.File("old")), FromHex("4f4c44"));
  }
}

// A full file system (a 1 MiB tmpfs; root only): an old destination keeps
// its bytes, a new one is not left behind, and no temporary file remains.
TEST_F(FileFaultsTest, FullFileSystemKeepsTheOldDestination) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string where = dir_.File("small");
  Mount mount(where, "tmpfs", "size=1m");
  if (!mount.ok()) GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
  WriteFile(dir_.File("src"), RandomBytes(2 << 20));
  WriteFile(where + "/old", FromHex("4f4c44"));
  for (const char* name : {"old", "new"}) {
    SCOPED_TRACE(name);
    const FileOutcome outcome = Encrypt(dir_.File("src"), where + "/" + name);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error_number, ENOSPC);
    EXPECT_EQ(RunFileExport(Direction::kEncrypt, dir_.File("src").c_str(),
                            (where + "/" + name).c_str(), "pw", &NoBox),
              0);
    EXPECT_EQ(ReadFile(where + "/old"), FromHex("4f4c44"));
    EXPECT_EQ(Entries(where), (std::set<std::string>{"old"}));
  }
}

// Where a nameless temporary file could not be given a name at the end (no
// /proc; here hidden in a mount namespace of a child, root only), the
// temporary file has a name from the start: 0600 while it is written, gone
// after a success or a failure, and a new destination's name is still taken
// only if no file appeared there meanwhile. With no /proc to read the umask
// from, a new file is as private as it can be.
TEST_F(FileFaultsTest, NamedTemporaryFileWhereNoNamelessOneCanBeNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  const std::string d = fs::canonical(dir_.File(".")).string() + "/";
  const Bytes plain = RandomBytes(3 * 8192 + 5);
  WriteFile(d + "src", plain);
  ASSERT_EQ(::chmod((d + "src").c_str(), 0644), 0);
  const Bytes sealed = Expected(plain);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each failed check ends the child with its own number.
    auto check = [](bool ok, int number) {
      if (!ok) ::_exit(number);
    };
    check(::unshare(CLONE_NEWNS) == 0 &&
              ::mount("none", "/", "", MS_REC | MS_PRIVATE, nullptr) == 0 &&
              ::mount("none", "/proc", "tmpfs", 0, "size=64k") == 0,
          2);
    struct Seen {
      std::string folder;
      std::set<mode_t> modes;
      bool add_dst = false;
    } seen{d, {}};
    FileJobOptions options;
    options.progress = {[](void* p, std::uint64_t, std::uint64_t) {
                          auto* s = static_cast<Seen*>(p);
                          for (const auto& name : Entries(s->folder)) {
                            if (name.ends_with(".tmp")) s->modes.insert(ModeOf(s->folder + name));
                          }
                          if (s->add_dst && !fs::exists(s->folder + "dst")) {
                            WriteFile(s->folder + "dst", FromHex("4f4c44"));
                          }
                        },
                        &seen};
    const std::set<std::string> both{"dst", "src"};
    // A new destination, then the same over the existing one.
    check(RunFileJob(Direction::kEncrypt, d + "src", d + "dst", "pw", options).ok, 3);
    check(ReadFile(d + "dst") == sealed && ModeOf(d + "dst") == 0600, 4);
    check(::chmod((d + "dst").c_str(), 0640) == 0, 5);
    check(RunFileJob(Direction::kEncrypt, d + "src", d + "dst", "pw", options).ok, 6);
    check(ReadFile(d + "dst") == sealed && ModeOf(d + "dst") == 0640, 7);
    check(seen.modes == std::set<mode_t>{0600} && Entries(d) == both, 8);
    // A file that appears under the new name meanwhile is kept.
    fs::remove(d + "dst");
    seen.add_dst = true;
    options.replace_existing = false;
    const FileOutcome appeared =
        RunFileJob(Direction::kEncrypt, d + "src", d + "dst", "pw", options);
    check(
        !appeared.ok && appeared.error_number == platform::ErrorNumberOf(platform::Fault::kExists),
        9);
    check(ReadFile(d + "dst") == FromHex("4f4c44") && Entries(d) == both, 10);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
  EXPECT_EQ(ReadFile(d + "src"), plain);
}

// Through an overlay mount the merged path and the lower-layer path are one
// file that the device and inode do not show as one (root only).
TEST_F(FileFaultsTest, OverlayPathsOfOneFileAreTheSameFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting an overlay needs root";
  const std::string base = dir_.File("ovl");
  Mount backing(base, "tmpfs", "size=4m");
  if (!backing.ok()) GTEST_SKIP() << "tmpfs cannot be mounted here";
  for (const char* sub : {"lower", "upper", "work", "merged"})
    fs::create_directory(base + "/" + sub);
  const Bytes plain = RandomBytes(3 * 8192);
  WriteFile(base + "/lower/f", plain);
  Mount overlay(
      base + "/merged", "overlay",
      "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work");
  if (!overlay.ok()) GTEST_SKIP() << "overlayfs cannot be mounted here";
  const std::pair<std::string, std::string> pairs[] = {
      {base + "/merged/f", base + "/lower/f"},
      {base + "/lower/f", base + "/merged/f"},
  };
  for (const auto& [src, dst] : pairs) {
    SCOPED_TRACE(src + " -> " + dst);
    const FileOutcome outcome = Encrypt(src, dst);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.reason.find("same file"), std::string::npos) << outcome.reason;
    EXPECT_EQ(ReadFile(base + "/lower/f"), plain);
    EXPECT_EQ(ReadFile(base + "/merged/f"), plain);
  }
}

#endif  // POSIX

}  // namespace
}  // namespace zelkcrypt::test
