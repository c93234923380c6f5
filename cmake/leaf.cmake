# The leaf library: the helpers every floor uses (errors, text, paths, patterns) and, on Windows, the
# conversion between UTF-8 and UTF-16, with no other call into the system. The assistant and the
# image tool both link it, so that each rule of theirs exists once.
if(TARGET veltrano_leaf)
  return()
endif()
get_filename_component(leaf_src ${CMAKE_CURRENT_LIST_DIR}/../src ABSOLUTE)
file(GLOB leaf_sources CONFIGURE_DEPENDS ${leaf_src}/base/*.cpp)
if(WIN32)
  list(APPEND leaf_sources ${leaf_src}/platform/windows/utf16.cpp)
endif()
add_library(veltrano_leaf STATIC ${leaf_sources})
target_include_directories(veltrano_leaf PUBLIC ${leaf_src})
