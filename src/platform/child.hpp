#pragma once
// Child programs run to their end or their deadline: a working folder, a whole environment,
// optional standard input, and the two output streams each kept in a capped collector, so a chatty
// child is never blocked on a full pipe.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/context.hpp"

namespace veltrano {

// Keeps the first `limit` bytes written to it and accepts, then drops, the rest.
class CappedOutput {
  public:
    static constexpr std::size_t kLimit = 4096;
    explicit CappedOutput(std::size_t limit = kLimit) : limit_(limit) {}
    void write(std::string_view piece);
    const std::string& data() const { return data_; }

  private:
    std::size_t limit_;
    std::string data_;
};

struct ChildCommand {
    std::string program;  // a full path; the search path is not used. Linux runs a ".exe" in Wine
    std::vector<std::string> arguments;
    std::string workingFolder;
    std::vector<std::string> environment;  // the child's whole environment, "NAME=value"
    std::optional<std::string> input;      // standard input; without it the child reads nothing
    bool capture = false;                  // keep both output streams; otherwise discard them
    std::size_t captureLimit = CappedOutput::kLimit;  // bytes kept of each stream
};

struct ChildOutcome {
    int exitCode = -1;
    bool killed = false;  // stopped at the deadline or because the context ended
    std::string out;      // the first captureLimit bytes of each stream, when captured
    std::string err;
};

// Runs the command hidden (no console window on Windows) and waits, killing it when `deadline`
// passes or `ctx` is cancelled. Fails only when the child cannot be started.
[[nodiscard]] Result<ChildOutcome> runChild(const Context& ctx, const ChildCommand& command,
                                            std::chrono::steady_clock::time_point deadline);

// This process's environment as "NAME=value" entries, in UTF-8.
std::vector<std::string> processEnvironment();

// A program that starts children for us, and the entries it needs in their environment.
struct HostProgram {
    std::string program;
    std::vector<std::string> environment;
};

// How this machine runs what the Windows program runs. On Windows both stay empty: Windows
// PowerShell is the system's own and a ".exe" starts as it is. Elsewhere start-up names what
// stands in for Windows PowerShell and the loader that starts a ".exe".
struct ChildHost {
    HostProgram powerShell;
    HostProgram windowsLoader;
};

// The host of a build for this system, from the programs its configuration names (empty: none),
// with what each needs in its children's environment.
ChildHost childHostFor(const std::string& powerShell, const std::string& loader);

// Set once at start-up, before any child runs.
void useChildHost(ChildHost host);
const ChildHost& childHost();

// Windows PowerShell 5.1 (the system folder's WindowsPowerShell\v1.0\powershell.exe), or what the
// child host has stand in for it; fails where there is neither.
[[nodiscard]] Result<HostProgram> windowsPowerShell();

// A staged file's name relative to the working folder as a script on this OS spells it (".\\name"
// on Windows; .NET on Linux takes a backslash for part of the name).
std::string relativeStagedPath(std::string_view name);

}  // namespace veltrano
