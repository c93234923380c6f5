/*
 * Carries a tool from status through online check to installation. Each public step starts with
 * local(), which reads the built-in packages and the Codex home anew, so no local fact is carried
 * over between calls. The one thing remembered is checked_, filled by checkOnline and read by
 * install, so an online install needs a successful check of the same kind before it. install
 * settles source, key and package bytes first and only then changes the Codex home, after which it
 * reads the status again for its answer.
 */
#include "tools/service.hpp"

#include "codex/config.hpp"
#include "codex/connect.hpp"
#include "configfiles/guarded.hpp"
#include "signing/release_signature.hpp"
#include "tools/install.hpp"

namespace veltrano {

nlohmann::json toJson(const ToolResult& result) {
    return nlohmann::json{{"status", toJson(result.Status)}, {"message", result.Message}};
}

Result<ToolService::Local> ToolService::local(const UserFolders& folders,
                                              std::string_view kind) const {
    auto bundle = readToolBundle(packages_);
    if (!bundle) return std::unexpected(bundle.error());
    auto config = codexPath(folders);
    std::error_code ec;
    const auto home =
        config ? std::filesystem::absolute(config->parent_path(), ec) : std::filesystem::path();
    // A bare file name has an empty parent; testing the parent itself catches that whatever
    // absolute() made of it.
    if (!config || ec || config->parent_path().empty()) return fail("无法找到 Codex 配置目录");
    auto status = localToolStatus(home, kind, *bundle);
    if (!status) return std::unexpected(status.error());
    return Local{home, std::move(*bundle), std::move(*status)};
}

Result<ToolStatus> ToolService::status(const UserFolders& folders, std::string_view kind) const {
    auto at = local(folders, kind);
    if (!at) return std::unexpected(at.error());
    return at->status;
}

Result<ToolStatus> ToolService::checkOnline(const Context& ctx, const UserFolders& folders,
                                            const std::string& kind) {
    // Erased before the first step that can fail, so after a failed check an online install finds
    // no release instead of an older one.
    checked_.erase(kind);
    auto at = local(folders, kind);
    if (!at) return std::unexpected(at.error());
    auto release = latest(site_, ctx, kind, at->bundle);
    // A bad signature gets its own message, since trying again later is not the advice to give;
    // every other failure is reported as a temporary one.
    if (!release && release.error() == errReleaseSignature())
        return fail("无法验证工具的发布签名，已停止下载。请继续使用内置包。");
    if (!release) return fail("暂时无法查询官网版本。请稍后重试，或继续使用内置包。");
    checked_[kind] = *release;
    return withOnlineStatus(kind, *release, at->status);
}

Result<ToolResult> ToolService::install(const Context& ctx, const UserFolders& folders,
                                        const std::string& kind, const std::string& source,
                                        const std::string& key,
                                        const std::function<Status()>& closeClients) {
    auto at = local(folders, kind);
    if (!at) return std::unexpected(at.error());
    // Stands in when nothing was checked. It is static because `stored` is a reference, and as an
    // invalid release it leaves OnlineAvailable false below.
    static const Release kNone;
    auto found = checked_.find(kind);
    const Release& stored = found == checked_.end() ? kNone : found->second;
    std::string version = at->status.BundledVersion;
    if (source == "online") {
        // Judged again against the status just read, not the one at the time of the check. If
        // 2.1.0 was found online and has been installed since, the baseline is now 2.1.0 and the
        // same release is refused.
        if (!withOnlineStatus(kind, stored, at->status).OnlineAvailable)
            return fail("请先联网检查可安装的新版。");
        version = stored.Version;
    } else if (source == "bundled") {
        if (!at->status.CanUseBundled) return fail("本机版本比内置包更新，请先联网检查更新。");
    } else {
        return fail("请选择内置包或已检查的在线新版");
    }
    std::string imageKey;
    if (kind == kImageTool) {
        // The key is checked before the download and the installation, so a rejected key ends here
        // with the tool unchanged, as the message says.
        auto checked = verifyImageInstallKey(ctx, gateway_, at->home, key, at->status.Installed);
        if (!checked)
            return std::unexpected(Error::wrap("%w\n绘图工具没有改动。", checked.error()));
        imageKey = std::move(*checked);
    }
    // Stays empty for the built-in source; installImage takes emptiness as the sign to use the
    // carried package.
    std::string online;
    if (source == "online") {
        auto bytes = download(site_, ctx, kind, stored);
        if (!bytes) return std::unexpected(Error::wrap("无法获取新版：%w", bytes.error()));
        online = std::move(*bytes);
    }
    auto message = kind == kImageTool ? installImage(ctx, *at, imageKey, version, online)
                                      : installModels(ctx, *at, version, online);
    if (!message) return std::unexpected(message.error());
    // The status in `at` predates the installation, so it is read again. `stored` is still valid,
    // as nothing here alters checked_.
    auto status = localToolStatus(at->home, kind, at->bundle);
    if (!status) return std::unexpected(status.error());
    return ToolResult{withOnlineStatus(kind, stored, *status),
                      finishCodexOperation(*message, closeClients)};
}

Result<std::string> ToolService::installImage(const Context& ctx, const Local& at,
                                              const std::string& key, const std::string& version,
                                              std::string_view online) {
    std::string_view bytes = online;
    if (online.empty()) {
        auto carried = at.bundle.imageBytes();
        if (!carried) return std::unexpected(carried.error());
        bytes = *carried;
    }
    // The carried tool came inside this program; only a downloaded one needs its signer checked.
    const PublisherCheck signer = online.empty() ? PublisherCheck() : site_.publisher;
    if (auto ran = installImagePackage(ctx, at.home.string(), bytes, key, signer); !ran)
        return std::unexpected(ran.error());
    // Runs only after the package was installed. A failure is returned as an error although the
    // tool is already in place; installing again repeats both steps.
    const Saved saved = applyConfig(at.home / "AGENTS.md", [](const std::string& current) {
        return imageDefaultsConfig(current);
    });
    if (!saved.status)
        return std::unexpected(Error::wrap(
            "绘图工具已安装，但未能写入默认模型与尺寸。请确认 Codex 的 AGENTS.md 可写后重试：%w",
            saved.status.error()));
    std::string message = "绘图工具 V" + version + " 已安装。默认使用 " + std::string(kImageModel) +
                          " 生成 2K 静态图。";
    if (!saved.backupPath.empty()) message += "\n原配置备份：" + saved.backupPath;
    return message;
}

Result<std::string> ToolService::installModels(const Context& ctx, const Local& at,
                                               const std::string& version,
                                               std::string_view online) {
    auto script = at.bundle.modelScript();
    if (!script) return std::unexpected(script.error());
    // The built-in script is handed over for both sources, with `online` empty when no release was
    // downloaded.
    if (auto ran = installModelPackage(ctx, at.home.string(), *script, online); !ran)
        return std::unexpected(ran.error());
    // The record is replaced whole, whatever it held, and readToolVersion trims the line feed when
    // reading it back. Failing to save it does not fail the import, which has already happened;
    // the message only gains a line.
    const Saved saved =
        applyConfig(at.home / "veltrano-models.release",
                    [&](const std::string&) -> Result<std::string> { return version + "\n"; });
    std::string message = "国产模型已导入。";
    if (!saved.status) message += "\n本次导入成功，但未能保存版本记录。";
    return message;
}

}  // namespace veltrano
