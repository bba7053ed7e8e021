// Blowfish against the published known-answer set, the key schedule's cyclic
// use of key bytes, the guards, the erasure of the tables and the batched path,
// each on every implementation of the rounds that the processor has.
#include "primitives/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;
using BlowfishTest = test::ImplementationTest<table_index_choice::choice>;

std::vector<test::Vector> EcbVectors() {
  return test::LoadVectors("blowfish.txt", {"Key", "In", "Out"});
}

void Key(Blowfish& bf, const Bytes& key, std::uint32_t bits = 0) {
  bf.Init(key.data(), bits != 0 ? bits : static_cast<std::uint32_t>(key.size() * 8), nullptr);
}

Bytes Encrypt(Blowfish& bf, const Bytes& in) {
  Bytes out(8);
  bf.EncryptECB(in.data(), out.data());
  return out;
}

// Runs one vector in both directions, out of place and in place.
void CheckVector(Blowfish& bf, const test::Vector& v) {
  const Bytes in = v.Hex("In"), expect = v.Hex("Out");
  Bytes out(8), back(8);
  bf.EncryptECB(in.data(), out.data());
  EXPECT_EQ(ToHex(out), ToHex(expect)) << v.Where();
  bf.DecryptECB(out.data(), back.data());
  EXPECT_EQ(ToHex(back), ToHex(in)) << v.Where();

  Bytes block = in;
  bf.EncryptECB(block.data(), block.data());
  EXPECT_EQ(ToHex(block), ToHex(expect)) << v.Where() << " in place";
  bf.DecryptECB(block.data(), block.data());
  EXPECT_EQ(ToHex(block), ToHex(in)) << v.Where() << " in place";
}

TEST(Blowfish, ClassFacts) {
  EXPECT_EQ(Blowfish::GetId(), 5);
  EXPECT_STREQ(Blowfish::GetAlgorithm(), "Blowfish");
  EXPECT_EQ(Blowfish::GetMaxKeySize(), 448);
  EXPECT_EQ(Blowfish::GetBlockSize(), 64);
  Blowfish bf;
  EXPECT_EQ(bf.MaxKeySize(), 448);
  EXPECT_EQ(bf.BlockSize(), 64);
  EXPECT_FALSE(bf.Initialized());
}

TEST_P(BlowfishTest, SelfTestPasses) {
  EXPECT_TRUE(Blowfish::SelfTest());
}

// One object runs the whole set: each Init replaces the previous key, and a
// Wipe followed by the same key again must reproduce the vector.
TEST_P(BlowfishTest, PublishedEcbVectors) {
  const auto vectors = EcbVectors();
  ASSERT_EQ(vectors.size(), 34u);
  Blowfish bf;
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.Where());
    Key(bf, v.Hex("Key"));
    CheckVector(bf, v);
    bf.Wipe();
    Key(bf, v.Hex("Key"));
    CheckVector(bf, v);
  }
}

// Without a vector, Init sets the IV to E(all-zero block) under the key.
TEST_P(BlowfishTest, InitDerivesVectorFromKey) {
  const auto vectors = EcbVectors();
  const auto& zero = vectors.front();  // all-zero key and block
  ASSERT_EQ(ToHex(zero.Hex("In")), "0000000000000000");
  Blowfish bf;
  Key(bf, zero.Hex("Key"));
  Bytes iv(8);
  bf.GetIV(iv.data());
  EXPECT_EQ(ToHex(iv), ToHex(zero.Hex("Out")));
}

// Key bytes are taken cyclically, so a key and the same key repeated give the
// same tables; and a key whose size is not a whole number of bytes ignores the
// last four bits.
TEST_P(BlowfishTest, KeyBytesUsedCyclically) {
  const Bytes base = FromHex("0123456789ABCDEF");
  const Bytes block = FromHex("FEDCBA9876543210");
  Blowfish reference;
  Key(reference, base);
  const Bytes expect = Encrypt(reference, block);

  for (std::size_t copies = 2; copies <= 7; ++copies) {
    Bytes repeated;
    for (std::size_t i = 0; i < copies; ++i)
      repeated.insert(repeated.end(), base.begin(), base.end());
    Blowfish bf;
    Key(bf, repeated);
    EXPECT_EQ(ToHex(Encrypt(bf, block)), ToHex(expect)) << copies << " copies";
  }

  // A 32-byte key against the same bytes with a 33rd whose bits are ignored.
  Bytes key33 = test::RandomBytes(33);
  const Bytes key32(key33.begin(), key33.begin() + 32);
  Blowfish a, b;
  Key(a, key32, 256);
  Key(b, key33, 260);
  EXPECT_EQ(ToHex(Encrypt(a, block)), ToHex(Encrypt(b, block)));

  // 12 bits is one whole byte, the same as that byte repeated to 8 bytes.
  Blowfish one, eight;
  Key(one, FromHex("A5FF"), 12);
  Key(eight, FromHex("A5A5A5A5A5A5A5A5"));
  EXPECT_EQ(ToHex(Encrypt(one, block)), ToHex(Encrypt(eight, block)));
}

// A 4-bit key passes the framework's size rule but has no whole byte to
// cycle over: InitKey refuses it, and Init leaves the cipher unkeyed, also
// when it held a key before.
TEST_P(BlowfishTest, FourBitKeyRefused) {
  const Bytes key = FromHex("0123456789ABCDEF");
  Blowfish bf;
  for (bool keyed_before : {false, true}) {
    if (keyed_before) Key(bf, key);
    try {
      bf.Init(key.data(), 4, nullptr);
      ADD_FAILURE() << "a 4-bit key was accepted";
    } catch (const BlockCipherError&) {
      ADD_FAILURE() << "refused with the wrong class";
    } catch (const CipherError& e) {
      EXPECT_STREQ(e.what(), "Invalid key size");
    }
    EXPECT_FALSE(bf.Initialized());
    Bytes out(8, 0x5A);
    EXPECT_THROW(bf.EncryptECB(key.data(), out.data()), BlockCipherError);
  }
}

// CBC and CFB-8 encryption keep their chain in a register while they run; it
// must reach the cipher's chaining value at the end of each call, so a message
// encrypted in pieces equals one call over it, and the partial block of CBC
// uses the chain of the last full block.
TEST_P(BlowfishTest, SerialEncryptionCarriesChainAcrossCalls) {
  using Op = void (Blowfish::*)(const std::uint8_t*, std::uint8_t*, std::uint32_t);
  struct Case {
    const char* name;
    Op encrypt;
    Op decrypt;
    std::vector<std::uint32_t> pieces;  // the last may be a partial block
  };
  const Case cases[] = {
      {"CBC", &Blowfish::EncryptCBC, &Blowfish::DecryptCBC, {8, 0, 24, 16, 5}},
      {"CFB-8", &Blowfish::EncryptCFB8bit, &Blowfish::DecryptCFB8bit, {1, 0, 7, 8, 9, 28}},
  };
  const Bytes key = test::RandomBytes(32);
  const Bytes plain = test::RandomBytes(53);
  for (const Case& c : cases) {
    Blowfish whole, pieces;
    Key(whole, key);
    Key(pieces, key);
    Bytes one(plain.size()), split = plain;
    (whole.*c.encrypt)(plain.data(), one.data(), static_cast<std::uint32_t>(plain.size()));
    std::uint32_t at = 0;
    for (std::uint32_t n : c.pieces) {
      (pieces.*c.encrypt)(split.data() + at, split.data() + at, n);
      at += n;
    }
    ASSERT_EQ(at, plain.size());
    EXPECT_EQ(ToHex(split), ToHex(one)) << c.name;
    Bytes cv_whole(8), cv_pieces(8);
    whole.GetIV(cv_whole.data());
    pieces.GetIV(cv_pieces.data());
    EXPECT_EQ(ToHex(cv_pieces), ToHex(cv_whole)) << c.name;

    Blowfish back;
    Key(back, key);
    (back.*c.decrypt)(split.data(), split.data(), static_cast<std::uint32_t>(split.size()));
    EXPECT_EQ(ToHex(split), ToHex(plain)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Implementations, BlowfishTest,
    testing::ValuesIn(test::ActiveImplementation<table_index_choice::choice>()),
    test::ImplementationName<table_index_choice::choice>);

}  // namespace
}  // namespace zelkcrypt
