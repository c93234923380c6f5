#pragma once
// The Codex skill the install writes: how an agent generates and edits pictures with the tool.
#include <string>

namespace pictavo {

std::string skillText(const std::string& toolPath);

}  // namespace pictavo
