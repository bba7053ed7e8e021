# Read by CPack once per generator. The Debian generator makes a package of
# every component that the build defines. An archive is one tree of the C
# caller's files and the command: each of those components is installed into
# the same staging tree, which is then packed whole, in sorted order.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL ${CPACK_ZELKCRYPT_DEB_COMPONENTS})
  if(CPACK_ZELKCRYPT_ELF_FILES)
    include(${CPACK_ZELKCRYPT_ELF_FILES})
    include(${CMAKE_CURRENT_LIST_DIR}/package-cross-depends.cmake)
  endif()
else()
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 1 project)
  set(CPACK_INSTALL_CMAKE_PROJECTS)
  foreach(component IN LISTS CPACK_ZELKCRYPT_ARCHIVE_COMPONENTS)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build_dir} ${project} ${component} /)
  endforeach()
endif()
