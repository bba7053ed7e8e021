// The well-formed UTF-8 rule at its edges: the ranges of table 3-7 of the
// Unicode Standard, one case on each side of every bound.
#include "unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkcrypt::test {
namespace {

TEST(Utf8Test, SequenceLengthAtEveryBound) {
  struct Case {
    std::string bytes;
    std::size_t length;
  };
  const Case cases[] = {
      {"", 0},
      {std::string(1, '\0'), 1},
      {"\x7f", 1},
      {"\x80", 0},      // a continuation byte cannot lead
      {"\xc1\xbf", 0},  // overlong two-byte form
      {"\xc2\x80", 2},
      {"\xdf\xbf", 2},
      {"\xdf", 0},          // cut short
      {"\xdf\xc0", 0},      // second byte out of range
      {"\xe0\x9f\xbf", 0},  // overlong three-byte form
      {"\xe0\xa0\x80", 3},
      {"\xed\x9f\xbf", 3},
      {"\xed\xa0\x80", 0},  // a surrogate
      {"\xef\xbf\xbf", 3},
      {"\xef\xbf\x7f", 0},      // third byte out of range
      {"\xf0\x8f\xbf\xbf", 0},  // overlong four-byte form
      {"\xf0\x90\x80\x80", 4},
      {"\xf4\x8f\xbf\xbf", 4},
      {"\xf4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"\xc3\xa9rest", 2},  // only the first character counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8SequenceLength(c.bytes), c.length) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace zelkcrypt::test
