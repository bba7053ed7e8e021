// Per-thread values on Windows, all kept under one fiber-local storage index
// that the DLL allocates on first use and frees when it is unloaded: a host
// that loads and frees the DLL again and again loses no slot.
#pragma once

namespace zelkcrypt {

// A thread key names one value of every thread. Its release function gets
// the value when the thread (or fiber) ends, and when the DLL is unloaded
// for every thread that still has one. A release function may set a value
// again; at a thread's end the values left are released once more, as POSIX
// threads do, up to kThreadValueRounds rounds in all.
using ThreadValueRelease = void (*)(void*);

inline constexpr unsigned kThreadKeys = 4;
inline constexpr unsigned kNoThreadKey = ~0u;
inline constexpr unsigned kThreadValueRounds = 256;  // PTHREAD_DESTRUCTOR_ITERATIONS

// NewThreadKey returns an unused key, or kNoThreadKey when all are taken.
unsigned NewThreadKey(ThreadValueRelease release) noexcept;

// ThreadValue is the calling thread's value of |key|, null while none is set.
void* ThreadValue(unsigned key) noexcept;

// SetThreadValue replaces it (without releasing the old value); false when
// the system has no storage left, and after ReleaseThreadValues.
bool SetThreadValue(unsigned key, void* value) noexcept;

// ReleaseThreadValues releases the values of every thread, live or not, and
// frees the storage index. The DLL calls it when FreeLibrary unloads it,
// never at process exit (other threads were ended there, perhaps holding the
// heap's lock); nothing may use a thread value during or after the call.
void ReleaseThreadValues() noexcept;

}  // namespace zelkcrypt
