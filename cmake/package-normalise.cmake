# Run by CPack on the staged tree before it packs it: every file and folder
# gets the commit's time and the same permissions, so that two packagings of
# one commit give the same bytes whenever and wherever they ran. Before that,
# the Debian packages get their manual pages compressed and a changelog, as
# Debian keeps them, and the tarball a pkg-config file that finds the tree
# wherever it is unpacked.
set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  set(epoch ${CPACK_ZELKCRYPT_SOURCE_DATE_EPOCH})
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's changelog names the release, dated at the commit.
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  file(GLOB_RECURSE copyrights LIST_DIRECTORIES false ${staged}/*)
  list(FILTER copyrights INCLUDE REGEX "/share/doc/[^/]+/copyright$")
  foreach(copyright IN LISTS copyrights)
    get_filename_component(doc_dir ${copyright} DIRECTORY)
    get_filename_component(package ${doc_dir} NAME)
    file(WRITE ${doc_dir}/changelog.Debian "${package} (${version}) stable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}
")
    execute_process(COMMAND gzip -9nf ${doc_dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # -n: no name or time in the gzip header, so the bytes depend on the page alone.
  file(GLOB_RECURSE pages LIST_DIRECTORIES false ${staged}/*)
  list(FILTER pages INCLUDE REGEX "/share/man/man[^/]*/[^/]+$")
  list(FILTER pages EXCLUDE REGEX "\\.gz$")
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
else()
  file(GLOB_RECURSE pc_files LIST_DIRECTORIES false ${staged}/*.pc)
  list(FILTER pc_files INCLUDE REGEX "/pkgconfig/[^/]+$")
  foreach(pc IN LISTS pc_files)
    # Installed into the staging tree, it names that tree as its prefix.
    file(READ ${pc} text)
    string(REGEX MATCH "^prefix=([^\n]*)" _ "${text}")
    get_filename_component(pc_dir ${pc} DIRECTORY)
    file(RELATIVE_PATH up ${pc_dir} ${CMAKE_MATCH_1})
    string(REGEX REPLACE "/$" "" up "${up}")
    string(REGEX REPLACE "^prefix=[^\n]*" "prefix=\${pcfiledir}/${up}" text "${text}")
    file(WRITE ${pc} "${text}")
  endforeach()
endif()
execute_process(
  COMMAND chmod -R u+rwX,go-w,go+rX ${staged}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND find ${staged} -exec touch -h -d @${epoch} {} +
  COMMAND_ERROR_IS_FATAL ANY)
