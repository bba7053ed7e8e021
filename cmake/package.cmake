# The release files, cut by CPack from the install components: one zip per
# Windows build; on Linux the install tree as a .tar.gz and one Debian
# package per component, split as Debian splits a library.
include(${CMAKE_CURRENT_LIST_DIR}/package-components.cmake)

set(CPACK_PACKAGE_NAME zelkcrypt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zelkcrypt authors")
set(CPACK_PACKAGE_CONTACT "the zelkcrypt authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "passphrase-based encryption of texts and files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)

# Archive times are the commit's (SOURCE_DATE_EPOCH), read again when CPack
# runs; without either, the configure step's own reading of the commit.
set(CPACK_ZELKCRYPT_SOURCE_DATE_EPOCH 0)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CPACK_ZELKCRYPT_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
    if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(CPACK_ZELKCRYPT_SOURCE_DATE_EPOCH ${commit_time})
    endif()
  endif()
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-normalise.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-sorted.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-generator.cmake)

# Which components each generator packs is chosen in package-generator.cmake.
set(CPACK_ZELKCRYPT_ARCHIVE_COMPONENTS ${ZELKCRYPT_ARCHIVE_COMPONENTS})
set(CPACK_ZELKCRYPT_DEB_COMPONENTS ${ZELKCRYPT_DEB_COMPONENTS})

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME zelkcrypt-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME zelkcrypt-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
  set(CPACK_PACKAGE_FILE_NAME zelkcrypt-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR})
  # CPack stages under dist/_CPack_Packages/<tag>/<generator>, which it
  # empties first: each processor's packaging, run side by side with the
  # others, needs a folder of its own (the tag is the system's name alone).
  set(CPACK_TOPLEVEL_TAG ${system}-${CMAKE_SYSTEM_PROCESSOR})
  # The Debian packages are built with Debian 12's tool chain, the tarballs
  # with Debian 11's (cmake/toolchain-debian11-*.cmake): each package preset
  # names the formats its build makes.
  set(ZELKCRYPT_PACKAGE_FORMATS TGZ DEB CACHE STRING "CPack generators of this build (TGZ, DEB)")
  set(CPACK_GENERATOR ${ZELKCRYPT_PACKAGE_FORMATS})
  # The symbol tables go; nothing else is in a release build to strip.
  set(CPACK_STRIP_FILES ON)

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Debian wants a mail address here; the project has none, so the name
  # stands with an address in the reserved .invalid domain.
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The zelkcrypt authors <authors@zelkcrypt.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  # libzelkcrypt1 declares its soname, so that packages linking it depend on it.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The loader's cache is refreshed by dpkg's ldconfig trigger, as Debian's
  # own libraries do it.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  if(CMAKE_CROSSCOMPILING AND "DEB" IN_LIST CPACK_GENERATOR)
    # The target's Debian architecture, from the compiler's multiarch name.
    execute_process(COMMAND dpkg-architecture --host-type ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
    # dpkg-shlibdeps cannot read the target's libraries here; CPack names the
    # dependencies from the built files instead (package-cross-depends.cmake).
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_ZELKCRYPT_OBJDUMP ${CMAKE_OBJDUMP})
    set(CPACK_ZELKCRYPT_CROSS_LIBDIR ${CMAKE_FIND_ROOT_PATH}/lib)
    set(CPACK_ZELKCRYPT_ELF_FILES ${PROJECT_BINARY_DIR}/package-elf-files.cmake)
    file(GENERATE OUTPUT ${CPACK_ZELKCRYPT_ELF_FILES} CONTENT
      "set(CPACK_ZELKCRYPT_ELF_runtime [[$<TARGET_FILE:zelkcrypt>]])
set(CPACK_ZELKCRYPT_ELF_cli [[$<TARGET_FILE:zelkcrypt_cli>]])
")
  endif()
endif()

include(CPack)
