// The per-thread result text on Windows, a thread value (thread_values.h):
// the system frees it when the thread ends, and the DLL frees every thread's
// when it is unloaded, also under live threads.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "erasure/wipe.h"
#include "exports/result_store.h"
#include "windows/thread_values.h"

namespace zelkcrypt {
namespace {

// Slot is one thread's result: a header and the zero-terminated text after
// it, in one block of the process heap. The heap, not the C runtime, so a
// slot can be freed from any thread and late in process shutdown.
struct Slot {
  std::size_t capacity;  // bytes available for the text and its zero
  std::size_t length;    // bytes handed out by the last request
  char* text() noexcept { return reinterpret_cast<char*>(this + 1); }
};

void FreeSlot(void* data) noexcept {
  if (data == nullptr) return;
  Slot* slot = static_cast<Slot*>(data);
  SecureWipe(slot->text(), slot->capacity);
  HeapFree(GetProcessHeap(), 0, slot);
}

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
std::atomic<unsigned> g_key{kNoThreadKey};

BOOL CALLBACK CreateKey(PINIT_ONCE, PVOID, PVOID*) noexcept {
  const unsigned key = NewThreadKey(FreeSlot);
  g_key.store(key, std::memory_order_release);
  return key != kNoThreadKey;
}

// Key is the result's thread key, made by the first call of any thread. Once
// it exists, a call reads it without the one-time initialisation's call into
// the system.
unsigned Key() {
  if (const unsigned key = g_key.load(std::memory_order_acquire); key != kNoThreadKey) return key;
  if (!InitOnceExecuteOnce(&g_once, CreateKey, nullptr, nullptr)) throw std::bad_alloc();
  return g_key.load(std::memory_order_acquire);
}

}  // namespace

char* ResultSpace(std::size_t size) {
  const unsigned key = Key();
  Slot* slot = static_cast<Slot*>(ThreadValue(key));
  const std::size_t need = size + 1;
  if (slot != nullptr && SlotKeeps(slot->capacity, need)) {
    SecureWipe(slot->text(), slot->length);
  } else {
    void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(Slot) + need);
    if (block == nullptr) throw std::bad_alloc();
    Slot* fresh = new (block) Slot{need, 0};
    if (!SetThreadValue(key, fresh)) {
      HeapFree(GetProcessHeap(), 0, fresh);
      throw std::bad_alloc();
    }
    FreeSlot(slot);
    slot = fresh;
  }
  slot->length = need;
  return slot->text();
}

bool ResultHolds(const char* text) noexcept {
  // Without a key no thread has a slot yet.
  const unsigned key = g_key.load(std::memory_order_acquire);
  if (key == kNoThreadKey) return false;
  const Slot* slot = static_cast<const Slot*>(ThreadValue(key));
  if (slot == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  const auto begin = reinterpret_cast<std::uintptr_t>(slot + 1);
  return at >= begin && at - begin < slot->capacity;
}

}  // namespace zelkcrypt
