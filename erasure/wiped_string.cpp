// The growth and release of WipedString's buffer, each wiping what it leaves.
#include "erasure/wiped_string.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "erasure/wipe.h"

namespace zelkcrypt {
namespace {

// The first buffer: a typical passphrase fits and never moves.
constexpr std::size_t kFirstCapacity = 256;

}  // namespace

WipedString::WipedString(std::string&& text) {
  Append(text);
  // A std::string's spare capacity, and the short-string buffer a move
  // would leave behind, may hold earlier bytes too.
  text.resize(text.capacity());
  SecureWipe(text.data(), text.size());
  text.clear();
}

WipedString::WipedString(WipedString&& other) noexcept
    : bytes_(std::move(other.bytes_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

WipedString& WipedString::operator=(WipedString&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

WipedString::~WipedString() {
  Release();
}

void WipedString::Release() noexcept {
  if (bytes_) SecureWipe(bytes_.get(), capacity_ + 1);
  bytes_.reset();
  size_ = 0;
  capacity_ = 0;
}

void WipedString::Reserve(std::size_t room) {
  if (this->room() >= room) return;
  const std::size_t capacity = std::max({kFirstCapacity, capacity_ * 2, size_ + room});
  // new[] without a value leaves the bytes unset, as nothing reads them
  // before they are written (not every standard library has
  // make_unique_for_overwrite yet).
  std::unique_ptr<char[]> bigger(new char[capacity + 1]);
  if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
  bigger[size_] = '\0';
  const std::size_t size = size_;
  Release();
  bytes_ = std::move(bigger);
  size_ = size;
  capacity_ = capacity;
}

void WipedString::Append(std::string_view text) {
  if (text.empty()) return;
  Reserve(text.size());
  std::memcpy(end(), text.data(), text.size());
  Added(text.size());
}

std::string_view WipedString::Assign(std::string_view text) {
  Clear();
  Append(text);
  return view();
}

void WipedString::Truncate(std::size_t size) noexcept {
  if (size >= size_) return;
  SecureWipe(bytes_.get() + size, size_ - size);
  size_ = size;
}

}  // namespace zelkcrypt
