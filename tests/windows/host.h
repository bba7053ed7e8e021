/* What the C host programs of the DLL share: the exports' types, failure
 * reports, and what a process can see of the resources it holds (heap,
 * committed memory, handles, the next free thread- and fiber-local storage
 * index). */
#pragma once

#include <windows.h>

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef const char*(WINAPI* TextFn)(const char* text, const char* passphrase);
typedef const char*(WINAPI* TextIvFn)(const char* text, const char* passphrase, uint32_t iv);
typedef unsigned char(WINAPI* FileFn)(const char* source, const char* dest, const char* pass);

/* FARPROC stands for any function; casts go through void (*)(void), the type
 * that converts to every other function pointer type without a warning. */
typedef void (*AnyFn)(void);
#define AS(type, proc) ((type)(AnyFn)(proc))

static int g_failures;

/* Fail reports a failure; after the first 20 it only counts them. */
static inline void Fail(const char* format, ...) {
  if (++g_failures > 20) return;
  va_list args;
  va_start(args, format);
  fputs("FAIL: ", stdout);
  vprintf(format, args);
  fputc('\n', stdout);
  va_end(args);
}

/* HeapBytesInUse sums the busy blocks of every heap of the process. */
static inline size_t HeapBytesInUse(void) {
  HANDLE heaps[64];
  const DWORD n = GetProcessHeaps(64, heaps);
  size_t total = 0;
  for (DWORD i = 0; i < n && i < 64; ++i) {
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = NULL;
    if (!HeapLock(heaps[i])) continue;
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

/* PrivateBytes sums the committed private pages of the address space: heaps,
 * stacks and whatever else was allocated outside a heap. */
static inline size_t PrivateBytes(void) {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = NULL; VirtualQuery(at, &info, sizeof info) == sizeof info;
       at = (const char*)info.BaseAddress + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
  }
  return total;
}

/* NextTlsIndex and NextFlsIndex are the indexes the process's next TlsAlloc
 * and FlsAlloc would return; a slot taken and never freed moves them. */
static inline DWORD NextTlsIndex(void) {
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
  return index;
}

static inline DWORD NextFlsIndex(void) {
  const DWORD index = FlsAlloc(NULL);
  if (index != FLS_OUT_OF_INDEXES) FlsFree(index);
  return index;
}

/* HandleCount is the number of handles the process holds; Wine tells 0.
 * NextHandle is the handle the process's next new object would get: Wine
 * gives the lowest free one, so a handle left open moves it. */
static inline DWORD HandleCount(void) {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

static inline UINT_PTR NextHandle(void) {
  const HANDLE probe = CreateEventA(NULL, FALSE, FALSE, NULL);
  if (probe != NULL) CloseHandle(probe);
  return (UINT_PTR)probe;
}
