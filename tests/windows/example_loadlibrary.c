/* Calling zelkcrypt.dll from C without its header or import library, the way
 * script hosts do: look the functions up by name at run time. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* The text functions: stdcall on 32-bit Windows (WINAPI), returning a text
 * that the library owns. */
typedef const char*(WINAPI* TextFunction)(const char* text, const char* passphrase);

int main(void) {
  HMODULE dll = LoadLibraryA("zelkcrypt.dll");
  if (dll == NULL) {
    printf("cannot load zelkcrypt.dll: error %lu\n", GetLastError());
    return 1;
  }
  /* GetProcAddress returns a generic function pointer; void (*)(void) is the
   * type that converts to any other. */
  TextFunction encrypt = (TextFunction)(void (*)(void))GetProcAddress(dll, "blowfishencstr");
  TextFunction decrypt = (TextFunction)(void (*)(void))GetProcAddress(dll, "blowfishdecstr");
  if (encrypt == NULL || decrypt == NULL) return 1;

  char secret[128];
  snprintf(secret, sizeof secret, "%s", encrypt("Attack at dawn", "my passphrase"));
  printf("encrypted: %s\n", secret);
  const int same = strcmp(decrypt(secret, "my passphrase"), "Attack at dawn") == 0;
  printf("decrypted: %s\n", same ? "Attack at dawn" : "(wrong)");

  FreeLibrary(dll);
  return same ? 0 : 1;
}
