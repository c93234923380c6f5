#pragma once
// The connection check-up: whether what the connect wrote is still there and whole, what would
// outrank it (profiles, managed settings, variables in the user's or the machine's persistent
// environment), whether each proxy a client would use takes connections, and whether the key
// variable is in place. It reads only; the live request and the fixes are their own steps.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "checkup/finding.hpp"
#include "platform/user_environment.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

struct CheckupWorld {
    UserFolders folders;
    UserEnvironment& user;
    UserEnvironment& machine;
    std::filesystem::path managedSettings;  // Claude Code's managed settings file
    std::string gatewayOrigin;
    bool connectedThisRun = false;  // a connect of this client succeeded since the window opened
    std::chrono::milliseconds proxyLimit = std::chrono::seconds(3);
    bool sharesWithWsl = false;  // a Codex connect names the key in WSLENV (Windows)
};

[[nodiscard]] Result<Findings> codexCheckup(const CheckupWorld& world);
[[nodiscard]] Result<Findings> claudeCheckup(const CheckupWorld& world);
[[nodiscard]] Result<Findings> opencodeCheckup(const CheckupWorld& world);

// One check of what the connect wrote: whether it still holds, and what changed when it does not.
struct WrittenCheck {
    bool holds;
    const char* change;
};

// A problem for each check that fails, naming the file `name` and what kind of text it holds
// (`noun`), or one ok line naming the model when every check holds.
void writtenFindings(const std::vector<WrittenCheck>& checks, const std::string& name,
                     const std::string& noun, const std::string& model, const std::string& file,
                     Findings& out);

// A variable whose value in a persistent environment outranks or misleads the client.
struct VariableRule {
    std::string name;
    Level level;
    std::string why;                 // how it gets in the way, the sentence's end
    std::filesystem::path harmless;  // for a folder variable: the folder we wrote to, which is fine
};

// One finding per rule whose variable is set in the user's or the machine's environment, the
// value masked; those in the user's come with the action that removes them (after a backup).
// Variables removed before and restorable are offered back.
void variableFindings(const CheckupWorld& world, const std::vector<VariableRule>& rules,
                      Findings& out);

// The proxy variables of both environments, each tried.
void environmentProxyFindings(const CheckupWorld& world, Findings& out);

// A problem when the gateway is reached over HTTPS and no trusted certificates are found.
void trustStoreFindings(const CheckupWorld& world, Findings& out);

}  // namespace veltrano
