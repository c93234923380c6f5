#include "platform/user_folders.hpp"

#include "base/paths.hpp"
#include "platform/environment.hpp"
#include "platform/home.hpp"

namespace veltrano {
namespace {

std::filesystem::path folderNamed(std::string_view name) {
    const std::string value = environmentValue(name);
    return value.empty() ? std::filesystem::path() : pathFromUtf8(value);
}

}  // namespace

std::filesystem::path workingFolder() {
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : here;
}

UserFolders currentUserFolders() {
    return UserFolders{
        .home = homeFolder(),
        .codexHome = folderNamed("CODEX_HOME"),
        .claudeConfig = folderNamed("CLAUDE_CONFIG_DIR"),
        .localAppData = folderNamed("LOCALAPPDATA"),
        .appData = folderNamed("APPDATA"),
        .configHome = folderNamed("XDG_CONFIG_HOME"),
        .workingFolder = workingFolder(),
        .stateFolder = stateFolder(),
    };
}

}  // namespace veltrano
