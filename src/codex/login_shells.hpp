#pragma once
// The saved key in new login shells: each shell's start file gets a marked block that loads the
// user environment's variables. A file we may not change is named and left alone; the connect
// goes on without it, and the check-up then reports the shell.
#include <string>
#include <string_view>
#include <vector>

#include "configfiles/guarded.hpp"
#include "platform/login_shells.hpp"

namespace veltrano {

// `text` with our marked block holding `body`: added at the end, or put in place of an older one.
std::string withShellBlock(std::string_view text, std::string_view body);

// Writes each shell's block through `save`; a line per start file that could not take it (empty
// when every shell has it).
std::string hookLoginShells(const std::vector<LoginShell>& shells, const SaveStep& save);

}  // namespace veltrano
