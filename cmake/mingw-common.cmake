# What the two mingw-w64 toolchain files share; they set
# ZELKCRYPT_MINGW_TRIPLET first. The -posix compilers are required: GoogleTest
# and std::thread need the posix thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZELKCRYPT_MINGW_TRIPLET})

set(CMAKE_C_COMPILER ${ZELKCRYPT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELKCRYPT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELKCRYPT_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${ZELKCRYPT_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${ZELKCRYPT_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELKCRYPT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test program runs through Wine, in a prefix of its own build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run --prefix=${CMAKE_BINARY_DIR}/wineprefix)
