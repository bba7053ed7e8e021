// Runs a Rijndael suite once for every implementation this processor has:
// the fixture forces the implementation for the duration of each test.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "primitives/aes_dispatch.h"

namespace zelkcrypt::aes_dispatch {

// PrintTo names an implementation in GoogleTest's messages.
inline void PrintTo(Implementation impl, std::ostream* os) {
  switch (impl) {
    case Implementation::kTable:
      *os << "table";
      return;
    case Implementation::kAesNi:
      *os << "AES-NI";
      return;
    case Implementation::kVaes:
      *os << "VAES";
      return;
  }
  *os << "implementation " << static_cast<int>(impl);
}

}  // namespace zelkcrypt::aes_dispatch

namespace zelkcrypt::test {

inline std::vector<aes_dispatch::Implementation> SupportedAesImplementations() {
  std::vector<aes_dispatch::Implementation> out;
  for (auto impl : {aes_dispatch::Implementation::kTable, aes_dispatch::Implementation::kAesNi,
                    aes_dispatch::Implementation::kVaes}) {
    if (aes_dispatch::choice.Supported(impl)) out.push_back(impl);
  }
  return out;
}

inline std::string AesImplementationName(
    const testing::TestParamInfo<aes_dispatch::Implementation>& info) {
  switch (info.param) {
    case aes_dispatch::Implementation::kTable:
      return "Table";
    case aes_dispatch::Implementation::kAesNi:
      return "AesNi";
    case aes_dispatch::Implementation::kVaes:
      return "Vaes";
  }
  return "Unknown";
}

// AesImplementationTest is the fixture of a suite run per implementation.
class AesImplementationTest : public testing::TestWithParam<aes_dispatch::Implementation> {
 protected:
  void SetUp() override {
    aes_dispatch::choice.Force(GetParam());
    ASSERT_EQ(aes_dispatch::choice.Active(), GetParam());
  }
  void TearDown() override { aes_dispatch::choice.Reset(); }
};

}  // namespace zelkcrypt::test
