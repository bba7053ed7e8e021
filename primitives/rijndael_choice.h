// The run-time choice between the table-driven Rijndael and the ones on the
// processor's AES instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "processor/cpu_features.h"

#define ZELKCRYPT_RIJNDAEL_X86 ZELKCRYPT_X86

namespace zelkcrypt::rijndael_choice {

// Implementation names a way of computing the same Rijndael: the tables of
// FIPS-197 in software, AES-NI on one block per instruction, AES-NI with
// VAES on two blocks per instruction for the bulk paths, or the ARMv8
// Cryptography Extensions.
enum class Implementation : std::uint8_t { kTable, kAesNi, kVaes, kArmAes };

// choice is the implementation that Rijndael uses: on x86 VAES where the
// processor has it and the operating system saves the 256-bit registers,
// else AES-NI; on 64-bit Arm the Cryptography Extensions; else the tables.
// A flag is never set off its own processor, whose kernels (rijndael_aesni.h,
// rijndael_armv8.h) are not built elsewhere.
inline constinit cpu_features::Choice<Implementation, 4> choice{{{
    {Implementation::kVaes, "Vaes", []() noexcept { return cpu_features::Detected().vaes; }},
    {Implementation::kAesNi, "AesNi", []() noexcept { return cpu_features::Detected().aesni; }},
    {Implementation::kArmAes, "ArmAes", []() noexcept { return cpu_features::Detected().armaes; }},
    {Implementation::kTable, "Table", nullptr},
}}};

}  // namespace zelkcrypt::rijndael_choice
