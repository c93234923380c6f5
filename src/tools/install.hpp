#pragma once
// Installing the Codex tools' packages: the domestic models through the carried import script in
// Windows PowerShell, and the image defaults the assistant keeps in the Codex AGENTS.md.
#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/context.hpp"

namespace veltrano {

inline constexpr std::chrono::milliseconds kModelImportTimeout = std::chrono::seconds(120);

// Runs the import script (and, for an online release, its catalog file) from a staging folder on
// the Codex home in CODEX_HOME, leaving the clients open. Its failures become the user's texts:
// blocked by policy, timed out, failed at a step the script names, or failed otherwise.
[[nodiscard]] Status installModelPackage(const Context& ctx, const std::string& codexHome,
                                         std::string_view script, std::string_view catalog,
                                         std::chrono::milliseconds timeout = kModelImportTimeout);

// AGENTS.md with the assistant's image defaults block added at the end or replaced in place.
// Markers out of order, alone or twice are refused, leaving the file as it is.
[[nodiscard]] Result<std::string> imageDefaultsConfig(std::string_view agents);

}  // namespace veltrano
