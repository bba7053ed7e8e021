// The block-length bases of every block cipher (the initialisation vector, the
// chaining value, Init, Reset) and BlockCipherImpl, which binds a primitive's
// block functions to the chaining modes without a virtual call per block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "erasure/wipe.h"
#include "framework/cipher.h"
#include "framework/modes.h"

namespace zelkcrypt {

// BlockCipherN holds what depends only on the block length B (in bytes).
template <std::size_t B>
class BlockCipherN : public BlockCipher {
 public:
  static constexpr std::size_t kBlockBytes = B;
  static constexpr int GetBlockSize() noexcept { return static_cast<int>(B * 8); }
  int BlockSize() const noexcept final { return GetBlockSize(); }

  // Init applies the key-size rule, builds the key schedule and sets the
  // initialisation vector: |init_vector| if given, else E(all-zero block).
  void Init(const std::uint8_t* key, std::uint32_t size, const std::uint8_t* init_vector) override {
    Cipher::Init(key, size, init_vector);
    try {
      InitKey(key, size);
    } catch (...) {
      Wipe();
      throw;
    }
    if (init_vector == nullptr) {
      iv_->fill(0);
      EncryptECB(iv_->data(), iv_->data());
    } else {
      std::memcpy(iv_->data(), init_vector, B);
    }
    Reset();
  }

  // Wipe erases the vector and the chaining value, then clears Initialized.
  // Primitives erase their key schedule first and then call this.
  void Wipe() override {
    iv_.Wipe();
    chain_vector_.Wipe();
    Cipher::Wipe();
  }

  void Reset() final {
    CheckInitialized();
    *chain_vector_ = *iv_;
  }

  void SetIV(const std::uint8_t* value) final {
    CheckInitialized();
    std::memcpy(iv_->data(), value, B);
    Reset();
  }

  void GetIV(std::uint8_t* value) final {
    CheckInitialized();
    std::memcpy(value, chain_vector_->data(), B);
  }

 protected:
  BlockCipherN() = default;

  // CheckInitialized raises "Cipher not initialized" on an unkeyed cipher.
  void CheckInitialized() const {
    if (!initialized_) throw BlockCipherError(kMsgCipherNotInitialized);
  }

  std::uint8_t* cv() noexcept { return chain_vector_->data(); }

 private:
  Secret<std::array<std::uint8_t, B>> iv_;
  Secret<std::array<std::uint8_t, B>> chain_vector_;
};

using BlockCipher64 = BlockCipherN<8>;
using BlockCipher128 = BlockCipherN<16>;

// BlockCipherImpl<Derived, Base> completes a primitive derived from it
// (Base is BlockCipher64 or BlockCipher128). Derived supplies static
// GetMaxKeySize and a block kernel for the modes (see framework/modes.h)
// through a private MakeKernel() const, with a friend declaration for this
// class. A Derived with several implementations instead defines
//   template <class Op> void Dispatch(Op&& op) const;
// which calls op(kernel) with the kernel chosen for this processor.
// Every operation here tests Initialized once, before anything is read.
template <class Derived, class Base>
class BlockCipherImpl : public Base {
 public:
  int MaxKeySize() const noexcept final { return Derived::GetMaxKeySize(); }

  void EncryptECB(const std::uint8_t* in, std::uint8_t* out) final {
    this->CheckInitialized();
    Run([&](const auto& k) { k.EncryptBlock(in, out); });
  }
  void DecryptECB(const std::uint8_t* in, std::uint8_t* out) final {
    this->CheckInitialized();
    Run([&](const auto& k) { k.DecryptBlock(in, out); });
  }
  void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) final {
    this->CheckInitialized();
    Run([&](const auto& k) { modes::EncryptMany(k, in, out, count); });
  }
  void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t count) final {
    this->CheckInitialized();
    Run([&](const auto& k) { modes::DecryptMany(k, in, out, count); });
  }

#define ZELKCRYPT_MODE(Name, Impl)                                                 \
  void Name(const std::uint8_t* in, std::uint8_t* out, std::uint32_t size) final { \
    this->CheckInitialized();                                                      \
    std::uint8_t* cv = this->cv();                                                 \
    Run([&](const auto& k) { modes::Impl(k, cv, in, out, size); });                \
  }
  ZELKCRYPT_MODE(EncryptCBC, EncryptCBC)
  ZELKCRYPT_MODE(DecryptCBC, DecryptCBC)
  ZELKCRYPT_MODE(EncryptCFB8bit, EncryptCFB8bit)
  ZELKCRYPT_MODE(DecryptCFB8bit, DecryptCFB8bit)
  ZELKCRYPT_MODE(EncryptCFBblock, EncryptCFBblock)
  ZELKCRYPT_MODE(DecryptCFBblock, DecryptCFBblock)
  ZELKCRYPT_MODE(EncryptOFB, CryptOFB)
  ZELKCRYPT_MODE(DecryptOFB, CryptOFB)
  ZELKCRYPT_MODE(EncryptCTR, CryptCTR)
  ZELKCRYPT_MODE(DecryptCTR, CryptCTR)
#undef ZELKCRYPT_MODE

 protected:
  BlockCipherImpl() = default;

  // The default dispatch: Derived's one kernel.
  template <class Op>
  void Dispatch(Op&& op) const {
    op(static_cast<const Derived&>(*this).MakeKernel());
  }

 private:
  template <class Op>
  void Run(Op&& op) {
    static_cast<const Derived&>(*this).Dispatch(op);
  }
};

}  // namespace zelkcrypt
