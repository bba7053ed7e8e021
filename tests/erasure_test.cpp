// After Wipe and after destruction, nothing of a cipher's key schedule,
// vector or chaining value is left in its storage: every byte after the
// virtual table pointer is zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "primitives/blowfish.h"
#include "primitives/des.h"
#include "primitives/rijndael.h"
#include "primitives/sha256.h"
#include "tests/support/hex.h"
#include "tests/support/storage.h"

namespace zelkcrypt::test {
namespace {

using enum ChainingMode;

template <class T>
class ErasureTest : public ::testing::Test {};
using Ciphers = ::testing::Types<Blowfish, Des, TripleDes, Rijndael>;
TYPED_TEST_SUITE(ErasureTest, Ciphers);

TYPED_TEST(ErasureTest, WipeAndDestructionLeaveOnlyZeros) {
  Storage<TypeParam> s;
  EXPECT_EQ(s.Leftovers(), 0u) << "a new cipher must start wiped";
  (*s).template InitFromText<Sha256>("a passphrase to forget");
  Bytes data = RandomBytes(100);
  for (const ChainingMode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR}) {
    (*s).SetCipherMode(mode);
    (*s).Encrypt(data.data(), data.data(), static_cast<std::uint32_t>(data.size()));
  }
  (*s).SetCipherMode(cmCBC);
  ASSERT_GT(s.Leftovers(), 0u);
  (*s).Wipe();
  EXPECT_EQ(s.Leftovers(), 0u);
  EXPECT_FALSE((*s).Initialized());

  (*s).template InitFromText<Sha256>("keyed again, then released");
  s.Destroy();
  EXPECT_EQ(s.Leftovers(), 0u);
}

TEST(ErasureTest, DigestStateIsErasedAfterFinalAndOnDestruction) {
  Storage<Sha256> s;
  (*s).Init();
  (*s).UpdateText("secret passphrase");
  std::uint8_t digest[32];
  (*s).Final(digest);
  EXPECT_EQ(s.Leftovers(), 0u);
  (*s).Init();
  (*s).UpdateText("abandoned mid-way");
  s.Destroy();
  EXPECT_EQ(s.Leftovers(), 0u);
}

}  // namespace
}  // namespace zelkcrypt::test
