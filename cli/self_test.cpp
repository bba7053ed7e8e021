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
#include "exports/text_exports.h"
#include "exports/zelkcrypt.h"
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

constexpr std::uint32_t kIv = 0x89ABCDEF;

bool TextRoundTrip(const TextExportPair& pair) {
  const auto enc = [&](const std::string& text, const char* pass, std::uint32_t iv = kIv) {
    return std::string(pair.Encrypt(text.c_str(), pass, iv));
  };
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string plain = SampleText(n);
    const std::string sealed = enc(plain, kPassphrase);
    if (sealed.size() != (n + 2) / 3 * 4) return false;
    if (pair.Decrypt(sealed.c_str(), kPassphrase, kIv) != plain) return false;
    if (n < 16) continue;
    // A key or vector that ignored its input would still round-trip.
    if (enc(plain, "another passphrase") == sealed) return false;
    if (pair.takes_iv && enc(plain, kPassphrase, kIv ^ 1u) == sealed) return false;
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
  std::vector<CheckResult> checks = {
      {"SHA-256 known answers", Sha256::SelfTest()},
      {"Blowfish known answers", Blowfish::SelfTest()},
      {"DES known answers", Des::SelfTest()},
      {"Triple DES known answers", TripleDes::SelfTest()},
      {"Rijndael (AES) known answers", Rijndael::SelfTest()},
  };
  for (const TextExportPair& pair : kTextExportPairs) {
    checks.push_back(
        {std::string(pair.encrypt_name) + " / " + pair.decrypt_name, TextRoundTrip(pair)});
  }
  checks.push_back({"blowfishencfile / blowfishdecfile", FileRoundTrip()});
  return checks;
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
