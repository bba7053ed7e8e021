/* Linked into the Linux release tarballs' command and shared library (see
 * cmake/debian11-common.cmake): GCC 12's static libstdc++ was compiled
 * against glibc 2.36, and some of its objects refer to two symbols that
 * glibc 2.31 lacks. Both are defined here, hidden, so that the files need no
 * glibc newer than 2.31 and never export them.
 *
 * __libc_single_threaded (glibc 2.32) tells libstdc++ whether it may skip
 * atomic operations on reference counts. Zero means "perhaps several
 * threads": always the atomic path, which is right in every process.
 *
 * arc4random (glibc 2.36) is one of std::random_device's sources; here it
 * reads the kernel's random bytes through getrandom (glibc 2.25). */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  uint32_t value;
  unsigned char* bytes = (unsigned char*)&value;
  size_t have = 0;
  while (have < sizeof value) {
    ssize_t got = getrandom(bytes + have, sizeof value - have, 0);
    if (got > 0) {
      have += (size_t)got;
    } else if (got < 0 && errno != EINTR) {
      abort(); /* no random bytes to be had: never return a guess */
    }
  }
  return value;
}
