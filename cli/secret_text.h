// A growable byte string for passphrases: every buffer it ever used is wiped
// before it is given back, so no copy of the secret is left in freed memory.
#pragma once

#include <string>
#include <string_view>

#include "framework/wipe.h"

namespace zelkcrypt::cli {

class SecretText {
 public:
  SecretText() { bytes_.reserve(kInitialCapacity); }
  explicit SecretText(std::string_view text) : SecretText() { Append(text); }
  // Moving copies into a fresh buffer and wipes the source, because a moved
  // std::string may leave its short-string bytes behind.
  SecretText(SecretText&& other) : SecretText() {
    Append(other.view());
    other.Clear();
  }
  SecretText& operator=(SecretText&&) = delete;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Clear(); }

  void Append(char c) {
    if (bytes_.size() == bytes_.capacity()) Grow();
    bytes_.push_back(c);
  }
  void Append(std::string_view text) {
    for (char c : text) Append(c);
  }
  // Drops trailing bytes; the dropped ones are wiped.
  void Truncate(std::size_t size) {
    if (size >= bytes_.size()) return;
    SecureWipe(bytes_.data() + size, bytes_.size() - size);
    bytes_.resize(size);
  }
  void Clear() {
    bytes_.resize(bytes_.capacity());
    SecureWipe(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

  const char* c_str() const noexcept { return bytes_.c_str(); }
  std::string_view view() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool operator==(const SecretText& other) const noexcept { return view() == other.view(); }

 private:
  // Beyond the short-string buffer, so a typical passphrase never moves.
  static constexpr std::size_t kInitialCapacity = 256;

  // std::string's own growth would free the old buffer unwiped.
  void Grow() {
    std::string bigger;
    bigger.reserve(bytes_.capacity() * 2);
    bigger.assign(bytes_);
    Clear();
    bytes_.swap(bigger);
  }

  std::string bytes_;
};

}  // namespace zelkcrypt::cli
