// The test build's choice of processor paths. The suites, benchmarks and
// fuzz targets link zelkcrypt_test_static, whose cpu_features::Detected is
// the processor's features less those that ZELKCRYPT_CPU_DISABLE names, so
// that one processor runs every slower path; the shipped library reads no
// such variable.
#pragma once

#include <optional>
#include <string_view>

#include "processor/cpu_features.h"

namespace zelkcrypt::test {

// WithoutDisabled is |features| with the features named in |disabled| turned
// off: names separated by commas, each one of aesni, vaes, sha, bmi1, sse2,
// armaes, armsha2; empty items are skipped. Turning one off turns off those
// that include it (aesni takes vaes with it; sse2 takes aesni, vaes and sha).
// A name that is none of these (a typing slip, a space) gives nullopt, so
// that a run meant to test a slower path never runs the fast one unawares.
std::optional<cpu_features::Features> WithoutDisabled(cpu_features::Features features,
                                                      std::string_view disabled) noexcept;

}  // namespace zelkcrypt::test
