// Sha256 against OpenSSL's SHA-256: every short length, random lengths split
// at random, and bit counts past 2^32 and 2^64 set up in both digests, on
// every block function the processor has.
#define OPENSSL_SUPPRESS_DEPRECATED  // SHA256_CTX is the only way to preset a count
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "primitives/sha256.h"
#include "primitives/sha256_block.h"
#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/openssl_oracle.h"

namespace zelkcrypt {
namespace {

using test::Bytes;
using Sha256OracleTest = test::ImplementationTest<sha256_choice::choice>;

// Digest hashes |message| in pieces of random sizes from 0 to |max_piece|.
Bytes Digest(const Bytes& message, std::size_t max_piece) {
  Sha256 hash;
  hash.Init();
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t n = std::min(test::RandomSize(0, max_piece), message.size() - at);
    hash.Update(message.data() + at, static_cast<std::uint32_t>(n));
    at += n;
  }
  Bytes digest(32);
  hash.Final(digest.data());
  return digest;
}

TEST_P(Sha256OracleTest, EveryLengthUpToFiveBlocks) {
  for (std::size_t len = 0; len <= 320; ++len) {
    const Bytes message = test::RandomBytes(len);
    EXPECT_EQ(test::ToHex(Digest(message, len)), test::ToHex(oracle::Sha256(message)))
        << "length " << len;
  }
}

TEST_P(Sha256OracleTest, RandomLengthsAndSplits) {
  for (int i = 0; i < 300; ++i) {
    const Bytes message = test::RandomBytes(test::RandomSize(0, 1000));
    const std::size_t max_piece = test::RandomSize(0, 3) == 0 ? 3 : 150;
    EXPECT_EQ(test::ToHex(Digest(message, max_piece)), test::ToHex(oracle::Sha256(message)))
        << "length " << message.size();
  }
}

// A message of 2^29 bytes or more would take half a gigabyte, so both digests
// are started from the same count, a whole number of blocks with nothing
// pending, and then fed the same bytes. This checks the carry of Update and
// the placement of both count words by Final against an independent code.
TEST_P(Sha256OracleTest, BitCountPastTwoToThe32) {
  struct Count {
    std::uint32_t high, low;
  };
  const Count counts[] = {
      {0, 0xfffffe00},           // the next block wraps the low word
      {0, 0xfffffc00},           // two blocks before the wrap
      {1, 0},                    // exactly 2^32 bits
      {0x01234567, 0x89abcc00},  // every byte of the count distinct
      {0xffffffff, 0xfffffe00},  // the whole count wraps at 2^64
  };
  for (const auto& c : counts) {
    for (std::uint32_t len : {0u, 1u, 55u, 56u, 64u, 100u, 600u}) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << c.high << ":" << c.low << " + " << std::dec << len << " bytes");
      const Bytes message = test::RandomBytes(len);

      sha256_block::State state{};
      sha256_block::Start(state);
      state.bit_count_high = c.high;
      state.bit_count_low = c.low;
      sha256_block::Absorb(state, message.data(), len, GetParam());
      std::array<std::uint8_t, 32> ours{};
      sha256_block::Finish(state, ours.data(), GetParam());

      SHA256_CTX ctx;
      SHA256_Init(&ctx);
      ctx.Nh = c.high;
      ctx.Nl = c.low;
      SHA256_Update(&ctx, message.data(), message.size());
      std::array<std::uint8_t, 32> theirs{};
      SHA256_Final(theirs.data(), &ctx);

      EXPECT_EQ(test::ToHex(ours.data(), 32), test::ToHex(theirs.data(), 32));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryImplementation, Sha256OracleTest,
                         testing::ValuesIn(test::ActiveImplementation<sha256_choice::choice>()),
                         test::ImplementationName<sha256_choice::choice>);

}  // namespace
}  // namespace zelkcrypt
