// Base64: the RFC 4648 vectors, and how the lenient decoder reads text that a
// strict decoder would reject.
#include <gtest/gtest.h>

#include "framework/base64.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt::test {
namespace {

TEST(Base64Test, PublishedVectorsEncodeAndDecode) {
  for (const Vector& v : LoadVectors("base64.txt", {"In", "Out"})) {
    const std::string bytes = ToString(v.Hex("In"));
    const std::string text = v.fields.at("Out");
    EXPECT_EQ(Base64EncodeText(bytes), text) << v.Where();
    EXPECT_EQ(Base64DecodeText(text), bytes) << v.Where();
  }
}

TEST(Base64Test, EncodedLengthAndPadding) {
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string text = Base64EncodeText(ToString(RandomBytes(n)));
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    const std::size_t pads = text.size() - text.find_last_not_of('=') - 1;
    EXPECT_EQ(n == 0 ? 0 : pads, (3 - n % 3) % 3) << n;
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
  }
}

TEST(Base64Test, RoundTripOfEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    EXPECT_EQ(Base64DecodeText(Base64EncodeText(all.substr(0, n))), all.substr(0, n));
  }
}

// What the decoder makes of text outside proper Base64. Unknown characters
// keep the slot of the same position in the previous group (slots start at 0).
TEST(Base64Test, LenientDecoderTable) {
  const struct {
    const char* text;
    const char* hex;
    const char* why;
  } cases[] = {
      {"", "", "empty"},
      {"Zm9", "", "fewer than four characters"},
      {"Zm9vY", "666f6f", "a trailing partial group is ignored"},
      {"Zm9vYm", "666f6f", "two trailing characters ignored"},
      {"Zm9vYmE", "666f6f", "three trailing characters ignored"},
      {"Zg==Zm8=", "66666f", "a padded group followed by more groups"},
      {"====", "ff", "four pads: (255 << 2 | 255 >> 4) mod 256"},
      {"Zg=A", "66", "pad in the third position ends the group at one byte"},
      {"Zm9vZ 9v", "666f6f666f6f", "a space keeps the previous group's second slot"},
      {"Zm9v\nZm9v", "666f6f6599bd", "a line break is one position of its group"},
      {"-_-_", "000000", "URL-safe characters are unknown; the first slots are zero"},
      {"=m9v", "fe6f6f", "a pad in the first slot is the value 255 in the arithmetic"},
      {"Zh==", "66", "leftover bits before the pads are dropped"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(ToBytes(Base64DecodeText(c.text))), c.hex) << c.why << ": \"" << c.text << '"';
  }
}

TEST(Base64Test, TwoTextsConcatenatedDecodeToBothPayloads) {
  const std::string a = ToString(RandomBytes(10)), b = ToString(RandomBytes(7));
  EXPECT_EQ(Base64DecodeText(Base64EncodeText(a) + Base64EncodeText(b)), a + b);
}

// A text decoded in two pieces of whole groups, cut at every group, with one
// Base64Slots: what the decoder keeps from the groups before the cut must
// reach the groups after it.
TEST(Base64Test, PiecesWithCarriedSlotsDecodeAsTheWhole) {
  const std::string texts[] = {
      "Zm9vYmFy!!!!Zm9v", "Zm9v!m9vYmFy",     "Zg==!!!!Zm9v",     "Zm9vZg==!!!=Zm9v",
      "Zm9v!!!!!!!!!!!!", "!Zm9v!!!Zm9vYmFy", "QUJD\nQUJD\nQQ==", "Zm9vYmFyYmF6Zm9vYmFy",
  };
  for (const std::string& text : texts) {
    const std::string whole = Base64DecodeText(text);
    for (std::size_t cut = 0; cut <= text.size(); cut += 4) {
      std::uint8_t out[32] = {};
      Base64Slots slots;
      std::size_t n = Base64Decode(text.data(), out, cut, slots);
      n += Base64Decode(text.data() + cut, out + n, text.size() - cut, slots);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n), whole)
          << '"' << text << "\" cut at " << cut;
    }
  }
}

TEST(Base64Test, BufferRoutinesReturnCounts) {
  const Bytes in = FromHex("666f6f62");
  char text[8] = {};
  EXPECT_EQ(Base64Encode(in.data(), text, in.size()), 8u);
  EXPECT_EQ(Base64Encode(in.data(), text, 0), 0u);
  std::uint8_t out[6] = {};
  EXPECT_EQ(Base64Decode("Zm9vYg==", out, 8), 4u);
  EXPECT_EQ(Base64Decode("Zm9vYg==", out, 3), 0u);
}

}  // namespace
}  // namespace zelkcrypt::test
