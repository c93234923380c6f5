#pragma once
// Stopping the Codex desktop program and its background processes of the user's session after a
// change, so that their next start reads the new files. Nothing is stopped when the assistant
// itself runs under Codex.
#include <cstdint>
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

bool isCodexProcess(std::string_view name);
bool isCodexBackgroundProcess(std::string_view name);

// A Codex background executable in one of the places Codex installs them.
bool isInstalledCodexHelper(const std::string& path);

struct CodexTargets {
    std::vector<std::uint32_t> pids;  // deepest first, so children go before their parents
    bool startedFromCodex = false;
};

CodexTargets codexProcessTargets(const ProcessSnapshot& snapshot, std::uint32_t self,
                                 const PidTest& sameSession, const PidTest& installed);

// One pass: stops each listed process that is still what the snapshot says, then waits a while.
void terminateCodexTargets(const std::vector<std::uint32_t>& pids, const ProcessSnapshot& snapshot,
                           const PidTest& sameSession);

// Repeats passes until no target is left or the deadline passes.
Status closeOpenAIClients();

}  // namespace veltrano
