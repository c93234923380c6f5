#pragma once
// A command run in Windows and in WSL distributions: each place answers on its own, and the
// command ends with the worst exit status of them, a section per place, and one JSON entry each.
#include <string>

#include "app/app.hpp"
#include "cli/commands.hpp"

namespace veltrano {

// Runs `operation` (ConfigureWsl, CheckupWsl, UndoWsl) in each distribution `a.wsl` names, with
// `arguments` after the client (the distribution's name goes in at `nameAt`), and joins the
// answers to `windows`. A `which` that names none is one more failed place.
[[nodiscard]] Outcome withDistributions(App& app, const Outcome& windows, const CommandArgs& a,
                                        const std::string& command, const std::string& operation,
                                        const std::vector<std::string>& before,
                                        const std::vector<std::string>& after);

// The status lines and data.wsl of every distribution; nothing where WSL is not installed.
void addDistributionStatus(App& app, Outcome& o);

}  // namespace veltrano
