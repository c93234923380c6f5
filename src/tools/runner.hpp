#pragma once
// Work handed to child programs: files staged in a fresh temporary folder, removed on every way
// out; the image tool run with its input; Windows PowerShell run with its output captured.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "platform/child.hpp"
#include "platform/context.hpp"

namespace veltrano {

// File name (no folders) to bytes.
using StagingSet = std::map<std::string, std::string>;

// Fixed errors, recognised by identity.
const Error& errScriptBlocked();  // PowerShell's execution policy refused the script
const Error& errDeadline();       // the run's time-out passed
const Error& errCancelled();      // the application is closing

// Writes the files into a new "veltrano-tools-…" folder, calls `step` with it, then removes the
// files (newest first) and the folder, whatever happened. Files the child made stay, and so does
// the folder then.
[[nodiscard]] Status stageInstallFiles(
    const StagingSet& files, const std::function<Status(const std::filesystem::path&)>& step);

// The child command: hidden, in `folder`, with this process's environment and CODEX_HOME set last
// (replacing any entry of that name in any letter case).
ChildCommand toolCommand(const std::string& codexHome, const std::filesystem::path& folder,
                         const std::string& program, std::vector<std::string> arguments);

inline constexpr std::chrono::milliseconds kToolTimeout = std::chrono::seconds(120);

// Runs a program with `input` on standard input, for at most `timeout`; its output is discarded.
[[nodiscard]] Status runToolProcess(const Context& ctx, const std::string& codexHome,
                                    const std::filesystem::path& folder, const std::string& program,
                                    std::vector<std::string> arguments, std::string input,
                                    std::chrono::milliseconds timeout = kToolTimeout);

struct PowerShellRun {
    std::string output;  // standard output (first 4096 bytes), "\r\n" made "\n"; also on failure
    Status status;
};

// Runs `command` in Windows PowerShell with UTF-8 output and errors made terminating. The status is
// errDeadline or errCancelled when the run was cut short, errScriptBlocked when the policy refused
// it, else the run's own.
PowerShellRun runEmbeddedPowerShell(const Context& ctx, std::chrono::milliseconds timeout,
                                    const std::string& codexHome,
                                    const std::filesystem::path& folder,
                                    const std::string& command);

}  // namespace veltrano
