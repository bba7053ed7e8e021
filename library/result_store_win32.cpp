// The per-thread result text on Windows, kept in fiber-local storage so that
// it survives threads ending and the DLL being unloaded under live threads.
#ifdef _WIN32

// The system frees a thread's text when the thread ends, and FlsFree frees
// every thread's text when the DLL is unloaded, so nothing of ours runs after
// the module is gone (a thread_local destructor would, and crash or hang).

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "framework/wipe.h"
#include "library/result_store.h"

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

void WINAPI FreeSlot(void* data) noexcept {
  if (data == nullptr) return;
  Slot* slot = static_cast<Slot*>(data);
  SecureWipe(slot->text(), slot->capacity);
  HeapFree(GetProcessHeap(), 0, slot);
}

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
std::atomic<DWORD> g_index{FLS_OUT_OF_INDEXES};

BOOL CALLBACK AllocateIndex(PINIT_ONCE, PVOID, PVOID*) noexcept {
  const DWORD index = FlsAlloc(FreeSlot);
  g_index.store(index, std::memory_order_release);
  return index != FLS_OUT_OF_INDEXES;
}

// Index is the storage index, allocated by the first call of any thread; a
// failed allocation is retried by the next call. Once it exists, a call reads
// it without the one-time initialisation's call into the system.
DWORD Index() {
  if (const DWORD index = g_index.load(std::memory_order_acquire); index != FLS_OUT_OF_INDEXES) {
    return index;
  }
  if (!InitOnceExecuteOnce(&g_once, AllocateIndex, nullptr, nullptr)) throw std::bad_alloc();
  return g_index.load(std::memory_order_acquire);
}

}  // namespace

char* ResultSpace(std::size_t size) {
  const DWORD index = Index();
  Slot* slot = static_cast<Slot*>(FlsGetValue(index));
  const std::size_t need = size + 1;
  if (slot != nullptr && SlotKeeps(slot->capacity, need)) {
    SecureWipe(slot->text(), slot->length);
  } else {
    void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(Slot) + need);
    if (block == nullptr) throw std::bad_alloc();
    Slot* fresh = new (block) Slot{need, 0};
    if (!FlsSetValue(index, fresh)) {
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
  // Without an index no thread has a slot yet.
  const DWORD index = g_index.load(std::memory_order_acquire);
  if (index == FLS_OUT_OF_INDEXES) return false;
  const Slot* slot = static_cast<const Slot*>(FlsGetValue(index));
  if (slot == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  const auto begin = reinterpret_cast<std::uintptr_t>(slot + 1);
  return at >= begin && at - begin < slot->capacity;
}

void ReleaseResultStore() noexcept {
  // FlsFree runs FreeSlot on the value of every thread that still has one.
  const DWORD index = g_index.exchange(FLS_OUT_OF_INDEXES);
  if (index != FLS_OUT_OF_INDEXES) FlsFree(index);
}

}  // namespace zelkcrypt

#endif  // _WIN32
