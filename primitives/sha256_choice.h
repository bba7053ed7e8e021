// The run-time choice of SHA-256's block function: the portable one, or one
// on the processor's SHA-256 instructions.
#pragma once

#include <cstdint>

#include "processor/cpu_features.h"

namespace zelkcrypt::sha256_choice {

// Implementation names a way of computing the same block function: the
// portable one, the one on x86's SHA extensions, or the one on the ARMv8
// SHA-256 instructions.
enum class Implementation : std::uint8_t { kPortable, kShaNi, kArmSha2 };

// choice is the block function that Sha256 uses: the processor's SHA-256
// instructions where it has them, else the portable one.
inline constinit cpu_features::Choice<Implementation, 3> choice{{{
    {Implementation::kShaNi, "ShaNi", []() noexcept { return cpu_features::Detected().sha; }},
    {Implementation::kArmSha2, "ArmSha2",
     []() noexcept { return cpu_features::Detected().armsha2; }},
    {Implementation::kPortable, "Portable", nullptr},
}}};

}  // namespace zelkcrypt::sha256_choice
