#pragma once
// One WSL distribution as a place to connect: our Linux program is copied into its default user's
// ~/.local/share/veltrano-quick-connect/ when missing or different, checked against the digest this
// build carries, and run there through wsl.exe with its input on standard input. Every failure to
// get there is a sentence that names the distribution; none of them writes anything else in it.
#include <optional>
#include <string>
#include <vector>

#include "platform/context.hpp"
#include "wsl/host.hpp"

namespace veltrano {

struct PlaceAnswer {
    int exitCode = 0;
    std::string out;
    std::string err;
};

// Runs our Linux program in `name` with `arguments`. Fails when the distribution does not start
// or answer in time, is not x86-64, has no /bin/sh or no writable home, or the copy does not match.
[[nodiscard]] Result<PlaceAnswer> runInDistribution(const Context& ctx, const WslHost& host,
                                                    const std::string& name,
                                                    const std::vector<std::string>& arguments,
                                                    const std::optional<std::string>& input);

}  // namespace veltrano
