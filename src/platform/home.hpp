#pragma once
// The user's home folder (the profile folder on Windows, $HOME elsewhere) and where this program
// keeps its own state.
#include <filesystem>

#include "base/error.hpp"

namespace veltrano {

[[nodiscard]] Result<std::filesystem::path> homeFolder();

// This program's state folder as the OS places such folders; empty when it cannot be told.
[[nodiscard]] std::filesystem::path stateFolder();

}  // namespace veltrano
