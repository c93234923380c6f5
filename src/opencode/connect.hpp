#pragma once
// Connecting OpenCode: the key's group (from the gateway's model list) picks our provider, then one
// transaction over the saved key and the configuration file that completes or puts the key back,
// then the login shells' blocks that load the key where there are any.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "configfiles/guarded.hpp"
#include "gateway/key_checks.hpp"
#include "platform/login_shells.hpp"
#include "platform/user_environment.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

struct OpencodeSetup {
    UserEnvironment& env;
    UserFolders folders;
    SaveStep save = saveConfig;
    std::vector<LoginShell> shells;  // whose start files load the saved key (none on Windows)
};

// The whole connect as the page calls it, from the typed key.
[[nodiscard]] Result<std::string> configureOpencode(const Context& ctx, const keyGateway& gateway,
                                                    std::string_view keyText,
                                                    const OpencodeSetup& setup);

// Whether OpenCode's file holds one of our providers pointed at this gateway.
[[nodiscard]] Result<bool> opencodeConnectionStatus(const UserFolders& folders,
                                                    std::string_view gatewayOrigin);

}  // namespace veltrano
