// Runs a suite once for every implementation of a primitive that this
// processor has. The suite names the primitive's cpu_features::Choice; the
// fixture forces the implementation for the duration of each test, and each
// instance is named after its option.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace zelkcrypt::test {

// ImplementationOf is the enumeration that |kChoice| chooses among.
template <auto& kChoice>
using ImplementationOf = typename std::remove_cvref_t<decltype(kChoice)>::Implementation;

// SupportedImplementations lists the options of |kChoice| that this
// processor runs, in the order of the choice: fastest first, the portable one
// last.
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

// ImplementationTest is the fixture of a suite run per implementation of
// |kChoice|, instantiated over SupportedImplementations<kChoice>().
template <auto& kChoice>
class ImplementationTest : public testing::TestWithParam<ImplementationOf<kChoice>> {
 protected:
  void SetUp() override {
    kChoice.Force(this->GetParam());
    ASSERT_EQ(kChoice.Active(), this->GetParam()) << kChoice.Name(this->GetParam());
  }
  void TearDown() override { kChoice.Reset(); }
};

// ForEachImplementation runs |body| once with each supported implementation
// of |kChoice| forced, named in the failure messages, and then returns to the
// detected choice. For suites that cannot be parameterised, such as typed ones.
template <auto& kChoice, class Body>
void ForEachImplementation(Body&& body) {
  for (const auto impl : SupportedImplementations<kChoice>()) {
    SCOPED_TRACE(kChoice.Name(impl));
    kChoice.Force(impl);
    body();
  }
  kChoice.Reset();
}

}  // namespace zelkcrypt::test
