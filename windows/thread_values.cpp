// Per-thread values on Windows: one record of values per thread in one
// fiber-local storage index.

// The system calls ReleaseRecord when a thread ends, and FlsFree calls it for
// every thread's record when the DLL is unloaded, so nothing of ours runs
// after the module is gone (a thread_local destructor would, and crash or
// hang), and nothing of a thread outlives the DLL.

#include <windows.h>

#include <atomic>
#include <utility>

#include "windows/thread_values.h"

namespace zelkcrypt {
namespace {

// Record is one thread's values, in the process heap rather than the C
// runtime's, so it can be freed from any thread and late in process shutdown.
struct Record {
  void* value[kThreadKeys];
  DWORD owner;  // the thread whose values these are
};

std::atomic<unsigned> g_keys{0};
std::atomic<ThreadValueRelease> g_release[kThreadKeys];

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
std::atomic<DWORD> g_index{FLS_OUT_OF_INDEXES};
std::atomic<bool> g_released{false};

// ReleaseValues hands every value of |record| to its key's release function,
// and again while a release function left a value behind (set one anew), as
// POSIX threads do, at most kThreadValueRounds times.
void ReleaseValues(Record* record) noexcept {
  for (unsigned round = 0; round < kThreadValueRounds; ++round) {
    bool released = false;
    for (unsigned key = 0; key < kThreadKeys; ++key) {
      void* value = std::exchange(record->value[key], nullptr);
      const ThreadValueRelease release = g_release[key].load(std::memory_order_acquire);
      if (value != nullptr && release != nullptr) {
        release(value);
        released = true;
      }
    }
    if (!released) return;
  }
}

void WINAPI ReleaseRecord(void* data) noexcept {
  if (data == nullptr) return;
  Record* record = static_cast<Record*>(data);
  // At a thread's end its own record stays its values' home while they are
  // released, so a release function that sets a value again sets it here,
  // for the next round, instead of in a fresh record that nothing frees.
  // Not so for another fiber's record that this thread deletes: the slot
  // then holds the running fiber's own.
  const DWORD index = g_index.load(std::memory_order_acquire);
  const void* current = index != FLS_OUT_OF_INDEXES ? FlsGetValue(index) : record;
  const bool own = index != FLS_OUT_OF_INDEXES && record->owner == GetCurrentThreadId() &&
                   (current == record || (current == nullptr && FlsSetValue(index, record)));
  ReleaseValues(record);
  if (own) FlsSetValue(index, nullptr);
  HeapFree(GetProcessHeap(), 0, record);
}

BOOL CALLBACK AllocateIndex(PINIT_ONCE, PVOID, PVOID*) noexcept {
  const DWORD index = FlsAlloc(ReleaseRecord);
  g_index.store(index, std::memory_order_release);
  return index != FLS_OUT_OF_INDEXES;
}

// Index is the storage index, allocated by the first value set on any thread;
// a failed allocation is retried by the next. Once it exists, a call reads it
// without the one-time initialisation's call into the system. After
// ReleaseThreadValues it stays FLS_OUT_OF_INDEXES.
DWORD Index() noexcept {
  if (const DWORD index = g_index.load(std::memory_order_acquire); index != FLS_OUT_OF_INDEXES) {
    return index;
  }
  if (g_released.load(std::memory_order_acquire) ||
      !InitOnceExecuteOnce(&g_once, AllocateIndex, nullptr, nullptr)) {
    return FLS_OUT_OF_INDEXES;
  }
  return g_index.load(std::memory_order_acquire);
}

Record* ThisThreadsRecord() noexcept {
  const DWORD index = g_index.load(std::memory_order_acquire);
  return index == FLS_OUT_OF_INDEXES ? nullptr : static_cast<Record*>(FlsGetValue(index));
}

}  // namespace

unsigned NewThreadKey(ThreadValueRelease release) noexcept {
  unsigned key = g_keys.load(std::memory_order_relaxed);
  do {
    if (key == kThreadKeys) return kNoThreadKey;
  } while (!g_keys.compare_exchange_weak(key, key + 1, std::memory_order_relaxed));
  g_release[key].store(release, std::memory_order_release);
  return key;
}

void* ThreadValue(unsigned key) noexcept {
  const Record* record = key < kThreadKeys ? ThisThreadsRecord() : nullptr;
  return record == nullptr ? nullptr : record->value[key];
}

bool SetThreadValue(unsigned key, void* value) noexcept {
  if (key >= kThreadKeys) return false;
  Record* record = ThisThreadsRecord();
  if (record == nullptr) {
    if (value == nullptr) return true;
    const DWORD index = Index();
    if (index == FLS_OUT_OF_INDEXES) return false;
    record = static_cast<Record*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Record)));
    if (record == nullptr) return false;
    record->owner = GetCurrentThreadId();
    if (!FlsSetValue(index, record)) {
      HeapFree(GetProcessHeap(), 0, record);
      return false;
    }
  }
  record->value[key] = value;
  return true;
}

void ReleaseThreadValues() noexcept {
  // FlsFree runs ReleaseRecord on the record of every thread that has one.
  g_released.store(true, std::memory_order_release);
  const DWORD index = g_index.exchange(FLS_OUT_OF_INDEXES);
  if (index != FLS_OUT_OF_INDEXES) FlsFree(index);
}

}  // namespace zelkcrypt
