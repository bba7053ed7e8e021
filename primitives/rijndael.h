// Rijndael (AES, FIPS-197): 128-bit blocks, keys of 128, 192 and 256 bits;
// other key sizes are zero-padded to the next of those.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/block_cipher.h"
#include "primitives/rijndael_aesni.h"
#include "primitives/rijndael_armv8.h"
#include "primitives/rijndael_choice.h"
#include "primitives/rijndael_table.h"

namespace zelkcrypt {

// Rijndael is the AES block cipher. Its schedules are built once by InitKey;
// the block operations run on the processor's AES instructions where it has
// them and on the tables of FIPS-197 otherwise, with the same results.
class Rijndael : public BlockCipherImpl<Rijndael, BlockCipher128> {
 public:
  static constexpr int GetId() noexcept { return kIdRijndael; }
  static constexpr const char* GetAlgorithm() noexcept { return "Rijndael"; }
  static constexpr int GetMaxKeySize() noexcept { return 256; }
  // SelfTest runs the FIPS-197 Appendix C vectors (128, 192, 256 bits) on a
  // fresh instance: encrypt, compare, decrypt, wipe, compare.
  static bool SelfTest();

  // Rijndael runs on rijndael_choice::choice.Active(), the implementation
  // chosen for this processor (cpu_features::Detected).
  Rijndael() = default;
  // Wipe sets RoundCount to 0, erases both round-key arrays, then the vector
  // and chaining value.
  void Wipe() override;
  // RoundCount is 10, 12 or 14 once keyed, 0 when not.
  std::uint32_t RoundCount() const noexcept { return *round_count_; }

 protected:
  // InitKey zero-pads the first |size| / 8 key bytes to 16, 24 or 32 and
  // builds the encryption and equivalent-inverse-cipher schedules.
  void InitKey(const std::uint8_t* key, std::uint32_t size) override;

 private:
  friend class BlockCipherImpl<Rijndael, BlockCipher128>;

  using RoundKeys = rijndael_table::RoundKeys;

  // Dispatch runs |op| with the kernel of the active implementation. Every
  // kernel reads the same two schedules.
  template <class Op>
  void Dispatch(Op&& op) const {
    [[maybe_unused]] const rijndael_choice::Implementation impl = rijndael_choice::choice.Active();
#if ZELKCRYPT_RIJNDAEL_X86
    if (impl != rijndael_choice::Implementation::kTable) {
      op(rijndael_aesni::AesNiKernel(enc_round_keys_->data()->data(),
                                     dec_round_keys_->data()->data(), *round_count_,
                                     impl == rijndael_choice::Implementation::kVaes));
      ClearVectorRegisters();     // they hold round keys
      ScrubStack<kScrubBytes>();  // and so do the spills of the kernels
      return;
    }
#elif ZELKCRYPT_ARM64
    if (impl == rijndael_choice::Implementation::kArmAes) {
      op(rijndael_armv8::ArmAesKernel(enc_round_keys_->data()->data(),
                                      dec_round_keys_->data()->data(), *round_count_));
      ClearVectorRegisters();
      ScrubStack<kScrubBytes>();
      return;
    }
#endif
    op(rijndael_table::TableKernel{*enc_round_keys_, *dec_round_keys_, *round_count_});
  }

  // kScrubBytes covers the deepest stack that a mode over the instruction
  // kernel uses: the bulk kernels keep all round keys in registers (up to 15
  // of 32 bytes with VAES), and the compiler spills those that do not fit.
  // The table kernel reads its round keys from the schedule as it goes.
  static constexpr std::size_t kScrubBytes = 1024;

  Secret<std::uint32_t> round_count_;  // erased with the schedule it describes
  Secret<RoundKeys> enc_round_keys_;
  Secret<RoundKeys> dec_round_keys_;
};

}  // namespace zelkcrypt
