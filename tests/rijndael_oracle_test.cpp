// Rijndael against OpenSSL's AES on random keys and data: the block transform
// alone, and the inherited chaining modes over it, once per implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "primitives/rijndael.h"
#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/openssl_oracle.h"

namespace zelkcrypt::test {
namespace {

using enum ChainingMode;

using RijndaelOracleTest = ImplementationTest<rijndael_choice::choice>;

std::string OpenSslName(std::size_t key_len, std::string_view mode) {
  return "AES-" + std::to_string(key_len * 8) + "-" + std::string(mode);
}

std::uint32_t Bits(const Bytes& key) {
  return static_cast<std::uint32_t>(key.size() * 8);
}

// Random blocks in counts that are not multiples of the interleaving width,
// through the one-block and the many-block functions.
TEST_P(RijndaelOracleTest, BlocksMatchOpenSsl) {
  for (std::size_t key_len : {16, 24, 32}) {
    for (int round = 0; round < 20; ++round) {
      const Bytes key = RandomBytes(key_len);
      const std::size_t count = RandomSize(1, 40);
      const Bytes plain = RandomBytes(16 * count);
      const std::string name = OpenSslName(key_len, "ECB");
      const Bytes cipher = oracle::Crypt(name, true, key, {}, plain);
      ASSERT_EQ(oracle::Crypt(name, false, key, {}, cipher), plain);
      SCOPED_TRACE(testing::Message() << name << ", " << count << " blocks");

      Rijndael c;
      c.Init(key.data(), Bits(key), nullptr);
      Bytes out(plain.size());
      for (std::size_t i = 0; i < plain.size(); i += 16) {
        c.EncryptECB(plain.data() + i, out.data() + i);
      }
      EXPECT_EQ(ToHex(out), ToHex(cipher));
      c.EncryptBlocks(plain.data(), out.data(), count);
      EXPECT_EQ(ToHex(out), ToHex(cipher));
      for (std::size_t i = 0; i < cipher.size(); i += 16) {
        c.DecryptECB(cipher.data() + i, out.data() + i);
      }
      EXPECT_EQ(ToHex(out), ToHex(plain));
      c.DecryptBlocks(cipher.data(), out.data(), count);
      EXPECT_EQ(ToHex(out), ToHex(plain));
    }
  }
}

// The standard modes of SP 800-38A as OpenSSL runs them, over whole blocks
// (any length for 8-bit feedback), each message in two calls split at a
// random boundary and decrypted in place.
TEST_P(RijndaelOracleTest, ModesMatchOpenSsl) {
  struct Mode {
    ChainingMode ours;
    const char* openssl;
  };
  constexpr Mode kModes[] = {
      {cmCBC, "CBC"}, {cmCFB8bit, "CFB8"}, {cmCFBblock, "CFB"}, {cmOFB, "OFB"}, {cmCTR, "CTR"},
  };
  for (const Mode& mode : kModes) {
    for (std::size_t key_len : {16, 24, 32}) {
      for (int round = 0; round < 8; ++round) {
        const Bytes key = RandomBytes(key_len), iv = RandomBytes(16);
        std::size_t len = RandomSize(0, 1200);
        std::size_t split = RandomSize(0, len);
        if (mode.ours != cmCFB8bit) {
          len -= len % 16;
          split = std::min(split - split % 16, len);
        }
        const Bytes plain = RandomBytes(len);
        const std::string name = OpenSslName(key_len, mode.openssl);
        SCOPED_TRACE(testing::Message() << name << ", " << len << " bytes split at " << split);
        const Bytes want = oracle::Crypt(name, true, key, iv, plain);

        Rijndael c;
        c.Init(key.data(), Bits(key), iv.data());
        c.SetCipherMode(mode.ours);
        Bytes out(len);
        const auto first = static_cast<std::uint32_t>(split);
        const auto rest = static_cast<std::uint32_t>(len - split);
        c.Encrypt(plain.data(), out.data(), first);
        c.Encrypt(plain.data() + split, out.data() + split, rest);
        EXPECT_EQ(ToHex(out), ToHex(want));

        c.Reset();
        c.Decrypt(out.data(), out.data(), first);
        c.Decrypt(out.data() + split, out.data() + split, rest);
        EXPECT_EQ(ToHex(out), ToHex(plain));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Implementations, RijndaelOracleTest,
                         testing::ValuesIn(ActiveImplementation<rijndael_choice::choice>()),
                         ImplementationName<rijndael_choice::choice>);

}  // namespace
}  // namespace zelkcrypt::test
