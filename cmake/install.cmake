# Installation: the header, the shared and static libraries, a CMake package
# (find_package(zelkcrypt)) and a pkg-config file, in the components that the
# packages are cut from (cmake/package.cmake). The CMake package finds the
# tree relative to itself, so a moved tree still works.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Install components: runtime is the shared library alone; development is what
# a C or C++ program builds against. On Windows the release zip carries the
# DLL, header, import library and .def; the static library and the CMake and
# pkg-config files serve MinGW builds only and go in a component of their own.
set(ZELKCRYPT_RUNTIME_COMPONENT runtime)
set(ZELKCRYPT_DEVELOPMENT_COMPONENT development)
if(WIN32)
  set(ZELKCRYPT_BUILD_FILES_COMPONENT mingw)
else()
  set(ZELKCRYPT_BUILD_FILES_COMPONENT development)
endif()

# Inside the build the libraries' include directories are source paths; an
# installed consumer finds zelkcrypt.h in the include directory instead.
foreach(library IN ITEMS zelkcrypt zelkcrypt_static)
  target_include_directories(${library} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

# The static library is C++ inside. A C program has CMake link with the C
# driver, which leaves out the C++ run-time library, so name it for that case.
if(NOT MSVC)
  target_link_libraries(zelkcrypt_static INTERFACE $<$<LINK_LANGUAGE:C>:stdc++>)
endif()

install(TARGETS zelkcrypt EXPORT zelkcryptTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ZELKCRYPT_RUNTIME_COMPONENT}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ZELKCRYPT_RUNTIME_COMPONENT}
          NAMELINK_COMPONENT ${ZELKCRYPT_DEVELOPMENT_COMPONENT}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ZELKCRYPT_DEVELOPMENT_COMPONENT})
install(TARGETS zelkcrypt_static EXPORT zelkcryptTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ZELKCRYPT_BUILD_FILES_COMPONENT})
install(FILES exports/zelkcrypt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT ${ZELKCRYPT_DEVELOPMENT_COMPONENT})
if(WIN32)
  # The export table, names and ordinals, for tools that make their own
  # import library or look the functions up.
  install(FILES exports/zelkcrypt.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT ${ZELKCRYPT_DEVELOPMENT_COMPONENT})
endif()

set(ZELKCRYPT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelkcrypt)
install(EXPORT zelkcryptTargets NAMESPACE zelkcrypt:: DESTINATION ${ZELKCRYPT_CMAKE_DIR}
  COMPONENT ${ZELKCRYPT_BUILD_FILES_COMPONENT})
configure_package_config_file(cmake/zelkcryptConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelkcryptConfig.cmake INSTALL_DESTINATION ${ZELKCRYPT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelkcryptConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelkcryptConfig.cmake
  ${PROJECT_BINARY_DIR}/zelkcryptConfigVersion.cmake DESTINATION ${ZELKCRYPT_CMAKE_DIR}
  COMPONENT ${ZELKCRYPT_BUILD_FILES_COMPONENT})

# The .pc file names the prefix it is installed under, so that pkg-config
# prints plain paths (-I/usr/include); it is written at install time, when
# that prefix is known. The release tarball, which may be unpacked anywhere,
# gets one relative to its own directory instead (cmake/package-normalise.cmake).
set(ZELKCRYPT_PC_PREFIX @ZELKCRYPT_PC_PREFIX@)
configure_file(cmake/zelkcrypt.pc.in ${PROJECT_BINARY_DIR}/zelkcrypt.pc.in @ONLY)
install(CODE "
  file(READ [[${PROJECT_BINARY_DIR}/zelkcrypt.pc.in]] pc)
  string(REPLACE @ZELKCRYPT_PC_PREFIX@ \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE [[${PROJECT_BINARY_DIR}/pc-staged/zelkcrypt.pc]] \"\${pc}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES [[${PROJECT_BINARY_DIR}/pc-staged/zelkcrypt.pc]])"
  COMPONENT ${ZELKCRYPT_BUILD_FILES_COMPONENT})
