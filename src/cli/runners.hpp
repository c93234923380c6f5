#pragma once
// What each command runs. A runner checks its own arguments (a usage error names the bad one) and
// answers with the operation's own sentence.
#include "cli/commands.hpp"

namespace veltrano {

Outcome runStatus(App& app, const CommandArgs& a, Terminal& term);
Outcome runConnect(App& app, const CommandArgs& a, Terminal& term);
Outcome runCheckup(App& app, const CommandArgs& a, Terminal& term);
Outcome runFix(App& app, const CommandArgs& a, Terminal& term);
Outcome runUndo(App& app, const CommandArgs& a, Terminal& term);
Outcome runTools(App& app, const CommandArgs& a, Terminal& term);
Outcome runLocale(App& app, const CommandArgs& a, Terminal& term);
Outcome runUpdate(App& app, const CommandArgs& a, Terminal& term);

// Adds the saved Codex key's expiry to a status outcome (status --online).
[[nodiscard]] Outcome addKeyExpiry(App& app, Outcome o, Terminal& term);

// Runs the table's operation `name` with text arguments, as the page calls it.
[[nodiscard]] Result<nlohmann::json> callOperation(App& app, const std::string& name,
                                                   const std::vector<std::string>& args);

// A usage error for a value that is not one of `choices` ("codex、claude-code").
[[nodiscard]] Outcome notOneOf(const std::string& what, const std::string& value,
                               const std::string& choices);

// Says on the terminal's error stream that a long step started, when a person is watching.
void announceStep(Terminal& term, const std::string& step);

}  // namespace veltrano
