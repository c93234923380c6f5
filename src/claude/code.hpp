#pragma once
// Claude Code: its user settings.json points at the gateway with the key and a Claude model of the
// key's group, and .claude.json marks the first-run onboarding as done. Both files go through the
// guarded writer; the first is put back when the second cannot be written.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "configfiles/guarded.hpp"
#include "gateway/key_checks.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

struct ClaudeCodePaths {
    std::filesystem::path settings;
    std::filesystem::path state;
};

// In CLAUDE_CONFIG_DIR when that is set, else settings.json in ~/.claude and ~/.claude.json.
[[nodiscard]] Result<ClaudeCodePaths> claudeCodePaths(const UserFolders& folders);

// The new settings for the key and the offered models; reads nothing else.
[[nodiscard]] Result<std::string> claudeCodeConfig(std::string_view settings,
                                                   std::string_view gatewayOrigin,
                                                   const std::string& key,
                                                   const std::vector<std::string>& models);

// The onboarding state marked done; the input itself when it already is.
[[nodiscard]] Result<std::string> claudeCodeOnboarding(std::string_view state);

[[nodiscard]] Result<bool> claudeCodeUsesVeltrano(std::string_view settings,
                                                  std::string_view gatewayOrigin);

using ClaudeApply = std::function<Result<std::string>(const std::string& key,
                                                      const std::vector<std::string>& models)>;

// Key checks, then the Claude models of the key's group, then `apply`.
[[nodiscard]] Result<std::string> connectClaudeModels(const Context& ctx, HttpClient& http,
                                                      const std::string& origin,
                                                      std::string_view keyText,
                                                      const ClaudeApply& apply);

[[nodiscard]] Result<std::string> configureClaudeCode(const UserFolders& folders,
                                                      const std::string& gatewayOrigin,
                                                      const std::string& key,
                                                      const std::vector<std::string>& models,
                                                      const SaveStep& save = saveConfig);

}  // namespace veltrano
