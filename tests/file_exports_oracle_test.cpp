// The file exports against their composition from OpenSSL's Blowfish and
// SHA-256 (oracle::FileExport), on random files and passphrases: sizes around
// a block and around the 8192-byte chunk, and any size up to several chunks,
// encrypted and decrypted.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "exports/zelkcrypt.h"
#include "tests/support/hex.h"
#include "tests/support/openssl_oracle.h"
#include "tests/support/temp_dir.h"

namespace zelkcrypt::test {
namespace {

// A size of interest, or any size up to five chunks.
std::size_t RandomFileSize() {
  static constexpr std::size_t kEdges[] = {0, 1, 7, 8, 9, 8191, 8192, 8193, 16383, 16384, 16385};
  switch (RandomSize(0, 2)) {
    case 0:
      return kEdges[RandomSize(0, std::size(kEdges) - 1)];
    case 1:
      return RandomSize(0, 64);
    default:
      return RandomSize(0, 5 * 8192);
  }
}

std::string RandomPassphrase() {
  std::string s = ToString(RandomBytes(RandomSize(0, 40)));
  for (char& c : s) c = c == 0 ? '\x01' : c;
  return s;
}

TEST(FileExportsOracleTest, AgreesWithOpenSslComposition) {
  TempDir dir;
  const std::string source = dir.File("source"), dest = dir.File("dest");
  for (int i = 0; i < 600; ++i) {
    const bool encrypt = i % 2 == 0;
    const Bytes in = RandomBytes(RandomFileSize());
    const std::string pass = RandomPassphrase();
    WriteFile(source, in);
    const unsigned char ok = encrypt ? blowfishencfile(source.c_str(), dest.c_str(), pass.c_str())
                                     : blowfishdecfile(source.c_str(), dest.c_str(), pass.c_str());
    ASSERT_EQ(ok, 1) << (encrypt ? "encrypting " : "decrypting ") << in.size() << " bytes";
    ASSERT_EQ(ToHex(ReadFile(dest)), ToHex(oracle::FileExport(encrypt, in, pass)))
        << (encrypt ? "encrypting " : "decrypting ") << in.size() << " bytes, passphrase "
        << ToHex(ToBytes(pass));
  }
}

}  // namespace
}  // namespace zelkcrypt::test
