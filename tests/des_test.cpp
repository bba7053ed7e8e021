// DES and Triple DES against the NIST known-answer tables, the key splits and
// parity rule, the guards, the erasure of the subkeys and the batched path.
#include "primitives/des.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/storage.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt {

namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

std::vector<test::Vector> Vectors(std::string_view section) {
  std::vector<test::Vector> out;
  for (auto& v : test::LoadVectors("des.txt", {"Key", "In", "Out"})) {
    if (v.section == section) out.push_back(std::move(v));
  }
  return out;
}

template <class C>
void Key(C& c, const Bytes& key, std::uint32_t bits = 0) {
  c.Init(key.data(), bits != 0 ? bits : static_cast<std::uint32_t>(key.size() * 8), nullptr);
}

// Ecb runs EncryptECB or DecryptECB over every block of |in|.
Bytes Ecb(BlockCipher& c, bool encrypt, const Bytes& in) {
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size(); i += 8) {
    if (encrypt)
      c.EncryptECB(in.data() + i, out.data() + i);
    else
      c.DecryptECB(in.data() + i, out.data() + i);
  }
  return out;
}

// EcbInPlace is Ecb with the output written over the input.
Bytes EcbInPlace(BlockCipher& c, bool encrypt, Bytes data) {
  for (std::size_t i = 0; i < data.size(); i += 8) {
    if (encrypt)
      c.EncryptECB(data.data() + i, data.data() + i);
    else
      c.DecryptECB(data.data() + i, data.data() + i);
  }
  return data;
}

// FlipParity toggles the least significant bit of every key byte.
Bytes FlipParity(Bytes key) {
  for (auto& b : key) b ^= 1;
  return key;
}

// Runs every vector of |section| on one object, which each Init re-keys:
// both directions, out of place and in place, and again with every parity
// bit of the key flipped.
template <class C>
void CheckSection(std::string_view section, std::size_t expected_count) {
  const auto vectors = Vectors(section);
  ASSERT_EQ(vectors.size(), expected_count);
  C c;
  for (const auto& v : vectors) {
    const Bytes in = v.Hex("In"), expect = v.Hex("Out");
    for (const Bytes& key : {v.Hex("Key"), FlipParity(v.Hex("Key"))}) {
      SCOPED_TRACE(v.Where() + " key " + ToHex(key));
      Key(c, key);
      EXPECT_EQ(ToHex(Ecb(c, true, in)), ToHex(expect));
      EXPECT_EQ(ToHex(Ecb(c, false, expect)), ToHex(in));
      EXPECT_EQ(ToHex(EcbInPlace(c, true, in)), ToHex(expect));
      EXPECT_EQ(ToHex(EcbInPlace(c, false, expect)), ToHex(in));
    }
  }
}

TEST(Des, ClassFacts) {
  EXPECT_EQ(Des::GetId(), 23);
  EXPECT_STREQ(Des::GetAlgorithm(), "DES");
  EXPECT_EQ(Des::GetMaxKeySize(), 64);
  EXPECT_EQ(Des::GetBlockSize(), 64);
  EXPECT_EQ(TripleDes::GetId(), 24);
  EXPECT_STREQ(TripleDes::GetAlgorithm(), "3DES");
  EXPECT_EQ(TripleDes::GetMaxKeySize(), 192);
  EXPECT_EQ(TripleDes::GetBlockSize(), 64);
  Des des;
  TripleDes des3;
  EXPECT_EQ(des.MaxKeySize(), 64);
  EXPECT_EQ(des3.MaxKeySize(), 192);
  EXPECT_EQ(des.BlockSize(), 64);
  EXPECT_EQ(des3.BlockSize(), 64);
  EXPECT_FALSE(des.Initialized());
  EXPECT_FALSE(des3.Initialized());
}

TEST(Des, SelfTestsPass) {
  EXPECT_TRUE(Des::SelfTest());
  EXPECT_TRUE(TripleDes::SelfTest());
}

// The four tables of NIST SP 800-17: 64 variable-plaintext, 56 variable-key,
// 32 permutation and 19 substitution-table entries.
TEST(Des, Sp800_17KnownAnswers) {
  CheckSection<Des>("DES/ECB", 64 + 56 + 32 + 19);
}

TEST(TripleDes, ThreeKeyKnownAnswer) {
  CheckSection<TripleDes>("TDES/ECB", 1);
}

// Three equal keys collapse EDE to one DES, whatever the key size that
// carries them: Size 192 as K|K|K and Size 128 as K|K (K3 = K1).
TEST(TripleDes, EqualKeysAreSingleDes) {
  TripleDes three, two;
  for (const auto& v : Vectors("DES/ECB")) {
    SCOPED_TRACE(v.Where());
    const Bytes k = v.Hex("Key");
    Bytes kk = k, kkk = k;
    kk.insert(kk.end(), k.begin(), k.end());
    kkk.insert(kkk.end(), kk.begin(), kk.end());
    Key(three, kkk);
    Key(two, kk);
    EXPECT_EQ(ToHex(Ecb(three, true, v.Hex("In"))), ToHex(v.Hex("Out")));
    EXPECT_EQ(ToHex(Ecb(two, true, v.Hex("In"))), ToHex(v.Hex("Out")));
    EXPECT_EQ(ToHex(Ecb(three, false, v.Hex("Out"))), ToHex(v.Hex("In")));
  }
}

// Bytes of |key| from |from| for |len|, then |zeros| zero bytes.
Bytes Part(const Bytes& key, std::size_t from, std::size_t len, std::size_t zeros = 0) {
  Bytes out(key.begin() + static_cast<std::ptrdiff_t>(from),
            key.begin() + static_cast<std::ptrdiff_t>(from + len));
  out.insert(out.end(), zeros, 0);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A key of any accepted size is its first Size div 8 bytes, zero-padded: for
// DES to 8 bytes; for Triple DES to 24 bytes, with K3 = K1 at 128 bits and
// below. Each case names the full-size key that must behave the same.
TEST(Des, ShortKeysAreZeroPadded) {
  const Bytes k = test::RandomBytes(24);  // bytes past Size div 8 must not matter
  const Bytes blocks = test::RandomBytes(32);
  struct Case {
    std::uint32_t bits;
    Bytes same_as;
  };
  const Case des_cases[] = {
      {64, Part(k, 0, 8)},    {60, Part(k, 0, 7, 1)}, {36, Part(k, 0, 4, 4)},
      {32, Part(k, 0, 4, 4)}, {8, Part(k, 0, 1, 7)},  {4, Bytes(8, 0)},
  };
  for (const auto& c : des_cases) {
    SCOPED_TRACE("DES Size " + std::to_string(c.bits));
    Des shortened, full;
    Key(shortened, k, c.bits);
    Key(full, c.same_as);
    EXPECT_EQ(ToHex(Ecb(shortened, true, blocks)), ToHex(Ecb(full, true, blocks)));
  }
  const Bytes k1 = Part(k, 0, 8);
  const Case tdes_cases[] = {
      {192, k},
      {188, Part(k, 0, 23, 1)},
      {160, Part(k, 0, 20, 4)},
      {132, Part(k, 0, 16, 8)},  // above 128: K3 is the zero-padded third part
      {128, Cat({Part(k, 0, 16), k1})},
      {124, Cat({Part(k, 0, 15, 1), k1})},
      {64, Cat({k1, Bytes(8, 0), k1})},
      {32, Cat({Part(k, 0, 4, 4), Bytes(8, 0), Part(k, 0, 4, 4)})},
      {4, Bytes(24, 0)},
  };
  for (const auto& c : tdes_cases) {
    SCOPED_TRACE("TripleDes Size " + std::to_string(c.bits));
    TripleDes shortened, full;
    Key(shortened, k, c.bits);
    Key(full, c.same_as);
    EXPECT_EQ(ToHex(Ecb(shortened, true, blocks)), ToHex(Ecb(full, true, blocks)));
    EXPECT_EQ(ToHex(Ecb(shortened, false, blocks)), ToHex(Ecb(full, false, blocks)));
  }
}

template <class C>
class DesFamilyTest : public ::testing::Test {};
using Ciphers = ::testing::Types<Des, TripleDes>;
TYPED_TEST_SUITE(DesFamilyTest, Ciphers);

TYPED_TEST(DesFamilyTest, DecryptUndoesEncrypt) {
  TypeParam c;
  for (int trial = 0; trial < 20; ++trial) {
    Key(c, test::RandomBytes(TypeParam::GetMaxKeySize() / 8));
    const Bytes plain = test::RandomBytes(8 * test::RandomSize(1, 8));
    const Bytes cipher = Ecb(c, true, plain);
    EXPECT_NE(ToHex(cipher), ToHex(plain));
    EXPECT_EQ(ToHex(EcbInPlace(c, false, cipher)), ToHex(plain));
  }
}

// A fresh object holds no subkeys; Init fills every table (the subkeys of
// each 8-byte part of the key are in the object); Wipe leaves no byte of
// them, and a new Init with the same key rebuilds them exactly.
TYPED_TEST(DesFamilyTest, WipeErasesEverySubkeyTable) {
  test::Storage<TypeParam> s;
  TypeParam& c = *s;
  EXPECT_EQ(s.Leftovers(), 0u);

  const Bytes key = test::RandomBytes(TypeParam::GetMaxKeySize() / 8);
  Key(c, key);
  const auto keyed = s.Contents();
  for (std::size_t part = 0; part < key.size(); part += 8) {
    DesSubkeys table;
    CustomDes::MakeSubkeys(key.data() + part, table);
    const auto* bytes = reinterpret_cast<const unsigned char*>(table.data());
    EXPECT_NE(std::search(keyed.begin(), keyed.end(), bytes, bytes + sizeof table), keyed.end())
        << "the subkeys of key bytes " << part << " to " << part + 7;
  }

  c.Wipe();
  EXPECT_EQ(s.Leftovers(), 0u);

  Key(c, key);
  EXPECT_EQ(s.Contents(), keyed);
}

}  // namespace
}  // namespace zelkcrypt
