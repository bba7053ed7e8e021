// cpu_features::Choice over options whose support is decided here rather than
// by the processor, so that the detection order and the refusal to force an
// unsupported option are exercised whatever the machine running the tests has.
#include "primitives/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zelkcrypt::cpu_features {
namespace {

enum class Way : std::uint8_t { kPortable, kFast, kFaster };

bool Yes() noexcept {
  return true;
}
bool No() noexcept {
  return false;
}

using Support = bool (*)() noexcept;

// A choice of three, fastest first, as the primitives declare theirs.
class ThreeWays : public Choice<Way, 3> {
 public:
  ThreeWays(Support faster, Support fast) noexcept
      : Choice({{
            {Way::kFaster, "Faster", faster},
            {Way::kFast, "Fast", fast},
            {Way::kPortable, "Portable", nullptr},
        }}) {}
};

// The active option is the first one supported, whichever of the faster ones
// the processor lacks.
TEST(Choice, ActiveIsTheFirstSupportedOption) {
  struct Case {
    Support faster;
    Support fast;
    Way active;
  };
  constexpr Case kCases[] = {
      {Yes, Yes, Way::kFaster},
      {Yes, No, Way::kFaster},
      {No, Yes, Way::kFast},
      {No, No, Way::kPortable},
  };
  for (const Case& c : kCases) {
    ThreeWays choice(c.faster, c.fast);
    SCOPED_TRACE(testing::Message() << "faster " << c.faster() << ", fast " << c.fast());
    EXPECT_EQ(choice.Active(), c.active);
    // The detected option is remembered: asking again gives the same one.
    EXPECT_EQ(choice.Active(), c.active);
    EXPECT_TRUE(choice.Supported(Way::kPortable));
    EXPECT_EQ(choice.Supported(Way::kFaster), c.faster());
    EXPECT_EQ(choice.Supported(Way::kFast), c.fast());
  }
}

// Force takes only a supported option and leaves an earlier forced one in
// place otherwise; Reset returns to the detected one.
TEST(Choice, ForceTakesOnlySupportedOptions) {
  ThreeWays choice(No, Yes);
  choice.Force(Way::kFaster);
  EXPECT_EQ(choice.Active(), Way::kFast);
  choice.Force(Way::kPortable);
  EXPECT_EQ(choice.Active(), Way::kPortable);
  choice.Force(Way::kFaster);
  EXPECT_EQ(choice.Active(), Way::kPortable);
  choice.Force(static_cast<Way>(7));
  EXPECT_EQ(choice.Active(), Way::kPortable);
  choice.Reset();
  EXPECT_EQ(choice.Active(), Way::kFast);
}

TEST(Choice, NamesItsOptions) {
  const ThreeWays choice(Yes, Yes);
  EXPECT_STREQ(choice.Name(Way::kFaster), "Faster");
  EXPECT_STREQ(choice.Name(Way::kFast), "Fast");
  EXPECT_STREQ(choice.Name(Way::kPortable), "Portable");
  EXPECT_STREQ(choice.Name(static_cast<Way>(7)), "unknown");
  EXPECT_FALSE(choice.Supported(static_cast<Way>(7)));
}

}  // namespace
}  // namespace zelkcrypt::cpu_features
