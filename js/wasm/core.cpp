// The WebAssembly core of the JavaScript package: the table of the text
// algorithms, the text operations on byte arrays taken whole, a bounded pool
// of keyed text ciphers, and the Blowfish chunk work of the file functions.
// JavaScript copies its arguments into memory from zk_alloc and hands every
// such buffer back to zk_free, which wipes it: no passphrase, plaintext or
// key outlives the call or the cipher slot that used it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "erasure/wipe.h"
#include "erasure/wiped_string.h"
#include "framework/chunk_loop.h"
#include "service/classes.h"
#include "service/text_job.h"

#define ZK_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace zelkcrypt::wasm {
namespace {

std::string_view Bytes(const void* data, std::size_t size) {
  return {static_cast<const char*>(data), size};
}

// Result copies |text| out of the library's string into a buffer that
// JavaScript reads and hands back to zk_free, and wipes the string's own.
std::uint8_t* Result(std::string&& text, std::size_t* size) {
  const WipedString result(std::move(text));
  auto* out = static_cast<std::uint8_t*>(std::malloc(result.size() + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, result.c_str(), result.size());
  *size = result.size();
  return out;
}

// KnownDirection says whether |direction| is 0 (encrypt) or 1 (decrypt):
// any other value is refused, never taken for one of them.
bool KnownDirection(int direction) {
  return direction == 0 || direction == 1;
}

Direction DirectionOf(int direction) {
  return direction == 0 ? Direction::kEncrypt : Direction::kDecrypt;
}

// AlgorithmOf is the row |algorithm| of the table. Every call refuses an
// index outside it first (KnownAlgorithm); one that got past would end the
// call with a trap rather than run some other algorithm.
TextAlgorithm AlgorithmOf(int algorithm) {
  const std::optional<TextAlgorithm> row = TextAlgorithmAt(algorithm);
  if (!row) __builtin_trap();
  return *row;
}

// KnownAlgorithm says whether |algorithm| is a row of the table: any other
// index is refused, never taken for one of the ciphers.
bool KnownAlgorithm(int algorithm) {
  return algorithm >= 0 && static_cast<std::size_t>(algorithm) < kTextAlgorithmCount;
}

// The size the calls put in their size cell when they refuse an algorithm
// index, a direction or a slot, so that JavaScript tells the refusal from
// memory running out.
constexpr std::size_t kUnknownAlgorithm = static_cast<std::size_t>(-1);

// Refused puts kUnknownAlgorithm in the size cell: the result of a refused
// call.
std::uint8_t* Refused(std::size_t* size) {
  *size = kUnknownAlgorithm;
  return nullptr;
}

// The keyed ciphers live in a pool of a fixed number of slots: JavaScript
// keeps each cipher's key (the passphrase's digest, as keying cut it) in
// memory of its own and keys a slot again from it when the slot was given to
// another cipher. The core's memory for ciphers is thus bounded, however
// many ciphers JavaScript makes and never closes.
constexpr std::size_t kCipherSlots = 16;
std::unique_ptr<BlockCipher> slots[kCipherSlots];

}  // namespace
}  // namespace zelkcrypt::wasm

using namespace zelkcrypt;
using namespace zelkcrypt::wasm;

ZK_EXPORT void* zk_alloc(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

ZK_EXPORT void zk_free(void* data, std::size_t size) {
  if (data == nullptr) return;
  SecureFill(data, 0, size);
  std::free(data);
}

// zk_text is one call of a text function: |algorithm| in the order of
// kTextAlgorithmNames, |direction| 0 to encrypt and 1 to decrypt. Returns the
// result, |*size| bytes, or null when memory ran out or (|*size| then says
// kUnknownAlgorithm) the algorithm or the direction is unknown.
ZK_EXPORT std::uint8_t* zk_text(int algorithm, int direction, const void* text,
                                std::size_t text_size, const void* passphrase,
                                std::size_t passphrase_size, int has_iv, std::uint32_t iv,
                                std::size_t* size) {
  if (!KnownAlgorithm(algorithm) || !KnownDirection(direction)) return Refused(size);
  return Result(RunTextOnce(AlgorithmOf(algorithm), DirectionOf(direction), Bytes(text, text_size),
                            Bytes(passphrase, passphrase_size), has_iv != 0 ? &iv : nullptr),
                size);
}

// zk_algorithm_count and zk_algorithm_name give JavaScript the table's rows:
// the names the package takes, in the order of the algorithm indices, and
// whether a row takes the caller's vector value.
ZK_EXPORT std::size_t zk_algorithm_count() {
  return kTextAlgorithmCount;
}

ZK_EXPORT const char* zk_algorithm_name(std::size_t algorithm, std::size_t* size) {
  if (algorithm >= kTextAlgorithmCount) return nullptr;
  *size = kTextAlgorithms[algorithm].name.size();
  return kTextAlgorithms[algorithm].name.data();
}

ZK_EXPORT int zk_algorithm_takes_iv(std::size_t algorithm) {
  return algorithm < kTextAlgorithmCount && kTextAlgorithms[algorithm].encrypt_iv_name != nullptr;
}

// zk_cipher_key writes to |key| (32 bytes) the key that keying from
// |passphrase| gives a cipher of |algorithm|: the SHA-256 digest of the
// passphrase, cut to the class's key size and zero beyond it. Returns the
// key's size in bits, 0 for an unknown algorithm.
ZK_EXPORT std::uint32_t zk_cipher_key(int algorithm, const void* passphrase,
                                      std::size_t passphrase_size, std::uint8_t* key) {
  if (!KnownAlgorithm(algorithm)) return 0;
  return TextKeyFromPassphrase(AlgorithmOf(algorithm), Bytes(passphrase, passphrase_size),
                               *reinterpret_cast<std::uint8_t(*)[kTextKeyBytes]>(key));
}

// zk_slot_key keys slot |slot| anew as a cipher of |algorithm| with |bits| of
// |key| (as zk_cipher_key made it); whatever the slot held is wiped. Returns
// 1, or 0 for an unknown slot or algorithm.
ZK_EXPORT int zk_slot_key(std::size_t slot, int algorithm, const std::uint8_t* key,
                          std::uint32_t bits) {
  if (slot >= kCipherSlots || !KnownAlgorithm(algorithm)) return 0;
  slots[slot].reset();
  slots[slot] = MakeKeyedTextCipher(AlgorithmOf(algorithm), key, bits);
  return 1;
}

// zk_slot_run is one text call on the cipher in |slot|, from the start of
// the chain as a one-shot call; null for an empty slot or an unknown
// direction (|*size| then says kUnknownAlgorithm) or when memory ran out.
ZK_EXPORT std::uint8_t* zk_slot_run(std::size_t slot, int direction, const void* text,
                                    std::size_t text_size, int has_iv, std::uint32_t iv,
                                    std::size_t* size) {
  if (slot >= kCipherSlots || !slots[slot] || !KnownDirection(direction)) return Refused(size);
  return Result(RunText(*slots[slot], DirectionOf(direction), Bytes(text, text_size),
                        has_iv != 0 ? &iv : nullptr),
                size);
}

// zk_slot_wipe wipes the cipher in |slot| and empties it.
ZK_EXPORT void zk_slot_wipe(std::size_t slot) {
  if (slot < kCipherSlots) slots[slot].reset();
}

ZK_EXPORT std::size_t zk_slot_count() {
  return kCipherSlots;
}

// The file functions' job: the library's one chunk loop (RunChunkLoop) on
// Blowfish keyed from the passphrase in its default chaining, reading,
// writing and watching through the host's three calls below, which do the
// I/O in JavaScript. None of them throws: a failure is a status, so that the
// loop ends through its own way out and wipes its buffer.
extern "C" {
// zk_host_read copies up to |len| bytes into |out|: their count, or
// kHostFailed when the read failed.
std::uint32_t zk_host_read(std::uint8_t* out, std::uint32_t len);
// zk_host_write stores all |len| bytes of |in|: 1, or 0 when it failed.
int zk_host_write(const std::uint8_t* in, std::uint32_t len);
// zk_host_chunk is told of each chunk written (ChunkWatch::AfterChunk): 1 to
// go on, 0 to end the loop.
int zk_host_chunk(std::uint32_t want, std::uint32_t got, double done);
}

namespace zelkcrypt::wasm {
namespace {

constexpr std::uint32_t kHostFailed = 0xFFFFFFFF;

class HostSource final : public ByteSource {
 public:
  std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override {
    const std::uint32_t got = zk_host_read(out, len);
    if (got == kHostFailed || got > len) {
      failed_ = true;
      return 0;
    }
    return got;
  }
  bool Failed() const noexcept override { return failed_; }

 private:
  bool failed_ = false;
};

class HostSink final : public ByteSink {
 public:
  void Write(const std::uint8_t* in, std::uint32_t len) override {
    if (zk_host_write(in, len) == 0) failed_ = true;
  }
  bool Failed() const noexcept override { return failed_; }

 private:
  bool failed_ = false;
};

class HostWatch final : public ChunkWatch {
 public:
  bool AfterChunk(std::uint32_t want, std::uint32_t got, std::uint64_t done) override {
    return zk_host_chunk(want, got, static_cast<double>(done)) != 0;
  }
};

}  // namespace
}  // namespace zelkcrypt::wasm

ZK_EXPORT blowfish* zk_file_new(const void* passphrase, std::size_t passphrase_size) {
  auto* cipher = new (std::nothrow) blowfish;
  if (cipher == nullptr) return nullptr;
  KeyFromPassphrase(*cipher, Bytes(passphrase, passphrase_size));
  return cipher;
}

// zk_file_run runs the chunk loop over |size| bytes of the host's source
// (|direction| 0 to encrypt, 1 to decrypt): the ChunkLoopEnd, as a number,
// or -1 for a direction that is neither, before anything is read.
ZK_EXPORT int zk_file_run(blowfish* cipher, int direction, double size) {
  if (!KnownDirection(direction)) return -1;
  HostSource source;
  HostSink sink;
  HostWatch watch;
  const ChunkLoopResult result =
      RunChunkLoop(*cipher, direction == 0, source, sink, static_cast<std::uint64_t>(size), &watch);
  return static_cast<int>(result.end);
}

ZK_EXPORT void zk_file_free(blowfish* cipher) {
  delete cipher;
}
