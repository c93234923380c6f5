#pragma once
// What the WSL distributions are reached through: wsl.exe, WSL's record of the user's
// distributions, and the Linux program this build carries for them. Start-up takes the system's;
// a test names stand-ins.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/wsl.hpp"

namespace veltrano {

// The Linux program as carried: gzip-packed, with the SHA-256 of the bytes it unpacks to.
struct LinuxProgram {
    std::string_view gzip;
    std::string digest;
};

// The program this build carries; nullopt in a build that carries none.
[[nodiscard]] std::optional<LinuxProgram> carriedLinuxProgram();

struct WslHost {
    std::string program = wslProgram();  // wsl.exe; empty: WSL is not installed
    std::function<Result<std::vector<WslRecord>>()> records = wslRecords;
    std::function<std::optional<LinuxProgram>()> linuxProgram = carriedLinuxProgram;
    // The first call into a distribution, which may start it (a WSL 2 start takes seconds).
    std::chrono::milliseconds startLimit = std::chrono::seconds(60);
    // A command of ours there: a connect waits for the gateway and for another run's lock.
    std::chrono::milliseconds runLimit = std::chrono::seconds(180);
};

}  // namespace veltrano
