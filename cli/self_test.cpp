// selftest: the primitives' known answers, then every export on inputs whose
// answers follow from the exports' contracts (lengths, round trips, keys that
// depend on the passphrase).
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/temp_dir.h"
#include "library/zelkcrypt.h"
#include "primitives/sha256.h"

namespace zelkcrypt::cli {
namespace {

constexpr char kPassphrase[] = "self-test passphrase";

// SampleText is |n| bytes with no zero among them, half of them 0x80 and above.
std::string SampleText(std::size_t n) {
  std::string text(n, '\0');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(1 + (i * 97 + n * 13) % 255);
  return text;
}

std::string Run(TextAlgorithm cipher, Direction direction, const std::string& text,
                const char* pass, const std::optional<std::uint32_t>& iv) {
  return TextExport(cipher, direction, text.c_str(), pass, iv);
}

bool TextRoundTrip(TextAlgorithm cipher, const std::optional<std::uint32_t>& iv) {
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string plain = SampleText(n);
    const std::string sealed = Run(cipher, Direction::kEncrypt, plain, kPassphrase, iv);
    if (sealed.size() != (n + 2) / 3 * 4) return false;
    if (Run(cipher, Direction::kDecrypt, sealed, kPassphrase, iv) != plain) return false;
    if (n < 16) continue;
    // A key or vector that ignored its input would still round-trip.
    if (Run(cipher, Direction::kEncrypt, plain, "another passphrase", iv) == sealed) return false;
    if (iv && Run(cipher, Direction::kEncrypt, plain, kPassphrase, *iv ^ 1u) == sealed)
      return false;
  }
  return true;
}

bool FileRoundTrip() {
  try {
    const TempDir dir;
    // Two full 8192-byte chunks and a partial block.
    const std::string plain = SampleText(2 * 8192 + 27);
    const std::string source = dir.File("plain"), sealed = dir.File("sealed");
    const std::string opened = dir.File("opened");
    std::ofstream(source, std::ios::binary) << plain;
    if (blowfishencfile(source.c_str(), sealed.c_str(), kPassphrase) != 1) return false;
    const std::string cipher_text = ReadAll(sealed);
    if (cipher_text.size() != plain.size() || cipher_text == plain) return false;
    if (blowfishdecfile(sealed.c_str(), opened.c_str(), kPassphrase) != 1) return false;
    return ReadAll(opened) == plain;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::vector<CheckResult> RunChecks() {
  constexpr std::uint32_t kIv = 0x89ABCDEF;
  return {
      {"SHA-256 known answers", Sha256::SelfTest()},
      {"Blowfish known answers", Blowfish::SelfTest()},
      {"DES known answers", Des::SelfTest()},
      {"Triple DES known answers", TripleDes::SelfTest()},
      {"Rijndael (AES) known answers", Rijndael::SelfTest()},
      {"blowfishencstr / blowfishdecstr", TextRoundTrip(TextAlgorithm::kBlowfish, std::nullopt)},
      {"blowfishencstriv / blowfishdecstriv", TextRoundTrip(TextAlgorithm::kBlowfish, kIv)},
      {"desencstr / desdecstr", TextRoundTrip(TextAlgorithm::kDes, std::nullopt)},
      {"des3encstr / des3decstr", TextRoundTrip(TextAlgorithm::kDes3, std::nullopt)},
      {"aesencstr / aesdecstr", TextRoundTrip(TextAlgorithm::kAes, std::nullopt)},
      {"blowfishencfile / blowfishdecfile", FileRoundTrip()},
  };
}

int RunSelfTestCommand() {
  const std::vector<CheckResult> checks = RunChecks();
  int failed = 0;
  for (const CheckResult& check : checks) {
    std::printf("%-6s%s\n", check.ok ? "ok" : "FAIL", check.name.c_str());
    if (!check.ok) ++failed;
  }
  if (failed == 0) {
    std::printf("selftest: all %zu checks passed\n", checks.size());
  } else {
    std::printf("selftest: %d of %zu checks FAILED\n", failed, checks.size());
  }
  return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace zelkcrypt::cli
