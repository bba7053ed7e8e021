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
};

// ByteSink takes bytes in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Write stores all |len| bytes of |in| or throws.
  virtual void Write(const std::uint8_t* in, std::uint32_t len) = 0;
};

}  // namespace zelkcrypt
