#include <cstdlib>

#include "platform/home.hpp"

namespace veltrano {

Result<std::filesystem::path> homeFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return fail("$HOME is not defined");
    return std::filesystem::path(home);
}

}  // namespace veltrano
