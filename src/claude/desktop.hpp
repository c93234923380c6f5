#pragma once
// Claude Desktop: whether it is installed, where its gateway-mode ("3p") configuration lives,
// whether a device policy manages it, and whether that configuration points at the gateway.
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "platform/claude_policy.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

inline constexpr const char* kClaudeProfileId = "9a866cf2-32dd-4d0a-aee8-7a5fcb730f2f";

struct ClaudeDesktopPaths {
    std::filesystem::path config;   // claude_desktop_config.json
    std::filesystem::path library;  // configLibrary/_meta.json
    std::filesystem::path profile;  // configLibrary/<profile id>.json
};

bool hasClaudeDesktopPackage();

// The three files when Claude Desktop is installed; empty when it is not. Never fails.
std::optional<ClaudeDesktopPaths> findClaudeDesktop(const UserFolders& folders);

ClaudeDesktopPaths claudeDesktopPaths(const std::filesystem::path& folder);

// True when a policy value name says the client is managed; a key that cannot be read is an error.
[[nodiscard]] Result<bool> claudeDesktopManaged(PolicyStore& policies);

[[nodiscard]] Result<bool> claudeDesktopConfigured(const ClaudeDesktopPaths& paths,
                                                   std::string_view gatewayOrigin);

}  // namespace veltrano
