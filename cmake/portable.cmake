# The HTTP and crypto libraries, linked two ways. The programs that stay on this machine (the window,
# the tests, the probes) take Debian's shared libcurl and OpenSSL. The server program, which is
# copied to servers that hold nothing of ours, is one static-pie file: libcurl built static by
# scripts/portable-deps.sh (HTTP and HTTPS, c-ares as its resolver, so that no name lookup loads the
# host's NSS modules), Debian's static OpenSSL and c-ares, and the static C and C++ runtimes.
set(VELTRANO_STATIC_CURL "${CMAKE_SOURCE_DIR}/.deps/curl" CACHE PATH
    "libcurl built static (scripts/portable-deps.sh)")
find_library(VELTRANO_STATIC_SSL libssl.a REQUIRED)
find_library(VELTRANO_STATIC_CRYPTO libcrypto.a REQUIRED)
find_library(VELTRANO_STATIC_CARES libcares.a REQUIRED)
if(NOT EXISTS ${VELTRANO_STATIC_CURL}/lib/libcurl.a)
  message(FATAL_ERROR "no static libcurl in ${VELTRANO_STATIC_CURL}: run scripts/setup.sh")
endif()

# Which set a program links is a property of the program (VELTRANO_PORTABLE), read where the link
# line is made, so that every library above it stays the same.
set(portable $<BOOL:$<TARGET_PROPERTY:VELTRANO_PORTABLE>>)
add_library(veltrano_net INTERFACE)
# Our libcurl's headers: the same version as Debian's, so both link sets agree with them.
target_include_directories(veltrano_net BEFORE INTERFACE ${VELTRANO_STATIC_CURL}/include)
target_link_libraries(veltrano_net INTERFACE
  $<IF:${portable},${VELTRANO_STATIC_CURL}/lib/libcurl.a;${VELTRANO_STATIC_SSL};${VELTRANO_STATIC_CRYPTO};${VELTRANO_STATIC_CARES},CURL::libcurl;OpenSSL::Crypto>)

# Makes `target` the portable program: the static link set, static-pie, and no unused sections
# (a tenth of the file). Not in the sanitizer trees, whose runtimes need the dynamic loader.
set(VELTRANO_PORTABLE_BUILD ON)
if(VELTRANO_SANITIZE)
  set(VELTRANO_PORTABLE_BUILD OFF)
endif()
function(veltrano_portable target)
  if(NOT VELTRANO_PORTABLE_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES VELTRANO_PORTABLE ON)
  target_link_options(${target} PRIVATE -static-pie -Wl,--gc-sections)
endfunction()
