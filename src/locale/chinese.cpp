/*
 * Turns the desktop client's language to Chinese by rewriting its config text and running one
 * staged PowerShell script twice, once to check and once to seed. setChinese drives the order:
 * localeConfig computes the new text in memory, the check pass must succeed before that text is
 * saved, and seeding comes only after the clients are closed. localePassOutcome turns each run
 * into a Status by combining the run's own status with marker lines in its output. The setup and
 * close steps arrive as callbacks, so setChinese holds just the sequence and the messages.
 */
#include "locale/chinese.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"
#include "codex/config.hpp"
#include "configfiles/guarded.hpp"
#include "processes/shutdown.hpp"

namespace veltrano {
namespace {

constexpr std::string_view kEntryScript = "Enable-CodexI18nCache.ps1";
constexpr std::array<std::string_view, 3> kStagedFiles = {
    kEntryScript, "Enable-CodexI18nCurrentCache.ps1", "LICENSE"};

// The seeding pass's failure markers and their messages, in the order they are looked for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSeedFailures = {{
    {"VELTRANO_LOCALE_BUSY", "Codex 在设置期间重新打开了。请完全退出 Codex 后重试。"},
    {"VELTRANO_LOCALE_START_FAILED", "未能临时启动 Codex 来设置中文。"},
    {"VELTRANO_LOCALE_RENDERER_FAILED", "Codex 未加载设置中文所需的页面。请重试。"},
    {"VELTRANO_LOCALE_CACHE_FAILED", "未能写入或验证 Codex 的中文缓存。请重试。"},
    {"VELTRANO_LOCALE_RESTART_FAILED", "Codex 未能自动重新打开。请启动 Codex 检查界面语言。"},
}};

}  // namespace

// Two refusals are kept apart: a config that cannot be interpreted, and one that is readable but
// not connected to apiBase.
Result<std::string> localeConfig(std::string_view bytes, std::string_view apiBase) {
    auto connected = codexUsesVeltrano(bytes, apiBase);
    if (!connected) return fail("无法识别 Codex 配置，未更改语言设置。");
    if (!*connected)
        return fail("Codex 尚未配置 Veltrano。请先点击「一键连接 Codex」，再设置简体中文。");
    // insert_or_assign overwrites an earlier localeOverride, so a retry after a failed seeding
    // pass goes through the same way.
    return setTOML(bytes, [](toml::table& doc) -> Status {
        auto desktop = tomlTable(doc, "desktop");
        if (!desktop) return std::unexpected(desktop.error());
        (*desktop)->insert_or_assign("localeOverride", "zh-CN");
        return {};
    });
}

bool hasLocaleMarker(std::string_view output, std::string_view marker) {
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        if (trimSpace(output.substr(0, end)) == marker) return true;
        // The last line may lack a newline; without this break, npos + 1 wraps to 0, nothing is
        // removed and the loop never ends.
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return false;
}

Status localePassOutcome(const PowerShellRun& run, bool checkOnly) {
    const std::string_view success = checkOnly ? "VELTRANO_LOCALE_FOUND" : "VELTRANO_LOCALE_READY";
    // Both are needed: a clean run without the marker still fails, and so does a marker from a run
    // that ended in error.
    if (run.status && hasLocaleMarker(run.output, success)) return {};
    if (!run.status && run.status.error() == errScriptBlocked())
        return fail("Windows 的 PowerShell 策略阻止了中文设置脚本。");
    // A check pass that times out also ends here, since the deadline is tested only further down.
    if (checkOnly) return fail("未能识别当前 Windows 用户安装的 Codex 桌面版。");
    // Markers are looked for before the deadline, so a run that printed VELTRANO_LOCALE_BUSY and
    // then timed out reports the reopened client.
    for (const auto& [marker, message] : kSeedFailures)
        if (hasLocaleMarker(run.output, marker)) return fail(std::string(message));
    if (!run.status && run.status.error() == errDeadline())
        return fail("设置 Codex 中文超时。请重试。");
    return fail("中文设置脚本未返回成功结果。请重试。");
}

Status installDesktopLocale(const Context& ctx, const FileTree& scripts,
                            const std::filesystem::path& codexHome, bool checkOnly) {
    StagingSet files;
    // An empty scripts function counts as a missing file, and one missing file stops the pass
    // before anything is staged.
    for (std::string_view name : kStagedFiles) {
        auto bytes = scripts ? scripts("locale/" + std::string(name)) : std::nullopt;
        if (!bytes) return fail("中文设置脚本未返回成功结果。请重试。");
        files.emplace(name, *bytes);
    }
    const std::string command = "& '" + relativeStagedPath(kEntryScript) + "' " +
                                (checkOnly ? "-CheckOnly" : "-BootstrapMissing");
    const auto timeout = checkOnly ? kLocaleCheckTimeout : kLocaleSeedTimeout;
    return stageInstallFiles(files, [&](const std::filesystem::path& folder) {
        return localePassOutcome(
            runEmbeddedPowerShell(ctx, timeout, codexHome.string(), folder, command), checkOnly);
    });
}

LocaleSetup desktopLocaleSetup(FileTree scripts) {
    return [scripts = std::move(scripts)](const Context& ctx, const std::filesystem::path& home,
                                          bool checkOnly) {
        return installDesktopLocale(ctx, scripts, home, checkOnly);
    };
}

Result<std::string> setChinese(const Context& ctx, const UserFolders& folders,
                               std::string_view apiBase, const LocaleSetup& setup,
                               const CloseClients& closeClients) {
    auto path = codexPath(folders);
    if (!path) return std::unexpected(path.error());
    auto read = readConfig(*path);
    if (!read) return std::unexpected(read.error());
    auto next = localeConfig(read->bytes, apiBase);
    if (!next) return std::unexpected(next.error());
    // The parent is tested as well as ec, because a bare file name has an empty parent that names
    // no folder.
    std::error_code ec;
    const auto home = std::filesystem::absolute(path->parent_path(), ec);
    if (ec || path->parent_path().empty()) return fail("无法找到 Codex 配置目录");
    // Runs before the save, so a failed check leaves the configuration as it was.
    if (auto found = setup(ctx, home, true); !found) return std::unexpected(found.error());
    const Saved saved = saveConfig(*path, read->bytes, read->exists, *next);
    if (!saved.status) return std::unexpected(saved.status.error());
    if (auto closed = closeClients(); !closed) {
        if (closed.error() == errStartedFromCodex())
            return fail(
                "接入助手由 Codex 启动，旧会话仍在运行。请退出 Codex，从资源管理器双击接入助手，"
                "再重试。");
        return fail("Codex 的桌面或后台进程未能完全退出。请关闭 Codex 后重试。");
    }
    // A failure here leaves the new locale saved and the clients closed.
    if (auto seeded = setup(ctx, home, false); !seeded) return std::unexpected(seeded.error());
    return std::string("已写入简体中文缓存并重新打开 Codex。");
}

}  // namespace veltrano
