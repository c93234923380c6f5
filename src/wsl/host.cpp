#include "wsl/host.hpp"

#include "packages/embedded.hpp"

namespace veltrano {

std::optional<LinuxProgram> carriedLinuxProgram() {
    auto gzip = embeddedLinuxProgramFile("linux/veltrano-quick-connect.gz");
    auto digest = embeddedLinuxProgramFile("linux/veltrano-quick-connect.sha256");
    if (!gzip || !digest || digest->size() != 64) return std::nullopt;
    return LinuxProgram{*gzip, std::string(*digest)};
}

}  // namespace veltrano
