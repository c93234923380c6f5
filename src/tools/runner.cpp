/*
 * Stages files for a child program and starts it with an environment built from this process's
 * own. Both run functions build their command with toolCommand, launch it with runChild and turn
 * the outcome into a Status through exitStatus; the PowerShell one then replaces that status when
 * a more telling cause is known. No state is kept between calls apart from the fixed error
 * objects. A step given to stageInstallFiles can run programs on the staged folder, but must be
 * done with it before returning.
 */
#include "tools/runner.hpp"

#include <ranges>

#include "base/text.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

using Clock = std::chrono::steady_clock;

// The name of a "NAME=value" entry, lower-cased: Windows compares names without case.
std::string entryName(std::string_view entry) {
    // An entry without "=" counts as a name as a whole. Windows' own "=C:=C:\dir" entries give an
    // empty name, so dropping a real name never touches them.
    return lowerAscii(entry.substr(0, entry.find('=')));
}

// Drops every entry named `name` in any letter case.
void dropEntries(std::vector<std::string>& environment, std::string_view name) {
    const std::string lower = lowerAscii(name);
    std::erase_if(environment, [&](const std::string& e) { return entryName(e) == lower; });
}

// Only a "\r" directly before "\n" is dropped: "a\r\nb\r" becomes "a\nb\r". The length test keeps
// a "\r" at the very end from looking past the text.
std::string withLineFeeds(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

// A killed child fails even with exit code 0, since its work may be half done.
Status exitStatus(const ChildOutcome& outcome) {
    if (outcome.exitCode == 0 && !outcome.killed) return {};
    return fail("exit status " + std::to_string(outcome.exitCode));
}

}  // namespace

// The static gives every call the same object, which recognition by identity relies on.
const Error& errScriptBlocked() {
    static const Error e("script blocked by Windows policy");
    return e;
}
const Error& errDeadline() {
    static const Error e("deadline exceeded");
    return e;
}
const Error& errCancelled() {
    static const Error e("operation cancelled");
    return e;
}

Status stageInstallFiles(const StagingSet& files,
                         const std::function<Status(const std::filesystem::path&)>& step) {
    auto folder = makeTempFolder("veltrano-tools-");
    if (!folder) return fail("无法准备本机临时安装目录");
    std::vector<std::filesystem::path> written;
    // Removes the files (newest first) and then the folder on every way out.
    struct Cleanup {
        // References to the caller's locals: the guard is declared after both, so it is destroyed
        // before them.
        const std::filesystem::path& folder;
        std::vector<std::filesystem::path>& files;
        ~Cleanup() {
            for (const auto& f : std::views::reverse(files)) removeFileQuietly(f);
            removeFolderQuietly(folder);
        }
    } cleanup{*folder, written};
    for (const auto& [name, bytes] : files) {
        // Noted before the write, so a file that was only partly written is removed as well.
        written.push_back(*folder / name);
        if (!writePrivateFile(written.back(), bytes)) return fail("无法准备本机安装文件");
    }
    return step(*folder);
}

ChildCommand toolCommand(const std::string& codexHome, const std::filesystem::path& folder,
                         const std::string& program, std::vector<std::string> arguments) {
    ChildCommand command;
    command.program = program;
    command.arguments = std::move(arguments);
    command.workingFolder = folder.string();
    command.environment = processEnvironment();
    // Drop first, then append: an inherited "codex_home=…" would otherwise stand beside the new
    // entry, and the child could see either one.
    dropEntries(command.environment, "CODEX_HOME");
    command.environment.push_back("CODEX_HOME=" + codexHome);
    return command;
}

Status runToolProcess(const Context& ctx, const std::string& codexHome,
                      const std::filesystem::path& folder, const std::string& program,
                      std::vector<std::string> arguments, std::string input,
                      std::chrono::milliseconds timeout) {
    ChildCommand command = toolCommand(codexHome, folder, program, std::move(arguments));
    command.input = std::move(input);
    auto outcome = runChild(ctx, command, Clock::now() + timeout);
    if (!outcome) return std::unexpected(outcome.error());
    return exitStatus(*outcome);
}

PowerShellRun runEmbeddedPowerShell(const Context& ctx, std::chrono::milliseconds timeout,
                                    const std::string& codexHome,
                                    const std::filesystem::path& folder,
                                    const std::string& command) {
    auto host = windowsPowerShell();
    if (!host) return {"", fail("无法找到 Windows PowerShell")};
    // Taken before the command is built and kept, because the same moment decides below whether
    // the run was late.
    const auto deadline = Clock::now() + timeout;
    ChildCommand child = toolCommand(
        codexHome, folder, host->program,
        {"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "RemoteSigned", "-Command",
         "[Console]::OutputEncoding = [Text.UTF8Encoding]::new($false); $ErrorActionPreference = "
         "'Stop'; " +
             command});
    // A value inherited from PowerShell 7 can lead Windows PowerShell to modules it cannot load.
    // This comes before the host's entries, so one they bring is kept.
    dropEntries(child.environment, "PSModulePath");
    for (const auto& entry : host->environment) {
        dropEntries(child.environment, entry.substr(0, entry.find('=')));
        child.environment.push_back(entry);
    }
    child.capture = true;
    auto outcome = runChild(ctx, child, deadline);
    if (!outcome) return {"", std::unexpected(outcome.error())};
    PowerShellRun run{withLineFeeds(outcome->out), exitStatus(*outcome)};
    // The order matters: a cancelled run may also have been killed, and would be reported as late
    // if the deadline were tested first. A run that ends with code 0 but past the deadline still
    // counts as late. The policy text is searched only in a run that failed by itself; the output
    // is kept in each case.
    if (ctx.cancelled())
        run.status = std::unexpected(errCancelled());
    else if (outcome->killed || Clock::now() >= deadline)
        run.status = std::unexpected(errDeadline());
    else if (!run.status && outcome->err.find("PSSecurityException") != std::string::npos)
        run.status = std::unexpected(errScriptBlocked());
    return run;
}

}  // namespace veltrano
