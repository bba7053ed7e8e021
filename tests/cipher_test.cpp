// Key set-up from a passphrase and the stream operations of the cipher base.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/hex.h"
#include "tests/support/toy_cipher.h"

namespace zelkcrypt::test {
namespace {

using enum ChainingMode;

using Toy = ToyCipher<8>;

// FakeHash digests to bytes 1, 2, 3, ... of its size, or throws from Init.
template <int kBits, bool kFails = false>
class FakeHash final : public Hash {
 public:
  static constexpr int GetHashSize() noexcept { return kBits; }
  void Init() override {
    if (kFails) throw std::runtime_error("digest failed");
    initialized_ = true;
  }
  void Update(const std::uint8_t*, std::uint32_t) override {}
  void Final(std::uint8_t* digest) override {
    for (int i = 0; i < kBits / 8; ++i) digest[i] = static_cast<std::uint8_t>(i + 1);
    Wipe();
  }
  void Wipe() override { initialized_ = false; }
};

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i + 1);
  return b;
}

TEST(InitFromTextTest, KeyIsDigestCutToTheSmallerSize) {
  Toy c;  // MaxKeySize 128
  c.InitFromText<FakeHash<256>>("pass");
  EXPECT_TRUE(c.Initialized());
  EXPECT_EQ(c.last_key, Counting(16));
  c.InitFromText<FakeHash<64>>("");
  EXPECT_EQ(c.last_key, Counting(8));
  // A digest longer than any of the library's own is held elsewhere.
  c.InitFromText<FakeHash<1024>>("pass");
  EXPECT_EQ(c.last_key, Counting(16));
  EXPECT_EQ(c.init_key_calls, 3);
}

// Whatever fails inside key set-up (the digest itself, or a digest size that
// the key-size rule refuses) surfaces as the one allocation message, and the
// key set up before is gone.
TEST(InitFromTextTest, EveryFailureBecomesTheAllocationError) {
  const std::vector<std::pair<const char*, void (*)(Toy&)>> cases = {
      {"digest throws", [](Toy& c) { c.InitFromText<FakeHash<256, true>>("x"); }},
      // A 58-bit digest gives a 58-bit key, which is not a multiple of 4.
      {"size refused", [](Toy& c) { c.InitFromText<FakeHash<58>>("x"); }},
  };
  for (const auto& [why, call] : cases) {
    Toy c;
    c.InitFromText<FakeHash<256>>("earlier key");
    try {
      call(c);
      ADD_FAILURE() << why << ": no error";
    } catch (const CipherError& e) {
      EXPECT_STREQ(e.what(), kMsgHashAllocFailed) << why;
    }
    EXPECT_FALSE(c.Initialized()) << why;
  }
}

// FakeSource hands out its bytes, at most |max_read| per read, and records
// each request.
class FakeSource final : public ByteSource {
 public:
  FakeSource(Bytes data, std::uint32_t max_read = 0xFFFFFFFF)
      : data_(std::move(data)), max_(max_read) {}
  std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override {
    requests.push_back(len);
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>({len, max_, data_.size() - at_}));
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, out);
    at_ += n;
    return n;
  }
  std::vector<std::uint32_t> requests;

 private:
  Bytes data_;
  std::size_t at_ = 0;
  std::uint32_t max_;
};

class FakeSink final : public ByteSink {
 public:
  void Write(const std::uint8_t* in, std::uint32_t len) override {
    data.insert(data.end(), in, in + len);
    ++writes;
  }
  Bytes data;
  int writes = 0;
};

TEST(StreamTest, ReadsAreFixedBySizeBeforeTheFirst) {
  const struct {
    std::uint32_t size;
    std::vector<std::uint32_t> requests;
  } cases[] = {
      {0, {}}, {1, {1}}, {8192, {8192}}, {8193, {8192, 1}}, {2 * 8192 + 27, {8192, 8192, 27}},
  };
  for (const auto& c : cases) {
    Toy cipher;
    cipher.InitFromText<FakeHash<128>>("k");
    FakeSource source(RandomBytes(c.size + 100));
    FakeSink sink;
    EXPECT_EQ(cipher.EncryptStream(source, sink, c.size), c.size);
    EXPECT_EQ(source.requests, c.requests) << c.size;
    EXPECT_EQ(sink.data.size(), c.size);
    EXPECT_EQ(sink.writes, static_cast<int>(c.requests.size()));
  }
}

// Chunks of 8192 (a multiple of every block size) give exactly one pass.
TEST(StreamTest, ChunkedStreamEqualsOneCallInEveryMode) {
  const Bytes plain = RandomBytes(2 * 8192 + 27);
  for (const ChainingMode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR}) {
    Toy a, b;
    a.InitFromText<FakeHash<128>>("k");
    b.InitFromText<FakeHash<128>>("k");
    a.SetCipherMode(mode);
    b.SetCipherMode(mode);
    Bytes whole = plain;
    a.Encrypt(whole.data(), whole.data(), static_cast<std::uint32_t>(whole.size()));
    FakeSource source(plain);
    FakeSink sink;
    b.EncryptStream(source, sink, static_cast<std::uint32_t>(plain.size()));
    EXPECT_EQ(sink.data, whole) << int(mode);

    Toy d;
    d.InitFromText<FakeHash<128>>("k");
    d.SetCipherMode(mode);
    FakeSource back(sink.data);
    FakeSink restored;
    d.DecryptStream(back, restored, static_cast<std::uint32_t>(plain.size()));
    EXPECT_EQ(restored.data, plain) << int(mode);
  }
}

// A source that delivers less is neither retried nor cut short: every read
// still happens, and only what arrived is counted and written.
TEST(StreamTest, ShortSourceReturnsWhatItDelivered) {
  Toy cipher;
  cipher.InitFromText<FakeHash<128>>("k");
  FakeSource source(RandomBytes(10000), 5000);
  FakeSink sink;
  EXPECT_EQ(cipher.EncryptStream(source, sink, 3 * 8192), 10000u);
  EXPECT_EQ(source.requests, (std::vector<std::uint32_t>{8192, 8192, 8192}));
  EXPECT_EQ(sink.data.size(), 10000u);
}

// A source that counts more bytes than it was asked for has not put them in
// the buffer: the loop ends there, without running the cipher or writing
// past the buffer.
TEST(StreamTest, ReadCountingMoreThanAskedEndsTheStream) {
  class Boasting final : public ByteSource {
   public:
    std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override {
      std::memset(out, 'b', len);
      return len + 8;
    }
  } source;
  Toy cipher;
  cipher.InitFromText<FakeHash<128>>("k");
  FakeSink sink;
  EXPECT_EQ(cipher.EncryptStream(source, sink, 3 * 8192), 0u);
  EXPECT_EQ(sink.writes, 0);
}

TEST(StreamTest, ErrorsOfTheStreamsPassThrough) {
  class FailingSink final : public ByteSink {
   public:
    void Write(const std::uint8_t*, std::uint32_t) override {
      throw std::runtime_error("disk full");
    }
  } sink;
  Toy cipher;
  cipher.InitFromText<FakeHash<128>>("k");
  FakeSource source(RandomBytes(100));
  EXPECT_THROW(cipher.EncryptStream(source, sink, 100), std::runtime_error);
  Toy unkeyed;
  FakeSink ok;
  EXPECT_THROW(unkeyed.DecryptStream(source, ok, 10), BlockCipherError);
}

}  // namespace
}  // namespace zelkcrypt::test
