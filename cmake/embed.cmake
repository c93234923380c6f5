# Generates a C++ source that holds files as byte arrays, with a lookup by relative path.
# Run as: cmake -DOUT=file.cpp -DROOT=dir -DFUNCTION=name -DFILES="a;b" -P embed.cmake
set(body "")
set(table "")
set(i 0)
foreach(rel IN LISTS FILES)
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "constexpr char kFile${i}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${rel}\", std::string_view(kFile${i}, ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from ${ROOT}; do not edit.
#include <optional>
#include <string_view>
#include <utility>
namespace {
${body}
constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
${table}    {\"\", std::string_view()},
};
}  // namespace
namespace veltrano {
std::optional<std::string_view> ${FUNCTION}(std::string_view path) {
    for (const auto& [name, data] : kFiles)
        if (!name.empty() && name == path) return data;
    return std::nullopt;
}
}  // namespace veltrano
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
