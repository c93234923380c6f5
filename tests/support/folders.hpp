#pragma once
// The user's folders for one test, without touching the process environment.
#include <filesystem>

#include "platform/user_folders.hpp"

// Everything under `home`: the profile folder itself, LOCALAPPDATA and APPDATA beneath it as
// "local" and "roaming", the assistant's state in "state", and neither CODEX_HOME nor
// CLAUDE_CONFIG_DIR set.
inline veltrano::UserFolders foldersUnder(const std::filesystem::path& home) {
    return {.home = home,
            .localAppData = home / "local",
            .appData = home / "roaming",
            .stateFolder = home / "state"};
}
