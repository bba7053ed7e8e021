// One text operation run a piece at a time, so that a database server can
// take a cancel or a statement timeout between two pieces of a long text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "framework/base64.h"
#include "framework/cipher.h"
#include "library/classes.h"

namespace zelkcrypt::sql {

// TextPieces runs the text operation of |direction| over |text| into |out|
// with a cipher already keyed and at the start of its chain
// (KeyedTextCipher::Start); together its pieces write the bytes of the one
// call that the export makes.
//
// It owns nothing and its destructor is trivial: the server leaves a
// cancelled call by a long jump, which runs no destructor, and so may leave
// between two Steps with nothing lost and nothing left unwiped by it.
class TextPieces {
 public:
  // A piece is 192 KiB of bytes to encrypt or 256 KiB of Base64 to decrypt:
  // whole Base64 groups, and a few milliseconds of work for AES; Triple DES,
  // the slowest, takes about 50 ms to encrypt one.
  static constexpr std::size_t kBytesPerPiece = 3 * 64 * 1024;

  // OutputSize is what |out| must hold for a text of |size| bytes: the
  // encoding's size, or the most bytes that decoding can give.
  static constexpr std::size_t OutputSize(Direction direction, std::size_t size) noexcept {
    return direction == Direction::kEncrypt ? Base64EncodedSize(size) : size / 4 * 3;
  }

  // |bytes_per_piece| is a multiple of 3; a piece to decrypt is the
  // Base64 of that many bytes.
  TextPieces(BlockCipher& cipher, Direction direction, std::string_view text, char* out,
             std::size_t bytes_per_piece = kBytesPerPiece) noexcept
      : cipher_(&cipher),
        direction_(direction),
        text_(text),
        out_(out),
        piece_(direction == Direction::kEncrypt ? bytes_per_piece : bytes_per_piece / 3 * 4) {}

  // Step runs the next piece (an empty text is one empty piece) and returns
  // whether another is left. The cipher is keyed, so nothing in a piece can
  // fail: the operations neither allocate nor raise.
  bool Step() noexcept {
    if (direction_ == Direction::kEncrypt) {
      const std::size_t n = std::min(text_.size() - at_, piece_);
      cipher_->EncryptStringTo(text_.substr(at_, n), out_ + written_);
      written_ += Base64EncodedSize(n);
      at_ += n;
    } else {
      const std::size_t n = std::min(text_.size() - at_, piece_);
      written_ += cipher_->DecryptStringTo(
          text_.substr(at_, n), reinterpret_cast<std::uint8_t*>(out_) + written_, slots_);
      at_ += n;
    }
    return at_ < text_.size();
  }

  // written is the count of bytes written so far; after the last Step, the
  // result's size.
  std::size_t written() const noexcept { return written_; }

 private:
  BlockCipher* cipher_;
  Direction direction_;
  std::string_view text_;
  char* out_;
  std::size_t piece_;  // bytes or characters of the text
  std::size_t at_ = 0;
  std::size_t written_ = 0;
  Base64Slots slots_;
};

static_assert(std::is_trivially_destructible_v<TextPieces>);

}  // namespace zelkcrypt::sql
