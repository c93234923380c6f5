#pragma once
// What the tools dialog shows for a tool: the version installed in the Codex home (read from the
// marker files the tools leave there), the built-in one, and the latest online one.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "tools/release.hpp"

namespace veltrano {

struct ToolStatus {
    bool Installed = false;
    std::string InstalledVersion;  // empty when not recorded
    std::string BundledVersion;
    int ModelCount = 0;  // "models" only
    bool CanUseBundled = false;
    std::string OnlineVersion;
    bool OnlineAvailable = false;
    std::string Message;

    // The version an online release must beat: the installed one when it is newer than the
    // built-in one, else the built-in one.
    std::string baseline() const;
};

// The status as the tools dialog reads it.
nlohmann::json toJson(const ToolStatus& status);

// The image tool's folder below the Codex home.
std::filesystem::path imageToolFolder(const std::filesystem::path& codexHome);

// A plain file (links not followed) of at most `limit` bytes; nothing on any failure.
std::optional<std::string> readLocalToolFile(const std::filesystem::path& path, std::size_t limit);

// A version file's version ("v" or "V" allowed in front), or empty.
std::string readToolVersion(const std::filesystem::path& path);

// A plain file (links not followed) of more than 0 bytes.
bool regularNonempty(const std::filesystem::path& path);

// The installed and built-in facts of `kind`; unreadable markers count as not installed.
[[nodiscard]] Result<ToolStatus> localToolStatus(const std::filesystem::path& codexHome,
                                                 std::string_view kind, const toolBundle& bundle);

// The status with an online release's version, availability and message; an invalid release
// (also the empty one) leaves it as it is.
ToolStatus withOnlineStatus(std::string_view kind, const Release& release, ToolStatus status);

}  // namespace veltrano
