#pragma once
// A rehearsed connect or undo as the terminal shows it: each file that would be created, changed
// or removed with a unified diff of its text, each variable that would change, and no key but its
// last four characters.
#include <string>

#include "cli/outcome.hpp"
#include "journal/plan.hpp"

namespace veltrano {

// Fills the outcome's files, variables, changed and detail from the plan.
void describePlan(const ChangePlan& plan, Outcome& o);

// The unified diff of two texts (lines split at "\n"), headed by `name`; empty when they are equal.
[[nodiscard]] std::string unifiedDiff(const std::string& name, const std::string& before,
                                      const std::string& after);

}  // namespace veltrano
