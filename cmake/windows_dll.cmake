# zelkcrypt.dll: the .def's exports alone, system imports only, a version
# resource, DllMain, and an import library for stdcall C callers.
enable_language(RC)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZELKCRYPT_IMPORT_DEF ${CMAKE_CURRENT_SOURCE_DIR}/exports/zelkcrypt-stdcall.def)
else()
  set(ZELKCRYPT_IMPORT_DEF ${CMAKE_CURRENT_SOURCE_DIR}/exports/zelkcrypt.def)
endif()

# One version resource, for the DLL and for the command (cli/CMakeLists.txt).
set(ZELKCRYPT_RC_FILETYPE VFT_DLL)
set(ZELKCRYPT_RC_FILENAME zelkcrypt.dll)
set(ZELKCRYPT_RC_DESCRIPTION "zelkcrypt library: passphrase-based encryption of texts and files")
configure_file(exports/zelkcrypt.rc.in ${CMAKE_CURRENT_BINARY_DIR}/zelkcrypt.rc @ONLY)
set(ZELKCRYPT_RC_FILETYPE VFT_APP)
set(ZELKCRYPT_RC_FILENAME zelkcrypt.exe)
set(ZELKCRYPT_RC_DESCRIPTION "zelkcrypt command: encrypt and decrypt texts and files")
set(ZELKCRYPT_CLI_RC ${CMAKE_CURRENT_BINARY_DIR}/zelkcrypt_cli.rc)
configure_file(exports/zelkcrypt.rc.in ${ZELKCRYPT_CLI_RC} @ONLY)

# The threads calls of the runtime answered in the DLL (windows/), objects of
# their own: the DLL links them, and so does every Windows test program
# (tests/CMakeLists.txt), so the suites run the layer the DLL ships.
add_library(zelkcrypt_windows_threads OBJECT windows/runtime_threads.cpp)
target_include_directories(zelkcrypt_windows_threads PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(zelkcrypt_windows_threads PRIVATE ${ZELKCRYPT_WARNINGS})

target_sources(zelkcrypt PRIVATE
  exports/zelkcrypt.def
  windows/dll_main.cpp
  $<TARGET_OBJECTS:zelkcrypt_windows_threads>
  ${CMAKE_CURRENT_BINARY_DIR}/zelkcrypt.rc)
target_include_directories(zelkcrypt PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(zelkcrypt PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZELKCRYPT_WARNINGS}>)
# The .def alone decides the exports; stdcall-fixup maps its plain names to
# the decorated 32-bit symbols without a warning per name.
target_link_options(zelkcrypt PRIVATE -static -Wl,--enable-stdcall-fixup)
set_target_properties(zelkcrypt PROPERTIES PREFIX "" OUTPUT_NAME zelkcrypt)

# The linker's own import library names the undecorated exports, which a
# 32-bit caller with __stdcall prototypes cannot link against. It is replaced
# by one made from the decorated .def (-k: the DLL is looked up by plain name).
# dlltool names the library's symbols and members after the -l path, so it
# runs beside the file and gets the bare name: no build path in the library.
add_custom_command(TARGET zelkcrypt POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -k -d ${ZELKCRYPT_IMPORT_DEF} -D zelkcrypt.dll
          -l $<TARGET_LINKER_FILE_NAME:zelkcrypt>
  WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:zelkcrypt>
  COMMENT "Import library of zelkcrypt.dll from ${ZELKCRYPT_IMPORT_DEF}"
  VERBATIM)
set_property(TARGET zelkcrypt APPEND PROPERTY LINK_DEPENDS ${ZELKCRYPT_IMPORT_DEF})

# This tree's programs that link the static library (tests, the command)
# carry their own runtime too, so they run under Wine or on a bare Windows
# without the compiler's DLLs. Installed consumers choose for themselves.
target_link_options(zelkcrypt_static INTERFACE $<BUILD_INTERFACE:-static>)
