// The run-time choice of SHA-256's block function: the portable one, or the
// one on the processor's SHA extensions.
#pragma once

#include <cstdint>

#include "primitives/cpu_features.h"

namespace zelkcrypt::sha256_choice {

// Implementation names a way of computing the same block function: the
// portable one, or the one on the processor's SHA extensions.
enum class Implementation : std::uint8_t { kPortable, kShaNi };

// choice is the block function that Sha256 uses: the SHA extensions where the
// processor has them, else the portable one.
inline constinit cpu_features::Choice<Implementation, 2> choice{{{
    {Implementation::kShaNi, "ShaNi", []() noexcept { return cpu_features::Detected().sha; }},
    {Implementation::kPortable, "Portable", nullptr},
}}};

}  // namespace zelkcrypt::sha256_choice
