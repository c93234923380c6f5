// A Linux machine is no host of WSL: no distributions, no wsl.exe.
#include "platform/wsl.hpp"

namespace veltrano {

Result<std::vector<WslRecord>> wslRecords() {
    return std::vector<WslRecord>{};
}

std::string wslProgram() {
    return {};
}

bool wslEnvironmentShared() {
    return false;
}

}  // namespace veltrano
