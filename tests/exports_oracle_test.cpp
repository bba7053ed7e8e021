// The text exports against their composition from OpenSSL's pieces, on
// random passphrases, texts and vectors: digest, key cut, E(0) vector,
// CFB-8, Base64.
#include <gtest/gtest.h>

#include <optional>

#include "tests/support/export_table.h"
#include "tests/support/hex.h"
#include "tests/support/openssl_oracle.h"
#include "tests/support/openssl_text.h"

namespace zelkcrypt::test {
namespace {

std::string RandomText(std::size_t n) {
  std::string s = ToString(RandomBytes(n));
  for (char& c : s) c = c == 0 ? '\x01' : c;
  return s;
}

class TextExportOracleTest : public ::testing::TestWithParam<TextPair> {};

TEST_P(TextExportOracleTest, AgreesWithOpenSslComposition) {
  const TextPair& p = GetParam();
  const TextAlgorithm cipher = p.algorithm;
  for (int i = 0; i < 1000; ++i) {
    const std::string pass = RandomText(RandomSize(0, i < 100 ? 3 : 64));
    const std::string text = RandomText(RandomSize(0, i < 100 ? 20 : 200));
    const auto iv = static_cast<std::uint32_t>(Rng()());
    const auto vector = p.takes_iv ? std::optional(iv) : std::nullopt;

    const std::string ours = p.Enc(text.c_str(), pass.c_str(), iv);
    ASSERT_EQ(ours, oracle::EncryptText(cipher, text, pass, vector))
        << p.name << " text " << ToHex(ToBytes(text)) << " passphrase " << ToHex(ToBytes(pass));

    // Decryption of any proper Base64 text, compared up to the first zero
    // byte, which ends the returned C text.
    const std::string noise = oracle::Base64(RandomBytes(RandomSize(0, 60)));
    std::string theirs = oracle::DecryptText(cipher, noise, pass, vector);
    theirs = theirs.substr(0, theirs.find('\0'));
    ASSERT_EQ(p.Dec(noise.c_str(), pass.c_str(), iv), theirs) << p.name << " text " << noise;
  }
}

INSTANTIATE_TEST_SUITE_P(AllExports, TextExportOracleTest, ::testing::ValuesIn(kTextPairs),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zelkcrypt::test
