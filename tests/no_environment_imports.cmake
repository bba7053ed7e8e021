# Fails when a built library imports a call that reads the environment: the
# library takes no configuration, so nothing shipped may even link one.
#   cmake -DKIND=elf|pe|wasm -DTOOL=<readelf|objdump|node> -DFILE=<library> -P ...
# KIND elf lists the undefined dynamic symbols (readelf --dyn-syms), pe the
# import table (objdump -p), wasm the module's imports (node).
cmake_minimum_required(VERSION 3.20)
foreach(var KIND TOOL FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not given")
  endif()
endforeach()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} does not exist")
endif()

if(KIND STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -W --dyn-syms "${FILE}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  set(names "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES " UND ([^ @]+)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
elseif(KIND STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p "${FILE}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  set(names "")
  set(in_imports FALSE)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: ")
      set(in_imports TRUE)
    elseif(in_imports AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_@]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
elseif(KIND STREQUAL "wasm")
  execute_process(
    COMMAND ${TOOL} -e "const m = new WebAssembly.Module(require('fs').readFileSync(process.argv[1]));
for (const i of WebAssembly.Module.imports(m)) console.log(i.name);" "${FILE}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  string(STRIP "${listing}" listing)
  string(REPLACE "\n" ";" names "${listing}")
else()
  message(FATAL_ERROR "KIND ${KIND} is none of elf, pe, wasm")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} could not list ${FILE} (exit ${rc})")
endif()
# A shared library or DLL with no imports at all means the listing was not
# understood; the WebAssembly core may rightly import nothing.
if(NOT KIND STREQUAL "wasm" AND names STREQUAL "")
  message(FATAL_ERROR "no imports found in ${FILE}: the listing was not understood")
endif()

set(environment_calls
  getenv secure_getenv __secure_getenv __libc_secure_getenv environ __environ _environ _wenviron
  __p__environ __p__wenviron _wgetenv getenv_s _wgetenv_s _dupenv_s _wdupenv_s
  GetEnvironmentVariableA GetEnvironmentVariableW GetEnvironmentStrings GetEnvironmentStringsA
  GetEnvironmentStringsW ExpandEnvironmentStringsA ExpandEnvironmentStringsW
  environ_get environ_sizes_get)
set(found "")
foreach(name IN LISTS names)
  if(name IN_LIST environment_calls)
    list(APPEND found ${name})
  endif()
endforeach()
list(LENGTH names count)
if(found)
  message(FATAL_ERROR "${FILE} imports ${found}, which read the environment")
endif()
message(STATUS "${FILE}: ${count} imports, none reads the environment")
