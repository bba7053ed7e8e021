// Names the implementation of a primitive that a suite runs on. A process
// runs each primitive on its active one (cpu_features::Choice::Active), which
// the test build's ZELKCRYPT_CPU_DISABLE decides (tests/support/cpu_setting.h);
// CTest runs the suites that depend on it once per setting of that variable
// (tests/CMakeLists.txt), so that together the runs cover every
// implementation this processor has.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace zelkcrypt::test {

// ImplementationOf is the enumeration that |kChoice| chooses among.
template <auto& kChoice>
using ImplementationOf = typename std::remove_cvref_t<decltype(kChoice)>::Implementation;

// ActiveImplementation is the one implementation of |kChoice| in use in this
// process, as the values of INSTANTIATE_TEST_SUITE_P, so that each test's
// name says which one it ran on.
template <auto& kChoice>
std::vector<ImplementationOf<kChoice>> ActiveImplementation() {
  return {kChoice.Active()};
}

// SupportedImplementations lists the options of |kChoice| that this
// processor runs, in the order of the choice: fastest first, the portable one
// last. For tests that compare implementations in one process, through each
// one's own functions.
template <auto& kChoice>
std::vector<ImplementationOf<kChoice>> SupportedImplementations() {
  std::vector<ImplementationOf<kChoice>> out;
  for (const auto& option : kChoice.Options()) {
    if (kChoice.Supported(option.impl)) out.push_back(option.impl);
  }
  return out;
}

// ImplementationName is the name generator for INSTANTIATE_TEST_SUITE_P: the
// option's own name, which is a valid part of a test name.
template <auto& kChoice>
std::string ImplementationName(const testing::TestParamInfo<ImplementationOf<kChoice>>& info) {
  return kChoice.Name(info.param);
}

// ImplementationTest is the fixture of a suite that depends on |kChoice|,
// instantiated over ActiveImplementation<kChoice>().
template <auto& kChoice>
class ImplementationTest : public testing::TestWithParam<ImplementationOf<kChoice>> {};

}  // namespace zelkcrypt::test
