// Exports called from many threads at once: each result is what a lone call
// gives, results of different threads never overwrite each other, and two
// calls on one file exclude each other without harm to it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exports/text_exports.h"
#include "exports/zelkcrypt.h"
#include "service/file_job.h"
#include "tests/support/temp_dir.h"

namespace zelkcrypt::test {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 3;

// Every text export, read from the table (exports/text_exports.h): each
// pair's encrypting and decrypting export, in the export table's order.
struct TextCase {
  const char* name;
  const TextExportPair* pair;
  bool decrypts;
  // call runs the export; those without a vector ignore |iv|.
  const char* call(const char* text, const char* passphrase, std::uint32_t iv) const {
    return decrypts ? pair->Decrypt(text, passphrase, iv) : pair->Encrypt(text, passphrase, iv);
  }
};

constexpr auto kTextExports = [] {
  std::array<TextCase, 2 * kTextExportPairs.size()> cases{};
  std::size_t n = 0;
  for (const TextExportPair& pair : kTextExportPairs) {
    cases[n++] = {pair.encrypt_name, &pair, false};
    cases[n++] = {pair.decrypt_name, &pair, true};
  }
  return cases;
}();
static_assert(kTextExports.size() == kTextFunctions.size());
constexpr int kTextCount = static_cast<int>(std::size(kTextExports));

std::atomic<int> g_boxes{0};
void CountBox(const char* text, const char* caption) noexcept {
  EXPECT_STREQ(text, "File IO error !");
  EXPECT_STREQ(caption, "Error");
  g_boxes.fetch_add(1);
}

// FileExport is a file export that counts its error boxes.
unsigned char FileExport(Direction direction, const std::string& source, const std::string& dest,
                         const std::string& passphrase) {
  return RunFileExport(direction, source.c_str(), dest.c_str(), passphrase.c_str(), &CountBox);
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { g_boxes = 0; }

  TempDir dir_;
};

// What one thread works on, and what lone calls gave for it.
struct ThreadWork {
  std::string passphrase;
  std::uint32_t iv = 0;
  std::string plain;   // no zero byte: it is passed as a C string
  std::string sealed;  // Base64 text, the decrypting exports' input
  std::string expected[kTextCount];
  std::string source, enc, dec;  // this thread's own files
  Bytes file_plain, file_sealed;
  std::vector<std::string> faults;
};

ThreadWork MakeWork(const TempDir& dir, int t) {
  ThreadWork w;
  if (t != 0) {  // appended: 32-bit GCC 12 takes "..." + std::to_string(t) for an overlapping copy
    w.passphrase = "passphrase ";
    w.passphrase += std::to_string(t);
  }
  w.iv = 0x01000193u * static_cast<std::uint32_t>(t);
  for (std::uint8_t b : RandomBytes(static_cast<std::size_t>(7 * t + 1))) {
    w.plain += static_cast<char>(b == 0 ? 0x80 : b);
  }
  w.sealed = ToString(RandomBytes(static_cast<std::size_t>(3 * t)));
  w.sealed = std::string(blowfishencstr(w.sealed.c_str(), "any")) + "==x\n";
  w.source = dir.File("plain" + std::to_string(t));
  w.enc = dir.File("enc" + std::to_string(t));
  w.dec = dir.File("dec" + std::to_string(t));
  // Sizes cross the 8192-byte chunk and end in partial blocks.
  w.file_plain = RandomBytes(static_cast<std::size_t>(1531 * t + 3));
  return w;
}

const char* TextArgument(const ThreadWork& w, const TextCase& c) {
  return c.decrypts ? w.sealed.c_str() : w.plain.c_str();
}

// Rendezvous lets a fixed number of threads wait for each other, round after
// round. (Written out with a mutex and a condition variable: std::barrier of
// the MinGW runtime has been seen to hang under Wine.)
class Rendezvous {
 public:
  explicit Rendezvous(int count) : count_(count) {}
  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    const unsigned long round = round_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++round_;
      changed_.notify_all();
      return;
    }
    changed_.wait(lock, [&] { return round_ != round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int count_;
  int arrived_ = 0;
  unsigned long round_ = 0;
};

// All sixteen threads call every export in every round. Each thread checks a
// text result only after every thread has made its own call of that round, so
// a result kept anywhere but per thread would be seen overwritten.
TEST_F(ConcurrencyTest, SixteenThreadsGetWhatLoneCallsGet) {
  std::vector<ThreadWork> work;
  for (int t = 0; t < kThreads; ++t) work.push_back(MakeWork(dir_, t));
  for (ThreadWork& w : work) {
    for (int e = 0; e < kTextCount; ++e) {
      w.expected[e] =
          kTextExports[e].call(TextArgument(w, kTextExports[e]), w.passphrase.c_str(), w.iv);
    }
    WriteFile(w.source, w.file_plain);
    ASSERT_EQ(FileExport(Direction::kEncrypt, w.source, w.enc, w.passphrase), 1);
    w.file_sealed = ReadFile(w.enc);
    ASSERT_EQ(w.file_sealed.size(), w.file_plain.size());
  }

  Rendezvous sync(kThreads);
  auto run = [&](ThreadWork& w) {
    auto fault = [&](int round, const std::string& what) {
      w.faults.push_back("round " + std::to_string(round) + ": " + what);
    };
    for (int round = 0; round < kRounds; ++round) {
      for (int e = 0; e < kTextCount; ++e) {
        const TextCase& c = kTextExports[e];
        const char* result = c.call(TextArgument(w, c), w.passphrase.c_str(), w.iv);
        sync.ArriveAndWait();
        if (result == nullptr || result != w.expected[e]) fault(round, c.name);
      }
      if (FileExport(Direction::kEncrypt, w.source, w.enc, w.passphrase) != 1 ||
          ReadFile(w.enc) != w.file_sealed) {
        fault(round, "blowfishencfile");
      }
      if (FileExport(Direction::kDecrypt, w.enc, w.dec, w.passphrase) != 1 ||
          ReadFile(w.dec) != w.file_plain) {
        fault(round, "blowfishdecfile");
      }
    }
  };
  std::vector<std::thread> threads;
  for (ThreadWork& w : work) threads.emplace_back(run, std::ref(w));
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    const std::vector<std::string>& faults = work[t].faults;
    EXPECT_TRUE(faults.empty()) << "thread " << t << ": " << faults.size()
                                << " results differ from a lone call's, first " << faults[0];
  }
  EXPECT_EQ(g_boxes, 0);
}

// Gate holds a file job in the middle of its stream until released.
class Gate {
 public:
  static void Report(void* self, std::uint64_t /*done*/, std::uint64_t /*total*/) {
    static_cast<Gate*>(self)->Hold();
  }
  void WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void Hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// A second call that needs a file that a first call has open, on another
// thread and stopped mid-stream, fails with the box and touches nothing; the
// first call then completes as if alone. A new destination is no file until
// the first call ends: a second call into it may finish first, and then the
// first call fails and leaves the second's output whole.
TEST_F(ConcurrencyTest, SecondCallOnAFileInUseFailsAndLeavesItIntact) {
  enum class Role { kSource, kDestination };
  struct Case {
    const char* what;
    Direction direction;
    Role file;  // the first call's file that the second call names
    bool as_source;
    bool dest_existed = false;  // the first call replaces an existing file
  };
  const Case cases[] = {
      {"encrypt from its source", Direction::kEncrypt, Role::kSource, true},
      {"decrypt from its source", Direction::kDecrypt, Role::kSource, true},
      {"encrypt into its source", Direction::kEncrypt, Role::kSource, false},
      {"encrypt from its destination", Direction::kEncrypt, Role::kDestination, true},
      {"decrypt into its existing destination", Direction::kDecrypt, Role::kDestination, false,
       true},
      {"decrypt into its new destination", Direction::kDecrypt, Role::kDestination, false},
  };
  const Bytes plain = RandomBytes(3 * 8192 + 5);
  const Bytes other = RandomBytes(100);
  const std::string source = dir_.File("source"), dest = dir_.File("dest");
  const std::string other_file = dir_.File("other"), fresh = dir_.File("fresh");
  WriteFile(source, plain);
  ASSERT_EQ(FileExport(Direction::kEncrypt, source, dir_.File("expected"), "pw"), 1);
  const Bytes expected = ReadFile(dir_.File("expected"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dest);
    std::filesystem::remove(fresh);
    if (c.dest_existed) WriteFile(dest, other);
    WriteFile(other_file, other);
    g_boxes = 0;

    Gate gate;
    FileOutcome first;
    std::thread first_call([&] {
      FileJobOptions options;
      options.progress = {&Gate::Report, &gate};
      first = RunFileJob(Direction::kEncrypt, source, dest, "pw", options);
    });
    gate.WaitUntilHeld();

    const std::string& named = c.file == Role::kSource ? source : dest;
    const std::string& from = c.as_source ? named : other_file;
    const std::string& into = c.as_source ? fresh : named;
    const bool second_wins = c.file == Role::kDestination && !c.as_source && !c.dest_existed;
    EXPECT_EQ(FileExport(c.direction, from, into, "pw"), second_wins ? 1 : 0);
    EXPECT_EQ(g_boxes, second_wins ? 0 : 1);
    const Bytes second_output = second_wins ? ReadFile(dest) : Bytes{};

    gate.Release();
    first_call.join();
    EXPECT_EQ(ReadFile(source), plain);
    if (second_wins) {
      EXPECT_FALSE(first.ok);
      EXPECT_EQ(first.error_number, platform::ErrorNumberOf(platform::Fault::kInUse));
      EXPECT_EQ(ReadFile(dest), second_output);
      EXPECT_EQ(second_output.size(), other.size());
    } else {
      EXPECT_TRUE(first.ok) << first.failed_path << ": " << first.reason;
      EXPECT_EQ(ReadFile(dest), expected);
    }
    EXPECT_EQ(ReadFile(other_file), other);
    // The second call's source is opened first: when that fails, nothing is
    // created.
    if (c.as_source) {
      EXPECT_FALSE(std::filesystem::exists(fresh));
    }
  }
}

}  // namespace
}  // namespace zelkcrypt::test
