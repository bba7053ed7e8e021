// The one text job, whole and in pieces.
#include "service/text_job.h"

#include <cstring>

#include "erasure/wipe.h"
#include "framework/endian.h"
#include "primitives/sha256.h"

namespace zelkcrypt {

void CheckTextAlgorithm(TextAlgorithm algorithm) {
  if (!TextAlgorithmAt(static_cast<long long>(algorithm))) throw UnknownTextAlgorithm();
}

void StartTextChain(BlockCipher& cipher, const std::uint32_t* iv) {
  if (iv != nullptr) {
    // Large enough for every block size; bytes past the fourth stay zero. The
    // word goes in least significant byte first, as the x86 DLL held it.
    std::uint8_t block[16] = {};
    StoreLe32(block, *iv);
    cipher.SetIV(block);
  } else {
    cipher.Reset();
  }
}

namespace {

// MakeUnkeyed makes a cipher of |algorithm|'s class, not yet keyed.
std::unique_ptr<BlockCipher> MakeUnkeyed(TextAlgorithm algorithm) {
  CheckTextAlgorithm(algorithm);
  return WithTextCipherClass(
      algorithm, []<class C>() -> std::unique_ptr<BlockCipher> { return std::make_unique<C>(); });
}

}  // namespace

std::unique_ptr<BlockCipher> MakeKeyedTextCipher(TextAlgorithm algorithm,
                                                 std::string_view passphrase) {
  std::unique_ptr<BlockCipher> cipher = MakeUnkeyed(algorithm);
  KeyFromPassphrase(*cipher, passphrase);
  return cipher;
}

std::uint32_t TextKeyFromPassphrase(TextAlgorithm algorithm, std::string_view passphrase,
                                    std::uint8_t (&key)[kTextKeyBytes]) {
  CheckTextAlgorithm(algorithm);
  static_assert(Sha256::GetHashSize() == 8 * kTextKeyBytes);
  HashClass::Of<Sha256>().digest_text(passphrase, key);
  const int most = WithTextCipherClass(algorithm, []<class C>() { return C::GetMaxKeySize(); });
  const auto bits = static_cast<std::uint32_t>(std::min(most, Sha256::GetHashSize()));
  SecureFill(key + bits / 8, 0, kTextKeyBytes - bits / 8);
  return bits;
}

std::unique_ptr<BlockCipher> MakeKeyedTextCipher(TextAlgorithm algorithm, const std::uint8_t* key,
                                                 std::uint32_t bits) {
  std::unique_ptr<BlockCipher> cipher = MakeUnkeyed(algorithm);
  cipher->Init(key, bits, nullptr);
  return cipher;
}

TextPieces::TextPieces(BlockCipher& cipher, Direction direction, std::string_view text,
                       const std::uint32_t* iv, char* out, std::size_t bytes_per_piece) noexcept
    : cipher_(&cipher),
      direction_(direction),
      text_(text),
      out_(out),
      piece_(direction == Direction::kEncrypt ? bytes_per_piece : bytes_per_piece / 3 * 4) {
  StartTextChain(cipher, iv);
}

bool TextPieces::Step() noexcept {
  const std::size_t n = std::min(text_.size() - at_, piece_);
  if (direction_ == Direction::kEncrypt) {
    cipher_->EncryptStringTo(text_.substr(at_, n), out_ + written_);
    written_ += Base64EncodedSize(n);
  } else {
    written_ += cipher_->DecryptStringTo(text_.substr(at_, n),
                                         reinterpret_cast<std::uint8_t*>(out_) + written_, slots_);
  }
  at_ += n;
  return at_ < text_.size();
}

bool TextPieces::Run(const TextStop& stop) noexcept {
  while (Step()) {
    if (stop.requested != nullptr && stop.requested(stop.context)) {
      WipeWritten();
      return false;
    }
  }
  return true;
}

void TextPieces::WipeWritten() noexcept {
  SecureFill(out_, 0, written_);
}

std::size_t RunTextInto(BlockCipher& cipher, Direction direction, std::string_view text,
                        const std::uint32_t* iv, char* out, const TextStop& stop) {
  // Without a check there is nothing to stop for: one piece, the whole text.
  TextPieces pieces(
      cipher, direction, text, iv, out,
      stop.requested == nullptr ? text.size() / 3 * 3 + 3 : TextPieces::kBytesPerPiece);
  if (!pieces.Run(stop)) throw TextStopped();
  return pieces.written();
}

std::string RunText(BlockCipher& cipher, Direction direction, std::string_view text,
                    const std::uint32_t* iv, const TextStop& stop) {
  std::string result(TextResultCapacity(direction, text.size()), '\0');
  result.resize(RunTextInto(cipher, direction, text, iv, result.data(), stop));
  return result;
}

std::string RunTextOnce(TextAlgorithm algorithm, Direction direction, std::string_view text,
                        std::string_view passphrase, const std::uint32_t* iv,
                        const TextStop& stop) {
  std::string result;
  result.resize(RunTextOnceInto(
      algorithm, direction, text, passphrase, iv,
      [&](std::size_t capacity) {
        result.resize(capacity);
        return result.data();
      },
      stop));
  return result;
}

}  // namespace zelkcrypt
