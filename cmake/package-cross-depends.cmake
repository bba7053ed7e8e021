# Included by package-generator.cmake when CPack makes the Debian packages of
# a cross build: the dependencies of each package that holds compiled code,
# as dpkg-shlibdeps would name them on the target. dpkg-shlibdeps cannot run
# here: dpkg knows the target's libraries only as the files of Debian's cross
# packages (libc6-arm64-cross), not as the target's own packages.
#
# For each program or library the cross objdump lists the shared libraries it
# needs and the symbol version nodes it needs of each (GLIBC_2.34,
# GLIBCXX_3.4.30, ...). The cross package that ships a library in the cross
# sysroot names, in its shlibs file, the target's package of it
# (libc6:arm64). The version required is the one at which Debian's symbols
# file of that package says the highest of those nodes appeared; a node
# appears in the same upstream release on every architecture, so this
# machine's own symbols files serve where the cross package has none. A node
# that no symbols file lists requires the version the shlibs file names, as
# dpkg-shlibdeps does for a library without a symbols file.
#
# In: CPACK_ZELKCRYPT_OBJDUMP, CPACK_ZELKCRYPT_CROSS_LIBDIR (the sysroot's
# library folder), CPACK_ZELKCRYPT_ELF_<component> (the built files).
# Out: CPACK_DEBIAN_<COMPONENT>_PACKAGE_DEPENDS, before what was set there.

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The "NODE@NODE VERSION" lines of a package's symbols files.
function(zelkcrypt_node_versions package out)
  set(lines)
  foreach(instance IN ITEMS ${package}:${build_arch} ${package}-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross)
    execute_process(COMMAND dpkg-query --control-path ${instance} symbols
                    OUTPUT_VARIABLE paths OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(path IN LISTS paths)
      if(EXISTS "${path}")
        file(STRINGS "${path}" found REGEX "^ ([A-Z_]+[0-9.]+)@([A-Z_]+[0-9.]+) [0-9.]+$")
        list(APPEND lines ${found})
      endif()
    endforeach()
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# A text as a regular expression that matches it alone (libstdc++.so.6).
function(zelkcrypt_regex_quote text out)
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets <package>_minimum for what FILE needs, and appends to packages.
function(zelkcrypt_needs file)
  execute_process(COMMAND ${CPACK_ZELKCRYPT_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
  list(TRANSFORM needed REPLACE "NEEDED +" "")
  foreach(soname IN LISTS needed)
    set(library ${CPACK_ZELKCRYPT_CROSS_LIBDIR}/${soname})
    execute_process(COMMAND dpkg-query --search ${library} OUTPUT_VARIABLE owner
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR NOT soname MATCHES "^(.+)\\.so\\.([0-9.]+)$")
      message(FATAL_ERROR "${file} needs ${soname}, which no installed cross package ships as ${library}")
    endif()
    zelkcrypt_regex_quote("${CMAKE_MATCH_1} ${CMAKE_MATCH_2}" key)
    zelkcrypt_regex_quote("${soname}" soname_regex)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    execute_process(COMMAND dpkg-query --control-path ${owner} shlibs OUTPUT_VARIABLE shlibs
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(STRINGS "${shlibs}" entry REGEX "^${key} ")
    if(NOT entry MATCHES "^[^ ]+ [^ ]+ ([^ :]+)(:[^ ]+)?( \\(>= ([^)]+)\\))?$")
      message(FATAL_ERROR "${shlibs} names no package for ${soname}")
    endif()
    set(package ${CMAKE_MATCH_1})
    set(fallback "${CMAKE_MATCH_4}")

    # The nodes listed under "required from SONAME:".
    string(REGEX MATCH "required from ${soname_regex}:\n(    0x[^\n]+\n)+" block "${dump}")
    string(REGEX MATCHALL "[A-Z_]+[0-9.]+\n" nodes "${block}")
    list(TRANSFORM nodes STRIP)
    zelkcrypt_node_versions(${package} known)
    set(minimum "${${package}_minimum}")
    foreach(node IN LISTS nodes)
      set(version "${fallback}")
      foreach(line IN LISTS known)
        if(line MATCHES "^ ${node}@${node} ([0-9.]+)$")
          set(version ${CMAKE_MATCH_1})
          break()
        endif()
      endforeach()
      if(version AND (NOT minimum OR version VERSION_GREATER minimum))
        set(minimum ${version})
      endif()
    endforeach()
    if(NOT minimum AND fallback)
      set(minimum ${fallback})
    endif()
    set(${package}_minimum "${minimum}")
    list(APPEND packages ${package})
  endforeach()
  foreach(package IN LISTS packages)
    set(${package}_minimum "${${package}_minimum}" PARENT_SCOPE)
  endforeach()
  set(packages "${packages}" PARENT_SCOPE)
endfunction()

foreach(component IN LISTS CPACK_ZELKCRYPT_DEB_COMPONENTS)
  if(NOT DEFINED CPACK_ZELKCRYPT_ELF_${component})
    continue()
  endif()
  set(packages)
  foreach(file IN LISTS CPACK_ZELKCRYPT_ELF_${component})
    zelkcrypt_needs(${file})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(depends)
  foreach(package IN LISTS packages)
    if(${package}_minimum)
      list(APPEND depends "${package} (>= ${${package}_minimum})")
    else()
      list(APPEND depends ${package})
    endif()
    unset(${package}_minimum)
  endforeach()
  string(TOUPPER ${component} upper)
  if(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS)
    list(APPEND depends "${CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS}")
  endif()
  list(JOIN depends ", " CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS)
endforeach()
