// The file exports as a Windows host meets them, through LoadLibraryA: deep
// folders up to the host's own path limit, destinations named in the device
// namespace or by their 8.3 spelling, hidden and system destinations, other
// programs that open a new destination while the job runs, and two callers
// racing for one new destination.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace zelkcrypt::test {
namespace {

namespace fs = std::filesystem;

using FileFn = unsigned char(WINAPI*)(const char* source, const char* dest, const char* pass);

class FileDestinationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = LoadLibraryA(ZELKCRYPT_DLL);
    ASSERT_NE(dll_, nullptr) << ZELKCRYPT_DLL;
    encrypt_ =
        reinterpret_cast<FileFn>(reinterpret_cast<void*>(GetProcAddress(dll_, "blowfishencfile")));
    decrypt_ =
        reinterpret_cast<FileFn>(reinterpret_cast<void*>(GetProcAddress(dll_, "blowfishdecfile")));
    ASSERT_NE(encrypt_, nullptr);
    ASSERT_NE(decrypt_, nullptr);
    // The folder as the system spells it in full: the lengths below are of
    // the full paths.
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(dir_.File("").c_str(), MAX_PATH, full, nullptr);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, 120u) << "the temporary folder is too deep for these cases";
    base_ = std::string(full, n);
    if (base_.back() != '\\' && base_.back() != '/') base_ += '\\';
  }
  void TearDown() override {
    if (dll_ != nullptr) FreeLibrary(dll_);
  }

  // Sealed is the ciphertext of |plain|, from a short path.
  Bytes Sealed(const Bytes& plain) {
    WriteFile(base_ + "ref-plain", plain);
    EXPECT_EQ(encrypt_((base_ + "ref-plain").c_str(), (base_ + "ref-enc").c_str(), "pw"), 1);
    Bytes sealed = ReadFile(base_ + "ref-enc");
    DeleteFileA((base_ + "ref-plain").c_str());
    DeleteFileA((base_ + "ref-enc").c_str());
    return sealed;
  }

  static std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  std::string base_;
  HMODULE dll_ = nullptr;
  FileFn encrypt_ = nullptr;
  FileFn decrypt_ = nullptr;
};

// HostCanCreate tells whether the host's own CreateFileA creates |path|.
bool HostCanCreate(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  DeleteFileA(path.c_str());
  return true;
}

// A destination of any length that the host itself can create is written,
// replaced and read back, and its folder holds nothing else afterwards; one
// the host cannot create (past MAX_PATH on Windows; Wine takes more) fails
// for the DLL too, leaving nothing.
TEST_F(FileDestinationsTest, DeepFoldersUpToTheHostsLimit) {
  const Bytes plain = RandomBytes(3 * 8192 + 5);
  const Bytes sealed = Sealed(plain);
  WriteFile(base_ + "src", plain);
  // A folder of 200 characters (CreateDirectoryA takes at most 247).
  std::string folder = base_;
  while (folder.size() < 200) {
    folder += std::string(std::min<std::size_t>(60, 199 - folder.size()), 'd');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder.size();
    folder += '\\';
  }
  for (const std::size_t length : {230, 240, 245, 250, 255, 258, MAX_PATH - 1, MAX_PATH, 300}) {
    SCOPED_TRACE(length);
    const std::size_t name_length = length - folder.size();
    const std::string enc = folder + std::string(name_length, 'e');
    const std::string back = folder + std::string(name_length, 'b');
    const bool host = HostCanCreate(enc);
    std::printf("%zu characters: the host %s create the file\n", length, host ? "can" : "cannot");
    EXPECT_EQ(encrypt_((base_ + "src").c_str(), enc.c_str(), "pw"), host ? 1 : 0);
    if (host) {
      EXPECT_EQ(ReadFile(enc), sealed);
      // Over the existing file, then from the deep file into another.
      EXPECT_EQ(encrypt_((base_ + "src").c_str(), enc.c_str(), "pw"), 1);
      EXPECT_EQ(decrypt_(enc.c_str(), back.c_str(), "pw"), 1);
      EXPECT_EQ(ReadFile(back), plain);
      EXPECT_EQ(Entries(folder), (std::set<std::string>{std::string(name_length, 'b'),
                                                        std::string(name_length, 'e')}));
      DeleteFileA(enc.c_str());
      DeleteFileA(back.c_str());
    }
    EXPECT_TRUE(Entries(folder).empty());
  }
}

// A destination spelt in the device namespace (\\.\C:\dir\out.enc, with
// either separator) or the long-path form is the file that the host's own
// CreateFileA opens with that string: written new, then replaced, with
// nothing else left in the folder.
TEST_F(FileDestinationsTest, DeviceNamespaceAndLongPathSpellings) {
  const Bytes plain = RandomBytes(2 * 8192 + 3);
  const Bytes sealed = Sealed(plain);
  WriteFile(base_ + "src", plain);
  std::string slashed = base_;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const struct {
    std::string spelling;  // of base_ + "out.enc"
  } cases[] = {
      {"\\\\.\\" + base_ + "out.enc"},
      {"//./" + slashed + "out.enc"},
      {"\\\\?\\" + base_ + "out.enc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling);
    ASSERT_TRUE(HostCanCreate(c.spelling)) << "the host itself cannot create it";
    EXPECT_EQ(encrypt_((base_ + "src").c_str(), c.spelling.c_str(), "pw"), 1);
    EXPECT_EQ(ReadFile(base_ + "out.enc"), sealed);
    WriteFile(base_ + "out.enc", Bytes{1, 2, 3});
    EXPECT_EQ(encrypt_((base_ + "src").c_str(), c.spelling.c_str(), "pw"), 1);
    EXPECT_EQ(ReadFile(base_ + "out.enc"), sealed);
    EXPECT_EQ(Entries(base_), (std::set<std::string>{"out.enc", "src"}));
    ASSERT_TRUE(DeleteFileA((base_ + "out.enc").c_str()));
  }
}

// An existing destination named by its 8.3 spelling keeps its long name.
TEST_F(FileDestinationsTest, ShortSpellingOfAnExistingDestinationKeepsItsLongName) {
  const Bytes plain = RandomBytes(8192 + 1);
  const Bytes sealed = Sealed(plain);
  WriteFile(base_ + "src", plain);
  const std::string long_name = "a long destination name.encrypted";
  WriteFile(base_ + long_name, Bytes{9, 9, 9});
  char short_path[MAX_PATH];
  const DWORD n = GetShortPathNameA((base_ + long_name).c_str(), short_path, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, MAX_PATH);
  const std::string spelling(short_path, n);
  if (fs::path(spelling).filename() == long_name) GTEST_SKIP() << "no 8.3 names on this volume";
  EXPECT_EQ(encrypt_((base_ + "src").c_str(), spelling.c_str(), "pw"), 1) << spelling;
  EXPECT_EQ(Entries(base_), (std::set<std::string>{long_name, "src"})) << spelling;
  EXPECT_EQ(ReadFile(base_ + long_name), sealed);
}

// A replaced destination keeps its hidden and system attributes; its archive
// attribute is set, as for any file whose contents changed.
TEST_F(FileDestinationsTest, ReplacedDestinationKeepsHiddenAndSystem) {
  const Bytes plain = RandomBytes(100);
  const Bytes sealed = Sealed(plain);
  WriteFile(base_ + "src", plain);
  constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  const struct {
    DWORD before;
    DWORD after;
  } cases[] = {
      {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, kShown},
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
  };
  const std::string dst = base_ + "dst";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attributes " << c.before);
    WriteFile(dst, Bytes{7, 7});
    ASSERT_TRUE(SetFileAttributesA(dst.c_str(), c.before));
    // (Wine shows every file with the archive attribute.)
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if ((GetFileAttributesA(dst.c_str()) & kKept) != (c.before & kKept)) {
      std::printf("attributes %lu are not kept by this file system: case skipped\n", c.before);
      continue;
    }
    EXPECT_EQ(encrypt_((base_ + "src").c_str(), dst.c_str(), "pw"), 1);
    EXPECT_EQ(ReadFile(dst), sealed);
    EXPECT_EQ(GetFileAttributesA(dst.c_str()) & kShown, c.after);
    ASSERT_TRUE(SetFileAttributesA(dst.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(DeleteFileA(dst.c_str()));
  }
}

// Another program that opens the new destination while the job runs, with
// any access and sharing (as indexers and virus scanners do), cannot make
// the job fail: nothing is there under the name until the job is done.
TEST_F(FileDestinationsTest, OtherHandlesOnANewDestinationDoNoHarm) {
  const Bytes plain = RandomBytes(4 << 20);
  const Bytes sealed = Sealed(plain);
  WriteFile(base_ + "src", plain);
  const std::string dst = base_ + "dst";
  for (const DWORD access : {DWORD{0}, DWORD{GENERIC_READ}}) {
    for (DWORD share = 0; share <= (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
         ++share) {
      SCOPED_TRACE(::testing::Message() << "access " << access << ", share " << share);
      std::atomic<bool> stop{false};
      std::atomic<int> opened{0};
      std::thread probe([&] {
        while (!stop.load()) {
          HANDLE h = CreateFileA(dst.c_str(), access, share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
          if (h != INVALID_HANDLE_VALUE) {
            ++opened;
            Sleep(1);
            CloseHandle(h);
          }
        }
      });
      const unsigned char result = encrypt_((base_ + "src").c_str(), dst.c_str(), "pw");
      stop = true;
      probe.join();
      EXPECT_EQ(result, 1);
      EXPECT_EQ(ReadFile(dst), sealed);
      EXPECT_EQ(Entries(base_), (std::set<std::string>{"dst", "src"}));
      ASSERT_TRUE(DeleteFileA(dst.c_str()));
    }
  }
}

// Two callers writing one new destination at once: at least one succeeds,
// and the destination is one caller's whole
// output. Where both ran side by side, exactly one succeeded.
TEST_F(FileDestinationsTest, TwoCallersRacingForOneNewDestination) {
  const Bytes plain[2] = {RandomBytes(256 << 10), RandomBytes(256 << 10)};
  const Bytes sealed[2] = {Sealed(plain[0]), Sealed(plain[1])};
  const std::string src[2] = {base_ + "a", base_ + "b"};
  WriteFile(src[0], plain[0]);
  WriteFile(src[1], plain[1]);
  const std::string dst = base_ + "dst";
  int side_by_side = 0;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    unsigned char result[2] = {};
    std::thread callers[2];
    for (int i = 0; i < 2; ++i) {
      callers[i] = std::thread([&, i] {
        WaitForSingleObject(go, INFINITE);
        result[i] = encrypt_(src[i].c_str(), dst.c_str(), "pw");
      });
    }
    SetEvent(go);
    for (std::thread& t : callers) t.join();
    CloseHandle(go);
    ASSERT_GE(result[0] + result[1], 1);
    const Bytes out = ReadFile(dst);
    if (result[0] + result[1] == 1) {
      ++side_by_side;
      EXPECT_EQ(out, sealed[result[0] == 1 ? 0 : 1]);
    } else {
      EXPECT_TRUE(out == sealed[0] || out == sealed[1]);
    }
    EXPECT_EQ(Entries(base_), (std::set<std::string>{"a", "b", "dst"}));
    ASSERT_TRUE(DeleteFileA(dst.c_str()));
  }
  std::printf("%d of %d rounds ran side by side\n", side_by_side, kRounds);
}

}  // namespace
}  // namespace zelkcrypt::test
