#pragma once
// Undoing the last connect from its journal: each file goes back only while it still holds exactly
// the bytes the connect left (through the guarded writer, with a backup of its own); a file the
// connect created is deleted; the key variable returns to its value before. Anything changed
// since is left alone and named. The journal is checked before anything is touched: every path
// must lie in the user's folders, every backup beside its file.
#include <string>
#include <vector>

#include "base/error.hpp"
#include "journal/journal.hpp"
#include "journal/plan.hpp"

namespace veltrano {

// What the undo would touch, for the page's confirm step; empty when there is nothing to undo.
[[nodiscard]] Result<std::vector<std::string>> undoPlan(const UserFolders& folders,
                                                        const std::string& client);

// What undoing the client's last connect would change, touching nothing: the files and the
// variable that still hold what the connect left, with the bytes and value they would get back.
[[nodiscard]] Result<ChangePlan> rehearseUndo(const UserFolders& folders, UserEnvironment& env,
                                              const std::string& client);

// Undoes the client's last connect and reports each item on a line of its own.
[[nodiscard]] Result<std::string> undoConnect(const UserFolders& folders, UserEnvironment& env,
                                              const std::string& client);

inline constexpr const char* kNothingToUndo = "没有可撤销的连接记录。";

}  // namespace veltrano
