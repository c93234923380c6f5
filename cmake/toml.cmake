# toml++ on Linux: its implementation compiled once, optimised and without the sanitizers, into a
# static library that every program links (Debian's shared libtomlplusplus is on no other
# distribution). Its 3.3.0 reaches an unreachable point in is_non_ascii_horizontal_whitespace for
# some non-ASCII text (fixed upstream after 3.3.0): compiled by GCC at -O2, as the programs we ship
# are, it answers every code point correctly (checked over all of them, for the Linux and the
# MinGW build), while the sanitizer trees would stop there and an unoptimised build answer at
# random.
if(TARGET veltrano_toml)
  return()
endif()
add_library(veltrano_toml STATIC ${CMAKE_SOURCE_DIR}/src/codex/toml_library.cpp)
set_target_properties(veltrano_toml PROPERTIES UNITY_BUILD OFF)
target_compile_options(veltrano_toml PRIVATE -O2 -fno-sanitize=all)
target_compile_definitions(veltrano_toml PUBLIC TOML_HEADER_ONLY=0)
