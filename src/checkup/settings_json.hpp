#pragma once
// Claude Code's JSON files as the check-up reads them: whole documents, never written back.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace veltrano {

// A JSON object file within the guarded reads' cap, a byte-order mark skipped; nullopt when the
// file is missing; fails when it cannot be read or is not an object.
[[nodiscard]] Result<std::optional<nlohmann::json>> readJsonObject(
    const std::filesystem::path& path);

// The text member `name` of `object`; empty when absent or not a text.
std::string textMember(const nlohmann::json& object, const std::string& name);

}  // namespace veltrano
