// The file composition on POSIX file descriptors, with no buffering of its own.
#include "tests/support/openssl_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zelkcrypt::oracle {
namespace {

// A multiple of the 8-byte block, so a full read is always whole blocks: 8192 / 8 = 1024.
constexpr std::size_t kChunk = 8192;

// Owns one descriptor from open to close. Copying is deleted because two owners would close the
// same number twice, and the throwing constructor means a live object holds a valid descriptor.
class Fd {
 public:
  Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { ::close(fd_); }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// ReadFull reads up to |len| bytes, short only at the end of the file.
std::size_t ReadFull(int fd, std::uint8_t* out, std::size_t len) {
  std::size_t got = 0;
  while (got < len) {
    const ssize_t n = ::read(fd, out + got, len - got);
    // A signal interrupted the call before any byte moved, so the same read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// One write may accept fewer bytes than asked, so the loop advances by what was taken until
// nothing is left.
void WriteFull(int fd, const std::uint8_t* in, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, in, len);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever.
    if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    in += n;
    len -= static_cast<std::size_t>(n);
  }
}

}  // namespace

OpensslFile::OpensslFile()
    : sha256_(FetchSha256()),
      ecb_(FetchCipher("BF-ECB")),
      cbc_(FetchCipher("BF-CBC")),
      ecb_ctx_(NewCipherContext()),
      cbc_ctx_(NewCipherContext()) {
  PrepareContext(ecb_ctx_.get(), ecb_.get(), 32);
  PrepareContext(cbc_ctx_.get(), cbc_.get(), 32);
}

void OpensslFile::Run(bool encrypt, const std::string& source, const std::string& dest,
                      std::string_view passphrase) {
  Fd in(source, O_RDONLY);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw std::runtime_error("cannot stat " + source);
  // Tested before the destination is opened, because O_TRUNC would already have emptied it when a
  // bad size is rejected.
  if (st.st_size % 8 != 0) throw std::runtime_error(source + " is not a whole number of blocks");
  Fd out(dest, O_RDWR | O_CREAT | O_TRUNC);

  std::uint8_t key[32];
  unsigned int key_len = 0;
  Check(EVP_Digest(passphrase.data(), passphrase.size(), key, &key_len, sha256_.get(), nullptr),
        "digest");
  std::uint8_t iv[8];
  // The vector depends on the passphrase's digest, so it is derived first, and CBC is then keyed
  // with both.
  EncryptZeroBlock(ecb_ctx_.get(), key, 8, iv);
  Rekey(cbc_ctx_.get(), encrypt, key, iv);
  OPENSSL_cleanse(key, sizeof key);

  std::array<std::uint8_t, kChunk> buffer;
  for (;;) {
    const std::size_t got = ReadFull(in.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    int len = 0;
    // Encrypts or decrypts in place. The context carries the chaining from one chunk to the next,
    // so the chunk size doesn't affect the result.
    Check(
        EVP_CipherUpdate(cbc_ctx_.get(), buffer.data(), &len, buffer.data(), static_cast<int>(got)),
        "BF-CBC");
    WriteFull(out.get(), buffer.data(), static_cast<std::size_t>(len));
  }
  OPENSSL_cleanse(buffer.data(), buffer.size());
}

}  // namespace zelkcrypt::oracle
