# The x86-64 release tarball and wheel module: GCC 12 against Debian 11's
# glibc, from the sysroot of scripts/debian11-roots
# (cmake/debian11-common.cmake). Not a cross build: what it builds runs here
# too.
set(ZELKCRYPT_DEBIAN11_TRIPLET x86_64-linux-gnu)
set(ZELKCRYPT_DEBIAN11_BINUTILS /usr/bin/)
include(${CMAKE_CURRENT_LIST_DIR}/debian11-common.cmake)
set(CMAKE_SYSROOT ${root})
