// cpu_features::Choice over options whose support is decided here rather than
// by the processor, so that the detection order is exercised whatever the
// machine running the tests has; and the test build's ZELKCRYPT_CPU_DISABLE
// setting.
#include "processor/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "tests/support/cpu_setting.h"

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

// WithoutDisabled turns off the features named, and those that include them;
// a name it does not know refuses the whole setting rather than leave the
// feature on in silence.
TEST(WithoutDisabled, TurnsOffWhatItNamesAndWhatIncludesIt) {
  using test::WithoutDisabled;
  const Features all{true, true, true, true, true, true, true};
  struct Case {
    const char* disabled;
    std::optional<Features> left;  // aesni, vaes, sha, bmi1, sse2, armaes, armsha2
  };
  const Case kCases[] = {
      {"", Features{true, true, true, true, true, true, true}},
      {"vaes", Features{true, false, true, true, true, true, true}},
      {"aesni", Features{false, false, true, true, true, true, true}},
      {"sha", Features{true, true, false, true, true, true, true}},
      {"bmi1", Features{true, true, true, false, true, true, true}},
      {"sse2", Features{false, false, false, true, false, true, true}},
      {"aesni,sha,bmi1,sse2", Features{false, false, false, false, false, true, true}},
      {"bmi1,,vaes,", Features{true, false, true, false, true, true, true}},
      {"armaes", Features{true, true, true, true, true, false, true}},
      {"armsha2", Features{true, true, true, true, true, true, false}},
      {"armaes,armsha2", Features{true, true, true, true, true, false, false}},
      // Unknown names: a case slip, a feature with no path, a space.
      {"AESNI", std::nullopt},
      {"aesni,avx512", std::nullopt},
      {"aesni, sha", std::nullopt},
      {"sha ", std::nullopt},
      {"aes,sha2,arm", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.disabled << "\"");
    const std::optional<Features> f = WithoutDisabled(all, c.disabled);
    ASSERT_EQ(f.has_value(), c.left.has_value());
    if (!f) continue;
    EXPECT_EQ(f->aesni, c.left->aesni);
    EXPECT_EQ(f->vaes, c.left->vaes);
    EXPECT_EQ(f->sha, c.left->sha);
    EXPECT_EQ(f->bmi1, c.left->bmi1);
    EXPECT_EQ(f->sse2, c.left->sse2);
    EXPECT_EQ(f->armaes, c.left->armaes);
    EXPECT_EQ(f->armsha2, c.left->armsha2);
  }
  // Nothing that is off is turned on.
  const Features none = *WithoutDisabled(Features{}, "");
  EXPECT_FALSE(none.aesni || none.vaes || none.sha || none.bmi1 || none.sse2 || none.armaes ||
               none.armsha2);
}

// What this run's ZELKCRYPT_CPU_DISABLE names is off in the test build's
// Detected (CTest runs this suite under each setting it runs the primitives'
// suites under), and the rest is what the processor has.
TEST(Detected, IsTheProcessorLessWhatTheRunDisables) {
  const char* disabled = std::getenv("ZELKCRYPT_CPU_DISABLE");
  const Features& f = Detected();
  const Features& again = Detected();
  EXPECT_EQ(&f, &again);
  const std::optional<Features> left =
      test::WithoutDisabled(Probe(), disabled == nullptr ? "" : disabled);
  ASSERT_TRUE(left.has_value());
  const Features expected = *left;
  EXPECT_EQ(f.aesni, expected.aesni);
  EXPECT_EQ(f.vaes, expected.vaes);
  EXPECT_EQ(f.sha, expected.sha);
  EXPECT_EQ(f.bmi1, expected.bmi1);
  EXPECT_EQ(f.sse2, expected.sse2);
  EXPECT_EQ(f.armaes, expected.armaes);
  EXPECT_EQ(f.armsha2, expected.armsha2);
}

// Where the build knows what the processor running the tests has (an
// emulator told which one to emulate), ZELKCRYPT_CPU_EXPECT names those
// features, and each is detected: a detection that fails would otherwise
// leave every suite passing on the portable code alone.
TEST(Detected, FindsWhatTheProcessorIsKnownToHave) {
  const char* expect = std::getenv("ZELKCRYPT_CPU_EXPECT");
  if (expect == nullptr) GTEST_SKIP() << "no ZELKCRYPT_CPU_EXPECT: the processor is not known";
  const std::pair<std::string_view, bool Features::*> kFlags[] = {
      {"aesni", &Features::aesni},     {"vaes", &Features::vaes}, {"sha", &Features::sha},
      {"bmi1", &Features::bmi1},       {"sse2", &Features::sse2}, {"armaes", &Features::armaes},
      {"armsha2", &Features::armsha2},
  };
  const Features& f = Detected();
  std::string_view names = expect;
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    bool known = false;
    for (const auto& [flag_name, flag] : kFlags) {
      if (flag_name != name) continue;
      known = true;
      EXPECT_TRUE(f.*flag) << name << " is expected but not detected";
    }
    EXPECT_TRUE(known) << "ZELKCRYPT_CPU_EXPECT names " << name << ", which is no feature";
  }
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
