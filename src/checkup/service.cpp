#include "checkup/service.hpp"

#include "checkup/expiry.hpp"
#include "checkup/fixes.hpp"
#include "checkup/live.hpp"
#include "checkup/login_shells.hpp"
#include "codex/config.hpp"
#include "journal/undo.hpp"

namespace veltrano {
namespace {

const char* const kOnlyTheseClients = "连接体检只支持 Codex、Claude Code 和 OpenCode。";

bool checkable(const std::string& client) {
    return client == "codex" || client == "claude-code" || client == "opencode";
}

// The page's text arguments to `op`, its answer as JSON, all inside `run`.
template <class... A, class Op>
BoundCall runBy(const CheckupRunner& run, bool writes, Op op) {
    return [run, writes, op](const nlohmann::json& args) {
        auto call = [&](const auto&... a) -> Result<nlohmann::json> {
            return run(
                [&](const Context& ctx, const UserFolders& folders) {
                    auto done = op(ctx, folders, a...);
                    if (!done) return Result<nlohmann::json>(fail(done.error()));
                    return Result<nlohmann::json>(toJson(*done));
                },
                writes);
        };
        return bound::callWith(call, args, std::index_sequence_for<A...>{});
    };
}

}  // namespace

CheckupWorld CheckupService::world(const UserFolders& folders, const std::string& client) const {
    CheckupWorld w{folders,          *user_,          *machine_,
                   managedSettings_, gateway_.origin, connected_.contains(client)};
    w.sharesWithWsl = sharesWithWsl_;
    return w;
}

Result<Findings> CheckupService::checkup(const Context& ctx, const UserFolders& folders,
                                         const std::string& client) {
    if (!checkable(client)) return fail(kOnlyTheseClients);
    const CheckupWorld w = world(folders, client);
    if (client == "opencode") return opencodeCheckup(w);
    if (client != "codex") return claudeCheckup(w);
    auto found = codexCheckup(w);
    auto saved = user_->read(kCodexKeyName);
    if (!found || !saved || saved->kind != EnvKind::String || saved->text.empty()) return found;
    if (folders.home) {
        auto shells =
            loginShellFindings(ctx, loginShells_(*folders.home), *folders.home, saved->text);
        found->insert(found->end(), shells.begin(), shells.end());
    }
    auto end = gatewayKeyExpiry(ctx, *gateway_.client, gateway_.origin, saved->text);
    if (end)
        if (auto warning = keyExpiryFinding(*end, std::chrono::system_clock::now()))
            found->push_back(std::move(*warning));
    return found;
}

Result<Finding> CheckupService::live(const Context& ctx, const UserFolders& folders,
                                     const std::string& client) {
    if (!checkable(client)) return fail(kOnlyTheseClients);
    const CheckupWorld w = world(folders, client);
    auto request = client == "codex"      ? codexLiveRequest(w)
                   : client == "opencode" ? opencodeLiveRequest(w)
                                          : claudeLiveRequest(w);
    if (!request) return fail(request.error());
    return liveFinding(ctx, *gateway_.client, *request);
}

Result<std::string> CheckupService::act(const UserFolders& folders, const std::string& client,
                                        const std::string& action) {
    if (!checkable(client)) return fail(kOnlyTheseClients);
    return runCheckupAction(world(folders, client), client, action);
}

Result<std::vector<std::string>> CheckupService::undoPlan(const UserFolders& folders,
                                                          const std::string& client) const {
    if (!checkable(client)) return fail(kOnlyTheseClients);
    return veltrano::undoPlan(folders, client);
}

Result<std::string> CheckupService::undo(const UserFolders& folders, const std::string& client) {
    if (!checkable(client)) return fail(kOnlyTheseClients);
    auto done = undoConnect(folders, *user_, client);
    // A failed undo leaves the client in the set, so later check-ups still count it as connected.
    if (done) connected_.erase(client);
    return done;
}

void CheckupService::bind(std::map<std::string, BoundCall>& operations, const CheckupRunner& run) {
    using S = const std::string&;
    constexpr bool reads = false, writes = true;
    operations["Checkup"] = runBy<S>(
        run, reads,
        [this](const Context& ctx, const UserFolders& f, S c) { return checkup(ctx, f, c); });
    operations["CheckupRequest"] =
        runBy<S>(run, reads,
                 [this](const Context& ctx, const UserFolders& f, S c) { return live(ctx, f, c); });
    operations["CheckupAction"] = runBy<S, S>(
        run, writes,
        [this](const Context&, const UserFolders& f, S c, S action) { return act(f, c, action); });
    operations["UndoPlan"] = runBy<S>(
        run, reads, [this](const Context&, const UserFolders& f, S c) { return undoPlan(f, c); });
    operations["Undo"] = runBy<S>(
        run, writes, [this](const Context&, const UserFolders& f, S c) { return undo(f, c); });
}

}  // namespace veltrano
