// The per-thread result slot on POSIX. Its destructor wipes the last result
// when the thread ends (Windows: windows/result_store.cpp).

#include "exports/result_store.h"

#include <cstdint>
#include <memory>

#include "erasure/wipe.h"

namespace zelkcrypt {
namespace {

struct ResultSlot {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t used = 0;  // bytes handed out by the last request
  ~ResultSlot() { SecureWipe(bytes.get(), used); }
};

thread_local ResultSlot t_result;

}  // namespace

char* ResultSpace(std::size_t size) {
  ResultSlot& slot = t_result;
  const std::size_t need = size + 1;
  SecureWipe(slot.bytes.get(), slot.used);
  slot.used = 0;
  if (!SlotKeeps(slot.capacity, need)) {
    slot.bytes = std::make_unique_for_overwrite<char[]>(need);
    slot.capacity = need;
  }
  slot.used = need;
  return slot.bytes.get();
}

bool ResultHolds(const char* text) noexcept {
  const ResultSlot& slot = t_result;
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  const auto begin = reinterpret_cast<std::uintptr_t>(slot.bytes.get());
  return slot.bytes != nullptr && at >= begin && at - begin < slot.capacity;
}

}  // namespace zelkcrypt
