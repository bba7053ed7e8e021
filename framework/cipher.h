// The digest and cipher base classes through which every algorithm is driven,
// their errors, and the byte-wise XOR that the chaining modes share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/base64.h"
#include "framework/constants.h"
#include "framework/stream.h"

namespace zelkcrypt {

// HashError is raised by a digest used out of order ("Hash not initialized").
class HashError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// CipherError is raised by key set-up ("Invalid key size", and the one message
// that every failure of InitFromText is turned into).
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// BlockCipherError is raised by a block cipher used before it has a key.
class BlockCipherError : public CipherError {
 public:
  using CipherError::CipherError;
};

// ChainingMode selects what Encrypt and Decrypt of a block cipher do. It is
// stored in one byte; modes_fuzz draws a mode by its value, 0 to 4.
enum class ChainingMode : std::uint8_t {
  cmCBC = 0,
  cmCFB8bit = 1,
  cmCFBblock = 2,
  cmOFB = 3,
  cmCTR = 4,
};

// XorBuffer sets dst[i] ^= src[i] for i in [0, count).
void XorBuffer(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t count) noexcept;

// Hash is a message digest. A concrete class also supplies, as static members,
// GetId, GetAlgorithm, GetHashSize (bits) and SelfTest.
class Hash {
 public:
  virtual ~Hash() = default;
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  // Init starts a new digest, discarding any in progress.
  virtual void Init() = 0;
  // Final writes the digest (HashSize / 8 bytes) to |digest| and ends it.
  virtual void Final(std::uint8_t* digest) = 0;
  // Wipe erases the digest state and clears Initialized.
  virtual void Wipe() = 0;
  // Update feeds |size| bytes of |buffer|.
  virtual void Update(const std::uint8_t* buffer, std::uint32_t size) = 0;

  // UpdateText feeds the bytes of |text| as they stand.
  void UpdateText(std::string_view text);

  bool Initialized() const noexcept { return initialized_; }

 protected:
  Hash() = default;
  bool initialized_ = false;
};

// HashClass is a class reference for a digest: its size without an instance,
// and a way to digest a text with a fresh instance of it, made on the stack.
// HashClass::Of<Sha256>() names the class Sha256.
struct HashClass {
  int hash_size;  // bits
  // digest_text runs Init, UpdateText(text) and Final(out) on a new instance.
  void (*digest_text)(std::string_view text, std::uint8_t* out);

  template <class H>
  static constexpr HashClass Of() noexcept {
    return {H::GetHashSize(), [](std::string_view text, std::uint8_t* out) {
              H hash;
              hash.Init();
              hash.UpdateText(text);
              hash.Final(out);
            }};
  }
};

// Cipher is a keyed cipher. A concrete class also supplies, as static
// members, GetId, GetAlgorithm, GetMaxKeySize (bits) and SelfTest.
class Cipher {
 public:
  virtual ~Cipher() = default;
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // MaxKeySize is the class's GetMaxKeySize, reachable through an instance.
  virtual int MaxKeySize() const noexcept = 0;

  // Init keys the cipher with the first |size| / 8 bytes of |key| (|size| in
  // bits). |init_vector| is one block or null. A keyed cipher is wiped first;
  // a size of 0, not a multiple of 4 or above MaxKeySize raises
  // CipherError("Invalid key size") and leaves the cipher unkeyed.
  virtual void Init(const std::uint8_t* key, std::uint32_t size, const std::uint8_t* init_vector);
  // Wipe erases all key material and clears Initialized.
  virtual void Wipe();
  // Reset restores the chaining state from the initialisation vector.
  virtual void Reset() = 0;
  // Encrypt and Decrypt transform |size| bytes; |in| may equal |out|.
  virtual void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  // EncryptString returns the Base64 text of the ciphertext of |str|;
  // DecryptString undoes it.
  virtual std::string EncryptString(std::string_view str);
  virtual std::string DecryptString(std::string_view str);
  // EncryptStringTo is EncryptString into |out|, which takes exactly
  // Base64EncodedSize(str.size()) characters; DecryptStringTo is
  // DecryptString into |out|, which takes up to str.size() / 4 * 3 bytes, and
  // returns the count. Neither allocates, so a caller with its own buffer
  // (the exports' result slot) needs no block of the heap.
  //
  // A caller that must stop between pieces of a long text (to take a
  // cancel) may give it in order: to EncryptStringTo in pieces of a multiple
  // of 3 bytes but the last, each writing at Base64EncodedSize of the bytes
  // before it; to DecryptStringTo in pieces of a multiple of 4 characters
  // but the last, with one Base64Slots. The chain goes on from piece to
  // piece, so the pieces together give the bytes of one call.
  void EncryptStringTo(std::string_view str, char* out);
  std::size_t DecryptStringTo(std::string_view str, std::uint8_t* out);
  std::size_t DecryptStringTo(std::string_view str, std::uint8_t* out, Base64Slots& slots);

  // InitFromText keys the cipher with the digest of |key|, cut to the smaller
  // of MaxKeySize and the digest size. Every failure inside surfaces as
  // CipherError("Unable to allocate sufficient memory for hash digest").
  void InitFromText(std::string_view key, const HashClass& hash_class);
  template <class H>
  void InitFromText(std::string_view key) {
    InitFromText(key, HashClass::Of<H>());
  }

  // EncryptStream reads |size| bytes from |source| in chunks of 8192, encrypts
  // each in place and writes it to |dest|. The number of reads is fixed by
  // |size|; a short read is encrypted and written as delivered. Returns the
  // count of bytes read. DecryptStream is the same with Decrypt. Both are
  // RunChunkLoop (framework/chunk_loop.h), the loop the file job runs too.
  std::uint32_t EncryptStream(ByteSource& source, ByteSink& dest, std::uint32_t size);
  std::uint32_t DecryptStream(ByteSource& source, ByteSink& dest, std::uint32_t size);

  bool Initialized() const noexcept { return initialized_; }

  static constexpr std::uint32_t kStreamChunk = 8192;

 protected:
  Cipher() = default;
  // The transforms of the text operations: Encrypt and Decrypt here; block
  // ciphers use 8-bit cipher feedback whatever CipherMode holds.
  virtual void EncryptText(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) {
    Encrypt(in, out, size);
  }
  virtual void DecryptText(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) {
    Decrypt(in, out, size);
  }

  bool initialized_ = false;
};

// BlockCipher is a cipher on fixed-size blocks with a selectable chaining
// mode. Its text operations always use 8-bit cipher feedback.
class BlockCipher : public Cipher {
 public:
  ChainingMode CipherMode() const noexcept { return cipher_mode_; }
  void SetCipherMode(ChainingMode mode) noexcept { cipher_mode_ = mode; }

  // Encrypt and Decrypt run the operation of CipherMode; a stored mode
  // outside the five known ones does nothing.
  void Encrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) override;
  void Decrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) override;

  // BlockSize is the class's GetBlockSize (bits), reachable through an instance.
  virtual int BlockSize() const noexcept = 0;
  // SetIV makes one block the initialisation vector and resets the chain.
  virtual void SetIV(const std::uint8_t* value) = 0;
  // GetIV writes the current chaining value (not the vector) to |value|.
  virtual void GetIV(std::uint8_t* value) = 0;
  // EncryptECB and DecryptECB transform one block; |in| may equal |out|.
  virtual void EncryptECB(const std::uint8_t* in, std::uint8_t* out) = 0;
  virtual void DecryptECB(const std::uint8_t* in, std::uint8_t* out) = 0;
  // EncryptBlocks and DecryptBlocks transform |count| independent blocks.
  virtual void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) = 0;
  virtual void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) = 0;

  // The five chaining modes, each continuing from the chaining value that the
  // previous call left. |in| may equal |out|.
  virtual void EncryptCBC(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void DecryptCBC(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void EncryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void DecryptCFB8bit(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void EncryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void DecryptCFBblock(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void EncryptOFB(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void DecryptOFB(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void EncryptCTR(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;
  virtual void DecryptCTR(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) = 0;

 protected:
  BlockCipher() = default;
  void EncryptText(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) final {
    EncryptCFB8bit(in, out, size);
  }
  void DecryptText(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) final {
    DecryptCFB8bit(in, out, size);
  }
  // InitKey builds the key schedule from the first |size| / 8 bytes of |key|.
  // Only Init calls it, after the key-size rule has passed.
  virtual void InitKey(const std::uint8_t* key, std::uint32_t size) = 0;

 private:
  ChainingMode cipher_mode_ = ChainingMode::cmCBC;
};

}  // namespace zelkcrypt
