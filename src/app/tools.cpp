// The tools dialog's operations: status, the online check and installing a tool.
#include "app/app.hpp"
#include "codex/config.hpp"
#include "codex/connect.hpp"
#include "configfiles/guarded.hpp"
#include "tools/install.hpp"

namespace veltrano {

using nlohmann::json;

namespace {

// The status operations and InstallTool all answer through this mapping, so a status has the same
// shape in each.
json statusJson(const ToolStatus& s) {
    return json{{"installed", s.Installed},
                {"installedVersion", s.InstalledVersion},
                {"bundledVersion", s.BundledVersion},
                {"modelCount", s.ModelCount},
                {"canUseBundled", s.CanUseBundled},
                {"onlineVersion", s.OnlineVersion},
                {"onlineAvailable", s.OnlineAvailable},
                {"message", s.Message}};
}

// Looks up without inserting and returns a reference, either into the map or to one static empty
// release. The caller must hold the lock for as long as it uses the reference, since
// CheckToolUpdate erases entries.
const toolRelease& storedRelease(const std::map<std::string, toolRelease, std::less<>>& updates,
                                 std::string_view kind) {
    static const toolRelease kNone;
    auto it = updates.find(kind);
    return it == updates.end() ? kNone : it->second;
}

}  // namespace

// Gathers afresh what a tool operation needs: the bundle, the Codex folder and the local status.
// Nothing is cached between calls, so each operation sees the files as they are now.
Result<ToolEnvironment> App::toolEnvironment(std::string_view kind) const {
    auto bundle = readToolBundle(packages);
    if (!bundle) return std::unexpected(bundle.error());
    auto config = codexPath();
    std::error_code ec;
    const auto home =
        config ? std::filesystem::absolute(config->parent_path(), ec) : std::filesystem::path();
    // One error covers three cases: no config path, a failed conversion to an absolute path, and a
    // path without a folder. A bare "config.toml" has an empty parent, for example, and is refused
    // here.
    if (!config || ec || config->parent_path().empty()) return fail("无法找到 Codex 配置目录");
    // The status is worked out while the bundle is still whole; the return below moves the bundle
    // away.
    auto status = localToolStatus(home, kind, *bundle);
    if (!status) return std::unexpected(status.error());
    return ToolEnvironment{home, std::move(*bundle), std::move(*status)};
}

// Reports the local and bundled state only; a release found by an earlier online check is not
// merged in.
Result<ToolStatus> App::GetToolStatus(const std::string& kind) {
    std::lock_guard lock(mutex);
    if (closed_) return fail(kWindowClosed);
    auto env = toolEnvironment(kind);
    if (!env) return std::unexpected(env.error());
    return env->status;
}

Result<ToolStatus> App::CheckToolUpdate(const std::string& kind) {
    std::lock_guard lock(mutex);
    if (closed_) return fail(kWindowClosed);
    // The earlier offer is dropped before anything can fail. If version A was found before and
    // this query fails, InstallTool cannot go on to install A as "online".
    toolUpdates.erase(kind);
    auto env = toolEnvironment(kind);
    if (!env) return std::unexpected(env.error());
    auto release = veltrano::latest(toolRepo, ctx, kind, env->bundle);
    // The cause of a failed query is replaced by a fixed text that points to the bundled package.
    if (!release) return fail("暂时无法查询官网版本。请稍后重试，或继续使用内置包。");
    toolUpdates[kind] = *release;
    return withOnlineStatus(kind, *release, env->status);
}

Result<ToolResult> App::InstallTool(const std::string& kind, const std::string& source,
                                    const std::string& key) {
    std::lock_guard lock(mutex);
    if (closed_) return fail(kWindowClosed);
    auto env = toolEnvironment(kind);
    if (!env) return std::unexpected(env.error());
    std::string version = env->status.BundledVersion;
    // A reference into toolUpdates, valid for the whole install because the lock keeps
    // CheckToolUpdate from erasing the entry. Without an earlier check it is the empty release.
    const toolRelease& stored = storedRelease(toolUpdates, kind);
    if (source == "online") {
        // Availability is worked out again from the stored release and the status just read, not
        // remembered from the check.
        if (!withOnlineStatus(kind, stored, env->status).OnlineAvailable)
            return fail("请先联网检查可安装的新版。");
        version = stored.Version;
    } else if (source == "bundled") {
        if (!env->status.CanUseBundled) return fail("本机版本比内置包更新，请先联网检查更新。");
    } else {
        return fail("请选择内置包或已检查的在线新版");
    }
    // The key is checked before any download or install, so a refused key leaves the tool as it
    // was, as the error text says. Other kinds ignore `key`.
    std::string imageKey;
    if (kind == kImageTool) {
        auto checked = verifyImageInstallKey(ctx, gateway, env->home, key, env->status.Installed);
        if (!checked)
            return std::unexpected(Error::wrap("%w\n绘图工具没有改动。", checked.error()));
        imageKey = std::move(*checked);
    }
    // Stays empty for the bundled source; installImage takes an empty value as the sign to use the
    // carried package.
    std::string online;
    if (source == "online") {
        auto bytes = veltrano::download(toolRepo, ctx, kind, stored);
        if (!bytes) return std::unexpected(Error::wrap("无法获取新版：%w", bytes.error()));
        online = std::move(*bytes);
    }
    auto message = kind == kImageTool ? installImage(*env, imageKey, version, online)
                                      : installModels(*env, version, online);
    if (!message) return std::unexpected(message.error());
    // Read again after the install, so the answer shows the new state and not the one `env` was
    // built with.
    auto status = localToolStatus(env->home, kind, env->bundle);
    if (!status) return std::unexpected(status.error());
    // The clients' close callback is handed over only here, after the install has succeeded; the
    // earlier error returns never reach it.
    return ToolResult{withOnlineStatus(kind, stored, *status),
                      finishCodexOperation(*message, [this] { return closeClients(); })};
}

Result<std::string> App::installImage(const ToolEnvironment& env, const std::string& key,
                                      const std::string& version, std::string_view online) {
    std::string_view bytes = online;
    if (online.empty()) {
        auto carried = env.bundle.imageBytes();
        if (!carried) return std::unexpected(carried.error());
        bytes = *carried;
    }
    // The package goes in first and the defaults in AGENTS.md second. If the second step fails,
    // the tool is already installed, so the error says that and asks for a retry.
    if (auto ran = installImagePackage(ctx, env.home.string(), bytes, key); !ran)
        return std::unexpected(ran.error());
    const Saved saved = applyConfig(env.home / "AGENTS.md", [](const std::string& current) {
        return imageDefaultsConfig(current);
    });
    if (!saved.status)
        return std::unexpected(Error::wrap(
            "绘图工具已安装，但未能写入默认模型与尺寸。请确认 Codex 的 AGENTS.md 可写后重试：%w",
            saved.status.error()));
    std::string message = "绘图工具 V" + version + " 已安装。默认使用 " + std::string(kImageModel) +
                          " 生成 2K 静态图。";
    // The backup line appears only when applyConfig reports a backup path.
    if (!saved.backupPath.empty()) message += "\n原配置备份：" + saved.backupPath;
    return message;
}

Result<std::string> App::installModels(const ToolEnvironment& env, const std::string& version,
                                       std::string_view online) {
    // The script comes from the bundle even for an online install; only the `online` data passed
    // beside it differs.
    auto script = env.bundle.modelScript();
    if (!script) return std::unexpected(script.error());
    if (auto ran = installModelPackage(ctx, env.home.string(), *script, online); !ran)
        return std::unexpected(ran.error());
    // Replaces the whole record whatever it held before: version "1.4.0" is written as "1.4.0" and
    // a line break. A failed write only adds a sentence to the message, since the import itself
    // has succeeded.
    const Saved saved =
        applyConfig(env.home / "veltrano-models.release",
                    [&](const std::string&) -> Result<std::string> { return version + "\n"; });
    std::string message = "国产模型已导入。";
    if (!saved.status) message += "\n本次导入成功，但未能保存版本记录。";
    return message;
}

Result<std::string> App::SetChinese() {
    std::lock_guard lock(mutex);
    if (closed_) return fail(kWindowClosed);
    // A setup handed in wins; otherwise the built-in scripts are used. The lambda is wrapped in
    // LocaleSetup so that both arms of the conditional have one type.
    const LocaleSetup setup =
        setupLocale ? setupLocale
                    : LocaleSetup([this](const Context& c, const std::filesystem::path& home,
                                         bool checkOnly) {
                          return installDesktopLocale(c, localeScripts, home, checkOnly);
                      });
    return setChinese(ctx, gatewayApiBase(gateway.origin), setup,
                      [this] { return closeClients(); });
}

// Each entry turns JSON arguments into strings, calls the method and turns its result back into
// JSON. The lambdas take no lock, because the methods do. An entry already bound under the same
// name is replaced.
void App::bindTools() {
    operations_["SetChinese"] = [this](const json&) -> Result<json> {
        auto message = SetChinese();
        if (!message) return fail(message.error());
        return *message;
    };
    operations_["GetToolStatus"] = [this](const json& args) -> Result<json> {
        auto kind = textArg(args, 0);
        if (!kind) return fail(kind.error());
        auto status = GetToolStatus(*kind);
        if (!status) return fail(status.error());
        return statusJson(*status);
    };
    operations_["CheckToolUpdate"] = [this](const json& args) -> Result<json> {
        auto kind = textArg(args, 0);
        if (!kind) return fail(kind.error());
        auto status = CheckToolUpdate(*kind);
        if (!status) return fail(status.error());
        return statusJson(*status);
    };
    operations_["InstallTool"] = [this](const json& args) -> Result<json> {
        auto kind = textArg(args, 0);
        auto source = textArg(args, 1);
        auto key = textArg(args, 2);
        // All three arguments are read before they are judged, so a bad one gives this general
        // error instead of textArg's own.
        if (!kind || !source || !key) return fail("操作参数无效。");
        auto result = InstallTool(*kind, *source, *key);
        if (!result) return fail(result.error());
        return json{{"status", statusJson(result->Status)}, {"message", result->Message}};
    };
}

}  // namespace veltrano
