# What the Linux cross toolchain files share, for ZELKCRYPT_CROSS_TRIPLET and
# ZELKCRYPT_CROSS_PROCESSOR: Debian's cross compiler, the target's libraries
# from its cross sysroot, and every test program run under Debian's
# qemu-user with that sysroot. ZELKCRYPT_QEMU_CPU picks the processor qemu
# emulates (max: every extension qemu knows, the crypto ones included).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZELKCRYPT_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${ZELKCRYPT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZELKCRYPT_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELKCRYPT_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ZELKCRYPT_QEMU_CPU max CACHE STRING "The processor that qemu-user emulates for the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${ZELKCRYPT_QEMU} -cpu ${ZELKCRYPT_QEMU_CPU} -L /usr/${ZELKCRYPT_CROSS_TRIPLET})
