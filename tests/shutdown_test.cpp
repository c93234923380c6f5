#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "processes/shutdown.hpp"
#include "support/children.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::uint32_t>& v, pid_t p) {
    return std::find(v.begin(), v.end(), static_cast<std::uint32_t>(p)) != v.end();
}

// A copy of a system program under another name, so the process's image carries that name.
std::string copyAs(const fs::path& program, const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::copy_file(program, where, fs::copy_options::overwrite_existing);
    fs::permissions(where, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return where.string();
}

const PidTest kAll = [](std::uint32_t) { return true; };
const PidTest kNone = [](std::uint32_t) { return false; };

}  // namespace

TEST(CodexNames, MainAndBackgroundNames) {
    for (const char* n : {"codex", "CODEX", "chatgpt", "ChatGPT"})
        EXPECT_TRUE(isCodexProcess(n)) << n;
    for (const char* n : {"codex-cli", "chatgpt.exe2", ""}) EXPECT_FALSE(isCodexProcess(n)) << n;
    for (const char* n :
         {"codex-command-runner", "CODEX-CODE-MODE-HOST", "codex-computer-use-swift"})
        EXPECT_TRUE(isCodexBackgroundProcess(n)) << n;
    EXPECT_FALSE(isCodexBackgroundProcess("codex"));
}

TEST(CodexNames, InstalledLocations) {
    ScopedEnv local("LOCALAPPDATA", "/home/u/AppData/Local");
    struct Case {
        const char* path;
        bool installed;
    } cases[] = {
        {"/home/u/AppData/Local/OpenAI/Codex/bin/codex-command-runner", true},
        {"/home/u/AppData/Local/OpenAI/Codex/runtimes/v2/deep/codex-code-mode-host", true},
        {"/HOME/U/appdata/local/openai/codex/BIN/codex-command-runner", true},
        {"/home/u/AppData/Local/OpenAI/Codex/bin/../../evil/codex-command-runner", false},
        {"/home/u/AppData/Local/OpenAI/Codex/bin/codex", false},
        {"/home/u/AppData/Local/OpenAI/Codexbin/codex-command-runner", false},
        {"/x/WindowsApps/OpenAI.Codex_1.0.0_x64__2p2nqsd0c76g0/app/resources/codex-command-runner",
         true},
        {"/x/windowsapps/openai.codex_9_arm64__2p2nqsd0c76g0/App/Resources/codex-command-runner",
         true},
        {"/x/WindowsApps/OpenAI.Codex_1.0.0_x64__2p2nqsd0c76g0/app/other/codex-command-runner",
         false},
        {"/x/Programs/OpenAI.Codex_1.0.0_x64__2p2nqsd0c76g0/app/resources/codex-command-runner",
         false},
        {"/tmp/codex-command-runner", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isInstalledCodexHelper(c.path), c.installed) << c.path;
    ScopedEnv empty("LOCALAPPDATA", "");
    EXPECT_FALSE(isInstalledCodexHelper("/OpenAI/Codex/bin/codex-command-runner"));
}

TEST(CodexTargets, SelectionOnASnapshot) {
    const ProcessSnapshot snap = {
        {1, {0, "init"}},
        {10, {1, "codex"}},                  // main
        {11, {10, "codex-command-runner"}},  // under codex
        {12, {11, "codex-code-mode-host"}},  // deeper still
        {20, {1, "codex-command-runner"}},   // alone, not installed
        {30, {31, "codex-command-runner"}},  // parent cycle 30 <-> 31
        {31, {30, "bash"}},
        {40, {99, "ChatGPT"}},               // parent absent from the snapshot
        {50, {51, "codex-command-runner"}},  // its codex parent is in another session
        {51, {1, "codex"}},
    };
    const PidTest session = [](std::uint32_t pid) { return pid != 51; };
    const PidTest installed = [](std::uint32_t pid) { return pid == 50; };
    CodexTargets t = codexProcessTargets(snap, 1000, session, installed);
    EXPECT_FALSE(t.startedFromCodex);
    ASSERT_EQ(t.pids.size(), 5u);
    EXPECT_EQ(t.pids[0], 12u);  // deepest first
    EXPECT_EQ(t.pids[1], 11u);
    for (std::uint32_t p : {10u, 40u, 50u})
        EXPECT_TRUE(contains(t.pids, static_cast<pid_t>(p))) << p;

    // The assistant under codex 10: flagged, and 10 itself is not listed.
    ProcessSnapshot mine = snap;
    mine[1000] = {10, "veltrano"};
    t = codexProcessTargets(mine, 1000, session, installed);
    EXPECT_TRUE(t.startedFromCodex);
    EXPECT_FALSE(contains(t.pids, 10));
    EXPECT_TRUE(codexProcessTargets(snap, 1000, kNone, kAll).pids.empty());
}

// Real processes: copies of small programs under the Codex names, in temporary folders.
TEST(CodexShutdown, StopsOnlyWhatItMay) {
    TempDir dir;
    ScopedEnv local("LOCALAPPDATA", (dir / "local").string());
    Children kids;
    const std::string sleep = "/bin/sleep", bash = "/bin/bash";
    const pid_t codex = kids.start({copyAs(sleep, dir / "a" / "codex"), "60"});
    const pid_t chatgpt = kids.start({copyAs(sleep, dir / "b" / "CHATGPT"), "60"});
    const pid_t loose =
        kids.start({copyAs(sleep, dir / "elsewhere" / "codex-command-runner"), "60"});
    const pid_t installed = kids.start(
        {copyAs(sleep, dir / "local" / "OpenAI" / "Codex" / "bin" / "x" / "codex-command-runner"),
         "60"});
    const std::string host = copyAs(sleep, dir / "other" / "codex-code-mode-host");
    const pid_t parent = kids.start({copyAs(bash, dir / "c" / "codex"), "-c", host + " 60; true"});
    const pid_t plain = kids.start({sleep, "60"});
    pid_t child = 0;
    ASSERT_TRUE(Children::eventually([&] {
        auto snap = clientProcessSnapshot();
        for (const auto& [pid, e] : *snap)
            if (e.parent == static_cast<std::uint32_t>(parent) && e.name == "codex-code-mode-host")
                child = pid;
        return child != 0;
    }));

    auto snap = clientProcessSnapshot();
    ASSERT_TRUE(snap);
    const std::string own = processSession(currentProcessId()).value();
    const PidTest session = [&](std::uint32_t p) { return processSession(p).value_or("") == own; };
    const PidTest installedTest = [](std::uint32_t p) {
        return isInstalledCodexHelper(processImage(p));
    };
    CodexTargets t = codexProcessTargets(*snap, currentProcessId(), session, installedTest);
    for (pid_t p : {codex, chatgpt, installed, parent, child})
        EXPECT_TRUE(contains(t.pids, p)) << p;
    for (pid_t p : {loose, plain}) EXPECT_FALSE(contains(t.pids, p)) << p;
    const auto at = [&](pid_t p) {
        return std::find(t.pids.begin(), t.pids.end(), p) - t.pids.begin();
    };
    EXPECT_LT(at(child), at(parent));

    ASSERT_TRUE(closeOpenAIClients());
    for (pid_t p : {codex, chatgpt, installed, parent})
        EXPECT_TRUE(Children::eventually([&] { return Children::exited(p); })) << p;
    EXPECT_FALSE(Children::exited(loose));
    EXPECT_FALSE(Children::exited(plain));
}

TEST(CodexShutdown, NothingStoppedWhenStartedFromCodex) {
    TempDir dir;
    Children kids;
    const pid_t chatgpt = kids.start({copyAs("/bin/sleep", dir / "ChatGPT"), "60"});
    const std::string out = (dir / "out.txt").string();
    const pid_t launcher = kids.start({copyAs("/bin/bash", dir / "launcher" / "codex"), "-c",
                                       std::string(SHUTDOWN_PROBE) + " > " + out + "; true"});
    ASSERT_TRUE(Children::eventually([&] { return Children::exited(launcher); }));
    EXPECT_EQ(readFile(out), errStartedFromCodex().text());
    EXPECT_FALSE(Children::exited(chatgpt));
}
