// Staging and child runs with real children: /bin/sh for the program runner, the real pwsh for
// the PowerShell runner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/env.hpp"
#include "support/temp_dir.hpp"
#include "tools/runner.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// The staging folders this test run can see, by name.
std::vector<fs::path> stagingFolders() {
    std::vector<fs::path> found;
    // The standard library takes this path from TMPDIR, so under a ScopedEnv on that variable the
    // listing covers only the test's private folder.
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().starts_with("veltrano-tools-")) found.push_back(e.path());
    return found;
}

}  // namespace

// Each staging test has a temporary folder of its own: tests running beside it stage too.
TEST(Staging, FilesExistOwnerOnlyDuringTheStepAndGoAfterwardsWhateverItReturns) {
    TempDir tmp;
    ScopedEnv privateTemp("TMPDIR", tmp.path().string());
    const auto before = stagingFolders();
    fs::path seen;
    auto result = stageInstallFiles(
        {{"a.ps1", "one"}, {"catalog.json", "two"}}, [&](const fs::path& folder) -> Status {
            // The folder's path is given only to the step, so it is kept here to check after the
            // call that the folder is gone.
            seen = folder;
            EXPECT_TRUE(folder.filename().string().starts_with("veltrano-tools-"));
            EXPECT_EQ(readFile(folder / "a.ps1"), "one");
            struct stat st {};
            EXPECT_EQ(::stat((folder / "catalog.json").c_str(), &st), 0);
            // The mask drops the file type bits and leaves the permissions: 0600 is read and write
            // for the owner alone.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            // Failing here shows two things at once: the step's own error comes back unchanged,
            // and the cleanup does not depend on success.
            return fail("step failed");
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "step failed");
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_EQ(stagingFolders(), before);
}

TEST(Staging, AFileThatCannotBeWrittenStopsBeforeTheStepAndLeavesNothing) {
    TempDir tmp;
    ScopedEnv privateTemp("TMPDIR", tmp.path().string());
    const auto before = stagingFolders();
    bool called = false;
    auto result =
        stageInstallFiles({{"a", "x"}, {"no/such/folder", "y"}}, [&](const fs::path&) -> Status {
            called = true;
            return {};
        });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "无法准备本机安装文件");
    EXPECT_FALSE(called);
    EXPECT_EQ(stagingFolders(), before);
}

TEST(Staging, WhatTheChildLeftStaysWithItsFolder) {
    fs::path seen;
    ASSERT_TRUE(stageInstallFiles({{"a", "x"}}, [&](const fs::path& folder) -> Status {
        seen = folder;
        // This file is not in the staged list, so the cleanup must leave it, and with it the
        // folder, while still removing the staged "a".
        writeFile(folder / "made-by-child", "z");
        return {};
    }));
    EXPECT_TRUE(fs::exists(seen / "made-by-child"));
    EXPECT_FALSE(fs::exists(seen / "a"));
    // The folder outlives the call by design and TMPDIR is not redirected here, so the test has to
    // remove it itself.
    fs::remove_all(seen);
}

TEST(ToolProcess, GetsItsInputFolderAndTheCodexHomeWhateverCaseWasInherited) {
    TempDir dir;
    // Environment names are case-sensitive on POSIX, so both variables exist at once and the
    // runner has to drop both.
    ScopedEnv upper("CODEX_HOME", "/inherited");
    ScopedEnv lower("codex_home", "/inherited-lower");
    Context ctx;
    // The script writes to relative names, so finding the three files in the test's folder also
    // proves the child's working folder.
    ASSERT_TRUE(runToolProcess(ctx, "/given/codex", dir.path(), "/bin/sh",
                               {"-c", "cat > input; env > environment; pwd > folder"}, "key\n"));
    EXPECT_EQ(readFile(dir / "input"), "key\n");
    EXPECT_EQ(readFile(dir / "folder"), dir.path().string() + "\n");
    const std::string env = readFile(dir / "environment");
    EXPECT_NE(env.find("CODEX_HOME=/given/codex\n"), std::string::npos) << env;
    // Both inherited values contain this word, so one search rules out either spelling.
    EXPECT_EQ(env.find("inherited"), std::string::npos) << env;
}

TEST(ToolProcess, FailsOnANonZeroExitAStartFailureAndItsDeadline) {
    TempDir dir;
    Context ctx;
    EXPECT_FALSE(runToolProcess(ctx, "/c", dir.path(), "/bin/sh", {"-c", "exit 3"}, ""));
    EXPECT_FALSE(runToolProcess(ctx, "/c", dir.path(), (dir / "missing").string(), {}, ""));
    const auto start = std::chrono::steady_clock::now();
    auto hung = runToolProcess(ctx, "/c", dir.path(), "/bin/sh", {"-c", "sleep 30"}, "",
                               std::chrono::milliseconds(300));
    EXPECT_FALSE(hung);
    // The bound lies between the 300 ms deadline and the 30 s sleep, so passing means the child
    // was cut short, not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// pwsh stands in for Windows PowerShell: the runner's prefix, environment and output handling are
// the ones that ship.
class PowerShellRunner : public ::testing::Test {
  protected:
    PowerShellRun run(const std::string& command,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        // Status and output come back as separate fields, so a test can check what the child
        // printed even when the run failed.
        return runEmbeddedPowerShell(ctx, timeout, "/codex/home", dir.path(), command);
    }
    TempDir dir;
    Context ctx;
};

TEST_F(PowerShellRunner, KeepsTheFirst4096BytesWhileTheChildRunsToItsEnd) {
    // The child creates 'done' only after its whole write. If the runner stopped reading at 4096
    // bytes, a child with 100000 to write could block on a full pipe and never get there.
    auto r = run("[Console]::Out.Write('x' * 100000); [IO.File]::WriteAllText('done', 'yes')");
    EXPECT_TRUE(r.status) << r.status.error().text();
    EXPECT_EQ(r.output, std::string(4096, 'x'));
    EXPECT_EQ(readFile(dir / "done"), "yes");
}

TEST_F(PowerShellRunner, TurnsCrLfIntoLfKeepsALoneCrAndWritesUtf8) {
    // In PowerShell `r is CR and `n is LF, so the child sends one CR LF pair, one CR alone and one
    // LF alone; only the pair changes.
    auto r = run("[Console]::Out.Write(\"步骤`r`nb`rc`n\")");
    ASSERT_TRUE(r.status) << r.status.error().text();
    EXPECT_EQ(r.output, "步骤\nb\rc\n");
}

TEST_F(PowerShellRunner, ReportsTheDeadlineNotTheKill) {
    // The flush puts output ahead of the sleep, so the deadline meets a child that has already
    // written something.
    auto r = run("Write-Output 'started'; [Console]::Out.Flush(); Start-Sleep -Seconds 60",
                 std::chrono::seconds(4));
    ASSERT_FALSE(r.status);
    // A killed child also ends abnormally; the caller must get the deadline error instead of that
    // exit.
    EXPECT_EQ(r.status.error(), errDeadline());
}

TEST_F(PowerShellRunner, ScriptBlockedOnlyWhenStandardErrorSaysSo) {
    auto blocked =
        run("Write-Output 'report'; [Console]::Error.WriteLine('PSSecurityException'); exit 1");
    ASSERT_FALSE(blocked.status);
    EXPECT_EQ(blocked.status.error(), errScriptBlocked());
    EXPECT_EQ(blocked.output, "report\n");
    auto other = run("Write-Output 'PSSecurityException'; exit 1");
    ASSERT_FALSE(other.status);
    EXPECT_NE(other.status.error(), errScriptBlocked());
    EXPECT_EQ(other.output, "PSSecurityException\n");
}

TEST_F(PowerShellRunner, ChildSeesTheCodexHomeAndWindowsButNoInheritedModulePath) {
    ScopedEnv modules("PSMODULEPATH", "/inherited-modules");
    // The inherited names differ in case from the ones the child reads, so removing them by exact
    // spelling would not be enough.
    ScopedEnv codex("Codex_Home", "/inherited-codex");
    auto r = run("Write-Output $env:CODEX_HOME $env:OS $env:PSModulePath");
    ASSERT_TRUE(r.status) << r.status.error().text();
    // Write-Output puts each value on its own line, so the first two are fixed. The module path
    // comes third and depends on the machine, so only the absence of the inherited value is
    // checked.
    EXPECT_TRUE(r.output.starts_with("/codex/home\nWindows_NT\n")) << r.output;
    EXPECT_EQ(r.output.find("inherited"), std::string::npos) << r.output;
}
