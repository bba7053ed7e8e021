# The 64-bit Arm release tarball: GCC 12's aarch64 cross compiler against
# Debian 11's arm64 glibc, from the sysroot of scripts/debian11-roots
# (cmake/debian11-common.cmake), with this machine's aarch64 binutils;
# programs run under qemu-aarch64 on the target's libraries in that root.
set(ZELKCRYPT_CROSS_TRIPLET aarch64-linux-gnu)
set(ZELKCRYPT_CROSS_PROCESSOR aarch64)
set(ZELKCRYPT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)

set(ZELKCRYPT_DEBIAN11_TRIPLET ${ZELKCRYPT_CROSS_TRIPLET})
set(ZELKCRYPT_DEBIAN11_BINUTILS /usr/bin/${ZELKCRYPT_CROSS_TRIPLET}-)
include(${CMAKE_CURRENT_LIST_DIR}/debian11-common.cmake)
# Debian's cross compiler finds the target's headers and libraries under
# usr/aarch64-linux-gnu of the root it is given as sysroot.
set(CMAKE_SYSROOT ${root})
set(CMAKE_FIND_ROOT_PATH ${root}/usr/${ZELKCRYPT_CROSS_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${ZELKCRYPT_QEMU} -cpu ${ZELKCRYPT_QEMU_CPU} -L ${CMAKE_FIND_ROOT_PATH})
