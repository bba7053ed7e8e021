// A growable byte string for secrets (passphrases, plaintexts, input lines):
// every buffer it uses is wiped before it is given back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zelkcrypt {

// WipedString holds bytes that must not outlive their use. Growing copies into
// a new buffer and wipes the old one, so freed memory never keeps a copy, and
// the destructor wipes the whole buffer. The bytes are always followed by a
// zero byte, so c_str is a C string of them.
class WipedString {
 public:
  WipedString() noexcept = default;
  explicit WipedString(std::string_view text) { Append(text); }
  // WipedString(std::string&&) takes the bytes of |text| and wipes every byte
  // of its buffer: a result returned as a std::string leaves no copy behind.
  explicit WipedString(std::string&& text);
  // Moving hands the buffer over; nothing is left in |other| to wipe.
  WipedString(WipedString&& other) noexcept;
  WipedString& operator=(WipedString&& other) noexcept;
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;
  ~WipedString();

  std::string_view view() const noexcept { return {c_str(), size_}; }
  const char* c_str() const noexcept { return bytes_ ? bytes_.get() : ""; }
  std::size_t size() const noexcept { return size_; }
  bool operator==(const WipedString& other) const noexcept { return view() == other.view(); }

  void Append(std::string_view text);
  // Assign replaces the bytes with |text| and returns a view of the copy.
  std::string_view Assign(std::string_view text);
  // Truncate drops the bytes past |size|, wiping them.
  void Truncate(std::size_t size) noexcept;
  // Clear wipes the bytes and empties the string; the buffer stays for reuse.
  void Clear() noexcept { Truncate(0); }

  // For filling in place, as a read does: Reserve makes room() at least
  // |room|, end() is where the room starts, and Added(n) counts n bytes
  // written there.
  void Reserve(std::size_t room);
  std::size_t room() const noexcept { return capacity_ - size_; }
  char* end() noexcept { return bytes_.get() + size_; }
  void Added(std::size_t n) noexcept {
    size_ += n;
    bytes_[size_] = '\0';
  }

 private:
  void Release() noexcept;

  std::unique_ptr<char[]> bytes_;  // capacity_ + 1 bytes, or none
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zelkcrypt
