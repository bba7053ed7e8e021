// The OpenSSL oracle. Blowfish and DES live in OpenSSL's legacy provider.
#include "tests/support/openssl_oracle.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <stdexcept>

namespace zelkcrypt::oracle {
namespace {

// The providers stay loaded until exit and are unloaded then: OpenSSL's own
// clean-up at exit frees its store but not a provider that a caller still
// holds, which LeakSanitizer reports. Our static is destroyed first, since
// OpenSSL registers its clean-up during the first load, before ours exists.
struct Providers {
  OSSL_PROVIDER* default_provider = OSSL_PROVIDER_load(nullptr, "default");
  OSSL_PROVIDER* legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
  Providers() {
    if (default_provider == nullptr || legacy_provider == nullptr) {
      throw std::runtime_error("cannot load OpenSSL's default and legacy providers");
    }
  }
  ~Providers() {
    if (legacy_provider != nullptr) OSSL_PROVIDER_unload(legacy_provider);
    if (default_provider != nullptr) OSSL_PROVIDER_unload(default_provider);
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;
};

void LoadProviders() {
  static const Providers providers;
  (void)providers;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};

void Check(int ok, const char* what) {
  if (ok != 1) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

std::size_t KeyLen(TextAlgorithm c) {
  switch (c) {
    case TextAlgorithm::kBlowfish:
      return 32;
    case TextAlgorithm::kDes:
      return 8;
    case TextAlgorithm::kDes3:
      return 24;
    case TextAlgorithm::kAes:
      return 32;
  }
  return 0;
}

std::size_t BlockLen(TextAlgorithm c) {
  return c == TextAlgorithm::kAes ? 16 : 8;
}

std::string_view Algorithm(TextAlgorithm c) {
  switch (c) {
    case TextAlgorithm::kBlowfish:
      return "BF";
    case TextAlgorithm::kDes:
      return "DES";
    case TextAlgorithm::kDes3:
      return "DES-EDE3";
    case TextAlgorithm::kAes:
      return "AES";
  }
  return "";
}

// The key and vector of a text export: digest, then E(0) unless given.
void TextKey(TextAlgorithm c, std::string_view passphrase, const Bytes* iv, Bytes& key,
             Bytes& vector) {
  const Bytes digest = Sha256(test::ToBytes(passphrase));
  key.assign(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(KeyLen(c)));
  const std::string ecb = EcbName(Algorithm(c), key.size());
  vector = iv ? *iv : Crypt(ecb, true, key, {}, Bytes(BlockLen(c), 0));
}

// Cfb8 is CFB-8 by its definition over an ECB transform (for Blowfish),
// one context for the whole text.
Bytes Cfb8(const std::string& ecb, bool encrypt, const Bytes& key, Bytes reg, const Bytes& in) {
  LoadProviders();
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, ecb.c_str(), nullptr));
  if (!cipher) throw std::runtime_error("OpenSSL has no cipher " + ecb);
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  Check(EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, 1, nullptr), "init");
  Check(EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())), "key length");
  Check(EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), nullptr, -1, nullptr), "key");
  Check(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), "padding");
  Bytes out(in.size()), t(reg.size() + 32);
  for (std::size_t j = 0; j < in.size(); ++j) {
    int len = 0;
    Check(EVP_CipherUpdate(ctx.get(), t.data(), &len, reg.data(), static_cast<int>(reg.size())),
          "update");
    out[j] = static_cast<std::uint8_t>(in[j] ^ t[0]);
    reg.erase(reg.begin());
    reg.push_back(encrypt ? out[j] : in[j]);
  }
  return out;
}

Bytes TextCrypt(TextAlgorithm c, bool encrypt, const Bytes& data, std::string_view passphrase,
                const Bytes* iv) {
  Bytes key, vector;
  TextKey(c, passphrase, iv, key, vector);
  if (c == TextAlgorithm::kBlowfish) return Cfb8("BF-ECB", encrypt, key, vector, data);
  const std::string name =
      c == TextAlgorithm::kAes ? "AES-256-CFB8" : std::string(Algorithm(c)) + "-CFB8";
  return Crypt(name, encrypt, key, vector, data);
}

}  // namespace

std::string EcbName(std::string_view algorithm, std::size_t key_len) {
  if (algorithm == "AES") return "AES-" + std::to_string(key_len * 8) + "-ECB";
  return std::string(algorithm) + "-ECB";
}

Bytes Crypt(std::string_view name, bool encrypt, const Bytes& key, const Bytes& iv,
            const Bytes& in) {
  LoadProviders();
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      EVP_CIPHER_fetch(nullptr, std::string(name).c_str(), nullptr));
  if (!cipher) throw std::runtime_error("OpenSSL has no cipher " + std::string(name));
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  Check(EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, encrypt ? 1 : 0, nullptr),
        "init");
  Check(EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())), "key length");
  Check(EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1,
                           nullptr),
        "key");
  Check(EVP_CIPHER_CTX_set_padding(ctx.get(), 0), "padding");
  Bytes out(in.size() + 32);
  int len = 0, fin = 0;
  Check(EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())),
        "update");
  Check(EVP_CipherFinal_ex(ctx.get(), out.data() + len, &fin), "final");
  out.resize(static_cast<std::size_t>(len + fin));
  return out;
}

Bytes Sha256(const Bytes& in) {
  Bytes out(32);
  unsigned int len = 0;
  Check(EVP_Digest(in.data(), in.size(), out.data(), &len, EVP_sha256(), nullptr), "digest");
  return out;
}

std::string Base64(const Bytes& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(),
                                static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Bytes Base64Decode(std::string_view text) {
  Bytes out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("OpenSSL rejected the Base64 text");
  out.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts the bytes of the pad characters too.
  std::size_t pad = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pad;
  out.resize(out.size() - pad);
  return out;
}

std::string EncryptText(TextAlgorithm cipher, std::string_view text, std::string_view passphrase,
                        const Bytes* iv) {
  return Base64(TextCrypt(cipher, true, test::ToBytes(text), passphrase, iv));
}

std::string DecryptText(TextAlgorithm cipher, std::string_view text, std::string_view passphrase,
                        const Bytes* iv) {
  return test::ToString(TextCrypt(cipher, false, Base64Decode(text), passphrase, iv));
}

}  // namespace zelkcrypt::oracle
