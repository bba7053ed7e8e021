// enc and dec: the text exports, on one operand or on every input line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/errors.h"
#include "library/zelkcrypt.h"

namespace zelkcrypt::cli {
namespace {

using Export = const char* ZELKCRYPT_CALL (*)(const char*, const char*);

struct ExportPair {
  CipherName cipher;
  Export encrypt;
  Export decrypt;
};
constexpr ExportPair kExports[] = {
    {CipherName::kBlowfish, blowfishencstr, blowfishdecstr},
    {CipherName::kDes, desencstr, desdecstr},
    {CipherName::kDes3, des3encstr, des3decstr},
    {CipherName::kAes, aesencstr, aesdecstr},
};

void PrintLine(const char* text) {
  std::fwrite(text, 1, std::strlen(text), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

const char* TextExport(CipherName cipher, Direction direction, const char* text,
                       const char* passphrase, const std::optional<std::uint32_t>& iv) {
  const bool encrypt = direction == Direction::kEncrypt;
  if (iv) {
    return encrypt ? blowfishencstriv(text, passphrase, *iv)
                   : blowfishdecstriv(text, passphrase, *iv);
  }
  for (const ExportPair& pair : kExports) {
    if (pair.cipher == cipher) return (encrypt ? pair.encrypt : pair.decrypt)(text, passphrase);
  }
  return "";
}

int RunTextCommand(const Options& options, const SecretText& passphrase) {
  const Direction direction =
      options.command == Command::kEnc ? Direction::kEncrypt : Direction::kDecrypt;
  const auto run = [&](const char* text) {
    PrintLine(TextExport(*options.cipher, direction, text, passphrase.c_str(), options.iv));
  };
  if (options.text) {
    run(options.text->c_str());
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      run(line.c_str());
    }
    if (std::cin.bad()) Failure("cannot read standard input");
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return kExitOk;
}

}  // namespace zelkcrypt::cli
