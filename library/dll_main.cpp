// The entry point of zelkcrypt.dll. Loading needs no work; unloading frees
// the result texts of every thread that called in, live threads included.
#include <windows.h>

#include "library/result_store.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_DETACH) zelkcrypt::ReleaseResultStore();
  return TRUE;
}
