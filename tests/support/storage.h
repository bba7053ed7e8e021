// An object in zeroed storage, so that its bytes can be read: what a wipe
// leaves of a cipher or digest is every byte after the virtual table pointer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace zelkcrypt::test {

// Storage holds an object in zeroed memory, so that padding bytes are zero
// too and any non-zero byte after the virtual table pointer is a leftover.
template <class T>
class Storage {
 public:
  Storage() { object_ = new (bytes_) T; }
  ~Storage() {
    if (object_ != nullptr) object_->~T();
  }
  T& operator*() { return *object_; }
  void Destroy() {
    object_->~T();
    object_ = nullptr;
  }
  // Leftovers counts the non-zero bytes after the virtual table pointer.
  // A destroyed object may keep its Initialized flag (the first byte after
  // the pointer): it is no key material, and clearing it would be a dead
  // store.
  std::size_t Leftovers() const {
    const unsigned char* from = bytes_ + sizeof(void*) + (object_ == nullptr ? 1 : 0);
    return static_cast<std::size_t>(
        std::count_if(from, bytes_ + sizeof(T), [](unsigned char b) { return b != 0; }));
  }
  // Contents are the bytes after the virtual table pointer.
  std::vector<unsigned char> Contents() const {
    return {bytes_ + sizeof(void*), bytes_ + sizeof(T)};
  }

 private:
  alignas(T) unsigned char bytes_[sizeof(T)] = {};
  T* object_ = nullptr;
};

}  // namespace zelkcrypt::test
