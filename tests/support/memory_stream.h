// A platform::Stream over bytes in memory, for the file job's chunk loop:
// it reads what it was given and can fail a read or a write at a set point.
// It is the framework's ByteSource and ByteSink as well, so that one pass of
// the stream operations over it gives the bytes a job must match.
#pragma once

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "framework/stream.h"
#include "platform/file_stream.h"
#include "tests/support/hex.h"

namespace zelkcrypt::test {

class MemoryStream final : public platform::Stream, public ByteSource, public ByteSink {
 public:
  // MemoryStream delivers |data|; the read that would pass |fail_read_at| and
  // the write that would pass |fail_write_at| bytes fail with EIO.
  explicit MemoryStream(Bytes data,
                        std::uint64_t fail_read_at = std::numeric_limits<std::uint64_t>::max(),
                        std::uint64_t fail_write_at = std::numeric_limits<std::uint64_t>::max())
      : data_(std::move(data)), fail_read_at_(fail_read_at), fail_write_at_(fail_write_at) {}

  bool ok() const noexcept override { return error_ == 0; }
  std::string Error() const override { return reason_.empty() ? std::strerror(error_) : reason_; }
  int ErrorNumber() const noexcept override { return error_; }
  const std::string& path() const noexcept override { return path_; }
  void Fail(platform::Fault fault) noexcept override {
    if (error_ != 0) return;
    error_ = platform::ErrorNumberOf(fault);
    reason_ = fault == platform::Fault::kChangedSize ? "the file changed size" : "fault";
  }

  std::uint32_t Read(std::uint8_t* out, std::uint32_t len) override {
    if (!ok()) return 0;
    if (read_ + len > fail_read_at_) {
      error_ = EIO;
      return 0;
    }
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(len, data_.size() - read_));
    if (n != 0) std::memcpy(out, data_.data() + read_, n);
    read_ += n;
    return n;
  }
  void Write(const std::uint8_t* in, std::uint32_t len) override {
    if (!ok()) return;
    if (written_.size() + len > fail_write_at_) {
      error_ = EIO;
      return;
    }
    written_.insert(written_.end(), in, in + len);
  }

  const Bytes& written() const { return written_; }

 private:
  Bytes data_;
  std::uint64_t fail_read_at_, fail_write_at_;
  std::size_t read_ = 0;
  Bytes written_;
  int error_ = 0;
  std::string reason_;
  std::string path_ = "memory";
};

}  // namespace zelkcrypt::test
