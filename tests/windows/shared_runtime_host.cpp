// A host on the compiler's shared runtime (libgcc as a DLL), as many MinGW
// programs are. Usage: shared_runtime_host ZELKCRYPT_DLL PROBE_DLL WORK_DIR
//
// zelkcrypt.dll carries its own runtime; in such a host its failure paths must
// still return their results, and exceptions thrown inside a DLL built like it
// must be caught there, not abort the host.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using FileFn = unsigned char(WINAPI*)(const char*, const char*, const char*);
using TextFn = const char*(WINAPI*)(const char*, const char*);
using ProbeFn = int(WINAPI*)(int);

int g_failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAIL: %s\n", what);
    ++g_failures;
  }
}

template <class F>
F Resolve(HMODULE dll, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

// HostThrows proves the host's own exceptions run through the shared runtime.
bool HostThrows() {
  try {
    throw std::runtime_error("host");
  } catch (const std::exception& e) {
    return std::strcmp(e.what(), "host") == 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  Expect(HostThrows(), "the host's own exception");
  Expect(GetModuleHandleA(ZELKCRYPT_SHARED_RUNTIME) != nullptr, "host on the shared runtime");

  HMODULE dll = LoadLibraryA(argv[1]);
  if (dll == nullptr) return 2;
  const auto encfile = Resolve<FileFn>(dll, "blowfishencfile");
  const auto decfile = Resolve<FileFn>(dll, "blowfishdecfile");
  const auto encstr = Resolve<TextFn>(dll, "blowfishencstr");
  const auto decstr = Resolve<TextFn>(dll, "blowfishdecstr");
  if (!encfile || !decfile || !encstr || !decstr) return 2;

  CreateDirectoryA(argv[3], nullptr);
  const std::string dir = argv[3];
  const std::string plain = dir + "\\plain.txt", cipher = dir + "\\cipher.bin",
                    missing = dir + "\\missing.txt";
  DeleteFileA(missing.c_str());
  Expect(encfile(missing.c_str(), cipher.c_str(), "pw") == 0, "missing source gives 0");
  Expect(decfile(nullptr, cipher.c_str(), "pw") == 0, "null source gives 0");
  if (FILE* f = std::fopen(plain.c_str(), "wb")) {
    std::fputs("shared runtime host", f);
    std::fclose(f);
  }
  Expect(encfile(plain.c_str(), plain.c_str(), "pw") == 0, "source as destination gives 0");
  Expect(encfile(plain.c_str(), cipher.c_str(), "pw") == 1, "encrypting a file");
  const std::string text = encstr("some text", "pw");
  Expect(std::string(decstr(text.c_str(), "pw")) == "some text", "text round trip");
  FreeLibrary(dll);

  HMODULE probe = LoadLibraryA(argv[2]);
  const auto probe_throw = probe ? Resolve<ProbeFn>(probe, "probe_throw") : nullptr;
  Expect(probe_throw != nullptr, "loading the probe DLL");
  if (probe_throw != nullptr) {
    std::fflush(stdout);  // an abort below would lose it
    Expect(probe_throw(7) == 24, "an exception thrown and caught inside the DLL");
    FreeLibrary(probe);
  }
  Expect(HostThrows(), "the host's own exception after the DLLs");
  std::printf("%s\n", g_failures == 0 ? "all passed" : "FAILED");
  return g_failures == 0 ? 0 : 1;
}
