// DES and Triple DES against OpenSSL on random keys and data: the block
// transforms, the batched path and the inherited chaining modes.
#include <gtest/gtest.h>

#include <string>

#include "primitives/des.h"
#include "primitives/table_index_choice.h"
#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/openssl_oracle.h"

namespace zelkcrypt {
namespace {

using test::Bytes;
using test::RandomBytes;
using test::RandomSize;
using test::ToHex;

// One key length and the OpenSSL prefix of its cipher ("DES", "DES-EDE3").
struct Variant {
  const char* name;
  std::size_t key_len;
  const char* openssl;
};

void Key(BlockCipher& c, const Bytes& key, const Bytes* iv = nullptr) {
  c.Init(key.data(), static_cast<std::uint32_t>(key.size() * 8), iv ? iv->data() : nullptr);
}

Bytes Blocks(BlockCipher& c, bool encrypt, const Bytes& in) {
  Bytes out(in.size());
  const std::size_t n = in.size() / 8;
  if (encrypt)
    c.EncryptBlocks(in.data(), out.data(), n);
  else
    c.DecryptBlocks(in.data(), out.data(), n);
  return out;
}

// ECB through EncryptECB / DecryptECB one block at a time and through the
// batched operations, against OpenSSL's ECB, for single DES and for Triple
// DES with two (DES-EDE) and three keys.
template <class C>
void CheckEcb(const Variant& v) {
  SCOPED_TRACE(v.name);
  C c;
  const std::string ecb = std::string(v.openssl) + "-ECB";
  for (int trial = 0; trial < 300; ++trial) {
    const Bytes key = RandomBytes(v.key_len);
    const Bytes in = RandomBytes(8 * RandomSize(1, 40));
    Key(c, key);
    const Bytes enc = oracle::Crypt(ecb, true, key, {}, in);
    const Bytes dec = oracle::Crypt(ecb, false, key, {}, in);
    Bytes one(8);
    c.EncryptECB(in.data(), one.data());
    ASSERT_EQ(ToHex(one), ToHex(Bytes(enc.begin(), enc.begin() + 8))) << "key " << ToHex(key);
    c.DecryptECB(in.data(), one.data());
    ASSERT_EQ(ToHex(one), ToHex(Bytes(dec.begin(), dec.begin() + 8))) << "key " << ToHex(key);
    ASSERT_EQ(ToHex(Blocks(c, true, in)), ToHex(enc)) << "key " << ToHex(key);
    ASSERT_EQ(ToHex(Blocks(c, false, in)), ToHex(dec)) << "key " << ToHex(key);
  }
}

TEST(DesOracle, EcbAgrees) {
  CheckEcb<Des>({"DES", 8, "DES"});
  CheckEcb<TripleDes>({"two-key 3DES", 16, "DES-EDE"});
  CheckEcb<TripleDes>({"three-key 3DES", 24, "DES-EDE3"});
}

// CTR by its definition: block i is In XOR E(IV + i), the whole block a
// big-endian counter.
Bytes CtrByDefinition(const std::string& ecb, const Bytes& key, Bytes counter, const Bytes& in) {
  Bytes stream;
  for (std::size_t i = 0; i < in.size(); i += 8) {
    stream.insert(stream.end(), counter.begin(), counter.end());
    for (std::size_t k = 8; k-- > 0;) {
      if (++counter[k] != 0) break;
    }
  }
  stream = oracle::Crypt(ecb, true, key, {}, stream);
  Bytes out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i] ^ stream[i];
  return out;
}

// The inherited modes over whole blocks, from a random vector given at Init,
// against OpenSSL's own modes (CTR against its definition). The lengths run
// past one batch of the batched modes; CFB-8 takes any length.
template <class C>
void CheckModes(const Variant& v) {
  SCOPED_TRACE(v.name);
  const std::string base = v.openssl;
  const std::string ecb = base + "-ECB";
  for (int trial = 0; trial < 100; ++trial) {
    const Bytes key = RandomBytes(v.key_len), iv = RandomBytes(8);
    const Bytes whole = RandomBytes(8 * RandomSize(0, 150));
    const Bytes bytes = RandomBytes(RandomSize(0, 1200));
    SCOPED_TRACE("key " + ToHex(key) + " iv " + ToHex(iv));
    struct Mode {
      const char* name;
      void (BlockCipher::*enc)(const std::uint8_t*, std::uint8_t*, std::uint32_t);
      void (BlockCipher::*dec)(const std::uint8_t*, std::uint8_t*, std::uint32_t);
      const Bytes& in;
      Bytes expect_enc, expect_dec;
    };
    Mode modes[] = {
        {"CBC", &BlockCipher::EncryptCBC, &BlockCipher::DecryptCBC, whole,
         oracle::Crypt(base + "-CBC", true, key, iv, whole),
         oracle::Crypt(base + "-CBC", false, key, iv, whole)},
        {"CFB8", &BlockCipher::EncryptCFB8bit, &BlockCipher::DecryptCFB8bit, bytes,
         oracle::Crypt(base + "-CFB8", true, key, iv, bytes),
         oracle::Crypt(base + "-CFB8", false, key, iv, bytes)},
        {"OFB", &BlockCipher::EncryptOFB, &BlockCipher::DecryptOFB, whole,
         oracle::Crypt(base + "-OFB", true, key, iv, whole),
         oracle::Crypt(base + "-OFB", false, key, iv, whole)},
        {"CTR", &BlockCipher::EncryptCTR, &BlockCipher::DecryptCTR, whole,
         CtrByDefinition(ecb, key, iv, whole), CtrByDefinition(ecb, key, iv, whole)},
    };
    for (auto& m : modes) {
      SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(m.in.size()) + " bytes");
      C c;
      Key(c, key, &iv);
      const auto size = static_cast<std::uint32_t>(m.in.size());
      Bytes out(m.in.size());
      (c.*m.enc)(m.in.data(), out.data(), size);
      ASSERT_EQ(ToHex(out), ToHex(m.expect_enc));
      c.Reset();
      out = m.in;
      (c.*m.dec)(out.data(), out.data(), size);
      ASSERT_EQ(ToHex(out), ToHex(m.expect_dec)) << "in place";
    }
  }
}

// The way of cutting the bytes of the interleaved rounds that this run chose
// (CTest runs the suite once per ZELKCRYPT_CPU_DISABLE setting), which CBC
// and CFB-8 decryption and CTR run.
TEST(DesOracle, InheritedModesAgree) {
  {
    SCOPED_TRACE(table_index_choice::choice.Name(table_index_choice::choice.Active()));
    CheckModes<Des>({"DES", 8, "DES"});
    CheckModes<TripleDes>({"three-key 3DES", 24, "DES-EDE3"});
  }
}

// Without a given vector, Init makes it E(all-zero block).
TEST(DesOracle, DerivedVectorIsEncryptionOfZero) {
  for (int trial = 0; trial < 20; ++trial) {
    Des des;
    TripleDes des3;
    const Bytes k8 = RandomBytes(8), k24 = RandomBytes(24);
    Key(des, k8);
    Key(des3, k24);
    Bytes iv(8), iv3(8);
    des.GetIV(iv.data());
    des3.GetIV(iv3.data());
    EXPECT_EQ(ToHex(iv), ToHex(oracle::Crypt("DES-ECB", true, k8, {}, Bytes(8, 0))));
    EXPECT_EQ(ToHex(iv3), ToHex(oracle::Crypt("DES-EDE3-ECB", true, k24, {}, Bytes(8, 0))));
  }
}

}  // namespace
}  // namespace zelkcrypt
