#include "app/app.hpp"

#include <utility>

#include "app/deployment.hpp"
#include "app/release_key.hpp"
#include "claude/connect.hpp"
#include "codex/client.hpp"
#include "codex/config.hpp"
#include "codex/wslenv.hpp"
#include "journal/journal.hpp"
#include "journal/undo.hpp"
#include "opencode/config.hpp"
#include "opencode/connect.hpp"
#include "packages/embedded.hpp"
#include "platform/files.hpp"
#include "platform/publisher.hpp"
#include "platform/run_lock.hpp"

namespace veltrano {

using nlohmann::json;

constexpr const char* kUnsupportedClient = "请选择受支持的客户端";

App::App(AppServices services, Links links, bool smokeRun, std::chrono::milliseconds smokeLimit)
    : services_(std::move(services)),
      update_(services_.update, deployment::kVersion),
      tools_(services_.tools, services_.gateway, services_.packages),
      checkup_(services_.gateway, services_.environment, services_.machineEnvironment,
               services_.managedClaudeSettings, services_.loginShells, services_.shareKeyWithWsl),
      wsl_(services_.wsl, services_.environment),
      window_(std::move(links), deployment::kVersion, smokeRun, smokeLimit) {
    bind();
}

void App::bind() {
    operations_ = {
        {"ConnectionStatus", boundCall(this, &App::ConnectionStatus)},
        {"Configure", boundCall(this, &App::Configure)},
        {"CheckUpdate", boundCall(this, &App::CheckUpdate)},
        {"DownloadUpdate", boundCall(this, &App::DownloadUpdate)},
        {"SetChinese", boundCall(this, &App::SetChinese)},
        {"GetToolStatus", boundCall(this, &App::GetToolStatus)},
        {"CheckToolUpdate", boundCall(this, &App::CheckToolUpdate)},
        {"InstallTool", boundCall(this, &App::InstallTool)},
    };
    window_.bind(operations_);
    checkup_.bind(operations_, [this](const CheckupWork& work, bool writes) {
        return exclusive(writes ? Access::Writes : Access::Reads,
                         [&](const UserFolders& folders) { return work(ctx_, folders); });
    });
    wsl_.bind(operations_, [this](const WslWork& work, bool writes) {
        return exclusive(writes ? Access::Writes : Access::Reads,
                         [&](const UserFolders&) { return work(ctx_); });
    });
}

// The binding boundary: nothing an operation throws may end the process, so whatever escapes
// becomes an error text for the page.
Result<json> App::call(const std::string& name, const json& args) {
    // No lock is held here: operations lock mutex_ themselves, and a std::mutex must not be locked
    // twice by one thread.
    auto op = operations_.find(name);
    if (op == operations_.end()) return fail("未知操作：" + name);
    if (!args.is_array()) return fail("操作参数无效。");
    try {
        return op->second(args);
    } catch (...) {
        return fail("操作未能完成，请重试。");
    }
}

std::vector<std::string> App::operationNames() const {
    // Names come out in the map's sorted order, not in the order of the table in bind.
    std::vector<std::string> names;
    names.reserve(operations_.size());
    for (const auto& [name, op] : operations_) names.push_back(name);
    return names;
}

void App::attachShell(const Context& context, Shell& shell) {
    // ctx_ is written without the lock, so this has to happen before the first operation runs.
    ctx_ = context;
    window_.attach(shell);
}

void App::detachShell() {
    window_.detach();
}

void App::attachTerminal(const Context& context) {
    ctx_ = context;
}

void App::shutDown() {
    // Cancelling comes before locking. The other way round, this would wait for a running request
    // to end by itself before the cancel could reach it.
    ctx_.cancel();
    std::lock_guard lock(mutex_);
    closed_ = true;
}

template <class Work>
auto App::exclusive(Access access, Work&& work) -> decltype(work(UserFolders{})) {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    const UserFolders folders = services_.folders();
    // Another run of the assistant (the window, a command) may be writing the same files.
    std::optional<RunLock> held;
    if (access == Access::Writes && !folders.stateFolder.empty()) {
        auto made = makePrivateFolders(folders.stateFolder);
        if (!made)
            return fail(Error("无法创建接入助手的状态文件夹 " + folders.stateFolder.string() +
                              "，请确认这个位置可以写入。")
                            .withDetail(made.error().text())
                            .as(errLocalFile()));
        auto taken = takeRunLock(folders.stateFolder / "run.lock", services_.lockWait);
        if (!taken) return fail(taken.error());
        held.emplace(std::move(*taken));
    }
    return work(folders);
}

Result<bool> App::ConnectionStatus(const std::string& client) {
    const UserFolders folders = services_.folders();
    if (client == "codex") return codexConnectionStatus(folders, services_.gateway.origin);
    if (client == "claude-code") return claudeConnectionStatus(folders, services_.gateway.origin);
    if (client == "opencode") return opencodeConnectionStatus(folders, services_.gateway.origin);
    return fail(kUnsupportedClient);
}

namespace {
bool codexName(const std::string& client) {
    return client == "codex" || client == "codex-gpt62";
}
bool knownClient(const std::string& client) {
    return codexName(client) || client == "claude-code" || client == "opencode";
}
}  // namespace

Result<std::string> App::Configure(const std::string& client, const std::string& key) {
    auto done = connect(client, key);
    if (!done) return fail(done.error());
    return done->message;
}

Result<std::string> App::connectWith(const UserFolders& folders, const std::string& client,
                                     const std::string& key, UserEnvironment& env,
                                     const SaveStep& save, const std::function<Status()>& close) {
    const auto shells = [&] {
        return folders.home ? services_.loginShells(*folders.home) : std::vector<LoginShell>();
    };
    if (client == "opencode")
        return configureOpencode(ctx_, services_.gateway, key, {env, folders, save, shells()});
    if (!codexName(client))
        return configureClaude(ctx_, services_.gateway, folders, key, *services_.policies, save);
    const CodexClient c{
        services_.gateway,        env, folders, services_.packages, close, save, shells(),
        services_.shareKeyWithWsl};
    return configureCodexClient(ctx_, c, key);
}

Result<ConnectReport> App::connect(const std::string& client, const std::string& key) {
    const bool codex = codexName(client);
    if (!knownClient(client)) return fail(kUnsupportedClient);
    return exclusive(Access::Writes, [&](const UserFolders& folders) -> Result<ConnectReport> {
        const std::string journal = codex ? "codex" : client;
        ConnectReport report;
        std::vector<std::string> variables;
        if (codex) variables.emplace_back(kCodexKeyName);
        if (codex && services_.shareKeyWithWsl) variables.emplace_back(kWslEnvName);
        // OpenCode saves the key of whichever group it was given.
        if (client == "opencode") variables = {kCodexKeyName, kClaudeKeyName};
        auto done = journaledConnect(
            folders, *services_.environment, journal, variables,
            [&](const SaveStep& save) {
                return connectWith(folders, client, key, *services_.environment, save,
                                   [&] { return services_.closeClients(folders); });
            },
            &report.notes);
        if (!done) return fail(done.error());
        checkup_.connected(journal);
        report.message = std::move(*done);
        return report;
    });
}

Result<ChangePlan> App::rehearseConnect(const std::string& client, const std::string& key) {
    if (!knownClient(client)) return fail(kUnsupportedClient);
    return exclusive(Access::Reads, [&](const UserFolders& folders) -> Result<ChangePlan> {
        PlanningEnvironment env(*services_.environment);
        PlanRecorder files;
        auto done = connectWith(folders, client, key, env, files.step(), [] { return Status{}; });
        if (!done) return fail(done.error());
        return ChangePlan{files.files(), env.changes()};
    });
}

Result<ChangePlan> App::rehearseUndo(const std::string& client) {
    if (client != "codex" && client != "claude-code" && client != "opencode")
        return fail(kUnsupportedClient);
    return exclusive(Access::Reads, [&](const UserFolders& folders) {
        return veltrano::rehearseUndo(folders, *services_.environment, client);
    });
}

Result<json> App::wslChoose(const std::string& which) {
    return exclusive(Access::Reads, [&](const UserFolders&) { return wsl_.choose(ctx_, which); });
}

Result<UpdateStatus> App::CheckUpdate() {
    return exclusive(Access::Reads, [&](const UserFolders&) { return update_.check(ctx_); });
}

Result<std::string> App::DownloadUpdate() {
    return exclusive(Access::Writes, [&](const UserFolders&) -> Result<std::string> {
        const std::string name = update_.offeredName();
        if (name.empty()) return fail("请先检查更新");
        auto chosen = window_.chooseUpdatePath(name);
        if (!chosen) return fail(chosen.error());
        if (chosen->empty()) return std::string();
        return update_.download(ctx_, *chosen);
    });
}

Result<std::string> App::downloadUpdateTo(const std::string& destination) {
    return exclusive(Access::Writes, [&](const UserFolders&) -> Result<std::string> {
        if (update_.offeredName().empty()) return fail("请先检查更新");
        return update_.download(ctx_, destination);
    });
}

Result<std::optional<std::chrono::system_clock::time_point>> App::savedKeyExpiry() {
    // A failed read, an absent variable and an empty value all end in the same advice to connect
    // Codex first.
    auto saved = services_.environment->read(kCodexKeyName);
    if (!saved || saved->kind == EnvKind::Absent || saved->text.empty())
        return fail("没有找到已保存的 Codex 密钥（VELTRANO_CODEX_KEY）。请先连接 Codex。");
    return gatewayKeyExpiry(ctx_, *services_.gateway.client, services_.gateway.origin, saved->text);
}

Result<ToolStatus> App::GetToolStatus(const std::string& kind) {
    return exclusive(Access::Reads,
                     [&](const UserFolders& folders) { return tools_.status(folders, kind); });
}

Result<ToolStatus> App::CheckToolUpdate(const std::string& kind) {
    return exclusive(Access::Reads, [&](const UserFolders& folders) {
        return tools_.checkOnline(ctx_, folders, kind);
    });
}

Result<ToolResult> App::InstallTool(const std::string& kind, const std::string& source,
                                    const std::string& key) {
    return exclusive(Access::Writes, [&](const UserFolders& folders) {
        return tools_.install(ctx_, folders, kind, source, key,
                              [&] { return services_.closeClients(folders); });
    });
}

Result<std::string> App::SetChinese() {
    return exclusive(Access::Writes, [&](const UserFolders& folders) {
        return setChinese(ctx_, folders, gatewayApiBase(services_.gateway.origin),
                          services_.setupLocale, [&] { return services_.closeClients(folders); });
    });
}

std::unique_ptr<App> makeApp(bool smoke) {
    using std::chrono::seconds;
    namespace d = deployment;
    // Read once: the running program's own signature does not change while it runs.
    const PublisherCheck publisher = ownPublisherCheck();
    // Fields left out keep the defaults of AppServices, such as the current user's folders and the
    // ten-second lock wait. Designated initializers must follow the declaration order of the
    // struct.
    AppServices services{
        .update = {trustedClient(seconds(45)), d::kDocsOrigin, releasePublicKey(), publisher},
        .tools = {trustedClient(seconds(35)), d::kDocsOrigin, releasePublicKey(), publisher},
        .gateway = {trustedClient(seconds(12)), d::kGatewayOrigin},
        .packages = embeddedPackageFile,
        .setupLocale = desktopLocaleSetup(embeddedLocaleFile),
    };
    Links links{d::kSiteOrigin, d::kSiteDomain, d::kDocsOrigin, d::kQQGroup, d::kQQInviteLink};
    return std::make_unique<App>(std::move(services), std::move(links), smoke);
}

// The callbacks hold `app` by reference, so it must outlive the shell's run. The operation names
// are copied once here, so the table must already be complete.
ShellOptions shellOptions(App& app) {
    ShellOptions o;
    o.title = "Veltrano 接入助手";
    o.hidden = app.smokeRun();
    o.windowClass = "VeltranoQuickConnectWindow";
    o.assets = [](std::string_view name) {
        // A request for "index.html" is looked up as "frontend/index.html".
        return embeddedFrontendFile("frontend/" + std::string(name));
    };
    o.onStart = [&app](const Context& c, Shell& s) { app.attachShell(c, s); };
    o.onEnd = [&app] { app.detachShell(); };
    o.operations = app.operationNames();
    o.call = [&app](const std::string& name, const json& args) { return app.call(name, args); };
    return o;
}

}  // namespace veltrano
