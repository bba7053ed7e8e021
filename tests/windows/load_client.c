/* A plain C caller of zelkcrypt.dll as legacy hosts use it, through LoadLibraryA
 * and GetProcAddress. Usage: load_client DLL TEXT_VECTORS FILE_VECTORS WORK_DIR */
#include <windows.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host.h"

/* ---- The export table ---- */

enum { kExports = 12 };
static const char* const kNames[kExports] = {
    "blowfishdecfile",  "blowfishencfile",  "aesdecstr",      "aesencstr",
    "des3decstr",       "des3encstr",       "desdecstr",      "desencstr",
    "blowfishdecstriv", "blowfishencstriv", "blowfishdecstr", "blowfishencstr"};

/* Both lookups of each export; index i is ordinal i + 1. */
static FARPROC g_by_name[kExports];
static FARPROC g_by_ordinal[kExports];

static int Ordinal(const char* name) {
  for (int i = 0; i < kExports; ++i) {
    if (strcmp(kNames[i], name) == 0) return i + 1;
  }
  return 0;
}

static void CheckExportTable(HMODULE dll) {
  for (int i = 0; i < kExports; ++i) {
    g_by_name[i] = GetProcAddress(dll, kNames[i]);
    g_by_ordinal[i] = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    if (g_by_name[i] == NULL) Fail("%s not found by name", kNames[i]);
    if (g_by_ordinal[i] == NULL) Fail("ordinal %d not found", i + 1);
    if (g_by_name[i] != g_by_ordinal[i]) Fail("%s is not ordinal %d", kNames[i], i + 1);
  }
  if (GetProcAddress(dll, MAKEINTRESOURCEA(13)) != NULL) Fail("ordinal 13 exists");
  /* Decorated or upper-case spellings would be exports beyond the twelve. */
  const char* const strays[] = {"aesencstr@8", "_aesencstr@8", "AESENCSTR", "DllMain"};
  for (size_t i = 0; i < sizeof strays / sizeof strays[0]; ++i) {
    if (GetProcAddress(dll, strays[i]) != NULL) Fail("unexpected export %s", strays[i]);
  }
}

/* The version resource carries the project's version. */
static void CheckVersionResource(const char* dll_path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(dll_path, &ignored);
  void* info = size > 0 ? malloc(size) : NULL;
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT len = 0;
  if (info == NULL || !GetFileVersionInfoA(dll_path, 0, size, info) ||
      !VerQueryValueA(info, "\\", (void**)&fixed, &len) || fixed == NULL) {
    Fail("no version resource");
  } else if (fixed->dwFileVersionMS != MAKELONG(ZELKCRYPT_VERSION_MINOR, ZELKCRYPT_VERSION_MAJOR) ||
             HIWORD(fixed->dwFileVersionLS) != ZELKCRYPT_VERSION_PATCH) {
    Fail("file version %lu.%lu.%lu", (unsigned long)HIWORD(fixed->dwFileVersionMS),
         (unsigned long)LOWORD(fixed->dwFileVersionMS),
         (unsigned long)HIWORD(fixed->dwFileVersionLS));
  }
  free(info);
}

/* ---- Vector files: [section] headers, "Name = value" lines, blank lines
 * between blocks, '#' comments. ---- */

typedef struct {
  char section[32];
  char passphrase[128];
  char text[1024];
  char out[2048];         /* a text export's Base64 result */
  const char* cipher_hex; /* a file export's ciphertext, in the file's data */
  long size;
  uint32_t iv;
} Vector;

typedef struct {
  Vector* items;
  int count;
} VectorList;

static char* ReadWhole(const char* path, size_t* len) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  const long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* data = malloc((size_t)n + 1);
  if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
    free(data);
    data = NULL;
  }
  fclose(f);
  if (data != NULL) data[n] = '\0';
  if (len != NULL) *len = (size_t)n;
  return data;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* HexDecode writes the bytes of |hex| to |out| (at most |cap| bytes) and
 * returns their count, or -1 for bad digits or too little room. */
static long HexDecode(const char* hex, unsigned char* out, size_t cap) {
  const size_t len = strlen(hex);
  if (len % 2 != 0 || len / 2 > cap) return -1;
  for (size_t i = 0; i < len / 2; ++i) {
    const int hi = HexValue(hex[2 * i]), lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return -1;
    out[i] = (unsigned char)(hi * 16 + lo);
  }
  return (long)(len / 2);
}

/* HexText decodes a hex field into a zero-terminated text. */
static int HexText(const char* hex, char* out, size_t cap) {
  const long n = HexDecode(hex, (unsigned char*)out, cap - 1);
  if (n < 0) return 0;
  out[n] = '\0';
  return 1;
}

/* LoadVectors parses the vector file in |data| in place; every block starts
 * with its Passphrase. The list points into |data|, which must outlive it. */
static VectorList LoadVectors(char* data) {
  VectorList list = {NULL, 0};
  char section[32] = "";
  for (char* line = strtok(data, "\n"); line != NULL; line = strtok(NULL, "\n")) {
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == ' ')) line[--len] = '\0';
    if (len == 0 || line[0] == '#') continue;
    if (line[0] == '[') {
      snprintf(section, sizeof section, "%.*s", (int)(len > 2 ? len - 2 : 0), line + 1);
      continue;
    }
    char* eq = strstr(line, " =");
    if (eq == NULL) {
      Fail("vector file: stray line \"%s\"", line);
      continue;
    }
    *eq = '\0';
    const char* value = eq[2] == ' ' ? eq + 3 : eq + 2;
    if (strcmp(line, "Passphrase") == 0) {
      Vector* grown = realloc(list.items, sizeof(Vector) * (size_t)(list.count + 1));
      if (grown == NULL) exit(2);
      list.items = grown;
      memset(&list.items[list.count], 0, sizeof(Vector));
      snprintf(list.items[list.count].section, sizeof list.items[0].section, "%s", section);
      ++list.count;
    } else if (list.count == 0) {
      Fail("vector file: %s before the first Passphrase", line);
      continue;
    }
    Vector* v = &list.items[list.count - 1];
    int ok = 1;
    if (strcmp(line, "Passphrase") == 0) {
      ok = HexText(value, v->passphrase, sizeof v->passphrase);
    } else if (strcmp(line, "Text") == 0) {
      ok = HexText(value, v->text, sizeof v->text);
    } else if (strcmp(line, "IV") == 0) {
      v->iv = (uint32_t)strtoul(value, NULL, 10);
    } else if (strcmp(line, "Size") == 0) {
      v->size = strtol(value, NULL, 10);
    } else if (strcmp(line, "Out") == 0) {
      ok = strlen(value) < sizeof v->out;
      snprintf(v->out, sizeof v->out, "%s", value);
    } else if (strcmp(line, "Cipher") == 0) {
      v->cipher_hex = value;
    } else {
      ok = 0;
    }
    if (!ok) Fail("vector file: bad field %s in [%s]", line, section);
  }
  return list;
}

/* ---- Text exports ---- */

/* DecryptingTwin maps an encrypting export to its decrypting twin. */
static int DecryptingTwin(const char* encrypting) {
  char name[32];
  snprintf(name, sizeof name, "%s", encrypting);
  char* enc = strstr(name, "enc");
  if (enc == NULL) return 0;
  memcpy(enc, "dec", 3);
  return Ordinal(name);
}

/* CallText calls a text export through |fn|, passing |iv| where it takes one. */
static const char* CallText(FARPROC fn, int takes_iv, const char* text, const char* pass,
                            uint32_t iv) {
  if (takes_iv) return AS(TextIvFn, fn)(text, pass, iv);
  return AS(TextFn, fn)(text, pass);
}

/* TextVectorsHold runs every text vector through both lookups of both
 * exports of its pair; returns the number of mismatches, quietly if asked. */
static int TextVectorsHold(const VectorList* vectors, int quiet) {
  int bad = 0;
  for (int k = 0; k < vectors->count; ++k) {
    const Vector* v = &vectors->items[k];
    const int enc = Ordinal(v->section), dec = DecryptingTwin(v->section);
    if (enc == 0 || dec == 0) {
      if (!quiet) Fail("unknown export [%s]", v->section);
      ++bad;
      continue;
    }
    const int takes_iv = strstr(v->section, "striv") != NULL;
    for (int lookup = 0; lookup < 2; ++lookup) {
      FARPROC* table = lookup == 0 ? g_by_name : g_by_ordinal;
      const char* got = CallText(table[enc - 1], takes_iv, v->text, v->passphrase, v->iv);
      if (got == NULL || strcmp(got, v->out) != 0) {
        if (!quiet) Fail("%s(\"%s\") gave \"%s\", want \"%s\"", v->section, v->text, got, v->out);
        ++bad;
      }
      got = CallText(table[dec - 1], takes_iv, v->out, v->passphrase, v->iv);
      if (got == NULL || strcmp(got, v->text) != 0) {
        if (!quiet) Fail("%s(\"%s\") gave \"%s\"", kNames[dec - 1], v->out, got);
        ++bad;
      }
    }
  }
  return bad;
}

static void CheckNullArguments(void) {
  for (int i = 2; i < kExports; ++i) {
    const int takes_iv = strstr(kNames[i], "striv") != NULL;
    const char* got = CallText(g_by_name[i], takes_iv, NULL, NULL, 0);
    if (got == NULL || got[0] != '\0') Fail("%s(NULL, NULL) is not the empty text", kNames[i]);
  }
}

#if defined(__i386__)
/* CallSkewed calls a two-argument stdcall function with the stack pointer
 * |skew| bytes off a 16-byte boundary, as callers that keep only the 4-byte
 * alignment of the 32-bit ABI do (compilers of other languages, script
 * hosts). */
const char* CallSkewed(TextFn fn, const char* text, const char* pass, unsigned skew);
__asm__(
    ".text\n"
    ".globl _CallSkewed\n"
    "_CallSkewed:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  andl $-16, %esp\n"
    "  subl 20(%ebp), %esp\n"
    "  subl $8, %esp\n"
    "  pushl 16(%ebp)\n"
    "  pushl 12(%ebp)\n"
    "  call *8(%ebp)\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");

/* Every text export must work whatever the caller's stack alignment. */
static void CheckUnalignedCallers(void) {
  const char* text = "Stack alignment of 32-bit callers is 4 bytes";
  for (int i = 2; i < kExports; ++i) {
    if (strstr(kNames[i], "striv") != NULL) continue;
    char want[256];
    snprintf(want, sizeof want, "%s", AS(TextFn, g_by_name[i])(text, "pw"));
    for (unsigned skew = 0; skew < 16; skew += 4) {
      const char* got = CallSkewed(AS(TextFn, g_by_name[i]), text, "pw", skew);
      if (strcmp(got, want) != 0) Fail("%s differs with the stack %u bytes off", kNames[i], skew);
    }
  }
}
#endif

/* ---- File exports ---- */

static unsigned char Pattern(long i) {
  return (unsigned char)(i * 167 + 13);
}

static int WriteBytes(const char* path, const unsigned char* data, size_t len) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return 0;
  const int ok = fwrite(data, 1, len, f) == len;
  return fclose(f) == 0 && ok;
}

static int SameBytes(const char* path, const unsigned char* want, size_t len) {
  size_t got_len = 0;
  char* got = ReadWhole(path, &got_len);
  const int same = got != NULL && got_len == len && memcmp(got, want, len) == 0;
  free(got);
  return same;
}

static int FileExists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static void CheckFileVectors(const VectorList* vectors, const char* dir) {
  char plain_path[MAX_PATH], cipher_path[MAX_PATH], back_path[MAX_PATH];
  snprintf(plain_path, sizeof plain_path, "%s\\plain.bin", dir);
  snprintf(cipher_path, sizeof cipher_path, "%s\\cipher.bin", dir);
  snprintf(back_path, sizeof back_path, "%s\\back.bin", dir);
  const int enc = Ordinal("blowfishencfile"), dec = Ordinal("blowfishdecfile");
  for (int k = 0; k < vectors->count; ++k) {
    const Vector* v = &vectors->items[k];
    const char* hex = v->cipher_hex != NULL ? v->cipher_hex : "";
    const size_t n = (size_t)v->size;
    unsigned char* plain = malloc(n + 1);
    unsigned char* cipher = malloc(n + 1);
    if (plain == NULL || cipher == NULL) exit(2);
    for (size_t i = 0; i < n; ++i) plain[i] = Pattern((long)i);
    if (HexDecode(hex, cipher, n) != (long)n) Fail("file vector of %ld bytes: bad Cipher", v->size);
    if (!WriteBytes(plain_path, plain, n)) Fail("cannot write %s", plain_path);
    for (int lookup = 0; lookup < 2; ++lookup) {
      FARPROC* table = lookup == 0 ? g_by_name : g_by_ordinal;
      DeleteFileA(cipher_path);
      DeleteFileA(back_path);
      if (AS(FileFn, table[enc - 1])(plain_path, cipher_path, v->passphrase) != 1) {
        Fail("blowfishencfile of %ld bytes failed", v->size);
      } else if (!SameBytes(cipher_path, cipher, n)) {
        Fail("blowfishencfile of %ld bytes wrote other bytes", v->size);
      }
      if (AS(FileFn, table[dec - 1])(cipher_path, back_path, v->passphrase) != 1 ||
          !SameBytes(back_path, plain, n)) {
        Fail("blowfishdecfile of %ld bytes did not give the plain file back", v->size);
      }
    }
    free(plain);
    free(cipher);
  }
}

/* The failures that the system's no-sharing opens produce, seen through the
 * DLL: each returns 0 after the error box, which returns at once without a
 * display, and leaves the files as they were. */
static void CheckFileFailures(const char* dir) {
  char source[MAX_PATH], dest[MAX_PATH], missing[MAX_PATH];
  snprintf(source, sizeof source, "%s\\source.bin", dir);
  snprintf(dest, sizeof dest, "%s\\dest.bin", dir);
  snprintf(missing, sizeof missing, "%s\\missing.bin", dir);
  const FileFn encrypt = AS(FileFn, g_by_name[Ordinal("blowfishencfile") - 1]);
  const unsigned char bytes[] = "seventeen bytes!";
  WriteBytes(source, bytes, sizeof bytes);
  DeleteFileA(dest);
  DeleteFileA(missing);

  if (encrypt(missing, dest, "pw") != 0) Fail("a missing source did not fail");
  if (FileExists(dest)) Fail("a missing source created the destination");
  if (encrypt(NULL, dest, "pw") != 0 || encrypt("", dest, "pw") != 0)
    Fail("no source did not fail");
  if (encrypt(source, source, "pw") != 0) Fail("the source as destination did not fail");
  if (!SameBytes(source, bytes, sizeof bytes)) Fail("the source as destination changed it");

  HANDLE held = CreateFileA(dest, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (encrypt(source, dest, "pw") != 0) Fail("a destination open elsewhere did not fail");
  CloseHandle(held);
  /* Both files are closed again after a failure: others may delete them. */
  if (!DeleteFileA(source) || !DeleteFileA(dest)) Fail("a failed call left a file open");
}

/* ---- Threads ---- */

typedef struct {
  const VectorList* vectors;
  HANDLE start;
  int mismatches;
} Worker;

static DWORD WINAPI RunWorker(void* arg) {
  Worker* w = arg;
  WaitForSingleObject(w->start, INFINITE);
  for (int round = 0; round < 3; ++round) w->mismatches += TextVectorsHold(w->vectors, 1);
  return 0;
}

/* Many threads at once each get what a lone call gives, eight of them. */
static void CheckConcurrentCallers(const VectorList* vectors) {
  enum { kThreads = 8 };
  Worker workers[kThreads];
  HANDLE threads[kThreads];
  HANDLE start = CreateEventA(NULL, TRUE, FALSE, NULL);
  for (int i = 0; i < kThreads; ++i) {
    workers[i] = (Worker){vectors, start, 0};
    threads[i] = CreateThread(NULL, 0, RunWorker, &workers[i], 0, NULL);
  }
  SetEvent(start);
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  for (int i = 0; i < kThreads; ++i) {
    if (workers[i].mismatches != 0) Fail("thread %d: %d wrong results", i, workers[i].mismatches);
    CloseHandle(threads[i]);
  }
  CloseHandle(start);
}

typedef struct {
  TextFn encrypt;
  const char* text;
  HANDLE called;
  HANDLE release;
} Lingerer;

/* RunLingerer calls the DLL once, then outlives it. */
static DWORD WINAPI RunLingerer(void* arg) {
  Lingerer* l = arg;
  const char* result = l->encrypt(l->text, "pw");
  const DWORD ok = result != NULL && strlen(result) == (strlen(l->text) + 2) / 3 * 4;
  SetEvent(l->called);
  WaitForSingleObject(l->release, INFINITE);
  return ok ? 0 : 1;
}

/* The DLL is unloaded while threads that called it still run: no crash or
 * hang when those threads end afterwards, and their result texts are freed
 * by the unload, not leaked once per thread. */
static void CheckUnloadWithLiveThreads(const char* dll_path) {
  enum { kCycles = 24, kThreads = 4, kTextBytes = 64 * 1024 };
  char* text = malloc(kTextBytes + 1);
  if (text == NULL) exit(2);
  memset(text, 'z', kTextBytes);
  text[kTextBytes] = '\0';
  size_t baseline = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    HMODULE dll = LoadLibraryA(dll_path);
    if (dll == NULL) {
      Fail("reloading the DLL failed");
      break;
    }
    Lingerer lingerers[kThreads];
    HANDLE threads[kThreads];
    HANDLE release = CreateEventA(NULL, TRUE, FALSE, NULL);
    for (int i = 0; i < kThreads; ++i) {
      lingerers[i] = (Lingerer){AS(TextFn, GetProcAddress(dll, "aesencstr")), text,
                                CreateEventA(NULL, TRUE, FALSE, NULL), release};
      threads[i] = CreateThread(NULL, 0, RunLingerer, &lingerers[i], 0, NULL);
      WaitForSingleObject(lingerers[i].called, INFINITE);
    }
    if (!FreeLibrary(dll)) Fail("FreeLibrary failed");
    if (GetModuleHandleA("zelkcrypt.dll") != NULL) Fail("the DLL is still loaded");
    SetEvent(release);
    if (WaitForMultipleObjects(kThreads, threads, TRUE, 60000) != WAIT_OBJECT_0) {
      Fail("threads that outlived the DLL did not end");
      exit(1);
    }
    for (int i = 0; i < kThreads; ++i) {
      DWORD code = 1;
      GetExitCodeThread(threads[i], &code);
      if (code != 0) Fail("cycle %d, thread %d: wrong result", cycle, i);
      CloseHandle(threads[i]);
      CloseHandle(lingerers[i].called);
    }
    CloseHandle(release);
    if (cycle == 0) baseline = HeapBytesInUse();
  }
  /* A leaked result per thread would be about 87 KiB, 8 MiB in all. */
  const size_t now = HeapBytesInUse();
  if (now > baseline + 1024 * 1024) {
    Fail("the heap grew by %zu bytes over %d unloads", now - baseline, kCycles - 1);
  }
  free(text);
}

/* Eight threads make the first call of every fresh load at once: the
 * storage index, the result's key and the runtime's first thread-local
 * values are all made while the others race for them. */
static void CheckFirstCallsRace(const char* dll_path, const VectorList* vectors) {
  enum { kLoads = 16 };
  for (int load = 0; load < kLoads && g_failures == 0; ++load) {
    HMODULE dll = LoadLibraryA(dll_path);
    if (dll == NULL) {
      Fail("load %d failed", load);
      return;
    }
    CheckExportTable(dll);
    CheckConcurrentCallers(vectors);
    FreeLibrary(dll);
  }
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s DLL TEXT_VECTORS FILE_VECTORS WORK_DIR\n", argv[0]);
    return 2;
  }
  const char* dll_path = argv[1];
  char* text_data = ReadWhole(argv[2], NULL);
  char* file_data = ReadWhole(argv[3], NULL);
  if (text_data == NULL || file_data == NULL) {
    fprintf(stderr, "cannot read the vector files\n");
    return 2;
  }
  const VectorList text_vectors = LoadVectors(text_data);
  const VectorList file_vectors = LoadVectors(file_data);
  if (text_vectors.count == 0 || file_vectors.count == 0) Fail("no vectors");
  CreateDirectoryA(argv[4], NULL);

  HMODULE dll = LoadLibraryA(dll_path);
  if (dll == NULL) {
    printf("FAIL: LoadLibraryA(%s): error %lu\n", dll_path, GetLastError());
    return 1;
  }
  CheckExportTable(dll);
  CheckVersionResource(dll_path);
  if (g_failures == 0) {
    TextVectorsHold(&text_vectors, 0);
    CheckNullArguments();
#if defined(__i386__)
    CheckUnalignedCallers();
#endif
    CheckFileVectors(&file_vectors, argv[4]);
    CheckFileFailures(argv[4]);
    CheckConcurrentCallers(&text_vectors);
  }
  FreeLibrary(dll);
  if (g_failures == 0) CheckUnloadWithLiveThreads(dll_path);
  if (g_failures == 0) CheckFirstCallsRace(dll_path, &text_vectors);

  printf("%d text vectors, %d file vectors: %d failures\n", text_vectors.count, file_vectors.count,
         g_failures);
  free(text_data);
  free(file_data);
  return g_failures == 0 ? 0 : 1;
}
