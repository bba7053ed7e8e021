# Installation: the header, the shared and static libraries, the command, a
# CMake package (find_package(zelkcrypt)) and a pkg-config file. Both the
# package and the .pc file find the tree relative to themselves, so an
# install with --prefix or a moved tree still works.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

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

install(TARGETS zelkcrypt zelkcrypt_static EXPORT zelkcryptTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES library/zelkcrypt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZELKCRYPT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelkcrypt)
install(EXPORT zelkcryptTargets NAMESPACE zelkcrypt:: DESTINATION ${ZELKCRYPT_CMAKE_DIR})
configure_package_config_file(cmake/zelkcryptConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelkcryptConfig.cmake INSTALL_DESTINATION ${ZELKCRYPT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelkcryptConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelkcryptConfig.cmake
  ${PROJECT_BINARY_DIR}/zelkcryptConfigVersion.cmake DESTINATION ${ZELKCRYPT_CMAKE_DIR})

# The .pc file names its prefix relative to its own directory (pcfiledir).
file(RELATIVE_PATH ZELKCRYPT_PC_TO_PREFIX
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZELKCRYPT_PC_TO_PREFIX "${ZELKCRYPT_PC_TO_PREFIX}")
configure_file(cmake/zelkcrypt.pc.in ${PROJECT_BINARY_DIR}/zelkcrypt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelkcrypt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
