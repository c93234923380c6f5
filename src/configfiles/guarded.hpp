#pragma once
// Reading and replacing other programs' configuration files without losing or half-writing them:
// a size cap, plain files only, a temporary file renamed over the target, a refusal when someone
// else changed the file since we read it, and a backup of what we read beside it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.hpp"

namespace veltrano {

inline constexpr std::uint64_t kConfigSizeCap = std::uint64_t{8} * 1024 * 1024;

struct ConfigRead {
    std::string bytes;  // empty for a missing file
    bool exists = false;
};

// What a save left behind: the backup's path (empty when none was made) and the outcome. A rename
// that fails after the backup was written reports both.
struct Saved {
    std::string backupPath;
    Status status;
};

// A missing file is no bytes and exists == false, not an error.
[[nodiscard]] Result<ConfigRead> readConfig(const std::filesystem::path& path);

// Replaces the file with `next`, provided it still holds exactly `before` (or is still missing).
// Writes nothing when an existing file already holds `next`.
[[nodiscard]] Saved saveConfig(const std::filesystem::path& path, const std::string& before,
                               bool existedBefore, const std::string& next);

// The shape of saveConfig, so that a caller can hand a writer down that also notes what it wrote.
using SaveStep = std::function<Saved(const std::filesystem::path&, const std::string& before,
                                     bool existed, const std::string& after)>;

using ConfigChange = std::function<Result<std::string>(const std::string& bytes)>;

// Read, change, save; an error from the read or the change leaves the file alone.
[[nodiscard]] Saved applyConfig(const std::filesystem::path& path, const ConfigChange& change);

}  // namespace veltrano
