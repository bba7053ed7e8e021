/* A host that loads zelkcrypt.dll, calls it and frees it again around every
 * call, as script hosts do: thousands of cycles leave the process's
 * thread- and fiber-local storage indexes, its handles and its memory where
 * they were, with a thread of the host calling in too and outliving every
 * unload. Also a result read after a shorter call on the same thread.
 * Usage: unload_host DLL WORK_DIR [CYCLES] */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host.h"

/* ---- A thread of the host that calls the DLL on request ---- */

typedef struct {
  HANDLE go;   /* set by the main thread: call |encrypt| once */
  HANDLE done; /* set by the caller when the call has returned */
  TextFn encrypt;
  int calls;
  int wrong;
  volatile LONG quit;
} Caller;

static const char kCallerText[] = "from the host's other thread";

static DWORD WINAPI RunCaller(void* arg) {
  Caller* c = arg;
  for (;;) {
    WaitForSingleObject(c->go, INFINITE);
    if (c->quit) return 0;
    const char* result = c->encrypt(kCallerText, "pw");
    if (result == NULL || strlen(result) != (sizeof kCallerText - 1 + 2) / 3 * 4) ++c->wrong;
    ++c->calls;
    SetEvent(c->done);
  }
}

/* ---- What one cycle leaves behind ---- */

typedef struct {
  DWORD tls;
  DWORD fls;
  DWORD handles;
  UINT_PTR next_handle;
  size_t heap;
  size_t private_bytes;
} Usage;

static Usage Measure(void) {
  Usage u;
  u.tls = NextTlsIndex();
  u.fls = NextFlsIndex();
  u.handles = HandleCount();
  u.next_handle = NextHandle();
  u.heap = HeapBytesInUse();
  u.private_bytes = PrivateBytes();
  return u;
}

typedef struct {
  const char* dll_path;
  char source[MAX_PATH];
  char dest[MAX_PATH];
  char missing[MAX_PATH];
  char expected[64]; /* blowfishencstr's answer, from the first cycle */
  Caller* caller;
} Cycle;

/* RunCycle loads the DLL, makes a text call on this thread and one on the
 * caller thread, a file call that succeeds and one that fails (its message
 * box returns at once without a display), and frees the DLL. */
static int RunCycle(Cycle* c, int cycle) {
  HMODULE dll = LoadLibraryA(c->dll_path);
  if (dll == NULL) {
    Fail("cycle %d: LoadLibraryA failed, error %lu", cycle, GetLastError());
    return 0;
  }
  const TextFn encstr = AS(TextFn, GetProcAddress(dll, "blowfishencstr"));
  const FileFn encfile = AS(FileFn, GetProcAddress(dll, "blowfishencfile"));
  const FileFn decfile = AS(FileFn, GetProcAddress(dll, "blowfishdecfile"));
  const char* text = encstr("the host's text", "pw");
  if (c->expected[0] == '\0') {
    snprintf(c->expected, sizeof c->expected, "%s", text);
  } else if (strcmp(text, c->expected) != 0) {
    Fail("cycle %d: blowfishencstr gave %s, before %s", cycle, text, c->expected);
  }
  c->caller->encrypt = AS(TextFn, GetProcAddress(dll, "aesencstr"));
  SetEvent(c->caller->go);
  WaitForSingleObject(c->caller->done, INFINITE);
  if (encfile(c->source, c->dest, "pw") != 1) Fail("cycle %d: blowfishencfile failed", cycle);
  if (decfile(c->missing, c->dest, "pw") != 0) Fail("cycle %d: a missing source succeeded", cycle);
  if (!FreeLibrary(dll)) Fail("cycle %d: FreeLibrary failed", cycle);
  if (GetModuleHandleA("zelkcrypt.dll") != NULL) Fail("cycle %d: the DLL stayed loaded", cycle);
  return 1;
}

static int WriteFileBytes(const char* path, const char* bytes, DWORD size) {
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, bytes, size, &written, NULL) && written == size;
  return CloseHandle(f) && ok;
}

static void CheckLoadCallFreeCycles(const char* dll_path, const char* work, int cycles) {
  enum { kWarmUp = 20, kProbeEvery = 250 };
  Cycle c;
  memset(&c, 0, sizeof c);
  c.dll_path = dll_path;
  snprintf(c.source, sizeof c.source, "%s\\plain.bin", work);
  snprintf(c.dest, sizeof c.dest, "%s\\sealed.bin", work);
  snprintf(c.missing, sizeof c.missing, "%s\\no such file", work);
  static const char kPlain[] = "A file of a few blocks and a partial one at its end.";
  if (!WriteFileBytes(c.source, kPlain, sizeof kPlain - 1)) {
    Fail("cannot write %s", c.source);
    return;
  }

  /* The host has the system DLLs that the DLL imports loaded already, as
   * every program with a window does; their own first use is not ours. */
  LoadLibraryA("user32.dll");
  Caller caller;
  memset(&caller, 0, sizeof caller);
  caller.go = CreateEventA(NULL, FALSE, FALSE, NULL);
  caller.done = CreateEventA(NULL, FALSE, FALSE, NULL);
  c.caller = &caller;
  HANDLE thread = CreateThread(NULL, 0, RunCaller, &caller, 0, NULL);

  for (int i = 0; i < kWarmUp; ++i) RunCycle(&c, i);
  const Usage before = Measure();
  int done = 0;
  while (done < cycles && g_failures == 0 && RunCycle(&c, kWarmUp + done)) {
    /* A lost slot stops the run early: at about a thousand the host dies. */
    if (++done % kProbeEvery == 0) {
      const Usage now = Measure();
      if (now.tls != before.tls || now.fls != before.fls || now.handles != before.handles ||
          now.next_handle != before.next_handle) {
        break;
      }
    }
  }
  const Usage after = Measure();

  caller.quit = 1;
  SetEvent(caller.go);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(caller.go);
  CloseHandle(caller.done);
  DeleteFileA(c.source);
  DeleteFileA(c.dest);

  if (caller.wrong != 0) Fail("%d wrong results on the caller thread", caller.wrong);
  if (after.tls != before.tls) {
    Fail("next free TLS index %lu, %lu before %d cycles", after.tls, before.tls, done);
  }
  if (after.fls != before.fls) {
    Fail("next free FLS index %lu, %lu before %d cycles", after.fls, before.fls, done);
  }
  if (after.handles != before.handles) {
    Fail("%lu handles, %lu before %d cycles", after.handles, before.handles, done);
  }
  if (after.next_handle != before.next_handle) {
    Fail("next new handle %#lx, %#lx before %d cycles", (unsigned long)after.next_handle,
         (unsigned long)before.next_handle, done);
  }
  /* Allocators keep some of what was freed; a leak of even a few bytes per
   * cycle passes these bounds over the full run. */
  const size_t heap_bound = 64 * 1024, private_bound = 4 * 1024 * 1024;
  if (after.heap > before.heap + heap_bound) {
    Fail("the heaps grew by %zu bytes over %d cycles", after.heap - before.heap, done);
  }
  if (after.private_bytes > before.private_bytes + private_bound) {
    Fail("private memory grew by %zu bytes over %d cycles",
         after.private_bytes - before.private_bytes, done);
  }
  printf(
      "%d cycles: TLS index %lu, FLS index %lu, %lu handles, next handle %#lx, heap %+ld bytes, "
      "private %+ld bytes\n",
      done, after.tls, after.fls, after.handles, (unsigned long)after.next_handle,
      (long)(after.heap - before.heap), (long)(after.private_bytes - before.private_bytes));
}

/* A result read after the same thread's next, shorter call is the caller's
 * error, yet it must not fault: the thread's buffer is kept, and the pointer
 * still points at readable memory (that now holds the newer text). */
static void CheckStaleResultStaysReadable(const char* dll_path) {
  enum { kTextBytes = 600 * 1000 }; /* 800,000 characters of result */
  char* text = malloc(kTextBytes + 1);
  HMODULE dll = LoadLibraryA(dll_path);
  if (text == NULL || dll == NULL) {
    Fail("cannot set up the stale result case");
    return;
  }
  memset(text, 'q', kTextBytes);
  text[kTextBytes] = '\0';
  const TextFn encrypt = AS(TextFn, GetProcAddress(dll, "aesencstr"));
  const char* stale = encrypt(text, "pw");
  const size_t length = strlen(stale);
  const char* const shorter[] = {"", "a short one", "a rather longer text than the short one"};
  for (size_t i = 0; i < sizeof shorter / sizeof shorter[0]; ++i) {
    const char* now = encrypt(shorter[i], "pw");
    if (now != stale) Fail("a shorter result moved the buffer (%zu)", i);
    unsigned sum = 0;
    for (size_t at = 0; at <= length; ++at) sum += (unsigned char)((volatile const char*)stale)[at];
    (void)sum;
  }
  FreeLibrary(dll);
  free(text);
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s DLL WORK_DIR [CYCLES]\n", argv[0]);
    return 2;
  }
  const int cycles = argc == 4 ? atoi(argv[3]) : 20000;
  CreateDirectoryA(argv[2], NULL);
  CheckLoadCallFreeCycles(argv[1], argv[2], cycles);
  CheckStaleResultStaysReadable(argv[1]);
  printf("%d failures\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
