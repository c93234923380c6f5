# Generates a C++ source that carries files through the assembler's .incbin, with a lookup by
# relative path. Each file's SHA-256 stands in the source, so a changed file changes the source
# (which is what the compiler cache sees: it never reads the included bytes itself).
# The assembler finds each file by its path from BASE, the folder the compiler runs in (the build
# tree), so the source names no absolute folder and reads the same in every clone.
# Run as: cmake -DOUT=file.cpp -DROOT=dir -DBASE=dir -DFUNCTION=name -DFILES="a;b" -DOS=linux|windows
#         -P embed.cmake
if(OS STREQUAL "windows")
  set(section ".rdata,\\\"dr\\\"")
else()
  set(section ".rodata")
endif()
set(asm "")
set(decls "")
set(table "")
set(i 0)
foreach(rel IN LISTS FILES)
  set(path "${ROOT}/${rel}")
  file(RELATIVE_PATH from_base "${BASE}" "${path}")
  if(from_base MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "embed: a path the assembler cannot quote: ${path}")
  endif()
  file(SIZE "${path}" size)
  file(SHA256 "${path}" digest)
  set(symbol "veltrano_${FUNCTION}_${i}")
  string(APPEND asm "    \".balign 16\\n\"\n    \"${symbol}:  # ${rel} ${digest}\\n\"\n"
                    "    \".incbin \\\"${from_base}\\\"\\n\"\n    \".byte 0\\n\"\n")
  string(APPEND decls "extern \"C\" const char ${symbol}[];\n")
  string(APPEND table "        {\"${rel}\", std::string_view(${symbol}, ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(RELATIVE_PATH root_from_base "${BASE}" "${ROOT}")
file(WRITE "${OUT}.tmp" "// Generated from ${root_from_base}; do not edit.
#include <optional>
#include <string_view>
#include <utility>
// The bytes sit in read-only data, each followed by a zero byte; the section is left for .text, as
// the compiler expects after a top-level statement.
__asm__(\".section ${section}\\n\"
${asm}    \".text\\n\");
${decls}namespace veltrano {
// The table is a constant, so other start-up code may look files up before main.
std::optional<std::string_view> ${FUNCTION}(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
${table}        {\"\", std::string_view()},
    };
    for (const auto& [name, data] : kFiles)
        if (!name.empty() && name == path) return data;
    return std::nullopt;
}
}  // namespace veltrano
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
