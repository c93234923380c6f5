#pragma once
// Undoing one file this program wrote, unless someone else changed it since, and the line that
// tells the user where a backup lies.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/paths.hpp"
#include "configfiles/guarded.hpp"
#include "platform/files.hpp"

namespace veltrano {

enum class PutBack : std::uint8_t { Restored, ChangedByOthers, Failed };

// The file still holds `written`: its backup goes back over it (or, when it did not exist before,
// it is deleted). Anything else there is left alone.
inline PutBack putBack(const std::filesystem::path& path, const std::string& written, bool existed,
                       const std::string& backup) {
    auto now = readConfig(path);
    if (!now || !now->exists || now->bytes != written) return PutBack::ChangedByOthers;
    const Status restored = existed ? replaceFile(pathFromUtf8(backup), path) : removeFile(path);
    return restored ? PutBack::Restored : PutBack::Failed;
}

// A new line naming the backup under `label`; nothing when no backup was made.
inline std::string backupLine(const std::string& backup, std::string_view label = "原配置备份：") {
    return backup.empty() ? "" : "\n" + std::string(label) + backup;
}

}  // namespace veltrano
