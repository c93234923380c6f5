#include "opencode/config.hpp"

#include <algorithm>

#include "base/patterns.hpp"
#include "codex/config.hpp"
#include "configfiles/jsonc.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

bool listed(const json& list, const std::string& id) {
    return list.is_array() && std::ranges::any_of(list, [&](const json& v) { return v == id; });
}

// Whether the start model `name` names may be set: none yet, or one of ours.
bool oursToSet(const json& config, const char* name) {
    if (!config.contains(name)) return true;
    const json& v = config[name];
    if (!v.is_string()) return false;
    const std::string model = v.get<std::string>();
    const auto slash = model.find('/');
    return slash != std::string::npos && ourProviderId(model.substr(0, slash));
}

}  // namespace

Result<std::filesystem::path> opencodeFolder(const UserFolders& folders) {
    if (!folders.configHome.empty()) return folders.configHome / "opencode";
    if (!folders.home) return fail(folders.home.error());
    return *folders.home / ".config" / "opencode";
}

Result<std::filesystem::path> opencodeConfigPath(const UserFolders& folders) {
    auto folder = opencodeFolder(folders);
    if (!folder) return fail(folder.error());
    std::filesystem::path plainFile = *folder / "opencode.json";
    std::filesystem::path commentedFile = *folder / "opencode.jsonc";
    auto plain = examineEntry(plainFile);
    auto commented = examineEntry(commentedFile);
    if ((!plain || !plain->exists) && commented && commented->exists) return commentedFile;
    return plainFile;
}

bool ourProviderId(std::string_view id) {
    return id == "veltrano" || id == "veltrano-claude";
}

Result<OpencodeProvider> providerForModels(const std::vector<std::string>& offered) {
    auto has = [&](const char* m) { return std::ranges::find(offered, m) != offered.end(); };
    if (has("gpt-6.2-sol")) {
        OpencodeProvider p{"veltrano", "@ai-sdk/openai", "Veltrano", kCodexKeyName, {}, ""};
        for (const char* m : {"gpt-6.2-sol", "gpt-6.2-astra"})
            if (has(m)) p.models.emplace_back(m);
        p.startModel = "veltrano/gpt-6.2-sol";
        return p;
    }
    OpencodeProvider p{
        "veltrano-claude", "@ai-sdk/anthropic", "Veltrano Claude", kClaudeKeyName, {}, "",
    };
    for (const auto& m : offered)
        if (claudeModelPattern().matches(m)) p.models.push_back(m);
    if (p.models.empty())
        return fail(
            "这个密钥所在的分组既没有 GPT-6.2 模型，也没有 Claude 模型。请复制 GPT 分组或 Claude "
            "分组的 API Key 后重试。\nOpenCode 配置没有改动。");
    auto sonnet = std::ranges::find_if(
        p.models, [](const auto& m) { return m.starts_with("claude-sonnet-"); });
    p.startModel = p.id + "/" + (sonnet != p.models.end() ? *sonnet : p.models.front());
    return p;
}

json providerValue(const OpencodeProvider& p, std::string_view apiBase) {
    json models = json::object();
    for (const auto& m : p.models) models[m] = {{"name", m}};
    return {{"npm", p.npm},
            {"name", p.name},
            {"options", {{"baseURL", apiBase}, {"apiKey", "{env:" + p.variable + "}"}}},
            {"models", models}};
}

std::string providerBlocked(const json& config, const std::string& id) {
    if (listed(config.value("disabled_providers", json()), id))
        return "disabled_providers 中有 " + id + "，OpenCode 不会加载它；请从中删除 " + id + "。";
    if (config.contains("enabled_providers") && !listed(config["enabled_providers"], id))
        return "enabled_providers 中没有 " + id + "，OpenCode 不会加载它；请把 " + id + " 加进去。";
    return {};
}

Result<OpencodeChange> opencodeConfigWith(std::string_view bytes, const OpencodeProvider& p,
                                          std::string_view apiBase) {
    auto config = parseJsonc(bytes);
    if (!config) return fail(Error("OpenCode 配置" + config.error().text()));
    if (!config->is_object()) return fail("OpenCode 配置不是 JSON 对象");
    if (config->contains("provider") && !(*config)["provider"].is_object())
        return fail("OpenCode 配置中的 provider 不是对象");
    OpencodeChange change;
    auto text = jsoncWith(bytes, {"provider", p.id}, providerValue(p, apiBase));
    if (!text) return fail(text.error());
    for (const char* name : {"model", "small_model"}) {
        if (!oursToSet(*config, name)) {
            if (std::string(name) == "model")
                change.notes.push_back("保留了你设置的 model（" + (*config)[name].dump() +
                                       "）；要用 Veltrano，请在 OpenCode "
                                       "中选择 " +
                                       p.startModel + "。");
            continue;
        }
        text = jsoncWith(*text, {name}, p.startModel);
        if (!text) return fail(text.error());
    }
    if (auto blocked = providerBlocked(*config, p.id); !blocked.empty())
        change.notes.push_back("注意：" + blocked);
    change.text = std::move(*text);
    return change;
}

}  // namespace veltrano
