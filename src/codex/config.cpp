/*
 * Reads and edits the text of Codex's config.toml and tells whether it points at the gateway.
 * Edits go through setTOML, which parses, applies a callback and serializes the whole table again,
 * so an error at any step yields no text. codexConfig is the edit for connecting, and
 * codexUsesVeltrano recognizes its result. savedCodexKey builds on that check and hands back a
 * stored key only for a configuration that uses the gateway.
 */
#include "codex/config.hpp"

#include "base/paths.hpp"
#include "base/text.hpp"
#include "codex/toml_depth.hpp"
#include "codex/toml_write.hpp"
#include "configfiles/guarded.hpp"
#include "gateway/key_checks.hpp"

namespace veltrano {
namespace {

const char* const kNotConnected = "Codex 尚未配置 Veltrano，请输入 GPT 分组 API Key";
const char* const kNoSavedKey = "没有找到已保存的 GPT 分组 API Key，请重新输入";

// A key that, when present, must hold a string.
Result<std::string> optionalString(const toml::table& t, std::string_view key) {
    const toml::node* n = t.get(key);
    if (n == nullptr) return std::string();
    if (!n->is_string()) return fail("toml: " + std::string(key) + " is not a string");
    return n->as_string()->get();
}

}  // namespace

// codexUsesVeltrano compares against this exact string and trims slashes from the configured side
// alone, so the origin must come without a trailing slash: "X/" would give "X//v1".
std::string gatewayApiBase(std::string_view gatewayOrigin) {
    return std::string(gatewayOrigin) + "/v1";
}

// An explicit Codex home wins, so an unknown user home is an error only when that one is empty.
Result<std::filesystem::path> codexPath(const UserFolders& folders) {
    if (!folders.codexHome.empty()) return (folders.codexHome / "config.toml").lexically_normal();
    if (!folders.home) return fail(folders.home.error());
    return (*folders.home / ".codex" / "config.toml").lexically_normal();
}

Result<toml::table> parseTOML(std::string_view bytes) {
    // Measured on the raw text before the parser runs; a depth equal to the limit still passes.
    if (tomlNestingDepth(bytes) > kMaxTomlDepth)
        return fail("toml: nested more than " + std::to_string(kMaxTomlDepth) + " levels deep");
    try {
        // The reader skips one leading byte-order mark itself, and refuses a second.
        return toml::parse(bytes);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        return fail("toml: line " + std::to_string(at.line) + ", column " +
                    std::to_string(at.column) + ": " + std::string(e.description()));
    }
}

Result<std::string> setTOML(std::string_view bytes, const TomlEdit& edit) {
    auto doc = parseTOML(bytes);
    if (!doc)
        return fail(Error("Codex 配置不是有效的 TOML；请先在 Codex 中修复配置")
                        .withDetail(doc.error().text()));
    // The callback may have changed the table before it failed, but the table is local, so a
    // half-made edit is dropped with it.
    if (auto edited = edit(*doc); !edited) return fail(edited.error());
    return writeTOML(*doc);
}

Result<toml::table*> tomlTable(toml::table& table, std::string_view key) {
    toml::node* n = table.get(key);
    // A missing table is created empty. The returned pointer refers into the caller's table and
    // must not outlive it.
    if (n == nullptr) return table.insert_or_assign(key, toml::table{}).first->second.as_table();
    if (!n->is_table()) return fail(format("Codex 配置的 %s 不是表格；已保留原文件", {key}));
    return n->as_table();
}

Result<std::string> codexConfig(std::string_view bytes, std::string_view apiBase,
                                const TomlEdit& catalogStep) {
    return setTOML(bytes, [&](toml::table& doc) -> Status {
        // A named profile can override the top-level model and provider set below, so the edit is
        // refused rather than left without effect.
        if (const auto* profile = doc.get_as<std::string>("profile");
            profile && !profile->get().empty())
            return fail(
                "当前启用了 Codex 命名配置。请切回默认配置，或按本站手动接入指南配置该 Profile");
        // Other providers stay, while an earlier "veltrano" entry is replaced whole, including any
        // extra keys in it. The entry names the variable that holds the key, not the key itself.
        auto providers = tomlTable(doc, "model_providers");
        if (!providers) return fail(providers.error());
        (*providers)
            ->insert_or_assign("veltrano", toml::table{
                                               {"name", "Veltrano"},
                                               {"base_url", std::string(apiBase)},
                                               {"wire_api", "responses"},
                                               {"env_key", kCodexKeyName},
                                               {"requires_openai_auth", true},
                                           });
        doc.insert_or_assign("model", "gpt-6.2-sol");
        doc.insert_or_assign("model_reasoning_effort", "high");
        doc.insert_or_assign("model_provider", "veltrano");
        // Extends an existing list but does not create one: ["low", "medium"] gains "high", and a
        // list that already has it is untouched.
        if (auto* desktop = doc.get_as<toml::table>("desktop")) {
            if (auto* efforts = desktop->get_as<toml::array>("enabled-reasoning-efforts")) {
                bool hasHigh = false;
                for (const auto& e : *efforts)
                    hasHigh = hasHigh || e.value<std::string>() == "high";
                if (!hasHigh) efforts->push_back("high");
            }
        }
        // Runs last on the same document, so what the catalog step sets is serialized with the
        // rest. An empty function means there is no such step.
        return catalogStep ? catalogStep(doc) : Status{};
    });
}

Result<bool> codexUsesVeltrano(std::string_view bytes, std::string_view apiBase) {
    auto doc = parseTOML(bytes);
    if (!doc) return fail(doc.error());
    auto profile = optionalString(*doc, "profile");
    auto active = optionalString(*doc, "model_provider");
    if (!profile || !active) return fail(!profile ? profile.error() : active.error());
    std::string baseUrl;
    if (const toml::node* providers = doc->get("model_providers")) {
        if (!providers->is_table()) return fail("toml: model_providers is not a table");
        // Inactive providers are type-checked as well, so a malformed entry gives an error and not
        // a plain "not connected".
        for (const auto& [name, entry] : *providers->as_table()) {
            if (!entry.is_table())
                return fail("toml: model_providers." + std::string(name.str()) + " is not a table");
            auto url = optionalString(*entry.as_table(), "base_url");
            if (!url) return fail(url.error());
            if (name.str() == *active) baseUrl = *url;
        }
    }
    // Tested after the provider checks, so a named profile does not hide a malformed table.
    if (!profile->empty()) return false;
    // With no matching provider baseUrl is still empty and cannot equal a base ending in "/v1"; a
    // configured ".../v1/" does match.
    return trimTrailingSlashes(baseUrl) == apiBase;
}

Result<std::string> reusableCodexKey(std::string_view config, std::string_view stored,
                                     std::string_view apiBase) {
    auto connected = codexUsesVeltrano(config, apiBase);
    // An unreadable configuration and one that points elsewhere get the same answer, and the
    // stored key is not looked at in either case.
    if (!connected || !*connected) return fail(kNotConnected);
    auto key = validateKey(stored);
    if (!key) return fail(kNoSavedKey);
    return key;
}

Result<std::string> savedCodexKey(UserEnvironment& env, const UserFolders& folders,
                                  std::string_view apiBase) {
    auto path = codexPath(folders);
    if (!path) return fail("无法找到 Codex 配置");
    auto config = readConfig(*path);
    if (!config || !config->exists) return fail(kNotConnected);
    auto stored = env.read(kCodexKeyName);
    if (!stored) return fail(kNoSavedKey);
    // A value of any other kind is treated like a missing key, so its text is not passed on.
    if (stored->kind != EnvKind::String && stored->kind != EnvKind::ExpandString)
        return fail(kNoSavedKey);
    return reusableCodexKey(config->bytes, stored->text, apiBase);
}

}  // namespace veltrano
