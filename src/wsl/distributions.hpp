#pragma once
// The user's WSL distributions as the assistant sees them: which it can connect, which are running
// (a stopped one is started only by a connect or a check-up), and why the others are not a user's
// Linux it can reach.
#include <string>
#include <vector>

#include "platform/context.hpp"
#include "wsl/host.hpp"

namespace veltrano {

struct Distribution {
    std::string name;
    bool isDefault = false;
    bool running = false;
    std::string unusable;  // why no connect reaches it; empty when one can
};

// Every distribution WSL records, in its order. Fails with a sentence when WSL is not installed.
[[nodiscard]] Result<std::vector<Distribution>> listDistributions(const Context& ctx,
                                                                  const WslHost& host);

// The distributions `which` names: "all" is every usable one (a sentence when there is none);
// anything else is one name as WSL spells it, ignoring case, and must be usable.
[[nodiscard]] Result<std::vector<std::string>> chooseDistributions(
    const std::vector<Distribution>& found, const std::string& which);

// The names in wsl.exe's "--list --quiet" answer: UTF-16LE as wsl.exe writes to a pipe, or UTF-8
// when WSL_UTF8 is set; one a line.
[[nodiscard]] std::vector<std::string> listedNames(std::string_view output);

}  // namespace veltrano
