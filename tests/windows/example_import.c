/* Calling zelkcrypt from C through its header and import library:
 *   i686-w64-mingw32-gcc example_import.c -I exports -L build/win32 -lzelkcrypt
 * Run it beside zelkcrypt.dll. */
#include <stdio.h>
#include <string.h>

#include "zelkcrypt.h"

int main(void) {
  const char* passphrase = "correct horse battery staple";

  /* A returned text belongs to the library and stays valid until this
   * thread's next text call: copy it to keep it. */
  char secret[128];
  snprintf(secret, sizeof secret, "%s", aesencstr("Attack at dawn", passphrase));
  printf("encrypted: %s\n", secret);
  const char* plain = aesdecstr(secret, passphrase);
  printf("decrypted: %s\n", plain);

  /* Files keep their length; a failure shows an error box and returns 0. */
  FILE* f = fopen("notes.txt", "wb");
  if (f == NULL) return 1;
  fputs("Meet me at the usual place.\n", f);
  fclose(f);
  if (!blowfishencfile("notes.txt", "notes.txt.enc", passphrase) ||
      !blowfishdecfile("notes.txt.enc", "notes.copy.txt", passphrase)) {
    puts("file encryption failed");
    return 1;
  }
  return strcmp(plain, "Attack at dawn") == 0 ? 0 : 1;
}
