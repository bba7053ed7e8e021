// Runs a Sha256 suite once for every block function this processor has: the
// fixture forces the implementation for the duration of each test.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "primitives/sha256.h"

namespace zelkcrypt::sha256_dispatch {

// PrintTo names an implementation in GoogleTest's messages.
inline void PrintTo(Implementation impl, std::ostream* os) {
  switch (impl) {
    case Implementation::kPortable:
      *os << "portable";
      return;
    case Implementation::kShaNi:
      *os << "SHA-NI";
      return;
  }
  *os << "implementation " << static_cast<int>(impl);
}

}  // namespace zelkcrypt::sha256_dispatch

namespace zelkcrypt::test {

inline std::vector<sha256_dispatch::Implementation> SupportedSha256Implementations() {
  std::vector<sha256_dispatch::Implementation> out;
  for (auto impl :
       {sha256_dispatch::Implementation::kPortable, sha256_dispatch::Implementation::kShaNi}) {
    if (sha256_dispatch::choice.Supported(impl)) out.push_back(impl);
  }
  return out;
}

inline std::string Sha256ImplementationName(
    const testing::TestParamInfo<sha256_dispatch::Implementation>& info) {
  switch (info.param) {
    case sha256_dispatch::Implementation::kPortable:
      return "Portable";
    case sha256_dispatch::Implementation::kShaNi:
      return "ShaNi";
  }
  return "Unknown";
}

// Sha256ImplementationTest is the fixture of a suite run per implementation.
class Sha256ImplementationTest : public testing::TestWithParam<sha256_dispatch::Implementation> {
 protected:
  void SetUp() override {
    sha256_dispatch::choice.Force(GetParam());
    ASSERT_EQ(sha256_dispatch::choice.Active(), GetParam());
  }
  void TearDown() override { sha256_dispatch::choice.Reset(); }
};

}  // namespace zelkcrypt::test
