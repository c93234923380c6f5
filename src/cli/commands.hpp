#pragma once
// The command line's table: each command's name, its usage and one line of help, the options it
// takes, and what it runs. Each runner calls the same operations the window calls and returns
// their sentences unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "cli/key_source.hpp"
#include "cli/outcome.hpp"
#include "cli/terminal.hpp"

namespace CLI {  // NOLINT(readability-identifier-naming): the argument parser's own name
class App;
}  // namespace CLI

namespace veltrano {

// Everything a command may be given; each command reads only its own.
struct CommandArgs {
    std::string first;   // the client, the tools' or update's action, the finding, the language
    std::string second;  // the tool kind, the download's path
    std::string client;  // fix --client
    std::string wsl;     // --wsl: a WSL distribution's name, or "all"
    KeySource key;
    bool dryRun = false;
    bool live = false;
    bool online = false;
};

struct Command {
    std::string_view name;
    std::string_view usage;    // after the program's name
    std::string_view summary;  // one line
    void (*define)(CLI::App& command, CommandArgs& args);
    Outcome (*run)(App& app, const CommandArgs& args, Terminal& term);
};

// Every command but help and version, which the command line answers itself.
[[nodiscard]] const std::vector<Command>& commands();

}  // namespace veltrano
