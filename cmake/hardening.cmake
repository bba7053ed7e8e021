# The hardening every binary we build gets. On Linux: the flags Debian builds
# its packages with (dpkg-buildflags with hardening=+all): stack protector,
# fortified libc calls, stack-clash probes, control-flow protection on x86,
# position-independent executables and a read-only, immediately bound
# relocation table (so no lazy-binding trampoline runs at the first call of a
# library function, leaving the registers it saves on the stack). The
# compiler records its switches in each object, so the test of the built
# binaries can see every flag. On Windows: address-space layout
# randomisation, data execution prevention and, for 64-bit images,
# high-entropy addresses.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(WIN32)
  add_link_options(LINKER:--dynamicbase LINKER:--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    add_link_options(LINKER:--high-entropy-va)
  endif()
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection -frecord-gcc-switches)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  add_compile_options(-fcf-protection)
endif()
# The fortified calls need the optimiser; the Debug build (the sanitizers')
# has none, and glibc warns there.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(LINKER:-z,relro LINKER:-z,now)
