#pragma once
// Connecting Claude: Claude Desktop's gateway-mode files first, where Claude Desktop is installed
// and not managed by policy, then Claude Code.
#include <string>
#include <vector>

#include "base/error.hpp"
#include "claude/desktop.hpp"
#include "configfiles/guarded.hpp"
#include "gateway/key_checks.hpp"

namespace veltrano {

[[nodiscard]] Result<std::string> claudeDesktopProfile(std::string_view gatewayOrigin,
                                                       const std::string& key,
                                                       const std::vector<std::string>& models);
[[nodiscard]] Result<std::string> claudeDesktopLibrary(std::string_view library);
[[nodiscard]] Result<std::string> claudeDesktopMode(std::string_view config);

// Plans the three files, then writes them in order with `save`; a failed write puts back the
// earlier ones that no one else changed since.
[[nodiscard]] Result<std::string> writeClaudeDesktop(const ClaudeDesktopPaths& paths,
                                                     std::string_view gatewayOrigin,
                                                     const std::string& key,
                                                     const std::vector<std::string>& models,
                                                     const SaveStep& save = saveConfig);

// An installed Claude Desktop alone decides, its error included; else Claude Code's settings.
[[nodiscard]] Result<bool> claudeConnectionStatus(const UserFolders& folders,
                                                  std::string_view gatewayOrigin);

[[nodiscard]] Result<std::string> configureClaude(const Context& ctx, const keyGateway& gateway,
                                                  const UserFolders& folders,
                                                  std::string_view keyText, PolicyStore& policies,
                                                  const SaveStep& save = saveConfig);

}  // namespace veltrano
