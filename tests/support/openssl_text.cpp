// The text compositions: EVP for SHA-256 and the DES and AES modes, the
// low-level Blowfish block function for Blowfish's CFB-8.
#include "tests/support/openssl_text.h"

#include <array>
#include <stdexcept>

// The low-level Blowfish API is deprecated in OpenSSL 3, yet it is the only
// way to reach the block function that CFB-8 needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>
#pragma GCC diagnostic pop

namespace zelkcrypt::oracle {
namespace {

struct Names {
  const char* ecb;
  const char* cfb8;
  std::size_t key_len;
  std::size_t block_len;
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

std::uint8_t* Data(std::string& s) {
  return reinterpret_cast<std::uint8_t*>(s.data());
}

// VectorBlock lays |iv| out as the vector exports do.
std::array<std::uint8_t, 16> VectorBlock(std::uint32_t iv) {
  std::array<std::uint8_t, 16> block{};
  for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(iv >> (8 * i));
  return block;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// CryptBlowfish is CFB-8 by its definition over OpenSSL's Blowfish block
// function, from E(0) or the given vector.
void CryptBlowfish(bool encrypt, const std::uint8_t key[32], const std::uint8_t* vector,
                   std::string& data) {
  BF_KEY schedule;
  BF_set_key(&schedule, 32, key);
  // BF_encrypt works on the block as two big-endian words, so the 8-byte
  // shift register is kept in that form: shifting it by one byte is a pair
  // of word shifts, and byte 0 of the output block is the top byte of t[0].
  BF_LONG reg[2] = {0, 0};
  if (vector == nullptr) {
    BF_encrypt(reg, &schedule);  // the vector E(0)
  } else {
    for (int i = 0; i < 8; ++i) reg[i / 4] = (reg[i / 4] << 8) | vector[i];
  }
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

}  // namespace

OpensslText::OpensslText(TextAlgorithm cipher)
    : cipher_(cipher), sha256_(FetchSha256()), md_ctx_(NewDigestContext()) {
  const Names names = NamesOf(cipher);
  if (cipher == TextAlgorithm::kBlowfish) return;  // the block function needs no context
  ecb_ = FetchCipher(names.ecb);
  cfb8_ = FetchCipher(names.cfb8);
  ecb_ctx_ = NewCipherContext();
  cfb8_ctx_ = NewCipherContext();
  PrepareContext(ecb_ctx_.get(), ecb_.get(), names.key_len);
  PrepareContext(cfb8_ctx_.get(), cfb8_.get(), names.key_len);
}

void OpensslText::Digest(std::string_view passphrase, std::uint8_t out[32]) {
  unsigned int len = 0;
  Check(EVP_DigestInit_ex2(md_ctx_.get(), sha256_.get(), nullptr), "digest init");
  Check(EVP_DigestUpdate(md_ctx_.get(), passphrase.data(), passphrase.size()), "digest");
  Check(EVP_DigestFinal_ex(md_ctx_.get(), out, &len), "digest final");
}

void OpensslText::Crypt(bool encrypt, std::string& data, std::string_view passphrase,
                        std::optional<std::uint32_t> iv) {
  std::uint8_t key[32];
  Digest(passphrase, key);
  std::array<std::uint8_t, 16> vector{};
  if (iv) vector = VectorBlock(*iv);
  if (cipher_ == TextAlgorithm::kBlowfish) {
    CryptBlowfish(encrypt, key, iv ? vector.data() : nullptr, data);
  } else {
    if (!iv) EncryptZeroBlock(ecb_ctx_.get(), key, NamesOf(cipher_).block_len, vector.data());
    Rekey(cfb8_ctx_.get(), encrypt, key, vector.data());
    int len = 0;
    Check(EVP_CipherUpdate(cfb8_ctx_.get(), Data(data), &len, Data(data),
                           static_cast<int>(data.size())),
          "CFB-8");
  }
  OPENSSL_cleanse(key, sizeof key);
}

std::string OpensslText::Encrypt(std::string_view text, std::string_view passphrase,
                                 std::optional<std::uint32_t> iv) {
  std::string data(text);
  Crypt(true, data, passphrase, iv);
  return Base64({Data(data), data.size()});
}

std::string OpensslText::Decrypt(std::string_view base64, std::string_view passphrase,
                                 std::optional<std::uint32_t> iv) {
  std::string data = Base64Decode(base64);
  Crypt(false, data, passphrase, iv);
  return data;
}

std::string EncryptText(TextAlgorithm cipher, std::string_view text, std::string_view passphrase,
                        std::optional<std::uint32_t> iv) {
  return OpensslText(cipher).Encrypt(text, passphrase, iv);
}

std::string DecryptText(TextAlgorithm cipher, std::string_view base64, std::string_view passphrase,
                        std::optional<std::uint32_t> iv) {
  return OpensslText(cipher).Decrypt(base64, passphrase, iv);
}

}  // namespace zelkcrypt::oracle
