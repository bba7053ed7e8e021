// The read/write interface that the stream operations of a cipher work on.
#pragma once

#include <cstdint>

namespace zelkcrypt {

// ByteSource delivers bytes in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Read copies up to |len| bytes into |out| and returns how many it copied.
  // A short count is not an error at this level.
  virtual std::uint32_t Read(std::uint8_t* out, std::uint32_t len) = 0;
  // Failed says whether a read has failed. A source that reports failures by
  // raising keeps the default; one that keeps a status (the platform's file
  // streams) answers from it, and the chunk loop ends at once, before the
  // bytes of the failed read are used.
  virtual bool Failed() const noexcept { return false; }
};

// ByteSink takes bytes in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Write stores all |len| bytes of |in|, or throws, or fails the sink.
  virtual void Write(const std::uint8_t* in, std::uint32_t len) = 0;
  // Failed says whether a write has failed, as ByteSource::Failed.
  virtual bool Failed() const noexcept { return false; }
};

}  // namespace zelkcrypt
