// Blowfish and the chaining modes it inherits, differentially against
// OpenSSL's Blowfish over random keys of every length and random data, on
// every implementation of the rounds that the processor has.
#include <gtest/gtest.h>

#include <cstring>

#include "primitives/blowfish.h"
#include "tests/support/hex.h"
#include "tests/support/implementations.h"
#include "tests/support/openssl_oracle.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt {
namespace {

using test::Bytes;
using test::RandomBytes;
using test::RandomSize;
using test::ToHex;
using BlowfishOracleTest = test::ImplementationTest<table_index_choice::choice>;

std::uint32_t Bits(const Bytes& key) {
  return static_cast<std::uint32_t>(key.size() * 8);
}
std::uint32_t Len(const Bytes& b) {
  return static_cast<std::uint32_t>(b.size());
}

// The published set is what OpenSSL computes too: a check of the data file
// itself, independent of our code.
TEST(BlowfishOracle, PublishedVectorsAgreeWithOpenSsl) {
  for (const auto& v : test::LoadVectors("blowfish.txt", {"Key", "In", "Out"})) {
    EXPECT_EQ(ToHex(oracle::Crypt("BF-ECB", true, v.Hex("Key"), {}, v.Hex("In"))),
              ToHex(v.Hex("Out")))
        << v.Where();
  }
}

// Every key length from 1 to 56 bytes, random blocks in both directions.
TEST_P(BlowfishOracleTest, EcbEveryKeyLength) {
  for (std::size_t key_len = 1; key_len <= 56; ++key_len) {
    const Bytes key = RandomBytes(key_len);
    const Bytes plain = RandomBytes(8 * RandomSize(1, 8));
    Blowfish bf;
    bf.Init(key.data(), Bits(key), nullptr);
    Bytes cipher(plain.size()), back(plain.size());
    for (std::size_t i = 0; i < plain.size(); i += 8) {
      bf.EncryptECB(plain.data() + i, cipher.data() + i);
      bf.DecryptECB(cipher.data() + i, back.data() + i);
    }
    EXPECT_EQ(ToHex(cipher), ToHex(oracle::Crypt("BF-ECB", true, key, {}, plain)))
        << key_len << "-byte key " << ToHex(key);
    EXPECT_EQ(back, plain) << key_len << "-byte key " << ToHex(key);
  }
}

// The CFB-8 key stream by its definition: byte j is the first byte of
// E(register j), where register j is bytes j..j+7 of iv followed by the
// ciphertext. All registers are known from the ciphertext, so one ECB call
// of OpenSSL's computes them all.
Bytes CFB8bitKeystream(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
  Bytes window = iv;
  window.insert(window.end(), cipher.begin(), cipher.end());
  Bytes regs;
  for (std::size_t j = 0; j < cipher.size(); ++j) {
    regs.insert(regs.end(), window.begin() + static_cast<std::ptrdiff_t>(j),
                window.begin() + static_cast<std::ptrdiff_t>(j + 8));
  }
  const Bytes enc = oracle::Crypt("BF-ECB", true, key, {}, regs);
  Bytes stream(cipher.size());
  for (std::size_t j = 0; j < stream.size(); ++j) stream[j] = enc[8 * j];
  return stream;
}

// Counter mode by its definition: E(iv), E(iv + 1), ... with the whole block a
// big-endian counter.
Bytes CtrKeystream(const Bytes& key, Bytes counter, std::size_t blocks) {
  Bytes counters;
  for (std::size_t i = 0; i < blocks; ++i) {
    counters.insert(counters.end(), counter.begin(), counter.end());
    for (std::size_t k = 8; k-- > 0;) {
      if (++counter[k] != 0) break;
    }
  }
  return oracle::Crypt("BF-ECB", true, key, {}, counters);
}

Bytes Xor(const Bytes& a, const Bytes& b) {
  Bytes out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<std::uint8_t>(a[i] ^ b[i]);
  return out;
}

// The inherited modes over whole blocks. Lengths run past one batch of the
// independent-block modes (64 blocks) and leave every remainder after the
// interleaved groups of four; each call is made in place on a fresh cipher.
TEST_P(BlowfishOracleTest, InheritedModesOverWholeBlocks) {
  for (int round = 0; round < 24; ++round) {
    const Bytes key = RandomBytes(RandomSize(1, 56));
    const Bytes iv = RandomBytes(8);
    const std::size_t blocks = round < 8 ? static_cast<std::size_t>(round) : RandomSize(1, 200);
    const Bytes plain = RandomBytes(8 * blocks);
    const std::string what = std::to_string(blocks) + " blocks, key " + ToHex(key);

    auto run = [&](auto op, const Bytes& in) {
      Blowfish bf;
      bf.Init(key.data(), Bits(key), iv.data());
      Bytes buf = in;
      (bf.*op)(buf.data(), buf.data(), Len(buf));
      return buf;
    };

    const Bytes cbc = oracle::Crypt("BF-CBC", true, key, iv, plain);
    EXPECT_EQ(ToHex(run(&Blowfish::EncryptCBC, plain)), ToHex(cbc)) << "CBC " << what;
    EXPECT_EQ(ToHex(run(&Blowfish::DecryptCBC, cbc)), ToHex(plain)) << "CBC " << what;

    const Bytes ofb = oracle::Crypt("BF-OFB", true, key, iv, plain);
    EXPECT_EQ(ToHex(run(&Blowfish::EncryptOFB, plain)), ToHex(ofb)) << "OFB " << what;
    EXPECT_EQ(ToHex(run(&Blowfish::DecryptOFB, ofb)), ToHex(plain)) << "OFB " << what;

    const Bytes ctr = Xor(plain, CtrKeystream(key, iv, blocks));
    EXPECT_EQ(ToHex(run(&Blowfish::EncryptCTR, plain)), ToHex(ctr)) << "CTR " << what;
    EXPECT_EQ(ToHex(run(&Blowfish::DecryptCTR, ctr)), ToHex(plain)) << "CTR " << what;

    // Our ciphertext is right exactly when it XORs, under the key stream that
    // it itself defines, back to the plaintext.
    const Bytes cfb8 = run(&Blowfish::EncryptCFB8bit, plain);
    EXPECT_EQ(ToHex(Xor(cfb8, CFB8bitKeystream(key, iv, cfb8))), ToHex(plain)) << "CFB-8 " << what;
    EXPECT_EQ(ToHex(run(&Blowfish::DecryptCFB8bit, cfb8)), ToHex(plain)) << "CFB-8 " << what;
  }
}

// The file exports' path: CBC decryption under a 256-bit key of a message that
// spans many batches, leaving the last ciphertext block as chaining value.
TEST_P(BlowfishOracleTest, CbcDecryptLongMessage) {
  const Bytes key = RandomBytes(32);
  const Bytes iv = RandomBytes(8);
  const Bytes plain = RandomBytes(8192 + 8 * RandomSize(1, 64));
  const Bytes cipher = oracle::Crypt("BF-CBC", true, key, iv, plain);
  Blowfish bf;
  bf.Init(key.data(), Bits(key), iv.data());
  Bytes out(cipher.size());
  bf.DecryptCBC(cipher.data(), out.data(), Len(cipher));
  EXPECT_EQ(out, plain);
  Bytes chain(8);
  bf.GetIV(chain.data());
  EXPECT_EQ(ToHex(chain), ToHex(Bytes(cipher.end() - 8, cipher.end())));
}

INSTANTIATE_TEST_SUITE_P(
    Implementations, BlowfishOracleTest,
    testing::ValuesIn(test::ActiveImplementation<table_index_choice::choice>()),
    test::ImplementationName<table_index_choice::choice>);

}  // namespace
}  // namespace zelkcrypt
