# Run by CPack after it packed an archive: the archive is written again from
# the same staged tree with its entries in sorted order, since CPack adds
# them in the order the file system lists them, which differs between file
# systems. (The Debian generator sorts its entries itself.)
get_filename_component(top ${CPACK_TEMPORARY_INSTALL_DIRECTORY} NAME)
get_filename_component(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY} DIRECTORY)
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  if(archive MATCHES "\\.zip$")
    set(mode cf)
    set(format zip)
  elseif(archive MATCHES "\\.tar\\.gz$")
    set(mode czf)
    set(format gnutar)
  else()
    continue()
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/${top}/*)
  list(SORT entries)
  string(REPLACE ";" "\n" listing "${entries}")
  file(WRITE ${stage}/${top}.entries "${listing}\n")
  file(REMOVE ${archive})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${mode} ${archive} --format=${format}
                          --files-from=${top}.entries
                  WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
