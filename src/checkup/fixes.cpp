/*
 * Carries out one check-up action given as "verb:name", after checking the name against a fixed
 * list for the client. Removing a variable stores its value before deleting it, and restoring
 * writes it back before dropping the stored copy, so a failure between the steps leaves at least
 * one copy. The proxy action edits the env object of Claude Code's settings instead of the user's
 * environment. Each path returns a sentence for the user or an error.
 */
#include "checkup/fixes.hpp"

#include <algorithm>

#include "base/paths.hpp"
#include "checkup/proxy.hpp"
#include "checkup/removed_values.hpp"
#include "claude/code.hpp"
#include "configfiles/json.hpp"
#include "configfiles/put_back.hpp"

namespace veltrano {
namespace {

// The variables the check-up may offer to remove for `client`.
std::vector<std::string> removable(const std::string& client) {
    std::vector<std::string> names = proxyVariableNames();
    // Any client other than "codex" gets the Claude names.
    if (client == "codex")
        names.insert(names.end(), {"OPENAI_API_KEY", "OPENAI_BASE_URL", "CODEX_HOME"});
    else
        names.insert(names.end(), {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN",
                                   "ANTHROPIC_BASE_URL", "CLAUDE_CONFIG_DIR"});
    return names;
}

Result<std::string> removeVariable(const CheckupWorld& world, const std::string& name) {
    auto value = world.user.read(name);
    if (!value) return fail("无法读取用户环境变量 " + name + "：" + value.error().text());
    // A variable that is already gone counts as success, so a repeated click does no harm and the
    // kept copy isn't overwritten.
    if (value->kind == EnvKind::Absent) return "用户环境变量中已经没有 " + name + "。";
    if (value->kind == EnvKind::Other) return fail(name + " 不是文本变量，未改动。");
    if (auto kept = keepRemovedValue(world.folders, name, *value); !kept)
        return fail("无法备份 " + name + "，未改动：" + kept.error().text());
    if (auto removed = world.user.remove(name); !removed)
        return fail("无法移除 " + name + "：" + removed.error().text());
    world.user.announce();
    return "已从用户环境变量中移除 " + name +
           "，原值已备份，可在体检中恢复。"
           "已经打开的终端要重新打开才会生效。";
}

Result<std::string> restoreVariable(const CheckupWorld& world, const std::string& name) {
    auto now = world.user.read(name);
    if (!now) return fail("无法读取用户环境变量 " + name + "：" + now.error().text());
    // A value set since the removal wins; writing here would overwrite it with no copy kept.
    if (now->kind != EnvKind::Absent) return fail("用户环境变量中已有 " + name + "，未恢复。");
    auto kept = removedValue(world.folders, name);
    if (!kept) return fail(kept.error());
    if (auto written = world.user.write(name, kept->kind, kept->text); !written)
        return fail("无法恢复 " + name + "：" + written.error().text());
    world.user.announce();
    std::string done = "已恢复用户环境变量 " + name + "。";
    // A copy that stays behind is only offered again; the value itself is back.
    if (!dropRemovedValue(world.folders, name)) return done + "备份未能删除，体检仍会提供恢复。";
    return done;
}

Result<std::string> removeSettingsProxy(const CheckupWorld& world, const std::string& name) {
    auto paths = claudeCodePaths(world.folders);
    if (!paths) return fail(paths.error());
    const Saved saved =
        applyConfig(paths->settings, [&](const std::string& bytes) -> Result<std::string> {
            auto top = jsonObject(bytes);
            if (!top) return fail(top.error());
            auto env = top->find("env");
            // Handing back the same bytes leaves a document without this entry in its present
            // formatting.
            if (env == top->end()) return bytes;
            auto members = jsonObject(env->second.text);
            if (!members) return fail(members.error());
            if (!members->contains(name)) return bytes;
            JsonMap next = toNodes(*members);
            next.erase(name);
            // Only env is replaced; the other top-level members are carried over from the parsed
            // document.
            JsonMap doc = toNodes(*top);
            doc["env"] = std::move(next);
            return writeIndented(doc);
        });
    if (!saved.status)
        return fail(Error::wrap("无法修改 Claude Code 用户设置：%world", saved.status.error()));
    return "已从 settings.json 的 env 中移除 " + name + "。" + backupLine(saved.backupPath);
}

}  // namespace

Result<std::string> runCheckupAction(const CheckupWorld& world, const std::string& client,
                                     const std::string& action) {
    const auto colon = action.find(':');
    const std::string verb = action.substr(0, colon);
    // Without a colon the whole text is the verb and the name is empty, which no list contains, so
    // it ends in the unknown-action error. "remove-variable:HTTP_PROXY" gives "remove-variable"
    // and "HTTP_PROXY".
    const std::string name = colon == std::string::npos ? "" : action.substr(colon + 1);
    const auto names = removable(client);
    const bool known = std::find(names.begin(), names.end(), name) != names.end();
    if (known && verb == "remove-variable") return removeVariable(world, name);
    if (known && verb == "restore-variable") return restoreVariable(world, name);
    const auto& proxies = proxyVariableNames();
    // Narrower than the check above: ANTHROPIC_BASE_URL passes `known` but cannot be taken out of
    // settings.json here.
    if (client == "claude-code" && verb == "remove-proxy" &&
        std::find(proxies.begin(), proxies.end(), name) != proxies.end())
        return removeSettingsProxy(world, name);
    return fail("未知的体检操作。");
}

}  // namespace veltrano
