// The POSIX-threads calls that the statically linked C++ runtime and unwinder
// of zelkcrypt.dll make, answered inside the DLL so that no threads library
// is linked into it. The toolchain's own takes a TLS slot at the first call,
// and a thread handle, an event and memory for every thread that calls it,
// and gives none of them back when the DLL is unloaded: a host that loads
// and frees the DLL around every call would run out of TLS slots. Here a
// mutex, a condition and a once flag are words guarded by one lock of the
// system's, which needs nothing allocated or freed, and thread-specific
// values are thread values (thread_values.h), which the DLL frees at unload.
//
// The runtime asks for little: a once flag and mutexes (exception memory,
// static initialisation guards, whose mutex is recursive, the emulated
// thread-local variables, the 32-bit unwinder's table registry), a condition
// (static initialisation guards) and one key (the emulated thread-local
// variables), whose release runs again while a value is left, as POSIX says. A call it makes
// that is not here links the toolchain's library back in, whose copies of
// these functions then collide with these: the link fails, it does not
// silently take the slot again.

#include <pthread.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>

#include "windows/thread_values.h"

namespace {

// Every mutex, condition and once flag of the runtime shares this lock and
// this wake-up: all take them rarely and briefly.
SRWLOCK g_lock = SRWLOCK_INIT;
CONDITION_VARIABLE g_changed = CONDITION_VARIABLE_INIT;
unsigned g_waiting = 0;  // threads asleep on g_changed, under g_lock

class Locked {
 public:
  Locked() noexcept { AcquireSRWLockExclusive(&g_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Await sleeps until |done| holds; every change it waits for is followed
  // by Changed.
  template <class Done>
  void Await(Done done) noexcept {
    ++g_waiting;
    while (!done()) SleepConditionVariableSRW(&g_changed, &g_lock, INFINITE, 0);
    --g_waiting;
  }

  void Changed() noexcept {
    if (g_waiting != 0) WakeAllConditionVariable(&g_changed);
  }
};

// A mutex word is one of:
//  - free: 0 (pthread_mutex_init's) or the static initialiser (-1);
//  - kHeld, a plain mutex held;
//  - the recursive or the error-checking static initialiser, such a mutex
//    free;
//  - the address of a Holder, such a mutex held: its owner, how many times,
//    and which initialiser it goes back to.
// The runtime's static-initialisation guard takes a recursive mutex.
constexpr pthread_mutex_t kHeld = 1;
constexpr pthread_mutex_t kRecursive = PTHREAD_RECURSIVE_MUTEX_INITIALIZER;
constexpr pthread_mutex_t kErrorCheck = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER;

struct Holder {
  DWORD owner;  // 0 while unused: no thread has the identifier 0
  unsigned depth;
  pthread_mutex_t kind;
};
// Counted mutexes held at once, under g_lock; one more waits for a Holder.
Holder g_holders[32];

Holder* HolderOf(pthread_mutex_t word) noexcept {
  const auto at = static_cast<std::uintptr_t>(word);
  const auto begin = reinterpret_cast<std::uintptr_t>(&g_holders[0]);
  const auto end = reinterpret_cast<std::uintptr_t>(&g_holders[std::size(g_holders)]);
  return at >= begin && at < end ? reinterpret_cast<Holder*>(at) : nullptr;
}

Holder* FreeHolder() noexcept {
  for (Holder& h : g_holders) {
    if (h.owner == 0) return &h;
  }
  return nullptr;
}

bool Counted(pthread_mutex_t word) noexcept {
  return word == kRecursive || word == kErrorCheck;
}

// Take holds |m| for the calling thread |depth| times once it is free.
void Take(Locked& locked, pthread_mutex_t* m, unsigned depth = 1) noexcept {
  locked.Await([m] {
    return *m != kHeld && HolderOf(*m) == nullptr && (!Counted(*m) || FreeHolder() != nullptr);
  });
  if (!Counted(*m)) {
    *m = kHeld;
    return;
  }
  Holder* h = FreeHolder();
  *h = {GetCurrentThreadId(), depth, *m};
  *m = static_cast<pthread_mutex_t>(reinterpret_cast<std::uintptr_t>(h));
}

// Give lets |m| go whole and returns how many times the caller held it.
unsigned Give(Locked& locked, pthread_mutex_t* m) noexcept {
  unsigned depth = 1;
  if (Holder* h = HolderOf(*m)) {
    depth = h->depth;
    *m = h->kind;
    h->owner = 0;
  } else {
    *m = 0;
  }
  locked.Changed();
  return depth;
}

// OwnHolder is the Holder of |m| if the calling thread holds it.
Holder* OwnHolder(pthread_mutex_t m) noexcept {
  Holder* h = HolderOf(m);
  return h != nullptr && h->owner == GetCurrentThreadId() ? h : nullptr;
}

// A once flag is PTHREAD_ONCE_INIT (0), running, or done.
constexpr pthread_once_t kRunning = 1;
constexpr pthread_once_t kDone = 2;

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* attr) {
  if (attr != nullptr) return ENOTSUP;  // the runtime asks for plain mutexes only
  *m = 0;
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* m) {
  Locked locked;
  return *m == kHeld || HolderOf(*m) != nullptr ? EBUSY : 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  Locked locked;
  if (Holder* h = OwnHolder(*m)) {
    if (h->kind == kErrorCheck) return EDEADLK;
    ++h->depth;
    return 0;
  }
  Take(locked, m);
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* m) {
  Locked locked;
  if (Counted(*m) || HolderOf(*m) != nullptr) {
    Holder* h = OwnHolder(*m);
    if (h == nullptr) return EPERM;
    if (h->depth > 1) {
      --h->depth;
      return 0;
    }
  }
  Give(locked, m);
  return 0;
}

// A condition is a count of its broadcasts: a waiter sleeps until it moves.
// A recursive mutex is let go whole while it waits, and held again as often.
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  Locked locked;
  if (HolderOf(*m) != nullptr && OwnHolder(*m) == nullptr) return EPERM;
  const pthread_cond_t seen = *c;
  const unsigned depth = Give(locked, m);
  locked.Await([c, seen] { return *c != seen; });
  Take(locked, m, depth);
  return 0;
}

// A condition holds nothing to give back; a signal wakes every waiter, which
// POSIX allows (a waiter re-checks what it waits for).
int pthread_cond_destroy(pthread_cond_t*) {
  return 0;
}

int pthread_cond_signal(pthread_cond_t* c) {
  return pthread_cond_broadcast(c);
}

int pthread_cond_broadcast(pthread_cond_t* c) {
  Locked locked;
  *c = static_cast<pthread_cond_t>(static_cast<std::uintptr_t>(*c) + 1);
  locked.Changed();
  return 0;
}

int pthread_once(pthread_once_t* once, void (*run)(void)) {
  std::atomic_ref<pthread_once_t> state(*once);
  if (state.load(std::memory_order_acquire) == kDone) return 0;
  {
    Locked locked;
    locked.Await([&state] { return state.load(std::memory_order_relaxed) != kRunning; });
    if (state.load(std::memory_order_relaxed) == kDone) return 0;
    state.store(kRunning, std::memory_order_relaxed);
  }
  try {
    run();
  } catch (...) {
    Locked locked;
    state.store(PTHREAD_ONCE_INIT, std::memory_order_relaxed);
    locked.Changed();
    throw;
  }
  Locked locked;
  state.store(kDone, std::memory_order_release);
  locked.Changed();
  return 0;
}

static_assert(zelkcrypt::kThreadValueRounds == PTHREAD_DESTRUCTOR_ITERATIONS);

int pthread_key_create(pthread_key_t* key, void (*release)(void*)) {
  const unsigned made = zelkcrypt::NewThreadKey(release);
  if (made == zelkcrypt::kNoThreadKey) return EAGAIN;
  *key = made;
  return 0;
}

void* pthread_getspecific(pthread_key_t key) {
  return zelkcrypt::ThreadValue(key);
}

int pthread_setspecific(pthread_key_t key, const void* value) {
  return zelkcrypt::SetThreadValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}

}  // extern "C"
