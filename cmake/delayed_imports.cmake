# Delay-import libraries for the system DLLs that are not KnownDLLs and that the Windows program
# calls: VELTRANO_DELAYED_IMPORTS names them, to link in place of MinGW's import libraries.
find_program(VELTRANO_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
set(VELTRANO_DELAYED_DLLS winhttp bcrypt wintrust crypt32)
set(VELTRANO_DELAYED_IMPORTS "")
foreach(dll IN LISTS VELTRANO_DELAYED_DLLS)
  find_library(VELTRANO_IMPORT_${dll} lib${dll}.a REQUIRED)
  set(out ${CMAKE_BINARY_DIR}/delayed/lib${dll}_delayed.a)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIMPORT_LIB=${VELTRANO_IMPORT_${dll}} -DDLL=${dll}.dll
            -DNM=${CMAKE_NM} -DDLLTOOL=${VELTRANO_DLLTOOL} -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/delaylib.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delaylib.cmake VERBATIM)
  add_custom_target(delayed_${dll} DEPENDS ${out})
  add_library(veltrano_delayed_${dll} INTERFACE)
  target_link_libraries(veltrano_delayed_${dll} INTERFACE ${out})
  add_dependencies(veltrano_delayed_${dll} delayed_${dll})
  list(APPEND VELTRANO_DELAYED_IMPORTS veltrano_delayed_${dll})
endforeach()
