/*
 * Connects Claude Code to the gateway by rewriting two JSON files. connectClaudeModels checks the
 * key, narrows the gateway's models to Claude ones and hands both to a callback, which can be
 * configureClaudeCode. That function finds the files, computes the new settings and onboarding
 * state in memory, then saves settings first and state second, rolling the settings back if the
 * state cannot be saved. claudeCodeUsesVeltrano answers the opposite question, whether existing
 * settings already point at the gateway.
 */
#include "claude/code.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/paths.hpp"
#include "base/patterns.hpp"
#include "base/text.hpp"
#include "configfiles/guarded.hpp"
#include "configfiles/json.hpp"
#include "configfiles/put_back.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

// The member's text, when it is present and a text.
std::optional<std::string> textMember(const JsonObject& o, const std::string& name) {
    auto it = o.find(name);
    if (it == o.end()) return std::nullopt;
    // A JsonObject member holds raw JSON text, quotes and escapes included, so it is parsed here
    // to get the plain string. Text that does not parse yields nullopt as well.
    json v = json::parse(it->second.text, nullptr, false);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

bool offered(const std::vector<std::string>& models, const std::optional<std::string>& m) {
    return m && std::find(models.begin(), models.end(), *m) != models.end();
}

// Keeps the user's model where the key offers it, trying env before the top-level member. A
// connect blanks the env one and stores its choice at the top level, so a reconnect finds that
// choice again. Otherwise the first claude-sonnet- model in list order wins: of claude-opus-x and
// claude-sonnet-y, the second is taken. The list must not be empty, as front() is the last resort.
std::string chooseModel(const JsonObject& top, const JsonObject& env,
                        const std::vector<std::string>& models) {
    for (const auto& m : {textMember(env, "ANTHROPIC_MODEL"), textMember(top, "model")})
        if (m.has_value() && offered(models, m)) return m.value();
    for (const auto& m : models)
        if (m.starts_with("claude-sonnet-")) return m;
    return models.front();
}

const std::string kConfigured =
    "已配置 Claude Code 接入 Veltrano。请重新打开 Claude Code 即可使用。";

// A plain file larger than the guarded files' cap.
bool beyondTheCap(const std::filesystem::path& path) {
    auto entry = examineEntry(path);
    return entry && entry->exists && entry->regular && entry->size > kConfigSizeCap;
}

// Undoes the settings write after the state write failed, where no one else touched the file.
Error rollBackSettings(const Error& cause, const std::filesystem::path& path,
                       const ConfigRead& before, const std::string& written,
                       const std::string& backup) {
    const std::string e = Error::wrap("保存 Claude Code 首次启动状态失败：%w", cause).text();
    // The file already held exactly these bytes, so there is nothing to put back and the cause
    // alone is reported. A file the save created does not match here and goes through putBack,
    // even if its text is empty.
    if (written == before.bytes && before.exists) return Error(e);
    switch (putBack(path, written, before.exists, backup)) {
        case PutBack::ChangedByOthers:
            return Error(e + "\n用户设置已被其他程序更新，请关闭 Claude Code 后重试。" +
                         backupLine(backup));
        case PutBack::Failed:
            return Error(e + "\n无法自动恢复用户设置。" + backupLine(backup));
        case PutBack::Restored:
            break;
    }
    return Error(e + "\n已恢复原用户设置，请关闭 Claude Code 后重试。");
}

}  // namespace

Result<ClaudeCodePaths> claudeCodePaths(const UserFolders& folders) {
    if (const auto& d = folders.claudeConfig; !d.empty())
        return ClaudeCodePaths{d / "settings.json", d / ".claude.json"};
    if (!folders.home) return fail(folders.home.error());
    const std::filesystem::path& home = *folders.home;
    return ClaudeCodePaths{home / ".claude" / "settings.json", home / ".claude.json"};
}

Result<std::string> claudeCodeConfig(std::string_view settings, std::string_view gatewayOrigin,
                                     const std::string& key,
                                     const std::vector<std::string>& models) {
    auto top = jsonObject(settings);
    if (!top) return fail(top.error());
    auto envRaw = top->find("env");
    // A missing env counts as an empty object, but one that is present and not an object fails, so
    // the user's content is not overwritten.
    auto env =
        envRaw == top->end() ? Result<JsonObject>(JsonObject{}) : jsonObject(envRaw->second.text);
    if (!env) return fail(env.error());
    if (models.empty()) return fail("该密钥没有可用的 Claude 模型");
    const std::string model = chooseModel(*top, *env, models);

    // Starts from the existing env, so variables not named below are carried over.
    JsonMap newEnv = toNodes(*env);
    newEnv["ANTHROPIC_BASE_URL"] = json(gatewayOrigin);
    newEnv["ANTHROPIC_AUTH_TOKEN"] = json(key);
    // These are set to empty text, whether or not they were there before. A leftover
    // ANTHROPIC_MODEL would override the model member written below.
    for (const char* blank : {"ANTHROPIC_API_KEY", "ANTHROPIC_MODEL", "CLAUDE_CODE_USE_BEDROCK",
                              "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"})
        newEnv[blank] = json("");
    for (const char* name : {"ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
                             "ANTHROPIC_DEFAULT_HAIKU_MODEL"}) {
        // A default the user never set is not added. One that is not a text, or names a model this
        // key does not offer, is blanked; an offered one stays.
        if (!env->contains(name)) continue;
        if (!offered(models, textMember(*env, name))) newEnv[name] = json("");
    }
    return withMembers(settings, JsonMap{{"env", std::move(newEnv)}, {"model", json(model)}},
                       JsonLayout::indented);
}

Result<std::string> claudeCodeOnboarding(std::string_view state) {
    auto top = jsonObject(state);
    if (!top) return fail(top.error());
    // Only the JSON value true counts as done; false or the text "true" is replaced. Returning the
    // input unchanged keeps its formatting byte for byte.
    if (auto done = top->find("hasCompletedOnboarding");
        done != top->end() && json::parse(done->second.text, nullptr, false) == json(true))
        return std::string(state);
    return withMember(state, "hasCompletedOnboarding", json(true));
}

Result<bool> claudeCodeUsesVeltrano(std::string_view settings, std::string_view gatewayOrigin) {
    if (settings.size() >= 3 && settings.starts_with("\xEF\xBB\xBF")) settings.remove_prefix(3);
    const json doc = json::parse(settings, nullptr, false);
    // A document of null passes as having no settings, leaving both texts empty. Empty input does
    // not parse, so it is an error.
    if (doc.is_discarded() || !(doc.is_object() || doc.is_null()))
        return fail("settings.json: not a JSON object");
    std::string base, token;
    if (doc.is_object() && doc.contains("env") && !doc["env"].is_null()) {
        const json& env = doc["env"];
        if (!env.is_object()) return fail("settings.json: env is not an object");
        for (auto [name, out] :
             {std::pair{"ANTHROPIC_BASE_URL", &base}, std::pair{"ANTHROPIC_AUTH_TOKEN", &token}}) {
            // Absent and null members leave the text empty, while another type is an error and not
            // a plain "not connected".
            if (!env.contains(name) || env[name].is_null()) continue;
            if (!env[name].is_string())
                return fail(std::string("settings.json: env.") + name + " is not a text");
            *out = env[name].get<std::string>();
        }
    }
    return trimTrailingSlashes(base) == gatewayOrigin && validateKey(token).has_value();
}

Result<std::string> connectClaudeModels(const Context& ctx, HttpClient& http,
                                        const std::string& origin, std::string_view keyText,
                                        const ClaudeApply& apply) {
    return configureWithKey(
        ctx, http, origin, keyText, [&](const std::string& key) -> Result<std::string> {
            auto ids = listGatewayModels(ctx, http, origin, key);
            if (!ids) return fail(Error::wrap("%w\nClaude 配置没有改动。", ids.error()));
            std::vector<std::string> claude;
            // The gateway's order is kept, which decides the fallback in chooseModel.
            for (const auto& id : *ids)
                if (claudeModelPattern().matches(id)) claude.push_back(id);
            // Stopping here means apply is not called with an empty list.
            if (claude.empty())
                return fail(
                    "这个密钥所在的分组没有可用的 Claude 模型。请复制 Claude 分组的 API Key "
                    "后重试。\n"
                    "Claude 配置没有改动。");
            return apply(key, claude);
        });
}

Result<std::string> configureClaudeCode(const UserFolders& folders,
                                        const std::string& gatewayOrigin, const std::string& key,
                                        const std::vector<std::string>& models,
                                        const SaveStep& save) {
    auto paths = claudeCodePaths(folders);
    if (!paths) return fail(Error::wrap("无法找到 Claude Code 配置目录：%w", paths.error()));
    auto settings = readConfig(paths->settings);
    if (!settings) return fail(Error::wrap("无法读取 Claude Code 用户设置：%w", settings.error()));
    // The settings text is computed before anything is saved, so a file that cannot be parsed
    // stops the connect with both files untouched.
    auto newSettings = claudeCodeConfig(settings->bytes, gatewayOrigin, key, models);
    if (!newSettings)
        return fail(Error::wrap("无法更新 Claude Code 用户设置：%w", newSettings.error()));
    // .claude.json also keeps Claude Code's project history and grows past the cap for people who
    // use it most; such a file finished onboarding long ago, so it is left as it is.
    if (beyondTheCap(paths->state)) {
        Saved saved = save(paths->settings, settings->bytes, settings->exists, *newSettings);
        if (!saved.status)
            return fail(Error::wrap("无法保存 Claude Code 用户设置：%w", saved.status.error()));
        return kConfigured + backupLine(saved.backupPath);
    }
    auto state = readConfig(paths->state);
    if (!state) return fail(Error::wrap("无法读取 Claude Code 首次启动状态：%w", state.error()));
    // The state is also read and computed ahead of the first save; only a failed write can then
    // leave the settings changed without it.
    auto newState = claudeCodeOnboarding(state->bytes);
    if (!newState)
        return fail(Error::wrap("无法更新 Claude Code 首次启动状态：%w", newState.error()));

    Saved saved = save(paths->settings, settings->bytes, settings->exists, *newSettings);
    if (!saved.status)
        return fail(Error::wrap("无法保存 Claude Code 用户设置：%w", saved.status.error()));
    Saved savedState = save(paths->state, state->bytes, state->exists, *newState);
    // The rollback gets the bytes read at the start and the bytes just written, so it can tell
    // this write from a later one by another program.
    if (!savedState.status)
        return fail(rollBackSettings(savedState.status.error(), paths->settings, *settings,
                                     *newSettings, saved.backupPath));
    return kConfigured + backupLine(saved.backupPath) +
           backupLine(savedState.backupPath, "原启动状态备份：");
}

}  // namespace veltrano
