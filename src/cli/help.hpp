#pragma once
// The command line's own texts: help printed from the table, the exit statuses, and the sentences
// for a command line that cannot be run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.hpp"
#include "cli/outcome.hpp"

namespace veltrano {

// help [COMMAND], --help, -h, COMMAND --help and version; nullopt for any other command line.
[[nodiscard]] std::optional<Outcome> answerHelpOrVersion(const std::vector<std::string>& args,
                                                         std::string_view version);

// An unknown command: named, with the nearest known one when it is close.
[[nodiscard]] Outcome unknownCommand(const std::string& name);

// What was wrong with a command's arguments, from the parser's error name and text: the option
// or argument it did not expect, and how to see the command's help.
[[nodiscard]] std::string parseErrorSentence(const Command& command, const std::string& error,
                                             const std::string& detail);

}  // namespace veltrano
