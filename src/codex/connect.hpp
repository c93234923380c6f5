#pragma once
// Connecting Codex: the gateway model check, then one transaction over the saved key, the model
// catalog and config.toml that either completes or puts back what it changed, then closing Codex
// so that its next start reads the new settings.
#include <functional>
#include <string>

#include "base/error.hpp"
#include "codex/catalog.hpp"
#include "configfiles/guarded.hpp"
#include "gateway/key_checks.hpp"
#include "platform/login_shells.hpp"
#include "platform/user_environment.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

using CloseStep = std::function<Status()>;

struct CodexSetup {
    UserEnvironment& env;
    UserFolders folders;
    FileTree packages;
    std::string apiBase;  // the gateway's API base written into config.toml
    CloseStep closeClient;
    SaveStep save = saveConfig;
    std::vector<LoginShell> shells;  // whose start files load the saved key (none on Windows)
    bool shareWithWsl = false;       // name the key in WSLENV too (Windows)
};

// Appends the closing line that tells whether Codex was closed; never fails.
std::string finishCodexOperation(const std::string& message, const CloseStep& closeClient);

// Writes the key, the catalog and config.toml; returns config.toml's backup path (empty when none).
[[nodiscard]] Result<std::string> configureCodex(const std::string& key, const CodexSetup& setup);

using ConfigureStep = std::function<Result<std::string>(const std::string& key)>;

// Runs the configuring step and composes the user's message.
[[nodiscard]] Result<std::string> connectCodex(const std::string& key,
                                               const ConfigureStep& configure,
                                               const CloseStep& closeClient);

// The connect step handed to configureWithKey for "codex" and "codex-gpt62".
[[nodiscard]] Result<std::string> codexStep(const Context& ctx, const keyGateway& gateway,
                                            const std::string& key, const CodexSetup& setup);

}  // namespace veltrano
