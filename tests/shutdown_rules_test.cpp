// The Codex shutdown's rules on names, installed locations and a process snapshot, with the
// session test given as a fake: Wine runs every process in one session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/paths.hpp"
#include "processes/shutdown.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// An image name as this OS writes it.
std::string exe(const std::string& name) {
    return name + std::string(executableSuffix());
}

// The root of the current drive ("/" here, "Z:\" under Wine), so the paths below are absolute.
std::string root() {
    return utf8Of(std::filesystem::current_path().root_path());
}

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t p) {
    return std::find(v.begin(), v.end(), p) != v.end();
}

const PidTest kAll = [](std::uint32_t) { return true; };
const PidTest kNone = [](std::uint32_t) { return false; };

}  // namespace

TEST(CodexNames, MainAndBackgroundNames) {
    for (const char* n : {"codex", "CODEX", "chatgpt", "ChatGPT"})
        EXPECT_TRUE(isCodexProcess(exe(n))) << n;
    for (const char* n : {"codex-cli", "chatgpt.exe2", ""}) EXPECT_FALSE(isCodexProcess(n)) << n;
    for (const char* n :
         {"codex-command-runner", "CODEX-CODE-MODE-HOST", "codex-computer-use-swift"})
        EXPECT_TRUE(isCodexBackgroundProcess(exe(n))) << n;
    EXPECT_FALSE(isCodexBackgroundProcess(exe("codex")));
}

TEST(CodexNames, InstalledLocations) {
    const fs::path local = pathFromUtf8(root() + "home/u/AppData/Local");
    struct Case {
        std::string path;
        bool installed;
    } cases[] = {
        {"home/u/AppData/Local/OpenAI/Codex/bin/codex-command-runner", true},
        {"home/u/AppData/Local/OpenAI/Codex/runtimes/v2/deep/codex-code-mode-host", true},
        {"HOME/U/appdata/local/openai/codex/BIN/codex-command-runner", true},
        {"home/u/AppData/Local/OpenAI/Codex/bin/../../evil/codex-command-runner", false},
        {"home/u/AppData/Local/OpenAI/Codex/bin/codex", false},
        {"home/u/AppData/Local/OpenAI/Codexbin/codex-command-runner", false},
        {"x/WindowsApps/OpenAI.Codex_1.0.0_x64__2p2nqsd0c76g0/app/resources/codex-command-runner",
         true},
        {"x/windowsapps/openai.codex_9_arm64__2p2nqsd0c76g0/App/Resources/codex-command-runner",
         true},
        {"x/WindowsApps/OpenAI.Codex_1.0.0_x64__2p2nqsd0c76g0/app/other/codex-command-runner",
         false},
        {"x/Programs/OpenAI.Codex_1.0.0_x64__2p2nqsd0c76g0/app/resources/codex-command-runner",
         false},
        {"tmp/codex-command-runner", false},
    };
    for (const auto& c : cases) {
        const std::string path = root() + exe(c.path);
        EXPECT_EQ(isInstalledCodexHelper(path, local), c.installed) << path;
    }
    // A folder named in Chinese letters, as users' profiles often are.
    const fs::path chinese = pathFromUtf8(root() + "Users/张三/AppData/Local");
    EXPECT_TRUE(isInstalledCodexHelper(
        root() + exe("Users/张三/AppData/Local/OpenAI/Codex/bin/codex-command-runner"), chinese));
    EXPECT_FALSE(isInstalledCodexHelper(
        root() + exe("Users/李四/AppData/Local/OpenAI/Codex/bin/codex-command-runner"), chinese));
    EXPECT_FALSE(isInstalledCodexHelper(exe("/OpenAI/Codex/bin/codex-command-runner"), {}));
}

TEST(CodexTargets, SelectionOnASnapshot) {
    const ProcessSnapshot snap = {
        {1, {0, exe("init")}},
        {10, {1, exe("codex")}},                  // main
        {11, {10, exe("codex-command-runner")}},  // under codex
        {12, {11, exe("codex-code-mode-host")}},  // deeper still
        {20, {1, exe("codex-command-runner")}},   // alone, not installed
        {30, {31, exe("codex-command-runner")}},  // parent cycle 30 <-> 31
        {31, {30, exe("bash")}},
        {40, {99, exe("ChatGPT")}},               // parent absent from the snapshot
        {50, {51, exe("codex-command-runner")}},  // its codex parent is in another session
        {51, {1, exe("codex")}},
    };
    const PidTest session = [](std::uint32_t pid) { return pid != 51; };
    const PidTest installed = [](std::uint32_t pid) { return pid == 50; };
    CodexTargets t = codexProcessTargets(snap, 1000, session, installed);
    EXPECT_FALSE(t.startedFromCodex);
    ASSERT_EQ(t.pids.size(), 5u);
    EXPECT_EQ(t.pids[0], 12u);  // deepest first
    EXPECT_EQ(t.pids[1], 11u);
    for (std::uint32_t p : {10u, 40u, 50u}) EXPECT_TRUE(contains(t.pids, p)) << p;

    // The assistant under codex 10: flagged, and 10 itself is not listed.
    ProcessSnapshot mine = snap;
    mine[1000] = {10, exe("veltrano")};
    t = codexProcessTargets(mine, 1000, session, installed);
    EXPECT_TRUE(t.startedFromCodex);
    EXPECT_FALSE(contains(t.pids, 10));
    EXPECT_TRUE(codexProcessTargets(snap, 1000, kNone, kAll).pids.empty());
}
