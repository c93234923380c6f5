#pragma once
// Stopping the Codex desktop program and its background processes of the user's session after a
// change, so that their next start reads the new files. Nothing is stopped when the assistant
// itself runs under Codex.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/processes.hpp"

namespace veltrano {

// The two fixed outcomes a caller may tell apart.
const Error& errStartedFromCodex();
const Error& errCodexStillRunning();

using PidTest = std::function<bool(std::uint32_t)>;

// The image names that make a process Codex's, without the executable suffix. The program always
// uses the defaults; tests give names of their own so that they stop only what they started.
struct CodexImageNames {
    std::vector<std::string> main = {"ChatGPT", "codex"};
    std::vector<std::string> background = {"codex-code-mode-host", "codex-command-runner",
                                           "codex-computer-use-swift"};
};

bool isCodexProcess(std::string_view name, const CodexImageNames& names = {});
bool isCodexBackgroundProcess(std::string_view name, const CodexImageNames& names = {});

// A Codex background executable in one of the places Codex installs them (`localAppData` is the
// user's LOCALAPPDATA folder, empty when not known).
bool isInstalledCodexHelper(const std::string& path, const std::filesystem::path& localAppData,
                            const CodexImageNames& names = {});

struct CodexTargets {
    std::vector<std::uint32_t> pids;  // deepest first, so children go before their parents
    bool startedFromCodex = false;
};

CodexTargets codexProcessTargets(const ProcessSnapshot& snapshot, std::uint32_t self,
                                 const PidTest& sameSession, const PidTest& installed,
                                 const CodexImageNames& names = {});

// One pass: stops each listed process that is still what the snapshot says, then waits a while.
void terminateCodexTargets(const std::vector<std::uint32_t>& pids, const ProcessSnapshot& snapshot,
                           const PidTest& sameSession, const CodexImageNames& names = {});

// Repeats passes until no target is left or the deadline passes.
[[nodiscard]] Status closeOpenAIClients(const std::filesystem::path& localAppData,
                                        const CodexImageNames& names = {});

}  // namespace veltrano
