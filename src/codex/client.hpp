#pragma once
// Codex as the page sees it: whether it points at the gateway, and the whole connect from the key
// the user typed (or, left blank, the one saved before) to the line that says whether Codex was
// closed. The counterpart of claude/connect.hpp.
#include <string>

#include "base/error.hpp"
#include "base/file_tree.hpp"
#include "codex/connect.hpp"
#include "gateway/key_checks.hpp"
#include "platform/context.hpp"
#include "platform/user_environment.hpp"

namespace veltrano {

[[nodiscard]] Result<bool> codexConnectionStatus(const UserFolders& folders,
                                                 std::string_view gatewayOrigin);

struct CodexClient {
    const keyGateway& gateway;
    UserEnvironment& environment;
    UserFolders folders;
    FileTree packages;  // the built-in package files
    CloseStep closeClients;
    SaveStep save = saveConfig;      // how each file is saved (the connect journal notes them)
    std::vector<LoginShell> shells;  // whose start files load the saved key
    bool shareWithWsl = false;       // name the key in WSLENV too
};

[[nodiscard]] Result<std::string> configureCodexClient(const Context& ctx,
                                                       const CodexClient& client,
                                                       const std::string& typedKey);

}  // namespace veltrano
