// RunChunkLoop, the loop that every stream of bytes through a cipher runs.
#include "framework/chunk_loop.h"

#include <array>

#include "erasure/wipe.h"

namespace zelkcrypt {

ChunkLoopResult RunChunkLoop(Cipher& cipher, bool encrypt, ByteSource& source, ByteSink& sink,
                             std::optional<std::uint64_t> size, ChunkWatch* watch) {
  constexpr std::uint32_t kChunk = Cipher::kStreamChunk;
  // Page-aligned, the buffer spans two pages rather than three, and the
  // system's copies into and out of it run on whole aligned lines. It holds
  // plaintext on one side of the cipher, so it is wiped on every way out.
  alignas(4096) std::array<std::uint8_t, kChunk> buffer;
  struct WipeOnExit {
    std::array<std::uint8_t, kChunk>& b;
    ~WipeOnExit() { SecureWipe(b); }
  } wipe{buffer};

  ChunkLoopResult result;
  const std::uint64_t full = size ? *size / kChunk : 0;
  const auto rest = static_cast<std::uint32_t>(size ? *size % kChunk : 0);
  for (std::uint64_t i = 0;; ++i) {
    std::uint32_t want = kChunk;
    if (size) {
      if (i == full && rest == 0) break;
      if (i > full) break;
      if (i == full) want = rest;
    }
    const std::uint32_t got = source.Read(buffer.data(), want);
    // A count beyond the request is no count of bytes in the buffer: such a
    // read fails the source rather than run the cipher past the buffer.
    if (source.Failed() || got > want) {
      result.end = ChunkLoopEnd::kSourceFailed;
      return result;
    }
    encrypt ? cipher.Encrypt(buffer.data(), buffer.data(), got)
            : cipher.Decrypt(buffer.data(), buffer.data(), got);
    sink.Write(buffer.data(), got);
    if (sink.Failed()) {
      result.end = ChunkLoopEnd::kSinkFailed;
      return result;
    }
    result.done += got;
    if (watch != nullptr && !watch->AfterChunk(want, got, result.done)) {
      result.end = ChunkLoopEnd::kWatchEnded;
      return result;
    }
    if (!size && got < want) break;  // the source's end
  }
  return result;
}

}  // namespace zelkcrypt
