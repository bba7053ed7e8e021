// The exports' work composed from OpenSSL: EVP for SHA-256, the DES and AES
// modes and Blowfish-CBC, the low-level Blowfish block function for CFB-8.
#include "bench/openssl_side.h"

#include <fcntl.h>
#include <openssl/provider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// The low-level Blowfish API is deprecated in OpenSSL 3, yet it is the only
// way to reach the block function that CFB-8 needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#pragma GCC diagnostic pop

namespace zelkcrypt::bench {
namespace {

constexpr std::size_t kChunk = 8192;

void Check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

template <class T>
T* Fetched(T* p, const char* name) {
  if (p == nullptr) throw std::runtime_error(std::string("OpenSSL has no ") + name);
  return p;
}

EVP_CIPHER* FetchCipher(const char* name) {
  return Fetched(EVP_CIPHER_fetch(nullptr, name, nullptr), name);
}

EVP_CIPHER_CTX* NewCipherCtx() {
  return Fetched(EVP_CIPHER_CTX_new(), "cipher context");
}

struct Names {
  const char* ecb;
  const char* cfb8;
  int key_len;
  int block_len;
};

Names NamesOf(TextAlgorithm c) {
  switch (c) {
    case TextAlgorithm::kBlowfish:
      return {"BF-ECB", nullptr, 32, 8};
    case TextAlgorithm::kDes:
      return {"DES-ECB", "DES-CFB8", 8, 8};
    case TextAlgorithm::kDes3:
      return {"DES-EDE3-ECB", "DES-EDE3-CFB8", 24, 8};
    case TextAlgorithm::kAes:
      return {"AES-256-ECB", "AES-256-CFB8", 32, 16};
  }
  throw std::logic_error("unknown cipher");
}

std::uint8_t* Bytes(std::string& s) {
  return reinterpret_cast<std::uint8_t*>(s.data());
}
const std::uint8_t* Bytes(std::string_view s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Initial key set-up of a reusable context: the algorithm, no key yet. Later
// calls pass only key and vector, which re-keys without a new provider context.
void Prepare(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, int key_len) {
  Check(EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, 1, nullptr), "cipher init");
  Check(EVP_CIPHER_CTX_set_key_length(ctx, key_len), "key length");
  Check(EVP_CIPHER_CTX_set_padding(ctx, 0), "padding");
}

// The provider keeps the key length and the padding set by Prepare across
// re-keying, so a call pays for neither parameter lookup again.
void Rekey(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv) {
  Check(EVP_CipherInit_ex2(ctx, nullptr, key, iv, encrypt ? 1 : 0, nullptr), "key");
}

// EncryptZeroBlock makes the vector: E(0) under the key set in |ecb|.
void EncryptZeroBlock(EVP_CIPHER_CTX* ecb, const std::uint8_t* key, int block_len,
                      std::uint8_t* iv) {
  Rekey(ecb, true, key, nullptr);
  const std::array<std::uint8_t, 16> zero{};
  int len = 0;
  Check(EVP_CipherUpdate(ecb, iv, &len, zero.data(), block_len), "vector");
}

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
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void WriteFull(int fd, const std::uint8_t* in, std::size_t len) {
  while (len > 0) {
    const ssize_t n = ::write(fd, in, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    in += n;
    len -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void LoadOpensslProviders() {
  static const bool loaded = [] {
    if (OSSL_PROVIDER_load(nullptr, "default") == nullptr ||
        OSSL_PROVIDER_load(nullptr, "legacy") == nullptr) {
      throw std::runtime_error("cannot load OpenSSL's default and legacy providers");
    }
    return true;
  }();
  (void)loaded;
}

OpensslText::OpensslText(TextAlgorithm cipher) : cipher_(cipher) {
  LoadOpensslProviders();
  sha256_.reset(Fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr), "SHA256"));
  md_ctx_.reset(Fetched(EVP_MD_CTX_new(), "digest context"));
  const Names names = NamesOf(cipher);
  if (cipher == TextAlgorithm::kBlowfish) return;  // the block function needs no context
  ecb_.reset(FetchCipher(names.ecb));
  cfb8_.reset(FetchCipher(names.cfb8));
  ecb_ctx_.reset(NewCipherCtx());
  cfb8_ctx_.reset(NewCipherCtx());
  Prepare(ecb_ctx_.get(), ecb_.get(), names.key_len);
  Prepare(cfb8_ctx_.get(), cfb8_.get(), names.key_len);
}

void OpensslText::Digest(std::string_view passphrase, std::uint8_t out[32]) {
  unsigned int len = 0;
  Check(EVP_DigestInit_ex2(md_ctx_.get(), sha256_.get(), nullptr), "digest init");
  Check(EVP_DigestUpdate(md_ctx_.get(), passphrase.data(), passphrase.size()), "digest");
  Check(EVP_DigestFinal_ex(md_ctx_.get(), out, &len), "digest final");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void OpensslText::CryptBlowfish(bool encrypt, const std::uint8_t key[32], std::string& data) {
  BF_KEY schedule;
  BF_set_key(&schedule, 32, key);
  // BF_encrypt works on the block as two big-endian words, so the 8-byte
  // shift register is kept in that form: shifting it by one byte is a pair
  // of word shifts, and byte 0 of the output block is the top byte of t[0].
  BF_LONG reg[2] = {0, 0};
  BF_encrypt(reg, &schedule);  // the vector E(0)
  for (char& byte : data) {
    BF_LONG t[2] = {reg[0], reg[1]};
    BF_encrypt(t, &schedule);
    const auto in = static_cast<std::uint8_t>(byte);
    const auto out = static_cast<std::uint8_t>(in ^ (t[0] >> 24));
    byte = static_cast<char>(out);
    const BF_LONG feedback = encrypt ? out : in;
    reg[0] = ((reg[0] << 8) | (reg[1] >> 24)) & 0xFFFFFFFFu;
    reg[1] = ((reg[1] << 8) | feedback) & 0xFFFFFFFFu;
  }
  OPENSSL_cleanse(&schedule, sizeof schedule);
}
#pragma GCC diagnostic pop

void OpensslText::Crypt(bool encrypt, std::string& data, std::string_view passphrase) {
  std::uint8_t key[32];
  Digest(passphrase, key);
  if (cipher_ == TextAlgorithm::kBlowfish) {
    CryptBlowfish(encrypt, key, data);
  } else {
    std::uint8_t iv[16];
    EncryptZeroBlock(ecb_ctx_.get(), key, NamesOf(cipher_).block_len, iv);
    Rekey(cfb8_ctx_.get(), encrypt, key, iv);
    int len = 0;
    Check(EVP_CipherUpdate(cfb8_ctx_.get(), Bytes(data), &len, Bytes(data),
                           static_cast<int>(data.size())),
          "CFB-8");
  }
  OPENSSL_cleanse(key, sizeof key);
}

std::string OpensslText::Encrypt(std::string_view text, std::string_view passphrase) {
  std::string data(text);
  Crypt(true, data, passphrase);
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');  // EncodeBlock adds a zero
  const int n = EVP_EncodeBlock(Bytes(out), Bytes(data), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string OpensslText::Decrypt(std::string_view base64, std::string_view passphrase) {
  std::string data(base64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(Bytes(data), Bytes(base64), static_cast<int>(base64.size()));
  if (n < 0) throw std::runtime_error("OpenSSL rejected the Base64 text");
  // DecodeBlock counts the pad characters' bytes as decoded bytes.
  std::size_t pad = 0;
  for (std::size_t i = base64.size(); i > 0 && pad < 2 && base64[i - 1] == '='; --i) ++pad;
  data.resize(static_cast<std::size_t>(n) - pad);
  Crypt(false, data, passphrase);
  return data;
}

OpensslFile::OpensslFile() {
  LoadOpensslProviders();
  sha256_.reset(Fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr), "SHA256"));
  ecb_.reset(FetchCipher("BF-ECB"));
  cbc_.reset(FetchCipher("BF-CBC"));
  ecb_ctx_.reset(NewCipherCtx());
  cbc_ctx_.reset(NewCipherCtx());
  Prepare(ecb_ctx_.get(), ecb_.get(), 32);
  Prepare(cbc_ctx_.get(), cbc_.get(), 32);
}

void OpensslFile::Run(bool encrypt, const std::string& source, const std::string& dest,
                      std::string_view passphrase) {
  Fd in(source, O_RDONLY);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw std::runtime_error("cannot stat " + source);
  if (st.st_size % 8 != 0) throw std::runtime_error(source + " is not a whole number of blocks");
  Fd out(dest, O_RDWR | O_CREAT | O_TRUNC);

  std::uint8_t key[32];
  unsigned int key_len = 0;
  Check(EVP_Digest(passphrase.data(), passphrase.size(), key, &key_len, sha256_.get(), nullptr),
        "digest");
  std::uint8_t iv[8];
  EncryptZeroBlock(ecb_ctx_.get(), key, 8, iv);
  Rekey(cbc_ctx_.get(), encrypt, key, iv);
  OPENSSL_cleanse(key, sizeof key);

  std::array<std::uint8_t, kChunk> buffer;
  for (;;) {
    const std::size_t got = ReadFull(in.get(), buffer.data(), buffer.size());
    if (got == 0) break;
    int len = 0;
    Check(
        EVP_CipherUpdate(cbc_ctx_.get(), buffer.data(), &len, buffer.data(), static_cast<int>(got)),
        "BF-CBC");
    WriteFull(out.get(), buffer.data(), static_cast<std::size_t>(len));
  }
  OPENSSL_cleanse(buffer.data(), buffer.size());
}

}  // namespace zelkcrypt::bench
