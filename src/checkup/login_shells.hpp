#pragma once
// Whether a new login shell (an SSH session) sees the saved Codex key: each shell is started as a
// login shell with only the basic variables and asked for the key.
#include <filesystem>
#include <string>
#include <vector>

#include "checkup/finding.hpp"
#include "platform/context.hpp"
#include "platform/login_shells.hpp"

namespace veltrano {

// One finding per shell: ok when it sees `key`, a warning naming the shell and its start file
// when it does not (or cannot be started).
Findings loginShellFindings(const Context& ctx, const std::vector<LoginShell>& shells,
                            const std::filesystem::path& home, const std::string& key);

}  // namespace veltrano
