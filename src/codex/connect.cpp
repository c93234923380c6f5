#include "codex/connect.hpp"

#include "codex/config.hpp"
#include "codex/login_shells.hpp"
#include "codex/wslenv.hpp"
#include "configfiles/guarded.hpp"
#include "configfiles/put_back.hpp"

namespace veltrano {
namespace {

const char* const kCannotSaveKey = "无法保存当前 Windows 用户的接入 Key";

// Adds the key's entry to WSLENV; answers the value before, which the caller restores on failure.
Result<EnvValue> shareKeyWithWsl(UserEnvironment& env) {
    auto before = env.read(kWslEnvName);
    if (!before) return fail(kCannotSaveKey);
    if (before->kind == EnvKind::Other) return fail("已有同名环境变量 WSLENV 类型不兼容");
    auto next = wslEnvWith(before->text, kWslKeyEntry);
    if (next &&
        !env.write(kWslEnvName,
                   before->kind == EnvKind::ExpandString ? EnvKind::ExpandString : EnvKind::String,
                   *next))
        return fail(kCannotSaveKey);
    return *before;
}

// The variables as they stood before the key was saved.
struct KeyBefore {
    EnvValue key;
    std::optional<EnvValue> wslenv;  // only where the key is shared with WSL
};

// Puts back what saveKey changed; false when something could not be put back.
bool restoreKey(UserEnvironment& env, const KeyBefore& before) {
    const bool key = env.restore(kCodexKeyName, before.key).has_value();
    return key && (!before.wslenv || env.restore(kWslEnvName, *before.wslenv).has_value());
}

const char* const kKeyNotRestored = "无法恢复旧的 VELTRANO_CODEX_KEY；请查看 Windows 用户环境变量";

// Saves the key, and its entry in WSLENV when it is shared; a failure leaves neither changed.
Result<KeyBefore> saveKey(const CodexSetup& setup, const std::string& key) {
    auto before = setup.env.read(kCodexKeyName);
    if (!before) return fail(kCannotSaveKey);
    if (before->kind == EnvKind::Other) return fail("已有同名环境变量类型不兼容");
    if (!setup.env.write(kCodexKeyName, EnvKind::String, key)) return fail(kCannotSaveKey);
    KeyBefore saved{*before, std::nullopt};
    if (!setup.shareWithWsl) return saved;
    auto shared = shareKeyWithWsl(setup.env);
    if (shared) {
        saved.wslenv = *shared;
        return saved;
    }
    if (!restoreKey(setup.env, saved))
        return fail(Error::join({shared.error(), Error(kKeyNotRestored)}));
    return fail(shared.error());
}

}  // namespace

std::string finishCodexOperation(const std::string& message, const CloseStep& closeClient) {
    if (!closeClient()) return message + "\n未能完全关闭 ChatGPT/Codex。请完全退出客户端后再打开。";
    return message + "\nChatGPT/Codex 已完全退出。请重新打开客户端并新建任务。";
}

Result<std::string> configureCodex(const std::string& key, const CodexSetup& setup) {
    auto path = codexPath(setup.folders);
    if (!path) return fail(path.error());
    auto config = readConfig(*path);
    if (!config) return fail(config.error());
    auto builtin = builtinCatalog(setup.packages);
    if (!builtin) return fail(builtin.error());
    auto plan = prepareCodexConnection(*path, setup.folders.home.value_or(std::filesystem::path()),
                                       config->bytes, *builtin, setup.apiBase);
    if (!plan) return fail(plan.error());

    auto before = saveKey(setup, key);
    if (!before) return fail(before.error());

    const catalogChange& catalog = plan->catalog;
    bool catalogWritten = false;
    std::optional<Error> failure;
    if (!catalog.path.empty()) {
        Saved s = setup.save(catalog.path, catalog.old, catalog.exists, catalog.next);
        if (!s.status) failure = Error::wrap("无法写入 GPT-6.2 模型目录：%w", s.status.error());
        catalogWritten = s.status.has_value();
    }
    if (!failure) {
        Saved s = setup.save(*path, config->bytes, config->exists, plan->config);
        if (s.status) {
            setup.env.announce();
            return s.backupPath;
        }
        failure = s.status.error();
    }

    // Undo: the key first, then the catalog where the configuration already named it.
    std::vector<Error> errors = {*failure};
    const bool keyRestored = restoreKey(setup.env, *before);
    if (catalogWritten && catalog.active && catalog.exists) {
        Saved back = setup.save(catalog.path, catalog.next, true, catalog.old);
        if (!back.status) errors.emplace_back("无法自动恢复原模型目录，可使用目录旁的备份恢复");
    }
    if (!keyRestored) errors.emplace_back(kKeyNotRestored);
    return fail(errors.size() == 1 ? errors[0] : Error::join(errors));
}

// A failed configure returns before closeClient runs, so the client stays open when nothing new
// awaits it.
Result<std::string> connectCodex(const std::string& key, const ConfigureStep& configure,
                                 const CloseStep& closeClient) {
    auto backup = configure(key);
    if (!backup) return fail(backup.error());
    std::string message = finishCodexOperation(
        "已连接 Veltrano。新任务默认使用 GPT-6.2 Sol，推理力度为 High。模型列表也包含 Astra。",
        closeClient);
    return message + backupLine(*backup);
}

Result<std::string> codexStep(const Context& ctx, const keyGateway& gateway, const std::string& key,
                              const CodexSetup& setup) {
    auto offered = gateway.requireModels(ctx, key, "GPT 分组", {"gpt-6.2-sol", "gpt-6.2-astra"});
    // Nothing has been written at this point, which is what the added line tells the user.
    if (!offered) return fail(Error::wrap("%w\nCodex 配置没有改动。", offered.error()));
    auto done = connectCodex(
        key, [&](const std::string& k) { return configureCodex(k, setup); }, setup.closeClient);
    if (!done) return done;
    // A start file that could not be changed only adds a line to the message; the connection still
    // counts as done.
    return *done + hookLoginShells(setup.shells, setup.save);
}

}  // namespace veltrano
