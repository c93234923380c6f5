#pragma once
// The WSL distributions as places beside Windows: their status, and a connect, check-up or undo
// in one of them, each done by our Linux program there as a Linux connect does it. Every answer
// is one place's outcome — its exit status, its sentence and the Linux program's own JSON document
// — so that a failure in one distribution leaves Windows and the others as they are.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "base/bound_call.hpp"
#include "platform/context.hpp"
#include "platform/user_environment.hpp"
#include "wsl/host.hpp"

namespace veltrano {

using WslWork = std::function<Result<nlohmann::json>(const Context&)>;
// Runs the work as the application runs every operation; `writes` says whether it changes files.
using WslRunner = std::function<Result<nlohmann::json>(const WslWork&, bool writes)>;

class WslService {
  public:
    WslService(WslHost host, std::shared_ptr<UserEnvironment> user)
        : host_(std::move(host)), user_(std::move(user)) {}

    // [{name, default, state: running|stopped|unusable|unreachable, why, clients: {codex:
    // {connected}, claude-code: {connected}}}]; only running ones are asked. Fails when WSL is
    // not installed.
    [[nodiscard]] Result<nlohmann::json> status(const Context& ctx) const;
    // The names "all" or one name stands for, or the sentence why there are none.
    [[nodiscard]] Result<nlohmann::json> choose(const Context& ctx, const std::string& which) const;
    // {place, exitStatus, message, document}. A connect without a key sends Codex's saved one.
    [[nodiscard]] nlohmann::json connect(const Context& ctx, const std::string& client,
                                         const std::string& key, const std::string& name,
                                         bool dryRun) const;
    [[nodiscard]] nlohmann::json checkup(const Context& ctx, const std::string& client,
                                         const std::string& name, bool live) const;
    [[nodiscard]] nlohmann::json undo(const Context& ctx, const std::string& client,
                                      const std::string& name, bool dryRun) const;

    // Adds WslStatus, ConfigureWsl, CheckupWsl and UndoWsl, each run by `run`.
    void bind(std::map<std::string, BoundCall>& operations, const WslRunner& run) const;

  private:
    [[nodiscard]] nlohmann::json place(const Context& ctx, const std::string& name,
                                       std::vector<std::string> arguments,
                                       const std::optional<std::string>& input) const;

    WslHost host_;
    std::shared_ptr<UserEnvironment> user_;
};

}  // namespace veltrano
