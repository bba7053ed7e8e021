# Which install component becomes which Debian package, and what each
# release archive holds. Only components that the build defines are packed,
# so a build without the Python module or the SQL extensions still packages.

# component | Debian package | section | summary
set(ZELKCRYPT_PACKAGES
  "runtime|libzelkcrypt1|libs|zelkcrypt shared library: passphrase-based encryption of texts and files"
  "development|libzelkcrypt-dev|libdevel|zelkcrypt development files: header, static library, CMake and pkg-config files"
  "cli|zelkcrypt|utils|zelkcrypt command: encrypt and decrypt texts and files from the shell"
  "python|python3-zelkcrypt|python|zelkcrypt Python module"
  "postgresql|postgresql-15-zelkcrypt|database|zelkcrypt functions for PostgreSQL 15"
  "sqlite|libsqlite3-mod-zelkcrypt|database|zelkcrypt functions for SQLite (loadable extension)")
string(JOIN "\n" ZELKCRYPT_PACKAGE_LONG_DESCRIPTION
  "The zelkcrypt text and file formats (Blowfish, DES, Triple DES and AES"
  "keyed by an unsalted SHA-256 digest of the passphrase), byte for byte as"
  "the original zelkcrypt.dll writes them. This is legacy cryptography: for"
  "reading and writing existing data, not for protecting new data.")

# Dependencies that shlibdeps cannot see: the host programs of the plug-ins,
# and the C++ run-time library that a program linking the static library
# needs (a C program's compiler driver does not bring it).
string(REGEX MATCH "^[0-9]+" ZELKCRYPT_GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-${ZELKCRYPT_GCC_MAJOR}-dev")
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "man-db")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11), python3 (<< 3.12)")
set(CPACK_DEBIAN_POSTGRESQL_PACKAGE_DEPENDS "postgresql-15")
set(CPACK_DEBIAN_SQLITE_PACKAGE_DEPENDS "libsqlite3-0")

# The archives: what a C caller needs, and the command.
set(ZELKCRYPT_ARCHIVE_WANTED runtime development cli)

get_cmake_property(ZELKCRYPT_DEFINED_COMPONENTS COMPONENTS)
set(ZELKCRYPT_DEB_COMPONENTS)
foreach(row IN LISTS ZELKCRYPT_PACKAGES)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 section)
  list(GET fields 3 summary)
  if(NOT component IN_LIST ZELKCRYPT_DEFINED_COMPONENTS)
    continue()
  endif()
  string(TOUPPER ${component} upper)
  list(APPEND ZELKCRYPT_DEB_COMPONENTS ${component})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${ZELKCRYPT_PACKAGE_LONG_DESCRIPTION}")
  if(NOT WIN32)
    # Debian keeps each package's licence as /usr/share/doc/<package>/copyright.
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
      RENAME copyright COMPONENT ${component})
  endif()
endforeach()
# The development files need the shared library of the same version. The
# command and the plug-ins are built on the static library and need none.
if("development" IN_LIST ZELKCRYPT_DEB_COMPONENTS)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
endif()

if(WIN32)
  # A Windows caller finds the licence, a guide complete in itself, the README
  # and the pages it links to beside the DLL, with Windows' line ends.
  file(GLOB doc_pages CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/docs/*.md)
  foreach(pair IN ITEMS "LICENSE|LICENSE" "cmake/windows-README.txt|README.txt" "README.md|README.md"
                        ${doc_pages})
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair -1 target)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    set(crlf ${PROJECT_BINARY_DIR}/windows-docs/${target})
    if(EXISTS ${crlf})
      file(READ ${crlf} before)
    endif()
    if(NOT EXISTS ${crlf} OR NOT before STREQUAL text)
      file(WRITE ${crlf} "${text}")
    endif()
    get_filename_component(folder ${target} DIRECTORY)
    install(FILES ${crlf} DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder} COMPONENT runtime)
  endforeach()
endif()

set(ZELKCRYPT_ARCHIVE_COMPONENTS)
foreach(component IN LISTS ZELKCRYPT_ARCHIVE_WANTED)
  if(component IN_LIST ZELKCRYPT_DEFINED_COMPONENTS)
    list(APPEND ZELKCRYPT_ARCHIVE_COMPONENTS ${component})
  endif()
endforeach()
