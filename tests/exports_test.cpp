// The ten text exports end to end: known answers, lengths, round trips, the
// caller's vector, and the life of the returned text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "tests/support/export_table.h"
#include "tests/support/hex.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt::test {
namespace {

// Text without zero bytes (a zero byte ends a C text), high bytes included.
std::string RandomText(std::size_t n) {
  std::string s = ToString(RandomBytes(n));
  for (char& c : s) c = c == 0 ? '\x80' : c;
  return s;
}

// Find looks a pair up by the name of its encrypting export.
const TextPair* Find(const std::string& name) {
  for (const TextPair& p : kTextPairs) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

// Known answers composed independently from OpenSSL's digest, block
// transforms and Base64 (see the file's header).
TEST(TextExportsTest, KnownAnswers) {
  int checked = 0;
  for (const Vector& v : LoadVectors("exports.txt", {"Passphrase", "Text", "Out"}, {"IV"})) {
    const TextPair* pair = Find(v.section);
    ASSERT_NE(pair, nullptr) << v.Where();
    const std::string pass = ToString(v.Hex("Passphrase")), text = ToString(v.Hex("Text"));
    const std::string& out = v.fields.at("Out");
    const auto iv = static_cast<std::uint32_t>(v.Has("IV") ? v.Number("IV") : 0);
    EXPECT_EQ(pair->Enc(text.c_str(), pass.c_str(), iv), out) << v.Where();
    EXPECT_EQ(pair->Dec(out.c_str(), pass.c_str(), iv), text) << v.Where();
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(TextExportsTest, EmptyAndNullTextGiveEmptyResultNeverNull) {
  for (const TextPair& p : kTextPairs) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
      const char* enc = p.encrypt(text, "pw", 7);
      ASSERT_NE(enc, nullptr) << p.name;
      EXPECT_STREQ(enc, "") << p.name;
      const char* dec = p.decrypt(text, "pw", 7);
      ASSERT_NE(dec, nullptr) << p.name;
      EXPECT_STREQ(dec, "") << p.name;
    }
  }
}

TEST(TextExportsTest, LengthPaddingAndRoundTripForEveryLength) {
  for (const TextPair& p : kTextPairs) {
    for (std::size_t n = 1; n <= 41; ++n) {
      const std::string text = RandomText(n), pass = RandomText(n % 9);
      const std::string enc = p.Enc(text.c_str(), pass.c_str(), 0x01020304);
      ASSERT_EQ(enc.size(), (n + 2) / 3 * 4) << p.name;
      EXPECT_EQ(enc.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                std::string::npos);
      EXPECT_EQ(p.Enc(text.c_str(), pass.c_str(), 0x01020304), enc)
          << p.name << ": not deterministic";
      EXPECT_EQ(p.Dec(enc.c_str(), pass.c_str(), 0x01020304), text) << p.name << " n=" << n;
    }
  }
}

TEST(TextExportsTest, ShortTextsEndInTheirPadding) {
  for (const TextPair& p : kTextPairs) {
    const std::string one = p.Enc("a", "k"), two = p.Enc("ab", "k"), three = p.Enc("abc", "k");
    EXPECT_EQ(one.substr(2), "==") << p.name;
    EXPECT_EQ(two.substr(3), "=") << p.name;
    EXPECT_EQ(three.find('='), std::string::npos) << p.name;
  }
}

TEST(TextExportsTest, NullPassphraseIsTheEmptyPassphrase) {
  for (const TextPair& p : kTextPairs) {
    EXPECT_EQ(p.Enc("some text", nullptr), p.Enc("some text", "")) << p.name;
  }
}

// Another key decrypts to other bytes, as many as there were (a zero byte
// among them ends the C text early), and reports nothing.
TEST(TextExportsTest, WrongKeyOrOtherAlgorithmGivesOtherBytes) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  for (const TextPair& p : kTextPairs) {
    const std::string enc = p.Enc(text.c_str(), "right");
    const std::string wrong = p.Dec(enc.c_str(), "wrong");
    EXPECT_LE(wrong.size(), text.size()) << p.name;
    EXPECT_NE(wrong, text) << p.name;
    for (const TextPair& other : kTextPairs) {
      if (other.algorithm == p.algorithm) continue;
      EXPECT_NE(other.Dec(enc.c_str(), "right"), text) << p.name << " read by " << other.name;
    }
  }
}

TEST(TextExportsTest, DecryptOfFewerThanFourCharactersIsEmpty) {
  for (const TextPair& p : kTextPairs) {
    for (const char* text : {"A", "QQ", "QUJ"}) EXPECT_EQ(p.Dec(text, "k"), "") << p.name;
  }
}

// The caller's vector only reaches the first block: from byte 8 on the
// shift register holds only ciphertext bytes.
TEST(TextExportsTest, CallerVectorAffectsOnlyTheFirstEightBytes) {
  const std::string text = "0123456789abcdefghijklmnop";
  const std::string a = blowfishencstriv(text.c_str(), "k", 1);
  const std::string b = blowfishencstriv(text.c_str(), "k", 2);
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::string(blowfishencstr(text.c_str(), "k")));
  const std::string back = blowfishdecstriv(a.c_str(), "k", 2);
  ASSERT_EQ(back.size(), text.size()) << "no zero byte expected in this case";
  EXPECT_NE(back.substr(0, 8), text.substr(0, 8));
  EXPECT_EQ(back.substr(8), text.substr(8));
}

// The returned text lives in per-thread storage: another thread's calls
// leave it alone; the same thread's next call replaces it.
TEST(TextExportsTest, ResultIsPerThreadUntilTheNextCall) {
  const char* mine = aesencstr("keep me", "k");
  const std::string copy = mine;
  std::thread([] {
    for (int i = 0; i < 50; ++i) (void)desencstr("another thread", "x");
  }).join();
  EXPECT_EQ(std::string(mine), copy);
}

// Reading a result after the same thread's next call is the caller's error,
// yet a shorter call keeps the thread's storage: the old pointer still points
// at readable memory, which holds the newer text and, past it, zeros where
// the old text was. (The sanitizers, and Wine's heap, which unmaps a large
// block when it is freed, make a read of a freed buffer fault.)
TEST(TextExportsTest, StaleResultStaysReadableAfterShorterCalls) {
  const std::string big(600'000, 'q');  // 800,000 characters of result
  const char* stale = aesencstr(big.c_str(), "k");
  const std::size_t length = std::strlen(stale);
  for (const char* text : {"a rather longer text than the short one", "a short one", ""}) {
    const char* now = desencstr(text, "k");
    ASSERT_EQ(now, stale) << text;
    const std::size_t kept = std::strlen(now);
    EXPECT_EQ(std::count(stale + kept, stale + length + 1, '\0'),
              static_cast<std::ptrdiff_t>(length + 1 - kept))
        << text;
  }
}

// A text's length is found by reading whole aligned words or vectors: every
// start within a 16-byte block and every length around them counts the same.
TEST(TextExportsTest, TextLengthAtEveryAlignment) {
  alignas(16) char buffer[96];
  for (std::size_t at = 0; at < 16; ++at) {
    for (std::size_t n = 0; n <= 48; ++n) {
      std::memset(buffer, 'a', sizeof buffer);
      buffer[at + n] = '\0';
      EXPECT_EQ(std::string(desencstr(buffer + at, "k")).size(), (n + 2) / 3 * 4)
          << "start " << at << ", length " << n;
    }
  }
}

// A caller may hand one call's result straight to the next call, whose own
// result replaces it: the text is read whole before its storage is reused,
// whether the new result is shorter, as long, or longer.
TEST(TextExportsTest, PreviousResultAsTheNextText) {
  for (const TextPair& p : kTextPairs) {
    for (const std::size_t n : {1, 16, 100, 5000}) {
      const std::string text = RandomText(n);
      const std::string enc = p.Enc(text.c_str(), "k", 7);
      const std::string twice = p.Enc(enc.c_str(), "k", 7);
      EXPECT_EQ(p.Dec(p.encrypt(text.c_str(), "k", 7), "k", 7), text) << p.name << " n=" << n;
      EXPECT_EQ(p.Enc(p.decrypt(enc.c_str(), "k", 7), "k", 7), enc) << p.name << " n=" << n;
      EXPECT_EQ(p.Enc(p.encrypt(text.c_str(), "k", 7), "k", 7), twice) << p.name << " n=" << n;
    }
  }
}

}  // namespace
}  // namespace zelkcrypt::test
