#include "app/app.hpp"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "app/deployment.hpp"
#include "app/embedded.hpp"
#include "app/window_fit.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "claude/code.hpp"
#include "claude/connect.hpp"
#include "claude/desktop.hpp"
#include "codex/config.hpp"
#include "codex/connect.hpp"
#include "configfiles/guarded.hpp"
#include "processes/shutdown.hpp"

namespace veltrano {

using nlohmann::json;

App::App(updater updates, toolRepository tools, keyGateway keys, Links links, bool smokeTest)
    : update(std::move(updates)),
      toolRepo(std::move(tools)),
      gateway(std::move(keys)),
      smoke(smokeTest),
      links_(std::move(links)) {
    bind();
}

void App::attachShell(const Context& context, Shell& shell) {
    ctx = context;
    shell_ = &shell;
    fitAssistantWindow(shell, 0, true);
    if (!smoke) return;
    smokeWatch_ = std::jthread([this, &shell, limit = smokeLimit](const std::stop_token& stop) {
        std::mutex m;
        std::condition_variable_any woken;
        std::unique_lock lock(m);
        woken.wait_for(lock, stop, limit, [] { return false; });
        if (!stop.stop_requested() && !ready) shell.quit();
    });
}

void App::shutDown() {
    ctx.cancel();
    std::lock_guard lock(mutex);
    closed_ = true;
}

void App::FitWindow(long long pageHeight) {
    if (pageHeight < 1 || pageHeight > kMaxPageHeight || shell_ == nullptr) return;
    const bool fitted = fitAssistantWindow(*shell_, static_cast<int>(pageHeight), false);
    if (!smoke) return;
    ready = fitted;
    smokeWatch_.request_stop();
    // Quit from elsewhere so that this call still answers the page before the window goes.
    std::thread([shell = shell_] { shell->quit(); }).detach();
}

AppInfo App::Started() const {
    return {deployment::kVersion, links_.siteDomain, links_.qqGroup};
}

std::string App::ClipboardAPIKey() {
    if (smoke || shell_ == nullptr) return {};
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

Status App::closeClients() {
    return closeClient ? closeClient() : closeOpenAIClients();
}

namespace {
const char* const kUnsupportedClient = "请选择受支持的客户端";
const char* const kClosed = kWindowClosed;
}  // namespace

Result<bool> App::ConnectionStatus(const std::string& client) {
    std::function<Result<bool>(const std::string&)> test;
    Result<std::filesystem::path> path = fail("无法找到客户端配置");
    if (client == "codex") {
        path = codexPath();
        test = [&](const std::string& b) {
            return codexUsesVeltrano(b, gatewayApiBase(gateway.origin));
        };
    } else if (client == "claude-code") {
        // An installed Claude Desktop alone decides, error included.
        if (auto desktop = findClaudeDesktop())
            return claudeDesktopConfigured(*desktop, gateway.origin);
        auto paths = claudeCodePaths();
        if (paths) path = paths->settings;
        test = [&](const std::string& b) { return claudeCodeUsesVeltrano(b, gateway.origin); };
    } else {
        return fail(kUnsupportedClient);
    }
    if (!path) return fail("无法找到客户端配置");
    auto read = readConfig(*path);
    if (!read) return fail("无法读取客户端配置");
    if (!read->exists || read->bytes.empty()) return false;
    auto connected = test(read->bytes);
    if (!connected) return fail("无法识别客户端配置");
    return *connected;
}

Result<std::string> App::Configure(const std::string& client, const std::string& key) {
    std::lock_guard lock(mutex);
    if (closed_) return fail(kClosed);
    if (client == "claude-code") return configureClaude(ctx, gateway, key, *policies);
    if (client != "codex" && client != "codex-gpt62") return fail(kUnsupportedClient);
    const std::string apiBase = gatewayApiBase(gateway.origin);
    std::string typed = key;
    if (trimSpace(key).empty()) {
        auto saved = savedCodexKey(*environment, apiBase);
        if (!saved) return fail(saved.error());
        typed = *saved;
    }
    const CodexSetup setup{*environment, packages, apiBase, [this] { return closeClients(); }};
    return configureWithKey(
        ctx, *gateway.client, gateway.origin, typed,
        [&](const std::string& clean) { return codexStep(ctx, gateway, clean, setup); });
}

Result<UpdateStatus> App::CheckUpdate() {
    std::lock_guard lock(mutex);
    if (closed_) return fail(kClosed);
    latest = {};
    auto release = readLatest(update, ctx);
    if (!release) return fail("无法获取更新，请稍后重试或打开下载页");
    latest = *release;
    if (!latest.newer(deployment::kVersion)) return UpdateStatus{"当前没有可用的新版本。", false};
    return UpdateStatus{"发现 " + latest.Version + "，可下载校验后的新版。", true};
}

Result<std::string> App::DownloadUpdate() {
    std::lock_guard lock(mutex);
    if (closed_) return fail(kClosed);
    if (!latest.newer(deployment::kVersion)) return fail("请先检查更新");
    if (shell_ == nullptr) return fail("窗口尚未就绪，请稍后重试。");
    auto chosen = shell_->saveFileDialog("保存新版接入助手", latest.filename(),
                                         {{"Windows 应用 (*.exe)", "*.exe"}});
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return std::string();
    if (!hasExeExtension(*chosen)) return fail("请选择 .exe 文件");
    auto saved = download(update, ctx, pathFromUtf8(*chosen), latest, deployment::kVersion);
    if (!saved) return std::unexpected(Error::wrap("未能保存新版：%w", saved.error()));
    return "新版已下载并通过 SHA-256 校验。双击打开即可使用。\n" + *chosen;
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

Result<std::string> textArg(const json& args, std::size_t i) {
    if (i >= args.size() || !args[i].is_string()) return fail("操作参数无效。");
    return args[i].get<std::string>();
}

void App::bind() {
    operations_["Started"] = [this](const json&) -> Result<json> {
        const AppInfo info = Started();
        return json{{"version", info.Version}, {"domain", info.Domain}, {"qqGroup", info.QQGroup}};
    };
    operations_["ClipboardAPIKey"] = [this](const json&) -> Result<json> {
        return ClipboardAPIKey();
    };
    operations_["CopyGroup"] = [this](const json&) -> Result<json> {
        auto copied = CopyGroup();
        if (!copied) return fail(copied.error());
        return json(nullptr);
    };
    operations_["ConnectionStatus"] = [this](const json& args) -> Result<json> {
        auto client = textArg(args, 0);
        if (!client) return fail(client.error());
        auto status = ConnectionStatus(*client);
        if (!status) return fail(status.error());
        return *status;
    };
    operations_["Configure"] = [this](const json& args) -> Result<json> {
        auto client = textArg(args, 0);
        auto key = textArg(args, 1);
        if (!client || !key) return fail(!client ? client.error() : key.error());
        auto message = Configure(*client, *key);
        if (!message) return fail(message.error());
        return *message;
    };
    operations_["FitWindow"] = [this](const json& args) -> Result<json> {
        if (!args.empty() && args[0].is_number_integer()) FitWindow(args[0].get<long long>());
        return json(nullptr);
    };
    operations_["CheckUpdate"] = [this](const json&) -> Result<json> {
        auto status = CheckUpdate();
        if (!status) return fail(status.error());
        return json{{"message", status->Message}, {"available", status->Available}};
    };
    operations_["DownloadUpdate"] = [this](const json&) -> Result<json> {
        auto message = DownloadUpdate();
        if (!message) return fail(message.error());
        return *message;
    };
    bindTools();
    operations_["OpenGuide"] = [this](const json& args) -> Result<json> {
        auto key = textArg(args, 0);
        if (key) OpenGuide(*key);
        return json(nullptr);
    };
}

std::unique_ptr<App> makeApp(bool smoke) {
    using std::chrono::seconds;
    auto app = std::make_unique<App>(
        updater{trustedClient(seconds(45)), deployment::kDocsOrigin},
        toolRepository{trustedClient(seconds(35)), deployment::kDocsOrigin},
        keyGateway{trustedClient(seconds(12)), deployment::kGatewayOrigin},
        Links{deployment::kSiteOrigin, deployment::kSiteDomain, deployment::kDocsOrigin,
              deployment::kQQGroup, deployment::kQQInviteLink},
        smoke);
    app->packages = embeddedPackageFile;
    app->localeScripts = embeddedLocaleFile;
    return app;
}

ShellOptions shellOptions(App& app) {
    ShellOptions o;
    o.title = "Veltrano 接入助手";
    o.hidden = app.smoke;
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
