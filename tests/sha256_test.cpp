// Sha256: known answers whole and in pieces, the calling order and its
// errors, what Final and Wipe leave behind, and the 64-bit bit count, on
// every block function the processor has.
#include "primitives/sha256.h"

#include "primitives/sha256_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/storage.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt {
namespace {

using test::Bytes;
using Sha256Test = test::ImplementationTest<sha256_choice::choice>;
using sha256_block::State;

// AllZero is true when every byte of the digest object after its virtual
// table pointer, Initialized included, is zero.
bool AllZero(const test::Storage<Sha256>& s) {
  return s.Leftovers() == 0;
}

struct Message {
  Bytes bytes;
  std::string digest;  // hex
  std::string where;
};

std::vector<Message> LoadMessages() {
  std::vector<Message> out;
  for (const auto& v : test::LoadVectors("sha256.txt", {"In", "Out"}, {"Repeat"})) {
    const Bytes unit = v.Hex("In");
    const auto repeat = v.Has("Repeat") ? v.Number("Repeat") : 1;
    Bytes message;
    message.reserve(unit.size() * static_cast<std::size_t>(repeat));
    for (unsigned long long i = 0; i < repeat; ++i) {
      message.insert(message.end(), unit.begin(), unit.end());
    }
    out.push_back({std::move(message), test::ToHex(v.Hex("Out")), v.Where()});
  }
  return out;
}

// DigestInPieces feeds |message| to a fresh digest in pieces whose sizes
// cycle through |pieces|, or in one Update when |pieces| is empty. A piece of
// size 0 passes a null buffer, as a caller with nothing to feed may.
std::string DigestInPieces(const Bytes& message, const std::vector<std::uint32_t>& pieces) {
  Sha256 hash;
  hash.Init();
  if (pieces.empty()) {
    hash.Update(message.data(), static_cast<std::uint32_t>(message.size()));
  } else {
    std::size_t at = 0;
    for (std::size_t i = 0; at < message.size(); ++i) {
      const auto n = static_cast<std::uint32_t>(
          std::min<std::size_t>(pieces[i % pieces.size()], message.size() - at));
      hash.Update(n == 0 ? nullptr : message.data() + at, n);
      at += n;
    }
    hash.Update(nullptr, 0);
  }
  std::array<std::uint8_t, 32> digest{};
  hash.Final(digest.data());
  return test::ToHex(digest.data(), digest.size());
}

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
  return test::ToHex(digest.data(), digest.size());
}

TEST_P(Sha256Test, KnownAnswersWholeAndInPieces) {
  const std::vector<std::vector<std::uint32_t>> splits = {
      {},                              // one Update
      {1},                             // byte by byte
      {0, 1, 0, 63, 64, 65, 0, 7},     // zero-length pieces and the block size +-1
      {55, 9, 56, 8, 127, 129, 1000},  // pieces that end on the padding boundaries
  };
  for (const auto& m : LoadMessages()) {
    SCOPED_TRACE(m.where);
    for (const auto& split : splits) {
      SCOPED_TRACE("split of " + std::to_string(split.size()) + " piece sizes");
      EXPECT_EQ(DigestInPieces(m.bytes, split), m.digest);
    }
    // UpdateText feeds the bytes as they stand: no terminator, no conversion.
    Sha256 hash;
    hash.Init();
    hash.UpdateText(test::ToString(m.bytes));
    std::array<std::uint8_t, 32> digest{};
    hash.Final(digest.data());
    EXPECT_EQ(Hex(digest), m.digest);
  }
}

TEST_P(Sha256Test, ClassFactsAndSelfTest) {
  EXPECT_EQ(Sha256::GetId(), 28);
  EXPECT_STREQ(Sha256::GetAlgorithm(), "SHA256");
  EXPECT_EQ(Sha256::GetHashSize(), 256);
  EXPECT_TRUE(Sha256::SelfTest());
}

// ExpectNotInitialized runs |call| and expects HashError("Hash not initialized").
void ExpectNotInitialized(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no HashError";
  } catch (const HashError& e) {
    EXPECT_STREQ(e.what(), "Hash not initialized");
  }
}

TEST_P(Sha256Test, UpdateAndFinalOutOfOrderRaiseAndTouchNothing) {
  const Bytes data(100, 0x5a);
  struct Case {
    const char* name;
    std::function<void(Sha256&)> setup;
  };
  const Case cases[] = {
      {"never initialised", [](Sha256&) {}},
      {"after Final",
       [&](Sha256& h) {
         std::array<std::uint8_t, 32> digest{};
         h.Init();
         h.Update(data.data(), 100);
         h.Final(digest.data());
       }},
      {"after Wipe in mid-digest",
       [&](Sha256& h) {
         h.Init();
         h.Update(data.data(), 100);
         h.Wipe();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Storage<Sha256> storage;
    Sha256& hash = *storage;
    c.setup(hash);
    ExpectNotInitialized([&] { hash.Update(data.data(), 1); });
    ExpectNotInitialized([&] { hash.Update(nullptr, 0); });
    EXPECT_TRUE(AllZero(storage));

    std::array<std::uint8_t, 32> digest;
    digest.fill(0xa5);
    ExpectNotInitialized([&] { hash.Final(digest.data()); });
    EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](auto b) { return b == 0xa5; }));
    EXPECT_TRUE(AllZero(storage));
  }
}

TEST_P(Sha256Test, InitDiscardsTheDigestInProgress) {
  const Bytes junk(100, 0xee);
  Sha256 hash;
  std::array<std::uint8_t, 32> first{};
  hash.Init();
  hash.Update(junk.data(), 100);
  hash.Init();
  hash.UpdateText("abc");
  hash.Final(first.data());
  EXPECT_EQ(Hex(first), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The instance serves a second digest after Final.
  std::array<std::uint8_t, 32> second{};
  hash.Init();
  hash.UpdateText("abc");
  hash.Final(second.data());
  EXPECT_EQ(second, first);
}

// The state's fields follow the bytes fed on the block function under test;
// the digest object holds nothing before Init and after Final and Wipe.
TEST_P(Sha256Test, FieldsTrackTheBytesFedAndFinalLeavesNothing) {
  const Bytes data = test::RandomBytes(400);
  State f{};
  sha256_block::Start(f);
  std::size_t fed = 0;
  for (std::uint32_t n : {0u, 1u, 62u, 1u, 64u, 130u, 0u, 5u, 63u}) {
    SCOPED_TRACE("after " + std::to_string(fed) + " + " + std::to_string(n) + " bytes");
    sha256_block::Absorb(f, data.data() + fed, n, GetParam());
    fed += n;
    const std::uint64_t bits = std::uint64_t{f.bit_count_high} << 32 | f.bit_count_low;
    EXPECT_EQ(bits, 8 * fed);
    ASSERT_EQ(f.block_fill, fed % 64);
    // The pending bytes are the last ones fed; everything after them is zero,
    // which the padding relies on.
    EXPECT_TRUE(std::equal(f.block_buffer.begin(), f.block_buffer.begin() + f.block_fill,
                           data.begin() + static_cast<std::ptrdiff_t>(fed - f.block_fill)));
    EXPECT_TRUE(std::all_of(f.block_buffer.begin() + f.block_fill, f.block_buffer.end(),
                            [](auto b) { return b == 0; }));
  }

  test::Storage<Sha256> storage;
  Sha256& hash = *storage;
  EXPECT_TRUE(AllZero(storage)) << "a new instance holds no state";
  hash.Init();
  hash.Update(data.data(), 400);
  std::array<std::uint8_t, 32> digest{};
  hash.Final(digest.data());
  EXPECT_TRUE(AllZero(storage)) << "Final leaves state behind";

  hash.Init();
  hash.Update(data.data(), 77);
  hash.Wipe();
  EXPECT_TRUE(AllZero(storage)) << "Wipe leaves state behind";
}

TEST_P(Sha256Test, BitCountCarriesIntoTheHighWord) {
  struct Case {
    std::uint32_t high, low, size;
    std::uint32_t want_high, want_low;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 1, 0, 8},
      {0, 0xfffffff8, 1, 1, 0},           // the low word wraps exactly
      {0, 0xfffffff8, 2, 1, 8},           // and past zero
      {0, 0, 0x20000000, 1, 0},           // 2^29 bytes go straight to the high word
      {0, 0, 0xffffffff, 7, 0xfffffff8},  // the largest Size
      {5, 0x10, 0xffffffff, 13, 0x8},     // both at once: 7 from the shift, 1 carry
      {0xffffffff, 0xfffffff8, 1, 0, 0},  // the count wraps at 2^64
      {0x12345678, 0x80000000, 0x10000000, 0x12345679, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.high << ":" << c.low << " + " << c.size);
    std::uint32_t high = c.high, low = c.low;
    sha256_block::AdvanceBitCount(high, low, c.size);
    EXPECT_EQ(high, c.want_high);
    EXPECT_EQ(low, c.want_low);
  }

  // Update uses that count: a digest that has seen 2^29 - 1 bytes (one short
  // of 2^32 bits) and is fed one more carries into the high word.
  State f{};
  sha256_block::Start(f);
  f.bit_count_low = 0xfffffff8;
  f.block_fill = 63;
  const std::uint8_t one = 0x61;
  sha256_block::Absorb(f, &one, 1, GetParam());
  EXPECT_EQ(f.bit_count_high, 1u);
  EXPECT_EQ(f.bit_count_low, 0u);
  EXPECT_EQ(f.block_fill, 0u);
}

// The block functions agree not only on digests but on every field between
// calls: the chaining value is H0..H7 in host order and the buffer is zero
// past block_fill whichever function ran the blocks. The portable one, last
// in the list, is the reference.
TEST(Sha256Implementations, LeaveTheSameFieldsAfterEveryUpdate) {
  const auto impls = test::SupportedImplementations<sha256_choice::choice>();
  ASSERT_EQ(impls.back(), sha256_choice::Implementation::kPortable);
  const Bytes data = test::RandomBytes(700);
  std::vector<State> states(impls.size(), State{});
  for (State& state : states) sha256_block::Start(state);
  std::size_t fed = 0;
  for (std::uint32_t n : {0u, 3u, 61u, 64u, 1u, 127u, 200u, 55u, 9u}) {
    SCOPED_TRACE("after " + std::to_string(fed) + " + " + std::to_string(n) + " bytes");
    for (std::size_t i = 0; i < impls.size(); ++i) {
      sha256_block::Absorb(states[i], data.data() + fed, n, impls[i]);
    }
    fed += n;
    const State& want = states.back();
    for (std::size_t i = 0; i + 1 < impls.size(); ++i) {
      SCOPED_TRACE(sha256_choice::choice.Name(impls[i]));
      const State& got = states[i];
      EXPECT_EQ(got.chaining_value, want.chaining_value);
      EXPECT_EQ(got.block_buffer, want.block_buffer);
      EXPECT_EQ(got.block_fill, want.block_fill);
    }
  }
}

// The active block function is the best one this run has, and Sha256 gives
// the digest that every block function this processor has gives.
TEST(Sha256Implementations, ActiveIsTheBestSupportedOne) {
  auto& choice = sha256_choice::choice;
  EXPECT_TRUE(choice.Supported(sha256_choice::Implementation::kPortable));
  const auto impls = test::SupportedImplementations<sha256_choice::choice>();
  EXPECT_EQ(choice.Active(), impls.front());
  const Bytes data = test::RandomBytes(100);
  Sha256 active;
  Bytes want(32);
  active.Init();
  active.Update(data.data(), static_cast<std::uint32_t>(data.size()));
  active.Final(want.data());
  for (const auto impl : impls) {
    SCOPED_TRACE(choice.Name(impl));
    State state{};
    sha256_block::Start(state);
    sha256_block::Absorb(state, data.data(), static_cast<std::uint32_t>(data.size()), impl);
    Bytes got(32);
    sha256_block::Finish(state, got.data(), impl);
    EXPECT_EQ(test::ToHex(got), test::ToHex(want));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryImplementation, Sha256Test,
                         testing::ValuesIn(test::ActiveImplementation<sha256_choice::choice>()),
                         test::ImplementationName<sha256_choice::choice>);

}  // namespace
}  // namespace zelkcrypt
