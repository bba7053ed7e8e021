// Writes tests/vectors/file_exports.txt, the file exports' known answers from
// OpenSSL alone. Run: gen_file_vectors > tests/vectors/file_exports.txt
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/openssl_oracle.h"

using zelkcrypt::oracle::FileExport;
using zelkcrypt::test::Bytes;
using zelkcrypt::test::ToBytes;
using zelkcrypt::test::ToHex;

int main() {
  const std::vector<std::string> passphrases = {"", "password", "p\xE4ssw\xF6rd \xA7 1"};
  // Around a block, around the 8192-byte chunk, and two chunks and a partial block.
  const std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 8191, 8193, 2 * 8192 + 27};
  std::printf(
      "# Known answers of the file exports, composed from OpenSSL's SHA-256 and\n"
      "# Blowfish by tools/gen_file_vectors.cpp: key = SHA-256(Passphrase),\n"
      "# vector = BF-ECB(0), BF-CBC over the full blocks, the final partial block\n"
      "# XOR BF-ECB(last cipher block, or the vector). The plain file is Size bytes,\n"
      "# byte i = (i * 167 + 13) mod 256. Passphrase and Cipher in hex.\n"
      "\n[blowfishencfile]\n");
  std::size_t k = 0;
  for (const std::size_t size : sizes) {
    const std::string& pass = passphrases[k++ % passphrases.size()];
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 167 + 13);
    std::printf("\n# OpenSSL BF-ECB and BF-CBC as above, %zu-byte plain file\n", size);
    std::printf("Passphrase = %s\nSize = %zu\nCipher = %s\n", ToHex(ToBytes(pass)).c_str(), size,
                ToHex(FileExport(true, plain, pass)).c_str());
  }
  return 0;
}
