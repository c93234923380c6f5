#pragma once
// The process's own environment values as UTF-8 (the wide environment on Windows, so that values
// with Chinese letters survive). Domain code asks here instead of getenv.
#include <optional>
#include <string>
#include <string_view>

namespace veltrano {

// The value, or the empty text when the name is not set.
std::string environmentValue(std::string_view name);

// Sets the value for this process and its children, or removes it (nullopt); false on failure.
bool setEnvironmentValue(std::string_view name, const std::optional<std::string>& value);

}  // namespace veltrano
