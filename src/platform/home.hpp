#pragma once
// The user's home folder (the profile folder on Windows, $HOME elsewhere).
#include <filesystem>

#include "base/error.hpp"

namespace veltrano {

[[nodiscard]] Result<std::filesystem::path> homeFolder();

}  // namespace veltrano
