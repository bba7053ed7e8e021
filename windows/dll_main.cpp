// The entry point of zelkcrypt.dll: what loading and unloading must do so the
// DLL behaves in any host and leaves nothing behind.
#include <windows.h>

#include "windows/thread_values.h"

// The C++ runtime linked into this DLL keeps a reserve for exceptions thrown
// when memory is short, allocated at load and never freed by its own
// shut-down: a host that loads and unloads the DLL would lose it each time.
// This releases it.
namespace __gnu_cxx {
void __freeres();
}

#if defined(__i386__)
// 32-bit MinGW code unwinds C++ exceptions with DWARF-2 tables that must be
// registered with the unwinder. The start-up code registers this DLL's tables
// with the compiler's shared runtime DLL when the host has that loaded, but
// the DLL throws through the unwinder linked into it, which then finds no
// tables and aborts the host on the first exception (exhaustion of memory, for
// one). So in that case the tables are registered with ours as well.
extern "C" void __register_frame_info(const void* begin, void* object);
extern "C" void* __deregister_frame_info(const void* begin);

namespace {

constexpr char kSharedRuntime[] = "libgcc_s_dw2-1.dll";
const void* g_frames = nullptr;
void* g_frame_object[16];  // the unwinder's bookkeeping, opaque, 7 words used

// UnwindTables is the start of the section that holds this DLL's unwind
// tables: the one containing the entry the shared runtime found for this very
// function. Section names are no help: ".eh_frame" is too long for the image.
const void* UnwindTables(HMODULE self, HMODULE shared_runtime) {
  struct Bases {
    void* tbase;
    void* dbase;
    void* func;
  };
  using FindFde = const void* (*)(void* pc, Bases* bases);
  const auto find = reinterpret_cast<FindFde>(
      reinterpret_cast<void (*)()>(GetProcAddress(shared_runtime, "_Unwind_Find_FDE")));
  if (find == nullptr) return nullptr;
  Bases bases{};
  const auto* fde = static_cast<const BYTE*>(
      find(reinterpret_cast<void*>(reinterpret_cast<UINT_PTR>(&UnwindTables)), &bases));
  if (fde == nullptr) return nullptr;
  const auto* base = reinterpret_cast<const BYTE*>(self);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const BYTE* begin = base + section->VirtualAddress;
    if (fde >= begin && fde < begin + section->Misc.VirtualSize) return begin;
  }
  return nullptr;
}

void RegisterUnwindTables(HMODULE self) {
  const HMODULE shared_runtime = GetModuleHandleA(kSharedRuntime);
  if (shared_runtime == nullptr) return;  // the start-up code registered them with ours
  g_frames = UnwindTables(self, shared_runtime);
  if (g_frames != nullptr) __register_frame_info(g_frames, g_frame_object);
}

void DeregisterUnwindTables() {
  if (g_frames != nullptr) __deregister_frame_info(g_frames);
  g_frames = nullptr;
}

}  // namespace
#else
namespace {
void RegisterUnwindTables(HMODULE) {}
void DeregisterUnwindTables() {}
}  // namespace
#endif

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) RegisterUnwindTables(module);
  // Only on FreeLibrary (|reserved| null). At process exit (not null) the
  // system has already ended every other thread wherever it was, perhaps
  // holding the heap's lock or the runtime's: freeing their values or the
  // runtime's reserve then could wait for ever, and all of it goes with the
  // process anyway.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    // Every thread's result text and the runtime's per-thread values, and the
    // one storage index that holds them.
    zelkcrypt::ReleaseThreadValues();
    DeregisterUnwindTables();
    __gnu_cxx::__freeres();
  }
  return TRUE;
}
