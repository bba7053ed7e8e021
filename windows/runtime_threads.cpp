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
// static initialisation guards, the emulated thread-local variables, the
// 32-bit unwinder's table registry), a condition (static initialisation
// guards) and one key (the emulated thread-local variables). A call it makes
// that is not here links the toolchain's library back in, whose copies of
// these functions then collide with these: the link fails, it does not
// silently take the slot again.

#include <pthread.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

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

// A mutex is held or free; free is anything but kHeld, so that the static
// initialiser (-1) and pthread_mutex_init's 0 are both free.
constexpr pthread_mutex_t kHeld = 1;

void Take(Locked& locked, pthread_mutex_t* m) noexcept {
  locked.Await([m] { return *m != kHeld; });
  *m = kHeld;
}

void Give(Locked& locked, pthread_mutex_t* m) noexcept {
  *m = 0;
  locked.Changed();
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

int pthread_mutex_destroy(pthread_mutex_t*) {
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  Locked locked;
  Take(locked, m);
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* m) {
  Locked locked;
  Give(locked, m);
  return 0;
}

// A condition is a count of its broadcasts: a waiter sleeps until it moves.
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  Locked locked;
  const pthread_cond_t seen = *c;
  Give(locked, m);
  locked.Await([c, seen] { return *c != seen; });
  Take(locked, m);
  return 0;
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
