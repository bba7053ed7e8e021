/* A C program built against an installed zelkcrypt: a text and a file round
 * trip through the public header. Prints the AES ciphertext so that the
 * shared and the static build can be compared. */
#include <stdio.h>
#include <string.h>

#include <zelkcrypt.h>

int main(int argc, char** argv) {
  const char* text = "consumer text";
  char sealed[64];
  strncpy(sealed, aesencstr(text, "consumer passphrase"), sizeof sealed - 1);
  sealed[sizeof sealed - 1] = '\0';
  if (strcmp(aesdecstr(sealed, "consumer passphrase"), text) != 0) {
    fprintf(stderr, "text round trip failed\n");
    return 1;
  }
  if (argc == 3 && blowfishencfile(argv[1], argv[2], "consumer passphrase") != 1) {
    fprintf(stderr, "file encryption failed\n");
    return 1;
  }
  printf("%s\n", sealed);
  return 0;
}
