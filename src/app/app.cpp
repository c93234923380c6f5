#include "app/app.hpp"

#include <condition_variable>
#include <utility>

#include "app/deployment.hpp"
#include "app/embedded.hpp"
#include "base/bound_call.hpp"
#include "claude/connect.hpp"
#include "codex/client.hpp"
#include "codex/config.hpp"
#include "processes/shutdown.hpp"
#include "window/fit.hpp"

namespace veltrano {

using nlohmann::json;

namespace {
const char* const kUnsupportedClient = "请选择受支持的客户端";
}  // namespace

json toJson(const AppInfo& info) {
    return json{{"version", info.Version}, {"domain", info.Domain}, {"qqGroup", info.QQGroup}};
}

App::App(AppServices services, Links links, bool smokeRun, std::chrono::milliseconds smokeLimit)
    : services_(std::move(services)),
      update_(services_.update, deployment::kVersion),
      tools_(services_.tools, services_.gateway, services_.packages),
      links_(std::move(links)),
      smoke_(smokeRun),
      smokeLimit_(smokeLimit) {
    bind();
}

void App::bind() {
    operations_ = {
        {"Started", boundCall(this, &App::Started)},
        {"ClipboardAPIKey", boundCall(this, &App::ClipboardAPIKey)},
        {"CopyGroup", boundCall(this, &App::CopyGroup)},
        {"ConnectionStatus", boundCall(this, &App::ConnectionStatus)},
        {"Configure", boundCall(this, &App::Configure)},
        {"CheckUpdate", boundCall(this, &App::CheckUpdate)},
        {"DownloadUpdate", boundCall(this, &App::DownloadUpdate)},
        {"SetChinese", boundCall(this, &App::SetChinese)},
        {"GetToolStatus", boundCall(this, &App::GetToolStatus)},
        {"CheckToolUpdate", boundCall(this, &App::CheckToolUpdate)},
        {"InstallTool", boundCall(this, &App::InstallTool)},
    };
    // These two ignore arguments they cannot use: the page's layout and links never fail.
    operations_["FitWindow"] = [this](const json& args) -> Result<json> {
        if (!args.empty() && args[0].is_number_integer()) FitWindow(args[0].get<long long>());
        return json(nullptr);
    };
    operations_["OpenGuide"] = [this](const json& args) -> Result<json> {
        if (!args.empty() && args[0].is_string()) OpenGuide(args[0].get<std::string>());
        return json(nullptr);
    };
}

// The binding boundary: nothing an operation throws may end the process, so whatever escapes
// becomes an error text for the page.
Result<json> App::call(const std::string& name, const json& args) {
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
    std::vector<std::string> names;
    names.reserve(operations_.size());
    for (const auto& [name, op] : operations_) names.push_back(name);
    return names;
}

void App::attachShell(const Context& context, Shell& shell) {
    ctx_ = context;
    shell_ = &shell;
    fitAssistantWindow(shell, 0, true);
    if (!smoke_) return;
    smokeWatch_ = std::jthread([this, &shell](const std::stop_token& stop) {
        std::mutex m;
        std::condition_variable_any woken;
        std::unique_lock lock(m);
        woken.wait_for(lock, stop, smokeLimit_, [] { return false; });
        if (!stop.stop_requested() && !ready_) shell.quit();
    });
}

void App::shutDown() {
    ctx_.cancel();
    std::lock_guard lock(mutex_);
    closed_ = true;
}

Status App::closeClients(const UserFolders& folders) {
    return services_.closeClient ? services_.closeClient()
                                 : closeOpenAIClients(folders.localAppData);
}

void App::FitWindow(long long pageHeight) {
    if (pageHeight < 1 || pageHeight > kMaxPageHeight || shell_ == nullptr) return;
    const bool fitted = fitAssistantWindow(*shell_, static_cast<int>(pageHeight), false);
    if (!smoke_) return;
    ready_ = fitted;
    smokeWatch_.request_stop();
    // Quit from elsewhere so that this call still answers the page before the window goes.
    std::thread([shell = shell_] { shell->quit(); }).detach();
}

AppInfo App::Started() const {
    return {deployment::kVersion, links_.siteDomain, links_.qqGroup};
}

std::string App::ClipboardAPIKey() {
    if (smoke_ || shell_ == nullptr) return {};
    auto text = shell_->readClipboard();
    if (!text) return {};
    auto key = validateKey(*text);
    return key ? *key : std::string();
}

Status App::CopyGroup() {
    if (shell_ == nullptr) return fail("窗口尚未就绪，请稍后重试。");
    return shell_->writeClipboard(links_.qqGroup);
}

void App::OpenGuide(const std::string& key) {
    const std::map<std::string, std::string> guides = {
        {"site", links_.siteOrigin},
        {"keys", links_.siteOrigin + "/keys"},
        {"help", links_.docsOrigin + "/quick-connect"},
        {"locale", links_.docsOrigin + "/codex-chinese"},
        {"models", links_.docsOrigin + "/codex-models"},
        {"images", links_.docsOrigin + "/image-video-group-image"},
        {"qq", links_.qqInvite},
    };
    auto it = guides.find(key);
    if (it != guides.end() && shell_ != nullptr) shell_->openInBrowser(it->second);
}

Result<bool> App::ConnectionStatus(const std::string& client) {
    const UserFolders folders = services_.folders();
    if (client == "codex") return codexConnectionStatus(folders, services_.gateway.origin);
    if (client == "claude-code") return claudeConnectionStatus(folders, services_.gateway.origin);
    return fail(kUnsupportedClient);
}

Result<std::string> App::Configure(const std::string& client, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    const UserFolders folders = services_.folders();
    if (client == "claude-code")
        return configureClaude(ctx_, services_.gateway, folders, key, *services_.policies);
    if (client != "codex" && client != "codex-gpt62") return fail(kUnsupportedClient);
    const CodexClient codex{services_.gateway, *services_.environment, folders, services_.packages,
                            [&] { return closeClients(folders); }};
    return configureCodexClient(ctx_, codex, key);
}

Result<UpdateStatus> App::CheckUpdate() {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    return update_.check(ctx_);
}

Result<std::string> App::DownloadUpdate() {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    const std::string name = update_.offeredName();
    if (name.empty()) return fail("请先检查更新");
    if (shell_ == nullptr) return fail("窗口尚未就绪，请稍后重试。");
    auto chosen =
        shell_->saveFileDialog("保存新版接入助手", name, {{"Windows 应用 (*.exe)", "*.exe"}});
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return std::string();
    return update_.download(ctx_, *chosen);
}

Result<ToolStatus> App::GetToolStatus(const std::string& kind) {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    return tools_.status(services_.folders(), kind);
}

Result<ToolStatus> App::CheckToolUpdate(const std::string& kind) {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    return tools_.checkOnline(ctx_, services_.folders(), kind);
}

Result<ToolResult> App::InstallTool(const std::string& kind, const std::string& source,
                                    const std::string& key) {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    const UserFolders folders = services_.folders();
    return tools_.install(ctx_, folders, kind, source, key, [&] { return closeClients(folders); });
}

Result<std::string> App::SetChinese() {
    std::lock_guard lock(mutex_);
    if (closed_) return fail(kWindowClosed);
    const LocaleSetup setup =
        services_.setupLocale
            ? services_.setupLocale
            : LocaleSetup([this](const Context& c, const std::filesystem::path& home, bool check) {
                  return installDesktopLocale(c, services_.localeScripts, home, check);
              });
    const UserFolders folders = services_.folders();
    return setChinese(ctx_, folders, gatewayApiBase(services_.gateway.origin), setup,
                      [&] { return closeClients(folders); });
}

std::unique_ptr<App> makeApp(bool smoke) {
    using std::chrono::seconds;
    AppServices services{
        .update = {trustedClient(seconds(45)), deployment::kDocsOrigin},
        .tools = {trustedClient(seconds(35)), deployment::kDocsOrigin},
        .gateway = {trustedClient(seconds(12)), deployment::kGatewayOrigin},
        .packages = embeddedPackageFile,
        .localeScripts = embeddedLocaleFile,
    };
    return std::make_unique<App>(
        std::move(services),
        Links{deployment::kSiteOrigin, deployment::kSiteDomain, deployment::kDocsOrigin,
              deployment::kQQGroup, deployment::kQQInviteLink},
        smoke);
}

ShellOptions shellOptions(App& app) {
    ShellOptions o;
    o.title = "Veltrano 接入助手";
    o.hidden = app.smokeRun();
    o.windowClass = "VeltranoQuickConnectWindow";
    o.assets = [](std::string_view name) {
        return embeddedFrontendFile("frontend/" + std::string(name));
    };
    o.onStart = [&app](const Context& c, Shell& s) { app.attachShell(c, s); };
    o.operations = app.operationNames();
    o.call = [&app](const std::string& name, const json& args) { return app.call(name, args); };
    return o;
}

bool smokeMode(int argc, const char* const* argv) {
    return argc == 2 && std::string_view(argv[1]) == "--smoke-ui";
}

}  // namespace veltrano
