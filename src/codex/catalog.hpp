#pragma once
// Codex's model catalog: the format as far as we rely on it, and the plan that makes sure the
// catalog Codex will use offers gpt-6.2-sol and gpt-6.2-astra with the "high" effort. Planning
// only: the connect transaction carries out (and, on failure, undoes) the one catalog write planned
// here.
#include <toml++/toml.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/file_tree.hpp"
#include "configfiles/json.hpp"

namespace veltrano {

inline constexpr const char* kGPT62CatalogName = "veltrano-gpt-6.2-models.json";
inline constexpr const char* kImportCatalogName = "veltrano-models.json";

struct codexModelCatalog {
    JsonObject fields;
    std::vector<RawJson> models;
    std::map<std::string, std::size_t> index;  // slug → position in models

    // Brings usable gpt-6.2-sol and gpt-6.2-astra entries over from `source`: an unusable entry is
    // replaced in place, a missing one appended. True when anything changed.
    [[nodiscard]] Result<bool> addGPT62(const std::vector<RawJson>& sourceModels,
                                        const std::map<std::string, std::size_t>& sourceIndex);
};

struct catalogChange {
    std::filesystem::path path;  // empty: no write planned
    std::string old;
    std::string next;
    bool exists = false;
    bool active = false;  // config.toml already named this file
};

// The built-in official catalog.
[[nodiscard]] Result<std::string> builtinCatalog(const FileTree& packages);

[[nodiscard]] Result<codexModelCatalog> readCodexModelCatalog(std::string_view bytes);

// Listed, usable through the API, and offering the "high" effort.
bool usableGPT62Model(const RawJson& entry);

// "~/" (or "~\") means the user's home folder (empty: not known, and such a value is refused); a
// relative value is under the Codex home.
[[nodiscard]] Result<std::filesystem::path> resolveCodexCatalogPath(
    const std::filesystem::path& codexHome, const std::filesystem::path& userHome,
    const std::string& configured);

// The catalog step of the connection edit: may set model_catalog_json in `doc`.
[[nodiscard]] Result<catalogChange> prepareGPT62Catalog(const std::filesystem::path& codexHome,
                                                        const std::filesystem::path& userHome,
                                                        toml::table& doc, std::string_view builtin);

struct CodexConnectionPlan {
    std::string config;  // the new config.toml
    catalogChange catalog;
};

[[nodiscard]] Result<CodexConnectionPlan> prepareCodexConnection(
    const std::filesystem::path& configPath, const std::filesystem::path& userHome,
    std::string_view configBytes, std::string_view builtin, std::string_view apiBase);

}  // namespace veltrano
