// The file exports on random sizes and contents: encryption keeps the length,
// equals Blowfish CBC over the whole content in one call (the job streams it
// chunk by chunk), replaces a longer destination, and
// decryption gives the content back. Any error box is a failure.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "primitives/sha256.h"
#include "service/classes.h"
#include "service/file_job.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Aborting inside the callback stops the run at the first box, with its text on stderr, before the
// export's return value is checked.
void NoBoxExpected(const char* text, const char* /*caption*/) noexcept {
  std::fprintf(stderr, "unexpected error box: %s\n", text);
  std::abort();
}

// Work is this process's private directory, removed at exit.
struct Work {
  fs::path dir;
  Work() {
    // mkdtemp overwrites the six X's in this buffer with the name it made, so dir is set from it
    // only after the call.
    std::string templ = (fs::temp_directory_path() / "zelkcrypt-fuzz-XXXXXX").string();
    Check(mkdtemp(templ.data()) != nullptr);
    dir = templ;
  }
  ~Work() {
    // The overload taking an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
};

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  Check(out.good());
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Check(in.good());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Reference(const Bytes& plain, const std::string& passphrase) {
  zelkcrypt::blowfish cipher;
  cipher.InitFromText<zelkcrypt::Sha256>(passphrase);
  Bytes out = plain;
  cipher.Encrypt(out.data(), out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept until exit, so the three files of one input are still there
  // when the next one starts.
  static const Work work;
  const std::string source = work.Path("plain");
  const std::string sealed = work.Path("sealed");
  const std::string opened = work.Path("opened");

  FuzzedDataProvider in(data, size);
  const bool stale_destination = in.ConsumeBool();
  const std::string passphrase = in.ConsumeRandomLengthString(40);
  const Bytes plain = in.ConsumeRemainingBytes<std::uint8_t>();

  WriteFile(source, plain);
  if (stale_destination) {
    Bytes longer = plain;
    // For a 20-byte plaintext the old destination has 120 bytes; were its tail to survive the
    // export, the comparison with Reference would fail on length.
    longer.resize(plain.size() + 100, 0xA5);
    WriteFile(sealed, longer);
  } else {
    // Drops what an earlier input left; on the first input there is no file, and remove then just
    // returns false.
    fs::remove(sealed);
  }

  Check(zelkcrypt::RunFileExport(zelkcrypt::Direction::kEncrypt, source.c_str(), sealed.c_str(),
                                 passphrase.c_str(), NoBoxExpected) == 1);
  const Bytes cipher = ReadFile(sealed);
  // The passphrase may contain a zero byte, and the export gets it as a C string. Going through
  // c_str here cuts it at the same place: five bytes 'a', 'b', 0, 'c', 'd' key both sides with
  // "ab".
  Check(cipher == Reference(plain, passphrase.c_str()));

  Check(zelkcrypt::RunFileExport(zelkcrypt::Direction::kDecrypt, sealed.c_str(), opened.c_str(),
                                 passphrase.c_str(), NoBoxExpected) == 1);
  Check(ReadFile(opened) == plain);
  // Neither export may have altered its input.
  Check(ReadFile(source) == plain);
  return 0;
}
