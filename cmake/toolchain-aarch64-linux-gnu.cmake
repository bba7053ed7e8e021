# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; tests
# run under qemu-aarch64.
set(ZELKCRYPT_CROSS_TRIPLET aarch64-linux-gnu)
set(ZELKCRYPT_CROSS_PROCESSOR aarch64)
set(ZELKCRYPT_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
