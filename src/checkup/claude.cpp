// Claude Code: settings.json and .claude.json as the connect left them, the managed settings and
// apiKeyHelper that outrank them, the proxies in its env block, and the variables that mislead it.
#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "checkup/checkup.hpp"
#include "checkup/proxy.hpp"
#include "checkup/settings_json.hpp"
#include "claude/code.hpp"
#include "configfiles/guarded.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

void writtenSettings(const json& settings, const CheckupWorld& world, const std::string& file,
                     Findings& out) {
    // On a const json, operator[] must not be given an absent key, so the test comes first. The
    // empty object lets all four checks below run when there is no env.
    const json env = settings.contains("env") ? settings["env"] : json::object();
    // Only the stored address loses its trailing slashes, so gatewayOrigin has to come without one
    // to compare equal.
    writtenFindings(
        {{trimTrailingSlashes(textMember(env, "ANTHROPIC_BASE_URL")) == world.gatewayOrigin,
          "env.ANTHROPIC_BASE_URL 已不是 Veltrano 的地址"},
         {validateKey(textMember(env, "ANTHROPIC_AUTH_TOKEN")).has_value(),
          "env.ANTHROPIC_AUTH_TOKEN 已不是有效的 Veltrano Key"},
         {textMember(env, "ANTHROPIC_API_KEY").empty(),
          "env.ANTHROPIC_API_KEY 不为空，它会代替 Veltrano 的 Key"},
         {!textMember(settings, "model").empty(), "没有设置 model"}},
        "settings.json", "设置", textMember(settings, "model"), file, out);
    // This stands apart from the checks above, since the connect's own values can all hold while
    // the helper still replaces the key.
    if (!textMember(settings, "apiKeyHelper").empty())
        out.push_back({"api-key-helper",
                       Level::Problem,
                       "settings.json 设置了 apiKeyHelper，Claude Code 会用它取得的 Key 代替 "
                       "Veltrano 的 Key。请删除 apiKeyHelper 这一项。",
                       file,
                       {}});
}

// Proxies in the env block: Claude Code sets them for itself, whatever the user's environment says.
void settingsProxies(const json& settings, const CheckupWorld& world, const std::string& file,
                     Findings& out) {
    if (!settings.contains("env") || !settings["env"].is_object()) return;
    for (const auto& name : proxyVariableNames()) {
        const std::string value = textMember(settings["env"], name);
        if (value.empty()) continue;
        Finding f = checkProxy("settings.json 的 env ", name, value, world.proxyLimit);
        f.file = file;
        // Only a proxy found to be a problem gets the removal action; the variable's name follows
        // the colon in the action's id, so the action says which member to remove.
        if (f.level == Level::Problem)
            f.action = FindingAction{"remove-proxy:" + name, "从 settings.json 移除 " + name};
        out.push_back(std::move(f));
    }
}

void onboarding(const std::filesystem::path& state, Findings& out) {
    auto doc = readJsonObject(state);
    // A file that cannot be read and one that does not exist both become an empty value here, and
    // both lead to the warning.
    const std::optional<json> read = doc ? *doc : std::nullopt;
    // The member must be the boolean true; the text "true" or the number 1 does not count as
    // completed.
    if (read.has_value() && read->contains("hasCompletedOnboarding") &&
        read->at("hasCompletedOnboarding") == json(true))
        return;
    out.push_back({"onboarding",
                   Level::Warning,
                   "Claude Code 的首次启动向导没有标记为完成，启动时可能要求登录官方账号。"
                   "请重新连接。",
                   utf8Of(state),
                   {}});
}

// Managed settings outrank the user's: any that name the connection's members win.
void managedSettings(const CheckupWorld& world, Findings& out) {
    if (world.managedSettings.empty()) return;
    const std::string file = utf8Of(world.managedSettings);
    auto doc = readJsonObject(world.managedSettings);
    if (!doc) {
        out.push_back(
            {"managed-settings",
             Level::Warning,
             "管理员设置文件无法读取（" + doc.error().text() + "），它可能覆盖连接的设置。",
             file,
             {}});
        return;
    }
    const std::optional<json>& read = *doc;
    // No file means no managed settings, which is the ordinary case and gives no finding, unlike
    // the unreadable file above.
    if (!read.has_value()) return;
    const json& m = *read;
    // Presence is enough, whatever the value. In env, names count by the prefix "ANTHROPIC_" or,
    // in either case, the ending "_proxy", so HTTPS_PROXY and https_proxy both match.
    bool wins = m.contains("apiKeyHelper") || m.contains("model");
    if (m.contains("env") && m["env"].is_object())
        for (const auto& [name, value] : m["env"].items())
            wins = wins || name.starts_with("ANTHROPIC_") || lowerAscii(name).ends_with("_proxy");
    if (wins)
        out.push_back({"managed-settings",
                       Level::Problem,
                       "管理员设置文件规定了 Key、地址、模型或代理，它会覆盖连接写入的设置。"
                       "请联系设备管理员。",
                       file,
                       {}});
}

}  // namespace

Result<Findings> claudeCheckup(const CheckupWorld& world) {
    auto paths = claudeCodePaths(world.folders);
    if (!paths) return fail(paths.error());
    const std::string file = utf8Of(paths->settings);
    Findings out;
    auto settings = readJsonObject(paths->settings);
    if (!settings) {
        out.push_back({"config",
                       Level::Problem,
                       "无法读取 Claude Code 用户设置：" + settings.error().text(),
                       file,
                       {}});
    } else if (const std::optional<json>& read = *settings; !read.has_value()) {
        out.push_back(
            {"config", Level::Problem, "没有找到 Claude Code 用户设置；请先连接。", file, {}});
    } else {
        writtenSettings(*read, world, file, out);
        settingsProxies(*read, world, file, out);
    }
    onboarding(paths->state, out);
    managedSettings(world, out);
    // Claude Code lays settings.json's env over the environment it starts with, so an old
    // variable is held off for as long as the connect's values stay there.
    const char* const kHeldOff =
        "settings.json 中 Veltrano 的设置目前优先于它；这些设置一旦被删除，它就会生效。";
    variableFindings(
        world,
        {{"ANTHROPIC_API_KEY", Level::Warning, kHeldOff, {}},
         {"ANTHROPIC_AUTH_TOKEN", Level::Warning, kHeldOff, {}},
         {"ANTHROPIC_BASE_URL", Level::Warning, kHeldOff, {}},
         {"CLAUDE_CONFIG_DIR", Level::Problem, "从终端启动的 Claude Code 会读取另一个配置文件夹。",
          world.folders.claudeConfig}},
        out);
    environmentProxyFindings(world, out);
    trustStoreFindings(world, out);
    return out;
}

}  // namespace veltrano
