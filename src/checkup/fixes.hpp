#pragma once
// The check-up's actions, each run only on the user's click: remove a variable from the user's
// persistent environment (kept first, so that it can be put back), put such a variable back, or
// remove a proxy from Claude Code's env block (a guarded write with its backup line). Only the
// names the check-up itself offers are accepted.
#include <string>

#include "base/error.hpp"
#include "checkup/checkup.hpp"

namespace veltrano {

[[nodiscard]] Result<std::string> runCheckupAction(const CheckupWorld& world,
                                                   const std::string& client,
                                                   const std::string& action);

}  // namespace veltrano
