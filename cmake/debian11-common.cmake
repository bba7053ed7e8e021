# What the Debian 11 toolchain files share: the Linux release tarballs are
# compiled by Debian 12's GCC 12 against Debian 11's glibc (2.31), from the
# sysroot that scripts/debian11-roots makes (Debian 11's C library with this
# machine's GCC 12 copied in beside it), so that they run on that generation
# of systems and every later one. Run from there, the compiler finds its own
# parts beside itself and the C library's headers, start files and libraries
# in the root alone, never this machine's.
#
# The C++ run-time libraries are linked in statically (-static-libstdc++
# -static-libgcc), so the command, the shared library and the wheel's module
# need nothing of libstdc++ or libgcc_s at run time: only glibc, no newer
# than Debian 11's.
#
# In: ZELKCRYPT_DEBIAN11_TRIPLET (the target's GNU triplet),
# ZELKCRYPT_DEBIAN11_BINUTILS (this machine's binutils for that target, as a
# prefix: /usr/bin/ or /usr/bin/aarch64-linux-gnu-); the environment's
# ZELKCRYPT_DEBIAN11_ROOTS (the roots' folder, default build/debian11).
# Out: root, the sysroot.
if(DEFINED ENV{ZELKCRYPT_DEBIAN11_ROOTS})
  set(ZELKCRYPT_DEBIAN11_ROOTS $ENV{ZELKCRYPT_DEBIAN11_ROOTS})
else()
  get_filename_component(ZELKCRYPT_DEBIAN11_ROOTS ${CMAKE_CURRENT_LIST_DIR}/../build/debian11 ABSOLUTE)
endif()
set(root ${ZELKCRYPT_DEBIAN11_ROOTS}/sysroot)
if(NOT EXISTS ${root}/.made)
  message(FATAL_ERROR "No Debian 11 root in ${root}: scripts/debian11-roots makes it")
endif()

set(CMAKE_C_COMPILER ${root}/usr/bin/${ZELKCRYPT_DEBIAN11_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${root}/usr/bin/${ZELKCRYPT_DEBIAN11_TRIPLET}-g++-12)
# The binutils are this machine's (CMake would look beside the compiler first).
foreach(tool IN ITEMS AR RANLIB NM OBJCOPY OBJDUMP READELF STRIP ADDR2LINE LINKER)
  string(TOLOWER ${tool} name)
  if(tool STREQUAL "LINKER")
    set(name ld)
  endif()
  set(CMAKE_${tool} ${ZELKCRYPT_DEBIAN11_BINUTILS}${name} CACHE FILEPATH "" FORCE)
endforeach()
# Before glibc 2.34 the threads functions (pthread_once, which libstdc++
# calls) are in libpthread: -pthread links it.
# Libraries and modules export none of the run time's symbols (the shared
# library's version script names its exports; a Python module has one).
set(static_runtime "-static-libstdc++ -static-libgcc -pthread -Wl,--exclude-libs,ALL")
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT ${static_runtime})
endforeach()
# What GCC 12's libstdc++.a needs of glibc beyond 2.31 (cmake/debian11-glibc-compat.c).
foreach(language IN ITEMS C CXX)
  set(CMAKE_${language}_STANDARD_LIBRARIES_INIT ${root}/usr/lib/zelkcrypt/glibc-compat-${ZELKCRYPT_DEBIAN11_TRIPLET}.o)
endforeach()

# Libraries, headers and packages come from the target's root alone; programs
# (help2man, Python) from this machine. The Python module builds against the
# headers of this machine's Python copied into the root.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
