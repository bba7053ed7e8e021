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
 * arc4random (glibc 2.36) is one of std::random_device's sources, the one it
 * takes, untried, on a processor without RDRAND where getentropy failed. As
 * glibc's own does, it reads the kernel's random bytes through getrandom
 * (glibc 2.25) and, where that call fails (a kernel older than it, a filter
 * that refuses it), from /dev/urandom; only with neither does it abort, since
 * it has no way to report failure and must never return a guess. errno is
 * kept as it was. */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

/* SIZE bytes of /dev/urandom into BYTES: 0, or -1 if there are none to read. */
static int read_urandom(unsigned char* bytes, size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t have = 0;
  while (have < size) {
    ssize_t got = read(fd, bytes + have, size - have);
    if (got > 0) {
      have += (size_t)got;
    } else if (got == 0 || errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  close(fd);
  return 0;
}

__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  int saved_errno = errno;
  uint32_t value;
  unsigned char* bytes = (unsigned char*)&value;
  size_t have = 0;
  while (have < sizeof value) {
    ssize_t got = getrandom(bytes + have, sizeof value - have, 0);
    if (got > 0) {
      have += (size_t)got;
    } else if (got < 0 && errno != EINTR) {
      if (read_urandom(bytes + have, sizeof value - have) != 0) {
        abort(); /* no random bytes to be had */
      }
      have = sizeof value;
    }
  }
  errno = saved_errno;
  return value;
}
