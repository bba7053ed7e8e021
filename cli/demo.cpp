// demo: every export on a sample text and a sample file, then the self-test
// verdict. Its passphrase is a fixed demonstration value and nothing else.
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/temp_dir.h"
#include "exports/text_exports.h"
#include "exports/zelkcrypt.h"

namespace zelkcrypt::cli {
namespace {

constexpr char kDemoPassphrase[] = "demo passphrase";
constexpr char kSampleText[] = "Meet me at the old mill at noon.";
// The value is repeated as text in the --iv label that DemoTexts prints, so the two must change
// together or the printed command line would give another result.
constexpr std::uint32_t kDemoIv = 0x1234ABCD;

// Runs each entry of kTextExportPairs and reports whether all of them gave the text back. A
// mismatch is printed and remembered but does not stop the loop, so the remaining ciphers still
// show their results.
bool DemoTexts() {
  std::printf("Text: \"%s\"\n", kSampleText);
  bool all_ok = true;
  for (const TextExportPair& pair : kTextExportPairs) {
    // The number goes to every pair, also to those without takes_iv; that flag here decides just
    // whether the label shows --iv.
    const std::string sealed = pair.Encrypt(kSampleText, kDemoPassphrase, kDemoIv);
    const std::string opened = pair.Decrypt(sealed.c_str(), kDemoPassphrase, kDemoIv);
    const bool ok = opened == kSampleText;
    all_ok = all_ok && ok;
    // Labelled as the command line that gives the same result.
    std::printf("  %s%s\n    encrypted  %s\n    decrypted  %s  [%s]\n",
                std::string(TextAlgorithmOf(pair.algorithm).name).c_str(),
                pair.takes_iv ? " --iv 0x1234ABCD" : "", sealed.c_str(), opened.c_str(),
                ok ? "same as the text" : "MISMATCH");
  }
  return all_ok;
}

// Each byte becomes two digits and a space, and the last space is kept because DemoFile prints
// "[ok]" straight after it. Input shorter than count is shown whole.
std::string Hex(const std::string& bytes, std::size_t count) {
  std::string out;
  char cell[4];
  for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
    // The cell holds two digits, the space and the ending zero. Without the cast, a byte such as
    // 0x9c could be a negative char and print as ffffff9c, cut to fit.
    std::snprintf(cell, sizeof cell, "%02x ", static_cast<unsigned char>(bytes[i]));
    out += cell;
  }
  return out;
}

bool DemoFile() {
  const TempDir dir;
  std::string sample;
  for (int line = 1; sample.size() < 20000; ++line) {
    sample += "Line " + std::to_string(line) + " of the sample file, encrypted with Blowfish.\n";
  }
  const std::string plain = dir.File("sample.txt"), sealed = dir.File("sample.txt.enc");
  const std::string opened = dir.File("sample.txt.dec");
  // The unnamed stream closes at the end of this statement, so the bytes are flushed before
  // blowfishencfile opens the file.
  std::ofstream(plain, std::ios::binary) << sample;

  std::printf("\nFile: sample.txt, %zu bytes, in a temporary directory\n", sample.size());
  const bool enc_ok = blowfishencfile(plain.c_str(), sealed.c_str(), kDemoPassphrase) == 1;
  const std::string sealed_bytes = ReadAll(sealed);
  std::printf("  encfile  -> sample.txt.enc, %zu bytes, starts %s[%s]\n", sealed_bytes.size(),
              Hex(sealed_bytes, 8).c_str(), enc_ok ? "ok" : "FAILED");
  const bool dec_ok = blowfishdecfile(sealed.c_str(), opened.c_str(), kDemoPassphrase) == 1;
  const std::string opened_bytes = ReadAll(opened);
  const bool same = opened_bytes == sample;
  std::printf("  decfile  -> sample.txt.dec, %zu bytes  [%s]\n", opened_bytes.size(),
              same ? "same as the sample" : "MISMATCH");
  // The last condition checks that encryption kept the length: sample.txt.enc must have as many
  // bytes as the sample, with no header or padding.
  return enc_ok && dec_ok && same && sealed_bytes.size() == sample.size();
}

}  // namespace

int RunDemoCommand(const char* invoked_as) {
  std::printf("zelkcrypt demo: each cipher on a sample text and a sample file.\n");
  std::printf(
      "Passphrase: \"%s\" (a demo value shown on purpose; for real data choose your\n"
      "own and pass it with -p or at the prompt)\n\n",
      kDemoPassphrase);
  const bool texts_ok = DemoTexts();
  const bool file_ok = DemoFile();

  int failed = 0;
  const std::vector<CheckResult> checks = RunChecks();
  for (const CheckResult& check : checks) failed += check.ok ? 0 : 1;
  std::printf("\nSelf-test: ");
  if (failed == 0) {
    std::printf("all %zu checks passed\n", checks.size());
  } else {
    std::printf("%d of %zu checks FAILED (run 'zelkcrypt selftest' for the list)\n", failed,
                checks.size());
  }
  // Run through a path, the command is not on the PATH: the line shows it.
  const std::string_view invoked = invoked_as != nullptr ? invoked_as : "";
  const bool has_path = invoked.find_first_of("/\\") != std::string_view::npos;
  std::printf("\nTry: %s enc -c aes \"some text\"   (asks for a passphrase)\n",
              has_path ? std::string(invoked).c_str() : "zelkcrypt");
  return texts_ok && file_ok && failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace zelkcrypt::cli
