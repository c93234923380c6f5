# Writes a delay-import library for one system DLL from MinGW's import library of it: every name the
# import library exports, imported only when first called (through the program's load hook, from
# the system folder alone). With STUBS, writes instead a module-definition file that exports every
# one of those names as the symbol STUBS, for a test's stand-in of the DLL.
# Usage: cmake -DIMPORT_LIB=libwinhttp.a -DDLL=winhttp.dll -DNM=... -DDLLTOOL=... -DOUT=... [-DSTUBS=name]
#        -P delaylib.cmake
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${IMPORT_LIB}")
endif()
string(REGEX MATCHALL "__imp_[A-Za-z0-9_]+" imports "${symbols}")
list(REMOVE_DUPLICATES imports)
list(SORT imports)
set(def "LIBRARY ${DLL}\nEXPORTS\n")
foreach(import IN LISTS imports)
  string(REGEX REPLACE "^__imp_" "" name ${import})
  if(STUBS)
    string(APPEND def "  ${name}=${STUBS}\n")
  else()
    string(APPEND def "  ${name}\n")
  endif()
endforeach()
if(STUBS)
  file(WRITE ${OUT} "${def}")
  return()
endif()
file(WRITE ${OUT}.def "${def}")
execute_process(COMMAND ${DLLTOOL} --input-def ${OUT}.def --dllname ${DLL} --output-delaylib ${OUT}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dlltool could not write ${OUT}")
endif()
