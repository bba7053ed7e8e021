// Writes tests/vectors/exports.txt: known answers of the text exports
// composed from OpenSSL's SHA-256, block ciphers and Base64 alone, so the
// file is independent of this library. Run: gen_export_vectors > exports.txt
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/openssl_text.h"

using zelkcrypt::TextAlgorithm;
using zelkcrypt::test::ToBytes;
using zelkcrypt::test::ToHex;

// Crosses each export with every passphrase and text, 5 × 3 × 7 = 105 records, and prints them to
// stdout in sections headed by the export's name.
int main() {
  struct Export {
    const char* name;
    TextAlgorithm cipher;
    // True makes a record carry an IV line and passes that IV to the oracle; false passes none.
    bool iv;
  };
  const Export exports[] = {
      {"blowfishencstr", TextAlgorithm::kBlowfish, false},
      {"blowfishencstriv", TextAlgorithm::kBlowfish, true},
      {"desencstr", TextAlgorithm::kDes, false},
      {"des3encstr", TextAlgorithm::kDes3, false},
      {"aesencstr", TextAlgorithm::kAes, false},
  };
  std::string high;
  // Forty bytes, 0x80 to 0xA7, all with the top bit set, so they are negative where char is
  // signed.
  for (int i = 0x80; i < 0xA8; ++i) high += static_cast<char>(i);
  // The space after \xA7 ends the escape; a 1 directly behind it would be read as another hex
  // digit.
  const std::vector<std::string> passphrases = {"", "password", "p\xE4ssw\xF6rd \xA7 1"};
  const std::vector<std::string> texts = {
      "", "a", "ab", "abc", "Hello, World!", "The quick brown fox jumps over the lazy dog", high};
  const std::vector<std::uint32_t> ivs = {0, 1, 0xDEADBEEF};

  std::printf(
      "# Known answers of the text exports, composed from OpenSSL's SHA-256, its\n"
      "# block ciphers (ECB, or CFB-8 for DES, Triple DES and AES) and Base64 by\n"
      "# tools/gen_export_vectors.cpp: key = SHA-256(Passphrase) cut to the\n"
      "# key size, vector = E(0) or the IV's four bytes (least significant first)\n"
      "# and four zero bytes, CFB-8 over Text, Base64. Passphrase and Text in hex.\n");
  for (const Export& e : exports) {
    std::printf("\n[%s]\n", e.name);
    std::size_t k = 0;
    for (const std::string& pass : passphrases) {
      for (const std::string& text : texts) {
        // The counter runs on across passphrases, and 7 texts mod 3 IVs leaves 1, so each text
        // meets every IV: "a" gets 1, then 0xDEADBEEF, then 0.
        const std::uint32_t iv = ivs[k++ % ivs.size()];
        const std::string out = zelkcrypt::oracle::EncryptText(
            e.cipher, text, pass, e.iv ? std::optional(iv) : std::nullopt);
        std::printf("Passphrase = %s\nText = %s\n", ToHex(ToBytes(pass)).c_str(),
                    ToHex(ToBytes(text)).c_str());
        // Unsigned decimal: 0xDEADBEEF prints as 3735928559, beyond a signed 32-bit range.
        if (e.iv) std::printf("IV = %u\n", iv);
        std::printf("Out = %s\n\n", out.c_str());
      }
    }
  }
  return 0;
}
