// Rijndael on the FIPS-197 vectors, its key-size rule, guards and erasure, and
// the agreement of every implementation with the table-driven one; each test
// runs once per implementation the processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/modes.h"
#include "primitives/rijndael.h"
#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/rijndael_implementations.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt::test {
namespace {

using enum ChainingMode;

using RijndaelTest = ImplementationTest<rijndael_choice::choice>;

Bytes Encrypt(Rijndael& c, const Bytes& in) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size(); i += 16) c.EncryptECB(in.data() + i, out.data() + i);
  return out;
}

Bytes Decrypt(Rijndael& c, const Bytes& in) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size(); i += 16) c.DecryptECB(in.data() + i, out.data() + i);
  return out;
}

std::uint32_t Bits(const Bytes& key) {
  return static_cast<std::uint32_t>(key.size() * 8);
}

TEST(RijndaelFacts, ClassLevelValues) {
  EXPECT_EQ(Rijndael::GetId(), 9);
  EXPECT_STREQ(Rijndael::GetAlgorithm(), "Rijndael");
  EXPECT_EQ(Rijndael::GetMaxKeySize(), 256);
  EXPECT_EQ(Rijndael::GetBlockSize(), 128);
  Rijndael c;
  EXPECT_EQ(c.MaxKeySize(), 256);
  EXPECT_EQ(c.BlockSize(), 128);
  EXPECT_EQ(c.RoundCount(), 0u);
  EXPECT_FALSE(c.Initialized());
}

TEST_P(RijndaelTest, SelfTestPasses) {
  EXPECT_TRUE(Rijndael::SelfTest());
}

// Every vector in place and out of place, then again on the same object after
// Wipe and a new key, and with the object re-keyed while still keyed.
TEST_P(RijndaelTest, KnownAnswers) {
  Rijndael c;
  for (const Vector& v : LoadVectors("aes.txt", {"Key", "In", "Out"})) {
    SCOPED_TRACE(v.Where());
    const Bytes key = v.Hex("Key"), in = v.Hex("In"), out = v.Hex("Out");
    const std::uint32_t rounds = key.size() == 16 ? 10 : key.size() == 24 ? 12 : 14;
    for (int pass = 0; pass < 2; ++pass) {
      c.Init(key.data(), Bits(key), nullptr);
      EXPECT_EQ(c.RoundCount(), rounds);
      EXPECT_EQ(ToHex(Encrypt(c, in)), ToHex(out));
      EXPECT_EQ(ToHex(Decrypt(c, out)), ToHex(in));

      Bytes block = in;
      c.EncryptECB(block.data(), block.data());
      EXPECT_EQ(ToHex(block), ToHex(out));
      c.DecryptECB(block.data(), block.data());
      EXPECT_EQ(ToHex(block), ToHex(in));
      if (pass == 0) c.Wipe();
    }
  }
}

// A key size that is not 128, 192 or 256 bits uses its whole bytes, padded
// with zeros to the next of those. The key buffer beyond them is random, so a
// schedule that read too far would show.
TEST_P(RijndaelTest, OddKeySizesArePaddedWithZeros) {
  struct Case {
    std::uint32_t bits;
    std::size_t padded_bytes;
    std::uint32_t rounds;
  };
  constexpr Case kCases[] = {
      {4, 16, 10},  // no whole byte: sixteen zero bytes
      {8, 16, 10},   {64, 16, 10},  {124, 16, 10}, {132, 16, 10},  // 132 bits: 16 bytes
      {136, 24, 12}, {160, 24, 12}, {188, 24, 12}, {196, 24, 12},  // 196 bits: 24 bytes
      {200, 32, 14}, {252, 32, 14},
  };
  const Bytes block = RandomBytes(48);
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << k.bits << " bits");
    const Bytes key = RandomBytes(32);
    Bytes padded(k.padded_bytes, 0);
    std::memcpy(padded.data(), key.data(), k.bits / 8);

    Rijndael odd, full;
    odd.Init(key.data(), k.bits, nullptr);
    full.Init(padded.data(), Bits(padded), nullptr);
    EXPECT_EQ(odd.RoundCount(), k.rounds);
    EXPECT_EQ(full.RoundCount(), k.rounds);
    EXPECT_EQ(ToHex(Encrypt(odd, block)), ToHex(Encrypt(full, block)));
    EXPECT_EQ(ToHex(Decrypt(odd, block)), ToHex(Decrypt(full, block)));
  }
}

// After Wipe every byte behind the virtual table pointer is zero again: the
// round counter, both schedules, the vector and the chaining value (the
// chaining mode is cmCBC, 0, and the padding was zeroed at construction).
TEST_P(RijndaelTest, WipeLeavesNothingOfTheKey) {
  auto c = std::make_unique<Rijndael>();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.get());
  auto nonzero = [&] {
    std::size_t n = 0;
    for (std::size_t i = sizeof(void*); i < sizeof(Rijndael); ++i) n += bytes[i] != 0;
    return n;
  };
  ASSERT_EQ(nonzero(), 0u);
  for (std::size_t len : {16, 24, 32}) {
    const Bytes key = RandomBytes(len);
    c->Init(key.data(), Bits(key), nullptr);
    Bytes block = RandomBytes(16);
    c->EncryptCBC(block.data(), block.data(), 16);
    // Two schedules of 4 * (rounds + 1) words each are mostly non-zero bytes.
    EXPECT_GT(nonzero(), 2 * 4 * 4 * (c->RoundCount() + 1) * 9 / 10);
    c->Wipe();
    EXPECT_EQ(c->RoundCount(), 0u);
    EXPECT_EQ(nonzero(), 0u) << len << "-byte key";
  }
}

TEST_P(RijndaelTest, DecryptInvertsEncrypt) {
  for (std::size_t len : {16, 24, 32}) {
    const Bytes key = RandomBytes(len), plain = RandomBytes(16 * 33);
    Rijndael c;
    c.Init(key.data(), Bits(key), nullptr);
    EXPECT_EQ(Decrypt(c, Encrypt(c, plain)), plain) << len << "-byte key";
  }
}

// WordsOf is the key length in words as Init rounds it up: 4, 6 or 8.
std::uint32_t WordsOf(std::size_t key_bytes) {
  return key_bytes <= 16 ? 4 : key_bytes <= 24 ? 6 : 8;
}

// RunMode runs |mode| over |size| bytes at |data| in place on the kernel |k|
// with the chaining value |cv|, as Rijndael's Encrypt and Decrypt do.
template <class K>
void RunMode(const K& k, ChainingMode mode, bool encrypt, std::uint8_t* cv, std::uint8_t* data,
             std::uint32_t size) {
  switch (mode) {
    case cmCBC:
      encrypt ? modes::EncryptCBC(k, cv, data, data, size)
              : modes::DecryptCBC(k, cv, data, data, size);
      break;
    case cmCFB8bit:
      encrypt ? modes::EncryptCFB8bit(k, cv, data, data, size)
              : modes::DecryptCFB8bit(k, cv, data, data, size);
      break;
    case cmCFBblock:
      encrypt ? modes::EncryptCFBblock(k, cv, data, data, size)
              : modes::DecryptCFBblock(k, cv, data, data, size);
      break;
    case cmOFB:
      modes::CryptOFB(k, cv, data, data, size);
      break;
    case cmCTR:
      modes::CryptCTR(k, cv, data, data, size);
      break;
  }
}

// Every mode, every key size, lengths that are and are not whole blocks, each
// message in two calls: the implementation under test gives the bytes of the
// table-driven one, which the known answers pin down. Each runs through its
// own key expansion and kernel.
TEST_P(RijndaelTest, ModesAgreeWithTheTablePath) {
  constexpr ChainingMode kModes[] = {cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR};
  auto run = [](rijndael_choice::Implementation impl, ChainingMode mode, bool encrypt,
                const Bytes& key, const Bytes& iv, const Bytes& in, std::size_t split) {
    const RijndaelSchedules s = ExpandWith(impl, key.data(), WordsOf(key.size()));
    Bytes cv = iv, out = in;
    const auto first = static_cast<std::uint32_t>(split);
    const auto rest = static_cast<std::uint32_t>(in.size() - split);
    WithKernel(impl, s, [&](const auto& k) {
      RunMode(k, mode, encrypt, cv.data(), out.data(), first);
      RunMode(k, mode, encrypt, cv.data(), out.data() + split, rest);
    });
    return out;
  };
  for (ChainingMode mode : kModes) {
    for (std::size_t key_len : {16, 24, 32}) {
      for (int round = 0; round < 6; ++round) {
        const Bytes key = RandomBytes(key_len), iv = RandomBytes(16);
        const Bytes in = RandomBytes(RandomSize(0, 700));
        // Splits inside a message keep the bytes of one call only at block
        // boundaries, except in 8-bit cipher feedback.
        std::size_t split = RandomSize(0, in.size());
        if (mode != cmCFB8bit) split -= split % 16;
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", key " << key_len
                                        << ", " << in.size() << " bytes split at " << split);
        for (bool encrypt : {true, false}) {
          const Bytes want =
              run(rijndael_choice::Implementation::kTable, mode, encrypt, key, iv, in, split);
          EXPECT_EQ(ToHex(run(GetParam(), mode, encrypt, key, iv, in, split)), ToHex(want));
        }
      }
    }
  }
}

// Every key size the cipher takes, 4 to 256 bits, zero-padded to 16, 24 or
// 32 bytes as Init pads it, builds word for word the schedules of the
// table-driven expansion, the unused words included; the known answers above
// pin those down only for 128, 192 and 256 bits.
TEST_P(RijndaelTest, KeySchedulesMatchTheTablePath) {
  for (std::uint32_t bits = 4; bits <= 256; bits += 4) {
    for (int round = 0; round < 4; ++round) {
      const Bytes key = RandomBytes((bits + 7) / 8);
      SCOPED_TRACE(testing::Message() << bits << "-bit key " << ToHex(key));
      const std::uint32_t nk = WordsOf(bits / 8);
      Bytes padded(4 * nk, 0);
      std::memcpy(padded.data(), key.data(), bits / 8);
      const RijndaelSchedules want =
          ExpandWith(rijndael_choice::Implementation::kTable, padded.data(), nk);
      const RijndaelSchedules got = ExpandWith(GetParam(), padded.data(), nk);
      EXPECT_EQ(got.rounds, want.rounds);
      EXPECT_EQ(got.enc, want.enc);
      EXPECT_EQ(got.dec, want.dec);
    }
  }
}

// 8-bit cipher feedback carries its shift register from call to call: pieces
// of every length up to a group of 16 and beyond, in place, give the bytes of
// one call, both ways.
TEST_P(RijndaelTest, CFB8bitInPiecesMatchesOneCall) {
  const Bytes key = RandomBytes(32), iv = RandomBytes(16), plain = RandomBytes(75);
  Rijndael c;
  c.Init(key.data(), 256, iv.data());
  Bytes whole(plain.size());
  c.EncryptCFB8bit(plain.data(), whole.data(), static_cast<std::uint32_t>(plain.size()));
  for (std::size_t piece = 1; piece <= 33; ++piece) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    for (bool encrypt : {true, false}) {
      c.Reset();
      Bytes buf = encrypt ? plain : whole;
      for (std::size_t at = 0; at < buf.size(); at += piece) {
        const auto n = static_cast<std::uint32_t>(std::min(piece, buf.size() - at));
        if (encrypt)
          c.EncryptCFB8bit(buf.data() + at, buf.data() + at, n);
        else
          c.DecryptCFB8bit(buf.data() + at, buf.data() + at, n);
      }
      EXPECT_EQ(ToHex(buf), ToHex(encrypt ? whole : plain));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, RijndaelTest,
                         testing::ValuesIn(ActiveImplementation<rijndael_choice::choice>()),
                         ImplementationName<rijndael_choice::choice>);

}  // namespace
}  // namespace zelkcrypt::test
