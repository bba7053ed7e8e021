// The one text job: a text function's work on one text (keying, the start of
// the chain, the Base64 text operation), whole or a piece at a time with a
// check between pieces that the caller supplies. Every front end runs its
// text calls through it: the C exports, the command, the Python module, the
// SQL functions and the WebAssembly core.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/base64.h"
#include "framework/cipher.h"
#include "service/classes.h"
#include "service/text_algorithms.h"

namespace zelkcrypt {

// TextStop is asked, between two pieces of a long text, whether the caller
// wants the job to end there (an interrupt, a cancel, a timeout). A job that
// stops wipes every byte it wrote and gives no result.
struct TextStop {
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
};

// TextStopped is thrown by the jobs that return a result when their
// TextStop asked them to end.
class TextStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped before the end"; }
};

// TextAlgorithmAt is the algorithm of row |index| of the table, if there is
// such a row.
constexpr std::optional<TextAlgorithm> TextAlgorithmAt(long long index) noexcept {
  if (index < 0 || static_cast<unsigned long long>(index) >= kTextAlgorithmCount) {
    return std::nullopt;
  }
  return static_cast<TextAlgorithm>(index);
}

// CheckTextAlgorithm throws UnknownTextAlgorithm unless |algorithm| is a row.
void CheckTextAlgorithm(TextAlgorithm algorithm);

// StartTextChain puts the keyed |cipher|'s chain at the start of a text: the
// vector made from |iv| when it is given (its four bytes, least significant
// first, then zero bytes), otherwise the key's own vector.
void StartTextChain(BlockCipher& cipher, const std::uint32_t* iv);

// MakeKeyedTextCipher makes a cipher of |algorithm|'s class keyed from
// |passphrase| as every export keys it, for a caller that runs many texts
// with one key. Throws std::bad_alloc and UnknownTextAlgorithm.
std::unique_ptr<BlockCipher> MakeKeyedTextCipher(TextAlgorithm algorithm,
                                                 std::string_view passphrase);

// kTextKeyBytes is the room of a text key: the passphrase's SHA-256 digest.
inline constexpr std::size_t kTextKeyBytes = 32;

// TextKeyFromPassphrase writes to |key| the key that keying from |passphrase|
// gives a cipher of |algorithm|: the passphrase's SHA-256 digest cut to the
// class's largest key, zero beyond it; returns its size in bits. It is for a
// caller that keeps keys apart from ciphers (the WebAssembly core keys a
// bounded pool of ciphers again from keys that JavaScript holds), which
// wipes |key| when done. Throws UnknownTextAlgorithm.
std::uint32_t TextKeyFromPassphrase(TextAlgorithm algorithm, std::string_view passphrase,
                                    std::uint8_t (&key)[kTextKeyBytes]);

// MakeKeyedTextCipher from a key makes a cipher of |algorithm|'s class keyed
// with |bits| of |key|, as TextKeyFromPassphrase made it: the same cipher
// as keying from the passphrase. Throws std::bad_alloc, UnknownTextAlgorithm
// and CipherError for a size the class does not take.
std::unique_ptr<BlockCipher> MakeKeyedTextCipher(TextAlgorithm algorithm, const std::uint8_t* key,
                                                 std::uint32_t bits);

// TextResultCapacity is what a result buffer must hold for a text of |size|
// bytes: the encoding's size, or the most bytes that decoding can give.
constexpr std::size_t TextResultCapacity(Direction direction, std::size_t size) noexcept {
  return direction == Direction::kEncrypt ? Base64EncodedSize(size) : size / 4 * 3;
}

// TextPieces runs the text operation of |direction| over |text| into |out|
// (TextResultCapacity bytes) a piece at a time; together its pieces write
// the bytes of the one call that the export makes.
//
// It owns nothing and its destructor is trivial: a database server leaves a
// cancelled call by a long jump, which runs no destructor, and so may leave
// between two Steps with nothing lost and nothing left unwiped by it.
class TextPieces {
 public:
  // A piece is 48 KiB of bytes to encrypt or 64 KiB of Base64 to decrypt:
  // whole Base64 groups, and a millisecond or two of work for AES; Triple
  // DES, the slowest, takes under 10 ms to encrypt one. A check between two
  // costs a call; a long piece is what a cancel waits for.
  static constexpr std::size_t kBytesPerPiece = 3 * 16 * 1024;

  // |cipher| must be keyed; the constructor puts its chain at the start
  // (StartTextChain with |iv|). |bytes_per_piece| is a multiple of 3; a
  // piece to decrypt is the Base64 of that many bytes.
  TextPieces(BlockCipher& cipher, Direction direction, std::string_view text,
             const std::uint32_t* iv, char* out,
             std::size_t bytes_per_piece = kBytesPerPiece) noexcept;

  // Step runs the next piece (an empty text is one empty piece) and returns
  // whether another is left. The cipher is keyed, so nothing in a piece can
  // fail: the operations neither allocate nor raise.
  bool Step() noexcept;

  // Run runs the pieces left, asking |stop| (if it has a check) between
  // two. Returns false when the stop ended the job: then what it wrote is
  // wiped.
  bool Run(const TextStop& stop = {}) noexcept;

  // WipeWritten erases the bytes written so far, for a caller that leaves
  // between two Steps; the pieces not yet run never touched their place.
  void WipeWritten() noexcept;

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

// RunTextInto runs the whole text on the keyed |cipher| from the start of its
// chain into |out| (TextResultCapacity bytes) and returns the result's size:
// in one piece without a check, otherwise in pieces with |stop| asked
// between two. Throws TextStopped when stopped, with what it wrote wiped.
std::size_t RunTextInto(BlockCipher& cipher, Direction direction, std::string_view text,
                        const std::uint32_t* iv, char* out, const TextStop& stop = {});

// RunText is RunTextInto into a string of its own. Throws std::bad_alloc and
// TextStopped.
std::string RunText(BlockCipher& cipher, Direction direction, std::string_view text,
                    const std::uint32_t* iv, const TextStop& stop = {});

// RunTextOnceInto is a whole text call on a cipher of its own, on the stack:
// a fresh cipher of |algorithm| keyed from |passphrase|, then |space|(the
// result's capacity) for the place of the result, one RunTextInto there, and
// the cipher's destruction, which wipes it on every way out. Returns the
// result's size. Throws UnknownTextAlgorithm, TextStopped and what |space|
// throws.
template <class Space>
std::size_t RunTextOnceInto(TextAlgorithm algorithm, Direction direction, std::string_view text,
                            std::string_view passphrase, const std::uint32_t* iv, Space&& space,
                            const TextStop& stop = {}) {
  CheckTextAlgorithm(algorithm);
  return WithTextCipherClass(algorithm, [&]<class C>() {
    C cipher;
    KeyFromPassphrase(cipher, passphrase);
    char* const out = space(TextResultCapacity(direction, text.size()));
    return RunTextInto(cipher, direction, text, iv, out, stop);
  });
}

// RunTextOnce is RunTextOnceInto into a string of its own. Throws
// std::bad_alloc, UnknownTextAlgorithm and TextStopped.
std::string RunTextOnce(TextAlgorithm algorithm, Direction direction, std::string_view text,
                        std::string_view passphrase, const std::uint32_t* iv,
                        const TextStop& stop = {});

}  // namespace zelkcrypt
