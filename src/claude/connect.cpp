/*
 * Connects Claude Desktop and Claude Code with one key, and reports whether Claude is connected.
 * configureClaude gets the checked key and model list from connectClaudeModels, then writes Claude
 * Desktop's three files if it is installed and unmanaged, and after that Claude Code's.
 * writeClaudeDesktop works in two phases: it computes every new text in memory, then saves the
 * changed files in order and undoes the earlier saves if one fails. The functions that build the
 * texts touch no files themselves.
 */
#include "claude/connect.hpp"

#include "claude/code.hpp"
#include "configfiles/client_status.hpp"
#include "configfiles/guarded.hpp"
#include "configfiles/json.hpp"
#include "configfiles/put_back.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

// One planned file write. before and after are fixed while planning; backup stays empty until the
// save succeeds. existed separates a missing file from an empty one, which before alone cannot do,
// and putBack needs it to restore the right state.
struct claudeDesktopChange {
    std::filesystem::path path;
    std::string backup;
    std::string before;
    std::string after;
    bool existed = false;
};

using Compute = std::function<Result<std::string>(const std::string&)>;

// Puts back one earlier write; the lines to add to the error (none after a clean restore).
std::string walkBack(const claudeDesktopChange& c) {
    switch (putBack(c.path, c.after, c.existed, c.backup)) {
        case PutBack::ChangedByOthers:
            return "\n配置已被其他进程修改，无法自动恢复。" + backupLine(c.backup);
        case PutBack::Failed:
            return "\n无法自动恢复原配置。" + backupLine(c.backup);
        case PutBack::Restored:
            break;
    }
    return {};
}

}  // namespace

Result<std::string> claudeDesktopProfile(std::string_view gatewayOrigin, const std::string& key,
                                         const std::vector<std::string>& models) {
    if (models.empty()) return fail("该密钥没有可用的 Claude 模型");
    json list = json::array();
    // Each id becomes an object of its own: a and b give [{"name":"a"},{"name":"b"}].
    for (const auto& m : models) list.push_back({{"name", m}});
    return writeIndented(json{{"inferenceProvider", "gateway"},
                              {"inferenceCredentialKind", "static"},
                              {"inferenceGatewayBaseUrl", gatewayOrigin},
                              {"inferenceGatewayAuthScheme", "bearer"},
                              {"inferenceGatewayApiKey", key},
                              {"inferenceModels", list}});
}

Result<std::string> claudeDesktopLibrary(std::string_view library) {
    auto top = jsonObject(library);
    if (!top) return fail(top.error());
    // An absent or null pointer means the library is local. Any other value stops the connect
    // before a file is written.
    if (auto pointer = top->find("hybridPointer");
        pointer != top->end() && json::parse(pointer->second.text, nullptr, false) != json(nullptr))
        return fail("Claude 桌面版已由配置服务器管理，请在 Claude 中切换到本地配置后重试");
    JsonList entries;
    bool present = false;
    // A missing or null list counts as empty, so a new library gets the Veltrano entry as its
    // first.
    if (auto raw = top->find("entries"); raw != top->end() && raw->second.text != "null") {
        auto items = jsonArray(raw->second.text);
        if (!items) return fail("Claude 桌面版配置列表无效，已保留原文件");
        for (const auto& item : *items) {
            // One element that is not an object rejects the whole list, so no entry is silently
            // dropped when the list is rebuilt.
            if (!item.text.starts_with('{')) return fail("Claude 桌面版配置列表无效，已保留原文件");
            const JsonObject entry = objectMembers(item.text);
            auto id = entry.find("id");
            // An entry with this id is kept as it stands, its name included, and no second one is
            // added on a reconnect. Given one entry with another id, the result holds that entry
            // followed by Veltrano's, and appliedId selects Veltrano's.
            present =
                present || (id != entry.end() &&
                            json::parse(id->second.text, nullptr, false) == json(kClaudeProfileId));
            entries.emplace_back(toNodes(entry));
        }
    }
    if (!present)
        entries.emplace_back(JsonMap{{"id", json(kClaudeProfileId)}, {"name", json("Veltrano")}});
    return withMembers(
        library, JsonMap{{"entries", std::move(entries)}, {"appliedId", json(kClaudeProfileId)}},
        JsonLayout::indented);
}

Result<std::string> claudeDesktopMode(std::string_view config) {
    return withMember(config, "deploymentMode", json("3p"));
}

Result<std::string> writeClaudeDesktop(const ClaudeDesktopPaths& paths,
                                       std::string_view gatewayOrigin, const std::string& key,
                                       const std::vector<std::string>& models,
                                       const SaveStep& save) {
    auto profile = claudeDesktopProfile(gatewayOrigin, key, models);
    if (!profile) return fail(profile.error());
    // The order is also the save order: the profile is in place before the library selects it, and
    // the mode is switched last.
    const std::pair<std::filesystem::path, Compute> plan[] = {
        {paths.profile, [&](const std::string&) { return Result<std::string>(*profile); }},
        {paths.library, [](const std::string& b) { return claudeDesktopLibrary(b); }},
        {paths.config, [](const std::string& b) { return claudeDesktopMode(b); }},
    };
    std::vector<claudeDesktopChange> changes;
    for (const auto& [path, compute] : plan) {
        auto read = readConfig(path);
        if (!read) return fail(Error::wrap("无法读取 Claude 桌面版配置：%w", read.error()));
        auto next = compute(read->bytes);
        if (!next) return fail(Error::wrap("无法更新 Claude 桌面版配置：%w", next.error()));
        // A file whose text would not change is neither saved nor backed up. A missing file is
        // always planned, even if its new text is empty.
        if (!read->exists || *next != read->bytes)
            changes.push_back({path, "", std::move(read->bytes), std::move(*next), read->exists});
    }
    std::string message =
        "已配置 Claude 桌面版接入 Veltrano。请从托盘完全退出 Claude，再重新打开。";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto& c = changes[i];
        Saved s = save(c.path, c.before, c.existed, c.after);
        if (!s.status) {
            std::string text =
                Error::wrap("无法保存 Claude 桌面版配置：%w", s.status.error()).text();
            // Starts below i, since the failed save itself is not walked back. With i at 2 it
            // undoes 1 and then 0; with i at 0 there is nothing to undo. Each step may add a line
            // on what could not be restored.
            for (std::size_t j = i; j-- > 0;) text += walkBack(changes[j]);
            return fail(text);
        }
        c.backup = s.backupPath;
        message += backupLine(c.backup);
    }
    return message;
}

Result<bool> claudeConnectionStatus(const UserFolders& folders, std::string_view gatewayOrigin) {
    if (auto desktop = findClaudeDesktop(folders))
        return claudeDesktopConfigured(*desktop, gatewayOrigin);
    auto paths = claudeCodePaths(folders);
    // Starts as a failure, so that configuredBy receives an error when no settings path can be
    // found.
    Result<std::filesystem::path> settings = fail("无法找到客户端配置");
    if (paths) settings = paths->settings;
    return configuredBy(settings, [&](const std::string& bytes) {
        return claudeCodeUsesVeltrano(bytes, gatewayOrigin);
    });
}

Result<std::string> configureClaude(const Context& ctx, const keyGateway& gateway,
                                    const UserFolders& folders, std::string_view keyText,
                                    PolicyStore& policies, const SaveStep& save) {
    const std::string& origin = gateway.origin;
    return connectClaudeModels(
        ctx, *gateway.client, origin, keyText,
        [&](const std::string& key, const std::vector<std::string>& models) -> Result<std::string> {
            auto desktop = findClaudeDesktop(folders);
            if (!desktop) return configureClaudeCode(folders, origin, key, models, save);
            // The policy is checked before the first write. If it cannot be read, the connect
            // stops instead of assuming the device is unmanaged, and Claude Code is left alone
            // too.
            auto managed = claudeDesktopManaged(policies);
            if (!managed) return fail("无法读取 Claude 桌面版的设备策略，未改动配置。");
            if (*managed)
                return fail("Claude 桌面版的接入由设备策略管理，未改动配置。请联系设备管理员。");
            auto written = writeClaudeDesktop(*desktop, origin, key, models, save);
            if (!written) return fail(written.error());
            auto code = configureClaudeCode(folders, origin, key, models, save);
            // Claude Desktop is already connected here, so its files stay and the result is a
            // success with the Claude Code error added to the message. Without Claude Desktop, the
            // same error is returned as a failure above.
            if (!code) return *written + "\nClaude Code 命令行配置未完成：" + code.error().text();
            return *written + "\n\n" + *code;
        });
}

}  // namespace veltrano
