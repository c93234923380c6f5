/*
 * Finds the user's home folder and the program's state folder from environment variables; neither
 * folder is created or checked for existence.
 */
#include <cstdlib>

#include "platform/home.hpp"

namespace veltrano {

Result<std::filesystem::path> homeFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return fail("$HOME is not defined");
    return std::filesystem::path(home);
}

std::filesystem::path stateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty value is ignored, as the XDG base directory specification asks.
    if (state != nullptr && *state == '/')
        return std::filesystem::path(state) / "veltrano-quick-connect";
    auto home = homeFolder();
    // Without a home the result is an empty path, not an error, so callers have to test for it.
    if (!home) return {};
    return *home / ".local" / "state" / "veltrano-quick-connect";
}

}  // namespace veltrano
