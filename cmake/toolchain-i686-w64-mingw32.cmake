# Cross build of the 32-bit Windows DLL with Debian's mingw-w64 (posix
# threads); tests run under Wine through cmake/wine-run.
set(ZELKCRYPT_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
