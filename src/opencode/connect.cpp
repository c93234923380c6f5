#include "opencode/connect.hpp"

#include "base/paths.hpp"
#include "codex/config.hpp"
#include "codex/login_shells.hpp"
#include "configfiles/jsonc.hpp"
#include "configfiles/put_back.hpp"
#include "opencode/config.hpp"

namespace veltrano {
namespace {

const char* const kUnchanged = "\nOpenCode 配置没有改动。";

// Writes the key and the file; a failed save puts the key back. Answers the file's backup.
Result<std::string> writeOpencode(const OpencodeProvider& p, const std::string& key,
                                  const std::string& apiBase, const OpencodeSetup& setup,
                                  std::vector<std::string>& notes) {
    auto path = opencodeConfigPath(setup.folders);
    if (!path) return fail(Error::wrap("无法找到 OpenCode 配置目录：%w", path.error()));
    auto read = readConfig(*path);
    if (!read) return fail(Error::wrap("无法读取 OpenCode 配置：%w", read.error()));
    auto change = opencodeConfigWith(read->bytes, p, apiBase);
    if (!change) return fail(Error::wrap(std::string("%w") + kUnchanged, change.error()));
    notes = change->notes;
    auto before = setup.env.read(p.variable);
    if (!before) return fail("无法保存当前用户的接入 Key");
    if (before->kind == EnvKind::Other)
        return fail("已有同名环境变量 " + p.variable + " 类型不兼容");
    if (!setup.env.write(p.variable, EnvKind::String, key))
        return fail("无法保存当前用户的接入 Key");
    Saved saved = setup.save(*path, read->bytes, read->exists, change->text);
    if (!saved.status) {
        const bool restored = setup.env.restore(p.variable, *before).has_value();
        Error e = Error::wrap("无法写入 OpenCode 配置：%w", saved.status.error());
        if (!restored) return fail(Error::join({e, Error("无法恢复旧的 " + p.variable)}));
        return fail(e);
    }
    setup.env.announce();
    return saved.backupPath;
}

}  // namespace

Result<std::string> configureOpencode(const Context& ctx, const keyGateway& gateway,
                                      std::string_view keyText, const OpencodeSetup& setup) {
    return configureWithKey(
        ctx, *gateway.client, gateway.origin, keyText,
        [&](const std::string& key) -> Result<std::string> {
            auto ids = listGatewayModels(ctx, *gateway.client, gateway.origin, key);
            if (!ids) return fail(Error::wrap(std::string("%w") + kUnchanged, ids.error()));
            auto provider = providerForModels(*ids);
            if (!provider) return fail(provider.error());
            std::vector<std::string> notes;
            auto backup =
                writeOpencode(*provider, key, gatewayApiBase(gateway.origin), setup, notes);
            if (!backup) return fail(backup.error());
            std::string message = "已配置 OpenCode 接入 Veltrano：服务商 " + provider->id + "，" +
                                  (provider->id == "veltrano" ? "GPT 分组（Responses API）"
                                                              : "Claude 分组（Messages API）") +
                                  "，密钥保存在用户环境变量 " + provider->variable +
                                  " 中。请重新打开 OpenCode 即可使用。";
            for (const auto& n : notes) message += "\n" + n;
            return message + backupLine(*backup) + hookLoginShells(setup.shells, setup.save);
        });
}

Result<bool> opencodeConnectionStatus(const UserFolders& folders, std::string_view gatewayOrigin) {
    auto path = opencodeConfigPath(folders);
    if (!path) return fail(path.error());
    auto read = readConfig(*path);
    if (!read) return fail(read.error());
    if (!read->exists) return false;
    auto config = parseJsonc(read->bytes);
    if (!config || !config->is_object() || !config->contains("provider") ||
        !(*config)["provider"].is_object())
        return false;
    const std::string apiBase = gatewayApiBase(gatewayOrigin);
    for (const char* id : {"veltrano", "veltrano-claude"}) {
        const auto& p = (*config)["provider"];
        if (p.contains(id) && p[id].is_object() && p[id].contains("options") &&
            p[id]["options"].is_object() && p[id]["options"].value("baseURL", "") == apiBase)
            return true;
    }
    return false;
}

}  // namespace veltrano
