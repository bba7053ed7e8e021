// Runs a Rijndael suite once for every implementation this processor has:
// the fixture forces the implementation for the duration of each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/aes_dispatch.h"

namespace zelkcrypt::test {

inline std::vector<aes::Implementation> SupportedAesImplementations() {
  std::vector<aes::Implementation> out;
  for (auto impl :
       {aes::Implementation::kTable, aes::Implementation::kAesNi, aes::Implementation::kVaes}) {
    if (aes::Supported(impl)) out.push_back(impl);
  }
  return out;
}

inline std::string AesImplementationName(const testing::TestParamInfo<aes::Implementation>& info) {
  switch (info.param) {
    case aes::Implementation::kTable:
      return "Table";
    case aes::Implementation::kAesNi:
      return "AesNi";
    case aes::Implementation::kVaes:
      return "Vaes";
  }
  return "Unknown";
}

// AesImplementationTest is the fixture of a suite run per implementation.
class AesImplementationTest : public testing::TestWithParam<aes::Implementation> {
 protected:
  void SetUp() override {
    aes::SetImplementation(GetParam());
    ASSERT_EQ(aes::ActiveImplementation(), GetParam());
  }
  void TearDown() override { aes::ResetImplementation(); }
};

}  // namespace zelkcrypt::test
