// Each Rijndael implementation through its own functions: its key expansion,
// its InvMixColumns of the decryption rows and its block kernel, over
// schedules that the test holds, so that a test compares implementations in
// one process. Only the implementations this processor supports may be run.
#pragma once

#include <cstdint>

#include "primitives/rijndael.h"

namespace zelkcrypt::test {

struct RijndaelSchedules {
  std::uint32_t rounds = 0;
  rijndael_table::RoundKeys enc{};
  rijndael_table::RoundKeys dec{};
};

// ExpandWith builds both schedules of the key of |nk| words (4, 6 or 8) at
// |key| with |impl|'s functions.
inline RijndaelSchedules ExpandWith(rijndael_choice::Implementation impl, const std::uint8_t* key,
                                    std::uint32_t nk) {
  using enum rijndael_choice::Implementation;
  RijndaelSchedules s;
  s.rounds = nk + 6;
  auto* enc = s.enc[0].data();
  auto* inner = s.dec[1].data();
#if ZELKCRYPT_RIJNDAEL_X86
  if (impl == kAesNi || impl == kVaes) {
    rijndael_aesni::ExpandKeyRows(key, nk, enc);
    s.dec = s.enc;
    rijndael_aesni::InvMixColumnRows(inner, s.rounds - 1);
    return s;
  }
#endif
  rijndael_table::ExpandKeyRows(key, nk, enc);
  s.dec = s.enc;
#if ZELKCRYPT_ARM64
  if (impl == kArmAes) {
    rijndael_armv8::InvMixColumnRows(inner, s.rounds - 1);
    return s;
  }
#endif
  rijndael_table::InvMixColumnRows(inner, s.rounds - 1);
  return s;
}

// WithKernel calls |op| with |impl|'s block kernel over |s|.
template <class Op>
void WithKernel(rijndael_choice::Implementation impl, const RijndaelSchedules& s, Op&& op) {
  using enum rijndael_choice::Implementation;
#if ZELKCRYPT_RIJNDAEL_X86
  if (impl == kAesNi || impl == kVaes) {
    return op(
        rijndael_aesni::AesNiKernel(s.enc[0].data(), s.dec[0].data(), s.rounds, impl == kVaes));
  }
#endif
#if ZELKCRYPT_ARM64
  if (impl == kArmAes) {
    return op(rijndael_armv8::ArmAesKernel(s.enc[0].data(), s.dec[0].data(), s.rounds));
  }
#endif
  op(rijndael_table::TableKernel{s.enc, s.dec, s.rounds});
}

}  // namespace zelkcrypt::test
