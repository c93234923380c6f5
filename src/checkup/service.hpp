#pragma once
// The check-up dialog's operations: the check-up itself, the live request, the actions its
// findings offer, and undoing the last connect (its plan for the confirm step, then the undo).
// Each runs through the caller's runner, which serializes it with the connects and hands it the
// user's folders of the moment.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/bound_call.hpp"
#include "checkup/checkup.hpp"
#include "gateway/key_checks.hpp"
#include "platform/context.hpp"
#include "platform/login_shells.hpp"

namespace veltrano {

using CheckupWork = std::function<Result<nlohmann::json>(const Context&, const UserFolders&)>;
// Runs the work as the application runs every operation; `writes` says whether it may change the
// user's files (a fix, an undo), so that only those wait for another run of the assistant.
using CheckupRunner = std::function<Result<nlohmann::json>(const CheckupWork&, bool writes)>;

class CheckupService {
  public:
    CheckupService(keyGateway gateway, std::shared_ptr<UserEnvironment> user,
                   std::shared_ptr<UserEnvironment> machine, std::filesystem::path managedSettings,
                   LoginShellsOf loginShells, bool sharesWithWsl = false)
        : gateway_(std::move(gateway)),
          user_(std::move(user)),
          machine_(std::move(machine)),
          managedSettings_(std::move(managedSettings)),
          loginShells_(std::move(loginShells)),
          sharesWithWsl_(sharesWithWsl) {}

    // A connect of `client` ("codex" or "claude-code") succeeded: its terminals need reopening.
    void connected(const std::string& client) { connected_.insert(client); }

    // For Codex it also asks each login shell for the saved key, and the gateway once when the key
    // ends; a failed query adds nothing (the live request is where the gateway's answer is shown).
    [[nodiscard]] Result<Findings> checkup(const Context& ctx, const UserFolders& folders,
                                           const std::string& client);
    [[nodiscard]] Result<Finding> live(const Context& ctx, const UserFolders& folders,
                                       const std::string& client);
    [[nodiscard]] Result<std::string> act(const UserFolders& folders, const std::string& client,
                                          const std::string& action);
    [[nodiscard]] Result<std::vector<std::string>> undoPlan(const UserFolders& folders,
                                                            const std::string& client) const;
    [[nodiscard]] Result<std::string> undo(const UserFolders& folders, const std::string& client);

    // Adds Checkup, CheckupRequest, CheckupAction, UndoPlan and Undo, each run by `run`.
    void bind(std::map<std::string, BoundCall>& operations, const CheckupRunner& run);

  private:
    CheckupWorld world(const UserFolders& folders, const std::string& client) const;

    keyGateway gateway_;
    std::shared_ptr<UserEnvironment> user_;
    std::shared_ptr<UserEnvironment> machine_;
    std::filesystem::path managedSettings_;
    LoginShellsOf loginShells_;
    bool sharesWithWsl_;
    std::set<std::string> connected_;  // under the runner's serialization
};

}  // namespace veltrano
