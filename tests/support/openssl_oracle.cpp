// The OpenSSL oracle's pieces. Blowfish and DES live in OpenSSL's legacy provider.
#include "tests/support/openssl_oracle.h"

#include <openssl/provider.h>

#include <array>
#include <cstddef>
#include <stdexcept>

namespace zelkcrypt::oracle {
namespace {

// The providers stay loaded until exit and are unloaded then: OpenSSL's own
// clean-up at exit frees its store but not a provider that a caller still
// holds, which LeakSanitizer reports. Our static is destroyed first, since
// OpenSSL registers its clean-up during the first load, before ours exists.
struct Providers {
  // Loading a provider by name turns off OpenSSL's automatic fallback to the default one, so the
  // default provider has to be named here too, or SHA-256 and AES could not be fetched beside the
  // legacy ciphers.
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
  // A copy would unload the same two handles a second time in its destructor.
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;
};

template <class T>
EvpPtr<T> Owned(T* p, const std::string& what) {
  // The pointer goes straight from the null check into its owner, and T picks the matching free
  // function among EvpDeleter's overloads.
  if (p == nullptr) throw std::runtime_error("OpenSSL has no " + what);
  return EvpPtr<T>(p);
}

}  // namespace

void LoadProviders() {
  // A function-local static is built on the first call, even when threads race for it. If the
  // constructor throws, the static counts as not built and the next call tries again.
  static const Providers providers;
  (void)providers;
}

void Check(int ok, const char* what) {
  // The test is for exactly 1 because some EVP calls report failure with a negative number, which
  // a plain truth test would accept.
  if (ok != 1) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

EvpPtr<EVP_CIPHER> FetchCipher(const std::string& name) {
  LoadProviders();
  // The null library context is the default one, into which Providers loaded both providers.
  return Owned(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr), "cipher " + name);
}

EvpPtr<EVP_MD> FetchSha256() {
  LoadProviders();
  return Owned(EVP_MD_fetch(nullptr, "SHA256", nullptr), "SHA256");
}

EvpPtr<EVP_CIPHER_CTX> NewCipherContext() {
  return Owned(EVP_CIPHER_CTX_new(), "cipher context");
}

EvpPtr<EVP_MD_CTX> NewDigestContext() {
  return Owned(EVP_MD_CTX_new(), "digest context");
}

void PrepareContext(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, std::size_t key_len) {
  // The cipher goes in first because key length and padding are settings of a context that has
  // one. The direction 1 is provisional, since each Rekey passes its own.
  Check(EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, 1, nullptr), "cipher init");
  // This must precede the key: Rekey hands over a bare pointer, and the length set here decides
  // how many bytes are read from it. A fixed-length cipher refuses a different length, which Check
  // turns into an exception.
  Check(EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key_len)), "key length");
  Check(EVP_CIPHER_CTX_set_padding(ctx, 0), "padding");
}

void Rekey(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t* key, const std::uint8_t* iv) {
  // The null cipher keeps the one already in the context, so PrepareContext must have run before.
  Check(EVP_CipherInit_ex2(ctx, nullptr, key, iv, encrypt ? 1 : 0, nullptr), "key");
}

void EncryptZeroBlock(EVP_CIPHER_CTX* ecb, const std::uint8_t* key, std::size_t block_len,
                      std::uint8_t* out) {
  Rekey(ecb, true, key, nullptr);
  static constexpr std::array<std::uint8_t, 16> kZero{};
  // The bound keeps the update below from reading past kZero.
  if (block_len > kZero.size()) throw std::invalid_argument("block longer than 16 bytes");
  int len = 0;
  // With padding off, one whole block comes out of the update at once, so no final call is needed;
  // block_len must therefore be the cipher's full block size.
  Check(EVP_CipherUpdate(ecb, out, &len, kZero.data(), static_cast<int>(block_len)), "vector");
}

std::string EcbName(std::string_view algorithm, std::size_t key_len) {
  // AES names carry the key size in bits: 32 bytes give "AES-256-ECB". Other names ignore key_len,
  // so "BF" gives "BF-ECB".
  if (algorithm == "AES") return "AES-" + std::to_string(key_len * 8) + "-ECB";
  return std::string(algorithm) + "-ECB";
}

Bytes Crypt(std::string_view name, bool encrypt, const Bytes& key, const Bytes& iv,
            const Bytes& in) {
  const EvpPtr<EVP_CIPHER> cipher = FetchCipher(std::string(name));
  const EvpPtr<EVP_CIPHER_CTX> ctx = NewCipherContext();
  const int iv_len = EVP_CIPHER_get_iv_length(cipher.get());
  // OpenSSL gets the vector as a pointer without a size, so a wrong length has to be caught here.
  // ECB has a vector length of 0 and so accepts only an empty one.
  if (!iv.empty() && iv.size() != static_cast<std::size_t>(iv_len)) {
    throw std::invalid_argument(std::string(name) + " takes a vector of " + std::to_string(iv_len) +
                                " bytes");
  }
  PrepareContext(ctx.get(), cipher.get(), key.size());
  Rekey(ctx.get(), encrypt, key.data(), iv.empty() ? nullptr : iv.data());
  Bytes out(in.size() + 32);
  int len = 0, fin = 0;
  Check(EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())),
        "update");
  // Without padding, a block mode fails here if the input was not a whole number of blocks, such
  // as 17 bytes for AES-256-ECB.
  Check(EVP_CipherFinal_ex(ctx.get(), out.data() + len, &fin), "final");
  // Cuts off the spare room: 16 bytes through AES-ECB start with a 48-byte buffer, give len 16 and
  // fin 0, and leave 16.
  out.resize(static_cast<std::size_t>(len + fin));
  return out;
}

Bytes Sha256(const Bytes& in) {
  Bytes out(32);
  unsigned int len = 0;
  Check(EVP_Digest(in.data(), in.size(), out.data(), &len, EVP_sha256(), nullptr), "digest");
  return out;
}

Bytes FileExport(bool encrypt, const Bytes& in, std::string_view passphrase) {
  const Bytes key = Sha256(Bytes(passphrase.begin(), passphrase.end()));
  const Bytes iv = Crypt("BF-ECB", true, key, {}, Bytes(8, 0));
  const auto full = static_cast<std::ptrdiff_t>(in.size() / 8 * 8);
  Bytes out = Crypt("BF-CBC", encrypt, key, iv, Bytes(in.begin(), in.begin() + full));
  const Bytes& ciphertext = encrypt ? out : in;
  const Bytes last =
      full == 0 ? iv : Bytes(ciphertext.begin() + full - 8, ciphertext.begin() + full);
  const Bytes pad = Crypt("BF-ECB", true, key, {}, last);
  for (std::size_t i = static_cast<std::size_t>(full); i < in.size(); ++i) {
    out.push_back(in[i] ^ pad[i - static_cast<std::size_t>(full)]);
  }
  return out;
}

std::string Base64(std::span<const std::uint8_t> in) {
  // Five bytes make (5 + 2) / 3 = 2 groups, so 8 characters and the zero, 9 in all; the resize to
  // n = 8 then drops the zero.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');  // EncodeBlock adds a zero
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(),
                                static_cast<int>(in.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("OpenSSL rejected the Base64 text");
  // EVP_DecodeBlock counts the bytes of the pad characters too.
  std::size_t pad = 0;
  // "TQ==" decodes to n = 3 with two pad characters, leaving the single byte "M".
  for (std::size_t i = text.size(); i > 0 && pad < 2 && text[i - 1] == '='; --i) ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace zelkcrypt::oracle
