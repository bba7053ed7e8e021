// The one text job: its pieces give the bytes of the whole call for every
// piece size and every function, a stop wipes what was written and nothing
// else, and an algorithm that is no row of the table is refused.
#include "service/text_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "service/text_operation.h"
#include "tests/support/hex.h"
#include "tests/support/vector_file.h"

namespace zelkcrypt::test {
namespace {

const TextFunction* Named(const std::string& name) {
  for (const TextFunction& f : kTextFunctions) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// RunInPieces runs |text| through TextPieces of |bytes_per_piece| on a fresh
// cipher and returns the result.
std::string RunInPieces(const TextFunction& f, Direction direction, const std::string& text,
                        const std::string& passphrase, std::uint32_t iv,
                        std::size_t bytes_per_piece) {
  const std::unique_ptr<BlockCipher> cipher = MakeKeyedTextCipher(f.algorithm, passphrase);
  std::string out(TextResultCapacity(direction, text.size()), '\0');
  TextPieces pieces(*cipher, direction, text, f.takes_iv ? &iv : nullptr, out.data(),
                    bytes_per_piece);
  EXPECT_TRUE(pieces.Run());
  out.resize(pieces.written());
  return out;
}

// The known answers, whole and in pieces of every size from one group up:
// the chain and the Base64 groups go on across the pieces.
TEST(TextJobTest, PiecesGiveTheKnownAnswers) {
  for (const Vector& v : LoadVectors("exports.txt", {"Passphrase", "Text", "Out"}, {"IV"})) {
    const TextFunction* f = Named(v.section);
    ASSERT_NE(f, nullptr) << v.Where();
    const std::string pass = ToString(v.Hex("Passphrase")), text = ToString(v.Hex("Text"));
    const std::string& out = v.fields.at("Out");
    const auto iv = static_cast<std::uint32_t>(v.Has("IV") ? v.Number("IV") : 0);
    const std::uint32_t* ivp = f->takes_iv ? &iv : nullptr;
    EXPECT_EQ(RunTextOnce(f->algorithm, Direction::kEncrypt, text, pass, ivp), out) << v.Where();
    EXPECT_EQ(RunTextOnce(f->algorithm, Direction::kDecrypt, out, pass, ivp), text) << v.Where();
    for (std::size_t piece = 3; piece <= 3 * 7; piece += 3) {
      EXPECT_EQ(RunInPieces(*f, Direction::kEncrypt, text, pass, iv, piece), out)
          << v.Where() << " piece " << piece;
      EXPECT_EQ(RunInPieces(*f, Direction::kDecrypt, out, pass, iv, piece), text)
          << v.Where() << " piece " << piece;
    }
  }
}

// Characters outside the alphabet read the value of the same position in
// the group before, which may lie in the piece before: the decoder's memory
// goes on from piece to piece.
TEST(TextJobTest, TextOutsideBase64AtAPieceBoundaryDecodesAsInOneCall) {
  constexpr std::size_t kPiece = 3 * 4, kChars = kPiece / 3 * 4;
  const std::string sealed = RunTextOnce(TextAlgorithm::kAes, Direction::kEncrypt,
                                         std::string(3 * kPiece, 'p'), "pw", nullptr);
  const std::string texts[] = {
      sealed.substr(0, kChars) + "!!!!" + sealed.substr(kChars),
      sealed.substr(0, kChars) + "!" + sealed.substr(kChars + 1),
      sealed.substr(0, kChars - 4) + "QQ==!!!=" + sealed.substr(kChars),
      sealed.substr(0, kChars - 8) + std::string(12, '!') + sealed.substr(kChars + 4),
  };
  const TextFunction& aes = *Named("aesdecstr");
  for (const std::string& text : texts) {
    EXPECT_EQ(RunInPieces(aes, Direction::kDecrypt, text, "pw", 0, kPiece),
              RunTextOnce(TextAlgorithm::kAes, Direction::kDecrypt, text, "pw", nullptr))
        << text;
  }
}

// A text longer than a default piece, with a stop that never stops, runs in
// pieces and equals the whole call; so does KeyedTextCipher's run, keyed
// again for each passphrase, the empty one after another included.
TEST(TextJobTest, LongTextWithACheckEqualsTheWholeCall) {
  const std::string plain = ToString(RandomBytes(TextPieces::kBytesPerPiece * 2 + 5));
  int asked = 0;
  const TextStop never{[](void* n) { return ++*static_cast<int*>(n), false; }, &asked};
  for (const TextFunction& f : kTextFunctions) {
    if (f.direction != Direction::kEncrypt) continue;
    const std::uint32_t iv = 0xA1B2C3D4;
    const std::uint32_t* ivp = f.takes_iv ? &iv : nullptr;
    asked = 0;
    const std::string whole = RunTextOnce(f.algorithm, f.direction, plain, "pw", ivp);
    EXPECT_EQ(RunTextOnce(f.algorithm, f.direction, plain, "pw", ivp, never), whole) << f.name;
    EXPECT_EQ(asked, 2) << f.name;
    EXPECT_EQ(RunTextOnce(f.algorithm, Direction::kDecrypt, whole, "pw", ivp, never), plain)
        << f.name;

    KeyedTextCipher keyed(f);
    for (const char* pass : {"pw", "other", "", "pw"}) {
      EXPECT_EQ(keyed.Run(plain, pass, iv, never),
                RunTextOnce(f.algorithm, f.direction, plain, pass, ivp))
          << f.name << " " << pass;
    }
  }
}

// A stop after the first piece: the call gives no result, the bytes it wrote
// are wiped, and the place of the pieces never run is left as it was (a
// database's result buffer is never written there, so wiping it would only
// cost time).
TEST(TextJobTest, StopWipesWhatWasWrittenAndNothingElse) {
  struct Case {
    Direction direction;
    const char* name;
  };
  for (const Case c :
       {Case{Direction::kEncrypt, "encrypt"}, Case{Direction::kDecrypt, "decrypt"}}) {
    const std::string plain(4 * 3 * 100, 'p');
    const std::string text =
        c.direction == Direction::kEncrypt
            ? plain
            : RunTextOnce(TextAlgorithm::kAes, Direction::kEncrypt, plain, "pw", nullptr);
    const std::unique_ptr<BlockCipher> cipher = MakeKeyedTextCipher(TextAlgorithm::kAes, "pw");
    std::vector<char> out(TextResultCapacity(c.direction, text.size()), '#');
    TextPieces pieces(*cipher, c.direction, text, nullptr, out.data(), 3 * 100);
    const TextStop at_once{[](void*) { return true; }, nullptr};
    EXPECT_FALSE(pieces.Run(at_once)) << c.name;
    const std::size_t written = pieces.written();
    ASSERT_GT(written, 0u) << c.name;
    ASSERT_LT(written, out.size()) << c.name;
    EXPECT_EQ(std::string(out.data(), written), std::string(written, '\0')) << c.name;
    EXPECT_EQ(std::string(out.data() + written, out.size() - written),
              std::string(out.size() - written, '#'))
        << c.name;

    // The calls that return a result throw instead, with nothing of it left.
    EXPECT_THROW((void)RunTextOnce(TextAlgorithm::kAes, c.direction,
                                   std::string(TextPieces::kBytesPerPiece * 4 / 3 + 8, 'A'), "pw",
                                   nullptr, at_once),
                 TextStopped)
        << c.name;
  }
}

// A cipher keyed from the key that TextKeyFromPassphrase gives is the cipher
// keyed from the passphrase, for every algorithm and a passphrase longer
// than any key.
TEST(TextJobTest, AKeyFromThePassphraseKeysTheSameCipher) {
  const std::string plain = "sixteen bytes or more of text";
  for (const TextAlgorithmInfo& row : kTextAlgorithms) {
    for (const std::string& pass : {std::string(), std::string("pw"), std::string(300, 'k')}) {
      std::uint8_t key[kTextKeyBytes];
      std::memset(key, 0xEE, sizeof key);
      const std::uint32_t bits = TextKeyFromPassphrase(row.algorithm, pass, key);
      ASSERT_EQ(bits, static_cast<std::uint32_t>(
                          std::min(MakeKeyedTextCipher(row.algorithm, pass)->MaxKeySize(), 256)))
          << row.name;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(key) + bits / 8, kTextKeyBytes - bits / 8),
                std::string(kTextKeyBytes - bits / 8, '\0'))
          << row.name;
      EXPECT_EQ(RunText(*MakeKeyedTextCipher(row.algorithm, key, bits), Direction::kEncrypt, plain,
                        nullptr),
                RunTextOnce(row.algorithm, Direction::kEncrypt, plain, pass, nullptr))
          << row.name << " " << pass.size();
    }
  }
}

TEST(TextJobTest, AnAlgorithmOutsideTheTableIsRefused) {
  EXPECT_EQ(TextAlgorithmAt(0), TextAlgorithm::kBlowfish);
  EXPECT_EQ(TextAlgorithmAt(static_cast<long long>(kTextAlgorithmCount) - 1),
            kTextAlgorithms[kTextAlgorithmCount - 1].algorithm);
  for (const long long index :
       {-1LL, static_cast<long long>(kTextAlgorithmCount), 255LL, 1LL << 40}) {
    EXPECT_FALSE(TextAlgorithmAt(index)) << index;
  }
  const auto outside = static_cast<TextAlgorithm>(kTextAlgorithmCount);
  EXPECT_THROW((void)RunTextOnce(outside, Direction::kEncrypt, "x", "pw", nullptr),
               UnknownTextAlgorithm);
  EXPECT_THROW((void)MakeKeyedTextCipher(outside, "pw"), UnknownTextAlgorithm);
  std::uint8_t key[kTextKeyBytes] = {};
  EXPECT_THROW((void)TextKeyFromPassphrase(outside, "pw", key), UnknownTextAlgorithm);
  EXPECT_THROW((void)MakeKeyedTextCipher(outside, key, 128), UnknownTextAlgorithm);
}

}  // namespace
}  // namespace zelkcrypt::test
