#pragma once
// Values a check-up fix removed from the user's environment, kept in this program's state folder
// (owner-only, like the environment they came from) so that the user can put them back.
#include <string>

#include "base/error.hpp"
#include "platform/user_environment.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

bool removedValueKept(const UserFolders& folders, const std::string& name);

// Adds (or replaces) the value kept under `name`.
[[nodiscard]] Status keepRemovedValue(const UserFolders& folders, const std::string& name,
                                      const EnvValue& value);

// The value kept under `name`; fails when there is none.
[[nodiscard]] Result<EnvValue> removedValue(const UserFolders& folders, const std::string& name);

[[nodiscard]] Status dropRemovedValue(const UserFolders& folders, const std::string& name);

}  // namespace veltrano
