#pragma once
// Codex's config.toml: where it is, the connection edit that points Codex at the gateway, the test
// whether it already does, and the key an earlier connection saved for the user.
#include <toml++/toml.h>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/user_environment.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

inline constexpr const char* kCodexKeyName = "VELTRANO_CODEX_KEY";

// The gateway's API base as written into and compared against config.toml.
std::string gatewayApiBase(std::string_view gatewayOrigin);

// config.toml in CODEX_HOME when that is set and non-empty, else in ~/.codex.
[[nodiscard]] Result<std::filesystem::path> codexPath(const UserFolders& folders);

// Parses TOML text (a leading byte-order mark skipped), carrying the reader's position on failure.
[[nodiscard]] Result<toml::table> parseTOML(std::string_view bytes);

using TomlEdit = std::function<Status(toml::table&)>;

// Parse, edit, write back in the fixed layout; the output never carries a byte-order mark.
[[nodiscard]] Result<std::string> setTOML(std::string_view bytes, const TomlEdit& edit);

// The table under `key`, created empty when absent; any other value there is refused.
[[nodiscard]] Result<toml::table*> tomlTable(toml::table& table, std::string_view key);

// The connection edit, then the optional catalog step on the same document.
[[nodiscard]] Result<std::string> codexConfig(std::string_view bytes, std::string_view apiBase,
                                              const TomlEdit& catalogStep = {});

// Whether the active provider's base_url is the gateway's API base (and no named profile is on).
[[nodiscard]] Result<bool> codexUsesVeltrano(std::string_view bytes, std::string_view apiBase);

// The stored key, trimmed, when Codex is connected and the key has the gateway's key form.
[[nodiscard]] Result<std::string> reusableCodexKey(std::string_view config, std::string_view stored,
                                                   std::string_view apiBase);

// The key saved by an earlier connection, for a connect without a typed key.
[[nodiscard]] Result<std::string> savedCodexKey(UserEnvironment& env, const UserFolders& folders,
                                                std::string_view apiBase);

}  // namespace veltrano
