# Flags that make a build's bytes depend on its sources alone, not on where
# the tree lies or when it was built (the release files are checked for it).
option(ZELKCRYPT_REPRODUCIBLE "Leave build paths and times out of the binaries" OFF)

if(ZELKCRYPT_REPRODUCIBLE)
  # __FILE__ and any debug information name paths relative to the tree. The
  # build directory comes last: it may lie inside the source directory.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endif()

if(WIN32 AND NOT MSVC)
  # The PE header would carry the link time. Release binaries drop the
  # symbol table and the debug sections that the static runtime brings,
  # which hold its object files' paths and are most of the DLL's size.
  add_link_options(-Wl,--no-insert-timestamp $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()
