// The chaining modes, the vector and the guards of the block-cipher bases,
// over the toy ciphers and the four real ones, checked against the modes'
// definitions written out over the ECB transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/base64.h"
#include "primitives/blowfish.h"
#include "primitives/des.h"
#include "primitives/rijndael.h"
#include "tests/support/hex.h"
#include "tests/support/toy_cipher.h"

namespace zelkcrypt::test {
namespace {

using enum ChainingMode;

// The modes that the sweeps below run through. A value that names no mode is tried separately, in
// the dispatch test.
constexpr ChainingMode kModes[] = {cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR};

// Reference runs a mode by its textbook definition, one EncryptECB or
// DecryptECB per step, carrying its own chaining value between calls.
class Reference {
 public:
  // The vector's length sets the block size, so |cv| must be exactly one block. b_ reads cv_ after
  // the move into it, which is right only while cv_ is declared before b_. The cipher is held by
  // reference and must outlive this object.
  Reference(BlockCipher& cipher, Bytes cv) : c_(cipher), cv_(std::move(cv)), b_(cv_.size()) {}

  // Whole blocks go through the mode's own step, then the r bytes left over through one rule
  // shared by the block modes. With 8-byte blocks, 19 bytes give n = 2 and r = 3, so the tail
  // starts at byte 16. cv_ stays as the call left it, for the next call to go on from.
  Bytes Run(ChainingMode mode, bool encrypt, const Bytes& in) {
    Bytes out(in.size());
    const std::size_t n = in.size() / b_, r = in.size() % b_;
    auto block = [&](std::size_t i) {
      return Bytes(in.begin() + i * b_, in.begin() + (i + 1) * b_);
    };
    auto put = [&](std::size_t i, const Bytes& x) {
      std::copy(x.begin(), x.end(), out.begin() + i * b_);
    };
    // CFB-8 steps by bytes and has no tail, so it is finished before the block loop. Each byte
    // costs one block encryption, of which only the first byte is used.
    if (mode == cmCFB8bit) {
      for (std::size_t j = 0; j < in.size(); ++j) {
        out[j] = in[j] ^ E(cv_)[0];
        // The register drops its oldest byte and takes in the ciphertext byte, which is the output
        // when encrypting and the input when decrypting. Both directions therefore walk through
        // the same register values.
        cv_.erase(cv_.begin());
        cv_.push_back(encrypt ? out[j] : in[j]);
      }
      return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const Bytes x = block(i);
      switch (mode) {
        case cmCBC:
          if (encrypt) {
            cv_ = E(Xor(x, cv_));
            put(i, cv_);
          } else {
            // The old chaining value must be used before the next line replaces it with this
            // ciphertext block.
            put(i, Xor(D(x), cv_));
            cv_ = x;
          }
          break;
        // Both directions encrypt the chaining value; DecryptECB has no part in this mode. What is
        // carried on is the ciphertext, y or x according to the direction.
        case cmCFBblock: {
          const Bytes y = Xor(x, E(cv_));
          put(i, y);
          cv_ = encrypt ? y : x;
          break;
        }
        // The chain is encrypted over and over and never sees the data, so encrypting and
        // decrypting are the same step.
        case cmOFB:
          cv_ = E(cv_);
          put(i, Xor(x, cv_));
          break;
        case cmCTR:
          // The counter is used before it is raised, so the first block is masked with the
          // encryption of the vector itself.
          put(i, Xor(x, E(cv_)));
          Increment();
          break;
        default:
          break;
      }
    }
    // A short tail is masked with the encrypted chaining value in every block mode and both
    // directions, CBC included, so it needs no padding and keeps its length. The tail uses up a
    // whole step: the counter goes up by one, and the other modes carry on the full block t,
    // although only r bytes of it were used.
    if (r > 0) {
      Bytes t = E(cv_);
      if (mode == cmCTR)
        Increment();
      else
        cv_ = t;
      for (std::size_t k = 0; k < r; ++k) out[n * b_ + k] = in[n * b_ + k] ^ t[k];
    }
    return out;
  }

 private:
  // The argument is taken by value, so the transform works in place on a copy and the caller's
  // chaining value stays as it was.
  Bytes E(Bytes x) {
    c_.EncryptECB(x.data(), x.data());
    return x;
  }
  Bytes D(Bytes x) {
    c_.DecryptECB(x.data(), x.data());
    return x;
  }
  static Bytes Xor(Bytes a, const Bytes& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    return a;
  }
  // Adds one to the block as a big-endian number: the carry moves left from the last byte and
  // stops at the first byte that does not wrap to zero. 00 ff becomes 01 00, and a block of all ff
  // becomes all zero.
  void Increment() {
    for (std::size_t i = cv_.size(); i-- > 0;) {
      if (++cv_[i] != 0) break;
    }
  }

  BlockCipher& c_;
  Bytes cv_;
  std::size_t b_;
};

// Goes through SetCipherMode and the general Encrypt and Decrypt, not the mode's own method, so
// the tests that use it exercise the dispatch as well.
void Run(BlockCipher& c, ChainingMode mode, bool encrypt, const std::uint8_t* in, std::uint8_t* out,
         std::uint32_t size) {
  c.SetCipherMode(mode);
  encrypt ? c.Encrypt(in, out, size) : c.Decrypt(in, out, size);
}

// Each test gets a new fixture whose cipher is keyed without a vector. The base class depends on
// the type parameter, so test bodies must reach its members through this-> or TestFixture::.
template <class T>
class BlockCipherTest : public ::testing::Test {
 protected:
  static constexpr std::size_t B = T::kBlockBytes;
  void SetUp() override { Key(cipher_, key_); }
  // Init takes the key's length in bits, so 16 bytes are passed as 128. A null |iv| leaves the
  // cipher to derive its own vector.
  static void Key(T& c, const Bytes& key, const std::uint8_t* iv = nullptr) {
    c.Init(key.data(), static_cast<std::uint32_t>(key.size() * 8), iv);
  }
  Bytes E(Bytes x) {
    cipher_.EncryptECB(x.data(), x.data());
    return x;
  }
  // key_ is 00 01 02 ..., 16 bytes or as many as the cipher takes if fewer.
  Bytes key_ = [] {
    Bytes k = FromHex("000102030405060708090a0b0c0d0e0f");
    // GetMaxKeySize counts bits: a maximum of 64 would cut the key to the 8 bytes 00 to 07. Taking
    // the smaller size means that resize never pads the key with zeros.
    k.resize(std::min<std::size_t>(k.size(), T::GetMaxKeySize() / 8));
    return k;
  }();
  T cipher_;
};

// The framework's behaviour over the two toy ciphers (one per block size)
// and the four real ones: each case serves every cipher.
using Ciphers = ::testing::Types<ToyCipher<8>, ToyCipher<16>, Blowfish, Des, TripleDes, Rijndael>;
TYPED_TEST_SUITE(BlockCipherTest, Ciphers);

// ToyKeyTest is for the cases that read the toy cipher's own counters.
template <class T>
class ToyKeyTest : public BlockCipherTest<T> {};
using ToyCiphers = ::testing::Types<ToyCipher<8>, ToyCipher<16>>;
TYPED_TEST_SUITE(ToyKeyTest, ToyCiphers);

TYPED_TEST(BlockCipherTest, VectorIsEncryptionOfZeroBlockUnlessGiven) {
  constexpr std::size_t kB = TestFixture::B;
  Bytes iv(kB);
  this->cipher_.GetIV(iv.data());
  EXPECT_EQ(iv, this->E(Bytes(kB, 0)));

  // A second object with the same key must arrive at the same vector, so two parties need to share
  // only the key.
  TypeParam again;
  this->Key(again, this->key_);
  Bytes iv2(kB);
  again.GetIV(iv2.data());
  EXPECT_EQ(iv2, iv);

  const Bytes given = RandomBytes(kB + 4);  // only kB bytes are read
  // This object is already keyed and has a derived vector, so Init must replace that vector as
  // well as set the key.
  this->Key(again, this->key_, given.data());
  again.GetIV(iv2.data());
  EXPECT_EQ(iv2, Bytes(given.begin(), given.begin() + kB));
}

TYPED_TEST(BlockCipherTest, GetIVReturnsChainValueAndResetRestoresVector) {
  constexpr std::size_t kB = TestFixture::B;
  Bytes iv(kB), now(kB), data = RandomBytes(3 * kB);
  this->cipher_.GetIV(iv.data());
  this->cipher_.EncryptCBC(data.data(), data.data(), static_cast<std::uint32_t>(data.size()));
  this->cipher_.GetIV(now.data());
  // The data was encrypted in place, so its last block is the last ciphertext block, which is what
  // CBC carries forward.
  EXPECT_EQ(now, Bytes(data.end() - kB, data.end()));
  this->cipher_.Reset();
  this->cipher_.GetIV(now.data());
  EXPECT_EQ(now, iv);

  const Bytes v = RandomBytes(kB);
  this->cipher_.SetIV(v.data());
  this->cipher_.GetIV(now.data());
  EXPECT_EQ(now, v);
}

// Every mode, both directions, any sizes and splits, in place or not: the
// same bytes and the same carried chaining value as the definition.
TYPED_TEST(BlockCipherTest, ModesMatchDefinitionWithCarryOverBetweenCalls) {
  constexpr std::size_t kB = TestFixture::B;
  for (const ChainingMode mode : kModes) {
    for (const bool encrypt : {true, false}) {
      // Even trials run in place and odd ones between two buffers. The first twenty ask for sizes
      // up to four blocks, where empty inputs and tails are frequent; the rest go up to 3000 bytes
      // to reach long runs of blocks.
      for (int trial = 0; trial < 40; ++trial) {
        const bool in_place = trial % 2 == 0;
        const Bytes iv = RandomBytes(kB);
        // The second object only lends its ECB transform to the reference, which keeps its own
        // chaining value. A fault in the chain of the first therefore cannot slip into the
        // expected bytes.
        TypeParam ours, theirs;
        this->Key(ours, this->key_, iv.data());
        this->Key(theirs, this->key_, iv.data());
        Reference ref(theirs, iv);
        // Nothing is reset between the three calls, so the later ones match only if the earlier
        // ones, odd tails included, left the right chaining value.
        for (int call = 0; call < 3; ++call) {
          const Bytes in = RandomBytes(RandomSize(0, trial < 20 ? 4 * kB : 3000));
          // The input is kept apart because the reference still needs it after an in-place run has
          // overwritten |out|. Out of place, the A5 filling makes bytes left unwritten show up as
          // a difference.
          Bytes out = in_place ? in : Bytes(in.size(), 0xA5);
          Run(ours, mode, encrypt, in_place ? out.data() : in.data(), out.data(),
              static_cast<std::uint32_t>(in.size()));
          ASSERT_EQ(ToHex(out), ToHex(ref.Run(mode, encrypt, in)))
              << "mode " << int(mode) << (encrypt ? " encrypt" : " decrypt") << " size "
              << in.size() << " call " << call;
        }
      }
    }
  }
}

TYPED_TEST(BlockCipherTest, DecryptOfEncryptIsIdentityForEverySize) {
  constexpr std::size_t kB = TestFixture::B;
  for (const ChainingMode mode : kModes) {
    // Sizes from 0 to one byte short of four blocks pair every tail length with zero to three
    // whole blocks; for 8-byte blocks that is 0 to 31.
    for (std::size_t size = 0; size < 4 * kB; ++size) {
      const Bytes plain = RandomBytes(size);
      Bytes data = plain;
      TypeParam enc, dec;
      this->Key(enc, this->key_);
      this->Key(dec, this->key_);
      Run(enc, mode, true, data.data(), data.data(), static_cast<std::uint32_t>(size));
      Run(dec, mode, false, data.data(), data.data(), static_cast<std::uint32_t>(size));
      EXPECT_EQ(data, plain) << "mode " << int(mode) << " size " << size;
    }
  }
}

// Splits at multiples of the block (any split for CFB-8) equal one call.
TYPED_TEST(BlockCipherTest, BlockAlignedSplitsEqualOneCall) {
  constexpr std::size_t kB = TestFixture::B;
  for (const ChainingMode mode : kModes) {
    // The 5 extra bytes are fewer than the smallest block, 8, so the last piece of a block mode
    // always ends in a tail.
    const Bytes in = RandomBytes(40 * kB + 5);
    Bytes whole(in.size()), split(in.size());
    TypeParam a, b;
    this->Key(a, this->key_);
    this->Key(b, this->key_);
    Run(a, mode, true, in.data(), whole.data(), static_cast<std::uint32_t>(in.size()));
    std::size_t at = 0;
    while (at < in.size()) {
      // Block modes draw 0 to 7 whole blocks and CFB-8 draws 1 to 8 bytes. A block mode must not
      // be cut inside a block: a tail uses up a whole chain step, so after a cut at byte 5 in CTR
      // the next call would start on the next counter, not on the sixth byte of the mask.
      std::size_t n = RandomSize(0, 7) * (mode == cmCFB8bit ? 1 : kB) + (mode == cmCFB8bit ? 1 : 0);
      // This clamp forms the last piece: with 5 bytes left, a draw of two blocks becomes 5 bytes.
      n = std::min(n, in.size() - at);
      // An empty draw is thrown again, as it would not move |at| forward.
      if (at + n < in.size() && mode != cmCFB8bit && n == 0) continue;
      if (in.size() - at < kB && mode != cmCFB8bit) n = in.size() - at;
      Run(b, mode, true, in.data() + at, split.data() + at, static_cast<std::uint32_t>(n));
      at += n;
    }
    EXPECT_EQ(split, whole) << "mode " << int(mode);
  }
}

TYPED_TEST(BlockCipherTest, ShortCbcIsInputXorEncryptionOfVector) {
  constexpr std::size_t kB = TestFixture::B;
  // One byte short of a block is the longest input with no whole block, so the tail rule alone
  // produces the output.
  const Bytes in = RandomBytes(kB - 1);
  Bytes out(in.size());
  this->cipher_.EncryptCBC(in.data(), out.data(), static_cast<std::uint32_t>(in.size()));
  const Bytes pad = this->E(this->E(Bytes(kB, 0)));  // E(IV), IV = E(0)
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], in[i] ^ pad[i]);
}

TYPED_TEST(BlockCipherTest, CounterWrapsOverTheWholeBlock) {
  constexpr std::size_t kB = TestFixture::B;
  struct Case {
    Bytes iv, next;
  };
  // The first case carries out of the last byte, 00 ff to 01 00 at the end of the block; the
  // second carries through every byte and wraps to zero.
  Bytes low(kB, 0), low_next(kB, 0), all(kB, 0xFF), zero(kB, 0);
  low[kB - 1] = 0xFF;
  low_next[kB - 2] = 0x01;
  for (const Case& c : {Case{low, low_next}, Case{all, zero}}) {
    this->cipher_.SetIV(c.iv.data());
    // Encrypting zeros lays the mask itself open: the first block is the encryption of the vector
    // and the second that of the counter after it.
    Bytes data(2 * kB, 0);
    this->cipher_.EncryptCTR(data.data(), data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + kB), this->E(c.iv));
    EXPECT_EQ(Bytes(data.begin() + kB, data.end()), this->E(c.next));
  }
}

TYPED_TEST(BlockCipherTest, EncryptDispatchesOnModeAndIgnoresUnknownMode) {
  constexpr std::size_t kB = TestFixture::B;
  using Op = void (BlockCipher::*)(const std::uint8_t*, std::uint8_t*, std::uint32_t);
  // Each mode is paired with the methods it must select. Two ciphers keyed alike run the same
  // input, one through the dispatch and one by the direct call, so a crossed entry gives different
  // bytes.
  const std::pair<ChainingMode, std::pair<Op, Op>> table[] = {
      {cmCBC, {&BlockCipher::EncryptCBC, &BlockCipher::DecryptCBC}},
      {cmCFB8bit, {&BlockCipher::EncryptCFB8bit, &BlockCipher::DecryptCFB8bit}},
      {cmCFBblock, {&BlockCipher::EncryptCFBblock, &BlockCipher::DecryptCFBblock}},
      {cmOFB, {&BlockCipher::EncryptOFB, &BlockCipher::DecryptOFB}},
      {cmCTR, {&BlockCipher::EncryptCTR, &BlockCipher::DecryptCTR}},
  };
  const Bytes in = RandomBytes(3 * kB + 3);
  const auto n = static_cast<std::uint32_t>(in.size());
  for (const auto& [mode, ops] : table) {
    for (const bool encrypt : {true, false}) {
      TypeParam a, b;
      this->Key(a, this->key_);
      this->Key(b, this->key_);
      Bytes x(in.size()), y(in.size());
      Run(a, mode, encrypt, in.data(), x.data(), n);
      (b.*(encrypt ? ops.first : ops.second))(in.data(), y.data(), n);
      EXPECT_EQ(x, y) << "mode " << int(mode);
    }
  }
  Bytes out(in.size(), 0x5A);
  Bytes cv_before(kB), cv_after(kB);
  this->cipher_.GetIV(cv_before.data());
  // For a value that is no mode, both calls must return without an error and leave the output
  // buffer and the chaining value untouched.
  this->cipher_.SetCipherMode(static_cast<ChainingMode>(7));
  EXPECT_NO_THROW(this->cipher_.Encrypt(in.data(), out.data(), n));
  EXPECT_NO_THROW(this->cipher_.Decrypt(in.data(), out.data(), n));
  this->cipher_.GetIV(cv_after.data());
  EXPECT_EQ(out, Bytes(in.size(), 0x5A));
  EXPECT_EQ(cv_after, cv_before);
}

// EncryptBlocks and DecryptBlocks, which the independent-block modes use,
// equal one ECB call per block for every count on both sides of the widths
// that the kernels interleave, out of place (writing nothing past the last
// block) and in place, with a key of any length the cipher takes.
TYPED_TEST(BlockCipherTest, BatchedBlocksEqualSingleBlocks) {
  constexpr std::size_t kB = TestFixture::B;
  TypeParam c;
  // GetMaxKeySize is in bits, so the division gives the longest key in bytes.
  this->Key(c, RandomBytes(RandomSize(1, TypeParam::GetMaxKeySize() / 8)));
  std::vector<std::size_t> counts(36);
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = i;
  counts.insert(counts.end(), {63, 64, 65});
  for (const std::size_t count : counts) {
    SCOPED_TRACE(std::to_string(count) + " blocks");
    const Bytes in = RandomBytes(kB * count);
    for (const bool encrypt : {true, false}) {
      Bytes single(in.size());
      for (std::size_t i = 0; i < count; ++i) {
        encrypt ? c.EncryptECB(in.data() + kB * i, single.data() + kB * i)
                : c.DecryptECB(in.data() + kB * i, single.data() + kB * i);
      }
      // |out| has one spare block filled with A5, which must survive the batch call and so reveals
      // a write past the end. |same| is a copy of the input for the in-place run.
      Bytes out(in.size() + kB, 0xA5), same = in;
      if (encrypt) {
        c.EncryptBlocks(in.data(), out.data(), count);
        c.EncryptBlocks(same.data(), same.data(), count);
      } else {
        c.DecryptBlocks(in.data(), out.data(), count);
        c.DecryptBlocks(same.data(), same.data(), count);
      }
      EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(in.size())), single);
      EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(kB), out.end()), Bytes(kB, 0xA5))
          << "wrote past the last block";
      EXPECT_EQ(same, single) << "in place";
    }
  }
}

// Every operation that needs a key refuses before it reads or writes
// anything, also for Size 0, on a new cipher and after Wipe, whichever
// cipher and implementation runs under the guard.
TYPED_TEST(BlockCipherTest, UnkeyedCipherRefusesEveryOperation) {
  constexpr std::size_t kB = TestFixture::B;
  using Call = std::function<void(BlockCipher&, std::uint8_t*)>;
  // The calls that take this pointer pass Size 0, so the guard has to act on the missing key and
  // not on the amount of data.
  const std::uint8_t* in = nullptr;  // never read
  const std::vector<std::pair<const char*, Call>> ops = {
      {"Reset", [](BlockCipher& c, std::uint8_t*) { c.Reset(); }},
      {"SetIV", [](BlockCipher& c, std::uint8_t* o) { c.SetIV(o); }},
      {"GetIV", [](BlockCipher& c, std::uint8_t* o) { c.GetIV(o); }},
      {"EncryptECB", [](BlockCipher& c, std::uint8_t* o) { c.EncryptECB(o, o); }},
      {"DecryptECB", [](BlockCipher& c, std::uint8_t* o) { c.DecryptECB(o, o); }},
      {"EncryptBlocks", [](BlockCipher& c, std::uint8_t* o) { c.EncryptBlocks(o, o, 2); }},
      {"DecryptBlocks", [](BlockCipher& c, std::uint8_t* o) { c.DecryptBlocks(o, o, 2); }},
      {"EncryptCBC", [&](BlockCipher& c, std::uint8_t* o) { c.EncryptCBC(in, o, 0); }},
      {"DecryptCBC", [&](BlockCipher& c, std::uint8_t* o) { c.DecryptCBC(in, o, 0); }},
      {"EncryptCFB8bit", [&](BlockCipher& c, std::uint8_t* o) { c.EncryptCFB8bit(in, o, 0); }},
      {"DecryptCFB8bit", [&](BlockCipher& c, std::uint8_t* o) { c.DecryptCFB8bit(in, o, 0); }},
      {"EncryptCFBblock", [&](BlockCipher& c, std::uint8_t* o) { c.EncryptCFBblock(in, o, 0); }},
      {"DecryptCFBblock", [&](BlockCipher& c, std::uint8_t* o) { c.DecryptCFBblock(in, o, 0); }},
      {"EncryptOFB", [&](BlockCipher& c, std::uint8_t* o) { c.EncryptOFB(in, o, 0); }},
      {"DecryptOFB", [&](BlockCipher& c, std::uint8_t* o) { c.DecryptOFB(in, o, 0); }},
      {"EncryptCTR", [&](BlockCipher& c, std::uint8_t* o) { c.EncryptCTR(in, o, 0); }},
      {"DecryptCTR", [&](BlockCipher& c, std::uint8_t* o) { c.DecryptCTR(in, o, 0); }},
      {"EncryptString", [](BlockCipher& c, std::uint8_t*) { (void)c.EncryptString(""); }},
      {"DecryptString", [](BlockCipher& c, std::uint8_t*) { (void)c.DecryptString(""); }},
  };
  for (const bool wiped : {false, true}) {
    TypeParam c;
    // Keying and then wiping checks that the guard follows the present state: a cipher that once
    // had a key must refuse just like a new one.
    if (wiped) {
      this->Key(c, this->key_);
      c.Wipe();
    }
    EXPECT_FALSE(c.Initialized());
    for (const auto& [name, call] : ops) {
      // Two blocks, because the batch calls are asked for two. SetIV reads from this buffer; the
      // other calls that receive it would write to it.
      Bytes out(2 * kB, 0x77);
      try {
        call(c, out.data());
        // ADD_FAILURE records the failure without leaving the loop, so the buffer is still
        // compared and the remaining operations still run.
        ADD_FAILURE() << name << " did not raise";
      } catch (const BlockCipherError& e) {
        EXPECT_STREQ(e.what(), kMsgCipherNotInitialized) << name;
      }
      EXPECT_EQ(out, Bytes(2 * kB, 0x77)) << name << " wrote before its guard";
    }
  }
}

TYPED_TEST(ToyKeyTest, KeySizeRule) {
  const Bytes key(32, 0x11);
  // Sizes are in bits. 4 and 12 are accepted although neither is a whole number of bytes. 132
  // would fit in the 32-byte key, so its refusal comes from the size rule. 0x80000000 is 2^31,
  // negative if read as a signed number, and must be refused before any key byte is read.
  const struct {
    std::uint32_t size;
    bool ok;
  } cases[] = {{0, false},  {7, false},   {4, true},           {12, true},
               {128, true}, {132, false}, {0x80000000u, false}};
  for (const auto& c : cases) {
    TypeParam cipher;
    this->Key(cipher, this->key_);  // an invalid size must also erase this key
    // Both outcomes share one try: an accepted size runs on to the checks after Init, a refused
    // one lands in the handler, and c.ok tells which of the two was due.
    try {
      cipher.Init(key.data(), c.size, nullptr);
      EXPECT_TRUE(c.ok) << c.size;
      EXPECT_TRUE(cipher.Initialized());
    } catch (const CipherError& e) {
      EXPECT_FALSE(c.ok) << c.size;
      EXPECT_STREQ(e.what(), kMsgInvalidKeySize);
      EXPECT_FALSE(cipher.Initialized());
      // The one call counted is the valid keying above; a count of 2 would mean that the refused
      // size got as far as the key schedule.
      EXPECT_EQ(cipher.init_key_calls, 1) << "InitKey ran for a refused size";
      EXPECT_THROW((void)cipher.EncryptString("x"), BlockCipherError);
    }
  }
}

TYPED_TEST(BlockCipherTest, TextAlwaysUsesCFB8bitAndCarriesTheChain) {
  const std::string text = "attack at dawn, bring snacks";
  // Choosing CBC first shows that the text calls neither use the selected mode nor change it, as
  // the check of CipherMode below confirms.
  this->cipher_.SetCipherMode(cmCBC);
  const std::string first = this->cipher_.EncryptString(text);
  const std::string second = this->cipher_.EncryptString(text);
  EXPECT_NE(first, second);  // continued from the chain the first left
  this->cipher_.Reset();
  EXPECT_EQ(this->cipher_.EncryptString(text), first);
  EXPECT_EQ(this->cipher_.CipherMode(), cmCBC);

  TypeParam ref;
  this->Key(ref, this->key_);
  Bytes raw(text.begin(), text.end());
  // Rebuilds the expected text by hand on a fresh cipher: CFB-8 over the raw bytes from the
  // derived vector, then Base64.
  ref.EncryptCFB8bit(raw.data(), raw.data(), static_cast<std::uint32_t>(raw.size()));
  EXPECT_EQ(first, Base64EncodeText(ToString(raw)));

  TypeParam dec;
  this->Key(dec, this->key_);
  // A newly keyed cipher stands at the vector, so it can read |first|; |second| was made further
  // along the chain.
  EXPECT_EQ(dec.DecryptString(first), text);
  EXPECT_EQ(dec.EncryptString(""), "");
  EXPECT_EQ(dec.DecryptString(""), "");
}

TEST(XorBufferTest, XorsCountBytesOnly) {
  Bytes dst = FromHex("00ff0f"), src = FromHex("ffff00");
  // A count of 0 must leave |dst| as it was. The count of 2 below then turns 00 ff into ff 00.
  XorBuffer(dst.data(), src.data(), 0);
  EXPECT_EQ(ToHex(dst), "00ff0f");
  XorBuffer(dst.data(), src.data(), 2);
  EXPECT_EQ(ToHex(dst), "ff000f");
}

}  // namespace
}  // namespace zelkcrypt::test
