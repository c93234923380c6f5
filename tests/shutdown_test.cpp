#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>

#include "processes/shutdown.hpp"
#include "support/children.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

bool contains(const std::vector<std::uint32_t>& v, pid_t p) {
    return std::find(v.begin(), v.end(), static_cast<std::uint32_t>(p)) != v.end();
}

// Names of this test run's own, so the shutdown never reaches a real Codex (or another test's).
const std::string kTag = "vt" + std::to_string(::getpid()) + "-";
// The first list holds the main names, the second the background helpers, which need more than a
// matching name to be selected.
const CodexImageNames kNames{{kTag + "ChatGPT", kTag + "codex"},
                             {kTag + "codex-code-mode-host", kTag + "codex-command-runner"}};

// A copy of a system program under another name, so the process's image carries that name.
std::string copyAs(const fs::path& program, const fs::path& where) {
    fs::create_directories(where.parent_path());
    fs::copy_file(program, where, fs::copy_options::overwrite_existing);
    // Replaces the mode copied from the system program with 0711, so the copy can be run.
    fs::permissions(where, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return where.string();
}

}  // namespace

// Real processes: copies of small programs under the Codex names, in temporary folders.
TEST(CodexShutdown, StopsOnlyWhatItMay) {
    TempDir dir;
    const fs::path local = dir / "local";
    Children kids;
    const std::string sleep = "/bin/sleep", bash = "/bin/bash";
    const pid_t codex = kids.start({copyAs(sleep, dir / "a" / (kTag + "codex")), "60"});
    // The case differs from the "ChatGPT" in kNames on purpose: names match without regard to
    // case.
    const pid_t chatgpt = kids.start({copyAs(sleep, dir / "b" / (kTag + "CHATGPT")), "60"});
    // A helper name alone is not enough: this one has no Codex ancestor and lies outside the
    // installed location, so it must survive.
    const pid_t loose =
        kids.start({copyAs(sleep, dir / "elsewhere" / (kTag + "codex-command-runner")), "60"});
    // This helper has no Codex ancestor either, but it runs from OpenAI/Codex/bin under `local`,
    // and that makes it a target.
    const pid_t installed = kids.start({copyAs(sleep, dir / "local" / "OpenAI" / "Codex" / "bin" /
                                                          "x" / (kTag + "codex-command-runner")),
                                        "60"});
    const std::string host = copyAs(sleep, dir / "other" / (kTag + "codex-code-mode-host"));
    // The trailing "; true" keeps bash alive as the parent; with a single command it could replace
    // itself with the host, leaving no child to find.
    const pid_t parent =
        kids.start({copyAs(bash, dir / "c" / (kTag + "codex")), "-c", host + " 60; true"});
    const pid_t plain = kids.start({sleep, "60"});
    pid_t child = 0;
    // The host appears some time after bash starts, and a freshly forked child still carries
    // bash's image name, so both parent and name must match.
    ASSERT_TRUE(Children::eventually([&] {
        auto snap = clientProcessSnapshot();
        for (const auto& [pid, e] : *snap)
            if (e.parent == static_cast<std::uint32_t>(parent) &&
                e.name == kTag + "codex-code-mode-host")
                child = pid;
        return child != 0;
    }));

    auto snap = clientProcessSnapshot();
    ASSERT_TRUE(snap);
    const std::string own = processSession(currentProcessId()).value();
    const PidTest session = [&](std::uint32_t p) { return processSession(p).value_or("") == own; };
    const PidTest installedTest = [&](std::uint32_t p) {
        return isInstalledCodexHelper(processImage(p), local, kNames);
    };
    CodexTargets t = codexProcessTargets(*snap, currentProcessId(), session, installedTest, kNames);
    for (pid_t p : {codex, chatgpt, installed, parent, child})
        EXPECT_TRUE(contains(t.pids, p)) << p;
    for (pid_t p : {loose, plain}) EXPECT_FALSE(contains(t.pids, p)) << p;
    const auto at = [&](pid_t p) {
        return std::find(t.pids.begin(), t.pids.end(), p) - t.pids.begin();
    };
    // Children come before their parents in the list. A missing parent would sit at the end and
    // pass this comparison too, so the membership checks above are needed as well.
    EXPECT_LT(at(child), at(parent));

    ASSERT_TRUE(closeOpenAIClients(local, kNames));
    // The host is left out here because bash started it, not `kids`.
    for (pid_t p : {codex, chatgpt, installed, parent})
        EXPECT_TRUE(Children::eventually([&] { return Children::exited(p); })) << p;
    EXPECT_FALSE(Children::exited(loose));
    EXPECT_FALSE(Children::exited(plain));
}

// Codex upgraded while its helper runs: the helper's image was replaced on disk, and Linux names
// it "<path> (deleted)". It is still the installed helper, and it is stopped.
TEST(CodexShutdown, AHelperWhoseFileWasReplacedIsStillStopped) {
    TempDir dir;
    const fs::path local = dir / "local";
    const fs::path image =
        dir / "local" / "OpenAI" / "Codex" / "bin" / "x" / (kTag + "codex-command-runner");
    Children kids;
    const pid_t helper = kids.start({copyAs("/bin/sleep", image), "60"});
    ASSERT_TRUE(Children::eventually([&] { return processImage(helper) == image.string(); }));
    fs::remove(image);
    copyAs("/bin/sleep", image);
    EXPECT_TRUE(isInstalledCodexHelper(processImage(helper), local, kNames))
        << processImage(helper);
    ASSERT_TRUE(closeOpenAIClients(local, kNames));
    EXPECT_TRUE(Children::eventually([&] { return Children::exited(helper); }));
}

TEST(CodexShutdown, NothingStoppedWhenStartedFromCodex) {
    TempDir dir;
    Children kids;
    // An ordinary target: it would be stopped if the shutdown went ahead, so its survival shows
    // that nothing was touched.
    const pid_t chatgpt = kids.start({copyAs("/bin/sleep", dir / (kTag + "ChatGPT")), "60"});
    const std::string out = (dir / "out.txt").string();
    const pid_t launcher =
        kids.start({copyAs("/bin/bash", dir / "launcher" / (kTag + "codex")), "-c",
                    std::string(test_paths::kShutdownProbe) + " " + kTag + "ChatGPT " + kTag +
                        "codex > " + out + "; true"});
    // Bash runs the probe to its end before it exits, so the output file is complete once the
    // launcher is gone.
    ASSERT_TRUE(Children::eventually([&] { return Children::exited(launcher); }));
    EXPECT_EQ(readFile(out), errStartedFromCodex().text());
    EXPECT_FALSE(Children::exited(chatgpt));
}

// Codex in a terminal (a server's SSH session, a tmux pane) is left running; the desktop client
// beside it, which has no terminal, is stopped.
TEST(CodexShutdown, LeavesCodexInATerminalRunning) {
    // O_NOCTTY keeps the new terminal from becoming the test process's own controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The terminal side can be opened only after it has been granted and unlocked, so both calls
    // come before its name is handed to the child.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    TempDir dir;
    Children kids;
    const pid_t session =
        kids.start({copyAs("/bin/sleep", dir / "cli" / (kTag + "codex")), "60"}, terminal);
    const pid_t desktop =
        kids.start({copyAs("/bin/sleep", dir / "app" / (kTag + "ChatGPT")), "60"});
    // Without this wait the shutdown could see the process before its terminal is attached and
    // stop it as a desktop client.
    ASSERT_TRUE(Children::eventually([&] {
        auto snap = clientProcessSnapshot();
        return snap && snap->contains(session) && snap->at(session).terminal;
    }));

    ASSERT_TRUE(closeOpenAIClients(dir / "local", kNames));
    EXPECT_TRUE(Children::eventually([&] { return Children::exited(desktop); }));
    // Checked while the master is still open, since closing it hangs up the terminal and could
    // itself end the process.
    EXPECT_FALSE(Children::exited(session));
    ::close(master);
}
