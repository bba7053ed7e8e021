// cpu_features::Detected for the test build: the processor's features less
// what ZELKCRYPT_CPU_DISABLE names (tests/support/cpu_setting.h).
#include "tests/support/cpu_setting.h"

#include <cstdio>
#include <cstdlib>

namespace zelkcrypt {
namespace test {

std::optional<cpu_features::Features> WithoutDisabled(cpu_features::Features features,
                                                      std::string_view disabled) noexcept {
  while (!disabled.empty()) {
    const std::size_t comma = disabled.find(',');
    const std::string_view name = disabled.substr(0, comma);
    disabled = comma == std::string_view::npos ? std::string_view() : disabled.substr(comma + 1);
    if (name.empty()) continue;
    if (name == "sse2") {
      features.sse2 = features.aesni = features.vaes = features.sha = false;
    } else if (name == "aesni") {
      features.aesni = features.vaes = false;
    } else if (name == "vaes") {
      features.vaes = false;
    } else if (name == "sha") {
      features.sha = false;
    } else if (name == "bmi1") {
      features.bmi1 = false;
    } else if (name == "armaes") {
      features.armaes = false;
    } else if (name == "armsha2") {
      features.armsha2 = false;
    } else {
      return std::nullopt;
    }
  }
  return features;
}

}  // namespace test

namespace cpu_features {

const Features& Detected() noexcept {
  static const Features features = [] {
    const char* disabled = std::getenv("ZELKCRYPT_CPU_DISABLE");
    const std::optional<Features> left =
        test::WithoutDisabled(Probe(), disabled == nullptr ? "" : disabled);
    if (!left) {
      // No suite may pass on a path other than the one its run names.
      std::fprintf(stderr, "ZELKCRYPT_CPU_DISABLE=%s names no known feature list\n", disabled);
      std::abort();
    }
    return *left;
  }();
  return features;
}

}  // namespace cpu_features
}  // namespace zelkcrypt
