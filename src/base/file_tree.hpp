#pragma once
// Read-only files built into the program, by path ("packages/official-models.json"); empty when
// there is no such file.
#include <functional>
#include <optional>
#include <string_view>

namespace veltrano {

using FileTree = std::function<std::optional<std::string_view>(std::string_view path)>;

}  // namespace veltrano
