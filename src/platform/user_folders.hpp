#pragma once
// The user's folders as the clients find them. Each operation reads them anew when it starts (a
// variable changed while the assistant runs counts from the next click) and hands the value down,
// so the code below never looks them up itself and a test can simply build one.
#include <filesystem>

#include "base/error.hpp"

namespace veltrano {

struct UserFolders {
    // The profile folder ($HOME elsewhere); the error says why it is not known.
    Result<std::filesystem::path> home = fail("the user's profile folder is not known");
    std::filesystem::path codexHome;      // CODEX_HOME as set; empty when not set
    std::filesystem::path claudeConfig;   // CLAUDE_CONFIG_DIR as set; empty when not set
    std::filesystem::path localAppData;   // LOCALAPPDATA; empty when not set
    std::filesystem::path appData;        // APPDATA; empty when not set
    std::filesystem::path configHome;     // XDG_CONFIG_HOME as set (OpenCode reads it everywhere)
    std::filesystem::path workingFolder;  // where the assistant was started; empty when unknown
    // The assistant's own state (the connect journal, removed values): under LOCALAPPDATA on
    // Windows, XDG_STATE_HOME elsewhere. Empty when neither it nor the profile folder is known.
    std::filesystem::path stateFolder;
};

// The folders as this process's environment names them now.
[[nodiscard]] UserFolders currentUserFolders();

}  // namespace veltrano
