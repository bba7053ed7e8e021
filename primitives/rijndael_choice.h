// The run-time choice between the table-driven Rijndael and the one on the
// processor's AES instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "primitives/cpu_features.h"

#define ZELKCRYPT_RIJNDAEL_X86 ZELKCRYPT_X86

namespace zelkcrypt::rijndael_choice {

// Implementation names a way of computing the same Rijndael: the tables of
// FIPS-197 in software, AES-NI on one block per instruction, or AES-NI with
// VAES on two blocks per instruction for the bulk paths.
enum class Implementation : std::uint8_t { kTable, kAesNi, kVaes };

// choice is the implementation that Rijndael uses: VAES where the processor
// has it and the operating system saves the 256-bit registers, else AES-NI,
// else the tables. Off x86 neither flag is ever set, so the tables are all
// there is and the instruction kernels (rijndael_aesni.h) are not built.
inline constinit cpu_features::Choice<Implementation, 3> choice{{{
    {Implementation::kVaes, "Vaes", []() noexcept { return cpu_features::Detected().vaes; }},
    {Implementation::kAesNi, "AesNi", []() noexcept { return cpu_features::Detected().aesni; }},
    {Implementation::kTable, "Table", nullptr},
}}};

}  // namespace zelkcrypt::rijndael_choice
