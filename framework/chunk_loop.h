// The one chunk loop: a source through a cipher into a sink, 8192 bytes at a
// time, behind the stream operations of Cipher and the file job alike.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/cipher.h"
#include "framework/stream.h"

namespace zelkcrypt {

// ChunkWatch is told of every chunk once it is written and may end the loop
// there: the file job reports progress, takes a stop and ends at a short read
// through it.
class ChunkWatch {
 public:
  virtual ~ChunkWatch() = default;
  // AfterChunk is told the bytes asked for and delivered by the chunk's read
  // and the count read so far; false ends the loop.
  virtual bool AfterChunk(std::uint32_t want, std::uint32_t got, std::uint64_t done) = 0;
};

// ChunkLoopEnd says why the loop ended.
enum class ChunkLoopEnd {
  kComplete,      // every read that |size| fixed was made, or the source ended
  kSourceFailed,  // ByteSource::Failed after a read, or a read that counted more
                  // bytes than asked for; its bytes were not used
  kSinkFailed,    // ByteSink::Failed after a write
  kWatchEnded,    // ChunkWatch::AfterChunk answered false
};

struct ChunkLoopResult {
  std::uint64_t done = 0;  // bytes read from the source and used
  ChunkLoopEnd end = ChunkLoopEnd::kComplete;
};

// RunChunkLoop reads from |source| into one page-aligned buffer of
// Cipher::kStreamChunk bytes, runs |cipher|'s Encrypt (Decrypt when |encrypt|
// is false) on each chunk in place and writes it to |sink|.
//
// With a |size|, the reads are fixed before the first one: size / 8192 reads
// of up to 8192 bytes and one of size % 8192 if that is not 0; a short read is
// used as delivered and does not end the loop (the watch may). With no size,
// reads of 8192 bytes go on until one delivers fewer, the source's end. Every
// chunk but a short one is whole blocks, so the chain runs on as in one pass.
// Exceptions of the streams and the cipher pass; the buffer is wiped on every
// way out.
ChunkLoopResult RunChunkLoop(Cipher& cipher, bool encrypt, ByteSource& source, ByteSink& sink,
                             std::optional<std::uint64_t> size, ChunkWatch* watch = nullptr);

}  // namespace zelkcrypt
