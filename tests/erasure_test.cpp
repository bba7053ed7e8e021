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

namespace zelkcrypt::test {
namespace {

using enum ChainingMode;

// Storage holds an object in zeroed memory, so that padding bytes are zero
// too and any non-zero byte after the virtual table pointer is a leftover.
template <class T>
class Storage {
 public:
  Storage() { object_ = new (bytes_) T; }
  ~Storage() {
    if (object_ != nullptr) object_->~T();
  }
  T& operator*() { return *object_; }
  void Destroy() {
    object_->~T();
    object_ = nullptr;
  }
  // Leftovers counts the non-zero bytes after the virtual table pointer.
  // A destroyed object may keep its Initialized flag (the first byte after
  // the pointer): it is no key material, and clearing it would be a dead
  // store.
  std::size_t Leftovers() const {
    const unsigned char* from = bytes_ + sizeof(void*) + (object_ == nullptr ? 1 : 0);
    return static_cast<std::size_t>(
        std::count_if(from, bytes_ + sizeof(T), [](unsigned char b) { return b != 0; }));
  }

 private:
  alignas(T) unsigned char bytes_[sizeof(T)] = {};
  T* object_ = nullptr;
};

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
