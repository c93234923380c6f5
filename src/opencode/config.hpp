#pragma once
// OpenCode's global configuration as a connect writes it: a provider of ours for the key's group
// (the Responses API for the GPT group, the Messages API for the Claude group) whose key is named,
// never written ({env:NAME}), and the start model where the user has none of their own.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

inline constexpr const char* kClaudeKeyName = "VELTRANO_CLAUDE_KEY";

// OpenCode's global configuration folder: $XDG_CONFIG_HOME/opencode, else ~/.config/opencode, on
// Windows as well. OpenCode takes it from xdg-basedir's xdgConfig (packages/opencode/src/global/
// index.ts), which is XDG_CONFIG_HOME or the home folder's .config on every system; it reads
// config.json, opencode.json and opencode.jsonc there, later ones over earlier ones.
[[nodiscard]] Result<std::filesystem::path> opencodeFolder(const UserFolders& folders);
// The file a connect writes: opencode.jsonc when that is the one present, else opencode.json.
[[nodiscard]] Result<std::filesystem::path> opencodeConfigPath(const UserFolders& folders);

struct OpencodeProvider {
    std::string id;        // "veltrano" or "veltrano-claude"
    std::string npm;       // the client library OpenCode loads for it
    std::string name;      // shown in OpenCode's model list
    std::string variable;  // where the key is saved
    std::vector<std::string> models;
    std::string startModel;  // "id/model"
};

// The provider for the key's group, from the models it offers: the GPT group first, then the
// Claude group (its models chosen as Claude Code's connect chooses them). Neither: a sentence.
[[nodiscard]] Result<OpencodeProvider> providerForModels(const std::vector<std::string>& offered);

// Both of ours, for a reader that knows only the provider's id.
[[nodiscard]] bool ourProviderId(std::string_view id);

// The provider's member as written.
[[nodiscard]] nlohmann::json providerValue(const OpencodeProvider& p, std::string_view apiBase);

struct OpencodeChange {
    std::string text;  // the new file
    std::vector<std::string>
        notes;  // sentences for the user (a model of theirs kept, ours disabled)
};

// The file with our provider set and the start models chosen; other members as they were.
[[nodiscard]] Result<OpencodeChange> opencodeConfigWith(std::string_view bytes,
                                                        const OpencodeProvider& p,
                                                        std::string_view apiBase);

// Why OpenCode will not load the provider `id` under `config`'s disabled_providers or
// enabled_providers; empty when it will.
[[nodiscard]] std::string providerBlocked(const nlohmann::json& config, const std::string& id);

}  // namespace veltrano
