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
# nlohmann-json: the package here; a Windows build names the folder of the header (a cross build
# must not search the build machine's include folder).
if(WIN32)
  target_include_directories(veltrano_leaf SYSTEM PUBLIC ${VELTRANO_LEAF_JSON_INCLUDE})
else()
  find_package(nlohmann_json 3.11 REQUIRED)
  target_link_libraries(veltrano_leaf PUBLIC nlohmann_json::nlohmann_json)
endif()
