// The file exports: lengths and round trips, the partial-block rule, and
// every failure path: the box once, the result 0, and no file lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "exports/zelkcrypt.h"
#include "platform/file_stream.h"
#include "primitives/blowfish.h"
#include "primitives/sha256.h"
#include "service/file_job.h"
#include "tests/support/memory_stream.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zelkcrypt::test {
namespace {

namespace fs = std::filesystem;

int g_boxes = 0;
void CountBox(const char* text, const char* caption) noexcept {
  EXPECT_STREQ(text, "File IO error !");
  EXPECT_STREQ(caption, "Error");
  ++g_boxes;
}

class FileExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { g_boxes = 0; }

  // Encrypt runs the encrypting file export and checks the box was shown exactly when
  // the call failed.
  unsigned char Encrypt(const char* src, const char* dst, const char* pass = "secret") {
    const int before = g_boxes;
    const unsigned char ok = RunFileExport(Direction::kEncrypt, src, dst, pass, &CountBox);
    EXPECT_EQ(g_boxes - before, ok ? 0 : 1) << "box count";
    return ok;
  }
  unsigned char Decrypt(const char* src, const char* dst, const char* pass = "secret") {
    const int before = g_boxes;
    const unsigned char ok = RunFileExport(Direction::kDecrypt, src, dst, pass, &CountBox);
    EXPECT_EQ(g_boxes - before, ok ? 0 : 1) << "box count";
    return ok;
  }

  TempDir dir_;
};

TEST_F(FileExportsTest, RoundTripKeepsLengthForEverySizeThatMatters) {
  for (const std::size_t size : {0, 1, 7, 8, 9, 8191, 8192, 8193, 2 * 8192 + 27}) {
    const Bytes plain = RandomBytes(size);
    const std::string src = dir_.File("plain"), enc = dir_.File("enc"), dec = dir_.File("dec");
    WriteFile(src, plain);
    ASSERT_EQ(Encrypt(src.c_str(), enc.c_str()), 1) << size;
    const Bytes cipher = ReadFile(enc);
    EXPECT_EQ(cipher.size(), size);
    if (size >= 8) {
      EXPECT_NE(cipher, plain);
    }
    ASSERT_EQ(Decrypt(enc.c_str(), dec.c_str()), 1) << size;
    EXPECT_EQ(ReadFile(dec), plain) << size;
    ASSERT_EQ(Encrypt(src.c_str(), dec.c_str()), 1);
    EXPECT_EQ(ReadFile(dec), cipher) << "not deterministic";
  }
}

// Progress comes after each chunk, and at the end for an empty source too,
// with a size or read to its end.
TEST_F(FileExportsTest, ProgressReachesTheEndForEverySize) {
  using Reports = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    std::size_t size;
    std::optional<std::uint64_t> promised;
    Reports expected;
  };
  const Case cases[] = {{0, 0, {{0, 0}}},
                        {0, std::nullopt, {{0, 0}}},
                        {5, 5, {{5, 5}}},
                        {8192 + 1, 8192 + 1, {{8192, 8193}, {8193, 8193}}},
                        {8192, std::nullopt, {{8192, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    MemoryStream source(RandomBytes(c.size)), sink({});
    blowfish cipher;
    KeyFromPassphrase(cipher, "secret");
    Reports reports;
    const FileProgress progress{[](void* seen, std::uint64_t done, std::uint64_t total) {
                                  static_cast<Reports*>(seen)->emplace_back(done, total);
                                },
                                &reports};
    EXPECT_TRUE(
        StreamThroughCipher(Direction::kEncrypt, cipher, source, c.promised, sink, progress).ok);
    EXPECT_EQ(reports, c.expected);
  }
}

// Fewer than 8 bytes: no full block, so the bytes are XORed with E(IV),
// and IV = E(0): the source XOR E(E(0)).
TEST_F(FileExportsTest, ShortSourceIsXorWithEncryptedVector) {
  const Bytes plain = FromHex("01020304050607");
  WriteFile(dir_.File("p"), plain);
  ASSERT_EQ(Encrypt(dir_.File("p").c_str(), dir_.File("c").c_str(), "pw"), 1);
  Blowfish bf;
  bf.InitFromText<Sha256>("pw");
  Bytes pad(8, 0);
  bf.EncryptECB(pad.data(), pad.data());
  bf.EncryptECB(pad.data(), pad.data());
  Bytes expect = plain;
  for (std::size_t i = 0; i < expect.size(); ++i) expect[i] ^= pad[i];
  EXPECT_EQ(ReadFile(dir_.File("c")), expect);
}

TEST_F(FileExportsTest, LongerDestinationIsTruncated) {
  WriteFile(dir_.File("p"), RandomBytes(100));
  WriteFile(dir_.File("c"), RandomBytes(10000));
  ASSERT_EQ(Encrypt(dir_.File("p").c_str(), dir_.File("c").c_str()), 1);
  EXPECT_EQ(fs::file_size(dir_.File("c")), 100u);
}

TEST_F(FileExportsTest, WrongPassphraseGivesOtherBytesOfTheSameLength) {
  const Bytes plain = RandomBytes(1000);
  WriteFile(dir_.File("p"), plain);
  ASSERT_EQ(Encrypt(dir_.File("p").c_str(), dir_.File("c").c_str(), "right"), 1);
  ASSERT_EQ(Decrypt(dir_.File("c").c_str(), dir_.File("d").c_str(), "wrong"), 1);
  const Bytes wrong = ReadFile(dir_.File("d"));
  EXPECT_EQ(wrong.size(), plain.size());
  EXPECT_NE(wrong, plain);
}

// A source that cannot be opened creates and changes no destination.
TEST_F(FileExportsTest, UnopenableSourceTouchesNoDestination) {
  WriteFile(dir_.File("existing"), FromHex("abcdef"));
  fs::create_directory(dir_.File("folder"));
  const std::string missing = dir_.File("missing"), folder = dir_.File("folder");
  for (const char* src : {missing.c_str(), "", static_cast<const char*>(nullptr), folder.c_str()}) {
    EXPECT_EQ(Encrypt(src, dir_.File("new").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir_.File("new")));
    EXPECT_EQ(Decrypt(src, dir_.File("existing").c_str()), 0);
    EXPECT_EQ(ReadFile(dir_.File("existing")), FromHex("abcdef"));
  }
}

// The destination can never be the source, by whatever name it is reached.
TEST_F(FileExportsTest, DestinationThatIsTheSourceIsRefusedAndSourceKept) {
  const Bytes plain = RandomBytes(5000);
  const std::string src = dir_.File("p");
  WriteFile(src, plain);
  std::vector<std::string> names = {src, dir_.File(".") + "/p"};
#ifndef _WIN32
  fs::create_hard_link(src, dir_.File("hard"));
  fs::create_symlink(src, dir_.File("soft"));
  names.push_back(dir_.File("hard"));
  names.push_back(dir_.File("soft"));
#endif
  for (const std::string& dst : names) {
    EXPECT_EQ(Encrypt(src.c_str(), dst.c_str()), 0) << dst;
    EXPECT_EQ(ReadFile(src), plain) << dst;
  }
  // A failed call has closed the source again.
  EXPECT_TRUE(platform::FileStream::OpenRead(src).ok());
  fs::remove(src);
  EXPECT_FALSE(fs::exists(src));
}

TEST_F(FileExportsTest, DestinationThatCannotBeWrittenFails) {
  WriteFile(dir_.File("p"), RandomBytes(20000));
  fs::create_directory(dir_.File("folder"));
  std::vector<std::string> bad = {dir_.File("no/such/folder/c"), dir_.File("folder"), ""};
#ifndef _WIN32
  bad.push_back("/dev/full");  // a full device: the write fails
  if (::geteuid() == 0) {
    bad.push_back("/proc/version");  // read-only even for root
  } else {
    WriteFile(dir_.File("ro"), {});
    fs::permissions(dir_.File("ro"), fs::perms::owner_read);
    bad.push_back(dir_.File("ro"));
  }
#endif
  for (const std::string& dst : bad) {
    EXPECT_EQ(Encrypt(dir_.File("p").c_str(), dst.c_str()), 0) << dst;
    EXPECT_TRUE(platform::FileStream::OpenRead(dir_.File("p")).ok()) << "source left open";
  }
}

// A file open elsewhere (here: by this test, with no sharing) cannot be
// used by a call at the same time.
TEST_F(FileExportsTest, FilesInUseAreRefused) {
  WriteFile(dir_.File("p"), RandomBytes(64));
  WriteFile(dir_.File("c"), FromHex("0102"));
  {
    auto held = platform::FileStream::OpenRead(dir_.File("p"));
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(Encrypt(dir_.File("p").c_str(), dir_.File("c").c_str()), 0);
    EXPECT_EQ(ReadFile(dir_.File("c")), FromHex("0102"));
  }
  {
    auto held = platform::FileStream::OpenRead(dir_.File("c"));
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(Encrypt(dir_.File("p").c_str(), dir_.File("c").c_str()), 0);
  }
  // Read back only once it is closed: on Windows no one may open a held file.
  EXPECT_EQ(ReadFile(dir_.File("c")), FromHex("0102"));
  EXPECT_EQ(Encrypt(dir_.File("p").c_str(), dir_.File("c").c_str()), 1);
}

// The job runs the stream operation once per chunk, checking each; the
// chunks chain exactly as one pass of the operation over the whole file.
TEST_F(FileExportsTest, ChunkedJobEqualsOnePass) {
  const Bytes plain = RandomBytes(5 * 8192 + 1234);
  WriteFile(dir_.File("p"), plain);
  ASSERT_EQ(Encrypt(dir_.File("p").c_str(), dir_.File("c").c_str()), 1);
  blowfish cipher;
  cipher.InitFromText<Sha256>("secret");
  MemoryStream source(plain), sink({});
  cipher.EncryptStream(source, sink, static_cast<std::uint32_t>(plain.size()));
  EXPECT_EQ(ReadFile(dir_.File("c")), sink.written());
  ASSERT_EQ(Decrypt(dir_.File("c").c_str(), dir_.File("back").c_str()), 1);
  EXPECT_EQ(ReadFile(dir_.File("back")), plain);
}

// A source that delivers fewer or more bytes than its size promised (it
// shrank or grew after the size was taken) fails instead of reporting
// success, and the progress never passes what was written.
TEST_F(FileExportsTest, SourceThatChangedSizeFails) {
  struct Case {
    std::size_t delivered;
    std::uint64_t promised;
  };
  for (const Case c : {Case{10000, 20000}, Case{20000, 10000}, Case{100, 0}}) {
    SCOPED_TRACE(c.delivered);
    MemoryStream source(RandomBytes(c.delivered)), sink({});
    blowfish cipher;
    cipher.InitFromText<Sha256>("secret");
    std::uint64_t reported = 0;
    FileProgress progress{[](void* seen, std::uint64_t done, std::uint64_t) {
                            *static_cast<std::uint64_t*>(seen) = done;
                          },
                          &reported};
    const FileOutcome outcome =
        StreamThroughCipher(Direction::kEncrypt, cipher, source, c.promised, sink, progress);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failed_path, "memory");
    EXPECT_NE(outcome.reason.find("changed size"), std::string::npos) << outcome.reason;
    EXPECT_EQ(outcome.error_number, platform::ErrorNumberOf(platform::Fault::kChangedSize));
    EXPECT_LE(reported, sink.written().size());
  }
}

TEST_F(FileExportsTest, PathsWithNonAsciiBytes) {
  const std::string src = dir_.File("pl\xC3\xA4in \xE2\x82\xAC"), dst = dir_.File("ciph\xC3\xA9r");
  WriteFile(src, RandomBytes(77));
  ASSERT_EQ(Encrypt(src.c_str(), dst.c_str()), 1);
  ASSERT_EQ(Decrypt(dst.c_str(), dir_.File("back").c_str()), 1);
  EXPECT_EQ(ReadFile(dir_.File("back")), ReadFile(src));
}

}  // namespace
}  // namespace zelkcrypt::test
