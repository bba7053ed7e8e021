# Cross build for IBM Z Linux with Debian's g++-s390x-linux-gnu: a big-endian
# target, which proves that no byte order is taken from the host. Tests run
# under qemu-s390x.
set(ZELKCRYPT_CROSS_TRIPLET s390x-linux-gnu)
set(ZELKCRYPT_CROSS_PROCESSOR s390x)
set(ZELKCRYPT_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
