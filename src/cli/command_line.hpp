#pragma once
// The assistant's second face: every operation as a command in a terminal, with the window's
// sentences, one JSON document for programs (--json) and documented exit statuses.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "cli/terminal.hpp"

namespace veltrano {

// Whether these arguments (the program's name left out) ask for a command rather than the window:
// the first one is a word (a command's name; a mistyped one still reaches the command line, which
// names it, rather than opening a window), or --help, -h, --version or --json.
[[nodiscard]] bool wantsCommandLine(const std::vector<std::string>& args);

// Runs the command the arguments name and returns the exit status. Never throws.
[[nodiscard]] int runCommandLine(App& app, const std::vector<std::string>& args, Terminal& term,
                                 std::string_view version);

}  // namespace veltrano
