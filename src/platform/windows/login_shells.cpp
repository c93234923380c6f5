#include "platform/login_shells.hpp"

namespace veltrano {

// Windows programs take the user environment from the registry whatever starts them.
std::vector<LoginShell> loginShells(const std::filesystem::path&) {
    return {};
}

}  // namespace veltrano
