// Thread start and join for the Windows test programs, which run the threads
// layer that zelkcrypt.dll ships (windows/runtime_threads.cpp) in place of
// the toolchain's threads library. The DLL starts no thread and answers only
// what its runtime asks for; the tests' own threads (std::thread) need these
// too, which the toolchain's library would bring in with its copies of the
// layer's calls, and the link would fail.
#include <pthread.h>
#include <windows.h>

#include <cerrno>
#include <ctime>
#include <map>

namespace {

// Started is a thread of pthread_create's, until pthread_join or
// pthread_detach lets it go. A pthread_t is the system's thread identifier.
struct Started {
  void* (*run)(void*);
  void* argument;
  void* result = nullptr;
  HANDLE thread = nullptr;
};

SRWLOCK g_lock = SRWLOCK_INIT;
std::map<pthread_t, Started*>* g_started = nullptr;  // under g_lock

// The system starts a 32-bit thread on a stack aligned to 4 bytes; the code
// it runs keeps 16-byte values there.
__attribute__((force_align_arg_pointer)) DWORD WINAPI Run(void* data) {
  Started* started = static_cast<Started*>(data);
  started->result = started->run(started->argument);
  return 0;
}

// Take removes and returns the record of |id|, null for an unknown thread.
Started* Take(pthread_t id) {
  AcquireSRWLockExclusive(&g_lock);
  Started* started = nullptr;
  if (g_started != nullptr) {
    if (const auto it = g_started->find(id); it != g_started->end()) {
      started = it->second;
      g_started->erase(it);
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
  return started;
}

}  // namespace

extern "C" {

int pthread_create(pthread_t* id, const pthread_attr_t* attr, void* (*run)(void*), void* argument) {
  if (attr != nullptr) return ENOTSUP;
  Started* started = new Started{run, argument};
  DWORD thread_id = 0;
  // Suspended until it is on the list, so a quick thread is never joined
  // before it can be found.
  started->thread = CreateThread(nullptr, 0, Run, started, CREATE_SUSPENDED, &thread_id);
  if (started->thread == nullptr) {
    delete started;
    return EAGAIN;
  }
  AcquireSRWLockExclusive(&g_lock);
  if (g_started == nullptr) g_started = new std::map<pthread_t, Started*>;
  (*g_started)[thread_id] = started;
  ReleaseSRWLockExclusive(&g_lock);
  *id = thread_id;
  ResumeThread(started->thread);
  return 0;
}

int pthread_join(pthread_t id, void** result) {
  Started* started = Take(id);
  if (started == nullptr) return ESRCH;
  WaitForSingleObject(started->thread, INFINITE);
  CloseHandle(started->thread);
  if (result != nullptr) *result = started->result;
  delete started;
  return 0;
}

int pthread_detach(pthread_t id) {
  Started* started = Take(id);
  if (started == nullptr) return ESRCH;
  // The thread runs on; its record, a few words, stays with it.
  CloseHandle(started->thread);
  started->thread = nullptr;
  return 0;
}

// The layer's keys are few and fixed: one is never deleted, as the runtime
// (std::condition_variable's library code) asks only at its end.
int pthread_key_delete(pthread_key_t) {
  return 0;
}

// std::this_thread::sleep_for, to the millisecond above.
int nanosleep(const struct timespec* request, struct timespec* remaining) {
  const long long ms =
      static_cast<long long>(request->tv_sec) * 1000 + (request->tv_nsec + 999'999) / 1'000'000;
  Sleep(static_cast<DWORD>(ms));
  if (remaining != nullptr) *remaining = {};
  return 0;
}

// std::thread::hardware_concurrency.
int pthread_num_processors_np(void) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

pthread_t pthread_self(void) {
  return GetCurrentThreadId();
}

int pthread_equal(pthread_t a, pthread_t b) {
  return a == b;
}

}  // extern "C"
