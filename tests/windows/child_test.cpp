// The Windows child runner with a real child (echo_child.exe); the PowerShell runner with that
// child standing at Windows PowerShell's place in the system folder, since Wine has none.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/processes.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"
#include "tools/install.hpp"
#include "tools/runner.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

const std::string kPrefix =
    "[Console]::OutputEncoding = [Text.UTF8Encoding]::new($false); $ErrorActionPreference = "
    "'Stop'; ";

// Puts the echo child where Windows PowerShell would be. One place for the whole machine, so the
// cases below are one test: run side by side, they would replace the file under each other.
class FakePowerShell : public ::testing::Test {
  protected:
    void SetUp() override {
        auto host = windowsPowerShell();
        ASSERT_TRUE(host);
        place_ = host->program;
        fs::create_directories(place_.parent_path());
        fs::copy_file(test_paths::kEchoChild, place_, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(place_, ec);
    }
    PowerShellRun run(const std::string& command,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return runEmbeddedPowerShell(ctx, timeout, "C:\\codex home", dir.path(), command);
    }
    fs::path place_;
    TempDir dir;
    Context ctx;
};

}  // namespace

TEST(WindowsToolProcess, GetsItsInputFolderAndTheCodexHome) {
    TempDir dir;
    ScopedEnv lower("codex_home", "C:\\inherited");
    Context ctx;
    ASSERT_TRUE(runToolProcess(ctx, "C:\\given", dir.path(), test_paths::kEchoChild,
                               {"install", "--key-stdin"}, "key\n"));
    const std::string report = readFile(dir / "report.txt");
    EXPECT_NE(report.find("arg:install\r\narg:--key-stdin\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("codex:C:\\given\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("input:key\n"), std::string::npos) << report;
    EXPECT_FALSE(
        runToolProcess(ctx, "C:\\given", dir.path(), test_paths::kEchoChild, {"fail"}, ""));
    EXPECT_FALSE(runToolProcess(ctx, "C:\\given", dir.path(), test_paths::kEchoChild, {"sleep"}, "",
                                std::chrono::milliseconds(500)));
}

TEST_F(FakePowerShell, GetsExactArgumentsCapsOutputAndTellsDeadlineBlockAndTheImportCommand) {
    {
        ScopedEnv modules("PSMODULEPATH", "C:\\inherited");
        const std::string command =
            "& '.\\codex-models.ps1' -CodexHomePath $env:CODEX_HOME -Note \"a \\\"b\\\" c\\\\\" "
            "步骤";
        auto r = run(command);
        ASSERT_TRUE(r.status) << r.status.error().text();
        EXPECT_EQ(r.output,
                  "arg:-NoLogo\narg:-NoProfile\narg:-NonInteractive\narg:-ExecutionPolicy\narg:"
                  "RemoteSigned\n"
                  "arg:-Command\narg:" +
                      kPrefix + command + "\nfolder:" + dir.path().string() +
                      "\ncodex:C:\\codex home\nmodules:<none>\n");
    }

    auto flood = run("flood");
    EXPECT_TRUE(flood.status);
    EXPECT_EQ(flood.output, std::string(4096, 'x'));
    EXPECT_TRUE(fs::exists(dir / "done"));
    // A process that the child started holds the pipes after the child has gone: the run still
    // ends, with everything the child wrote.
    auto spawned = run("spawn");
    ASSERT_TRUE(spawned.status) << spawned.status.error().text();
    EXPECT_NE(spawned.output.find("arg:-Command\n"), std::string::npos) << spawned.output;
    EXPECT_TRUE(spawned.output.ends_with("modules:<none>\n")) << spawned.output;
    const std::string grandchildId = readFile(dir / "grandchild.pid");
    ASSERT_FALSE(grandchildId.empty()) << "the child started no grandchild";
    if (auto grandchild = ProcessHandle::open(static_cast<std::uint32_t>(std::stoul(grandchildId)),
                                              ProcessAccess::Stop))
        grandchild->terminate();
    auto slow = run("sleep", std::chrono::seconds(2));
    ASSERT_FALSE(slow.status);
    EXPECT_EQ(slow.status.error(), errDeadline()) << slow.status.error().text();
    auto blocked = run("blocked");
    ASSERT_FALSE(blocked.status);
    EXPECT_EQ(blocked.status.error(), errScriptBlocked())
        << blocked.status.error().text() << " (" << blocked.status.error().detail() << ")\n"
        << blocked.output;
    EXPECT_NE(blocked.output.find("arg:-NoLogo\n"), std::string::npos);

    // The model import's command, as Windows PowerShell would receive it, with the staged
    // files.
    ASSERT_TRUE(installModelPackage(ctx, "C:\\codex", "script", "{}"));
    std::string report;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
        if (!e.path().filename().string().starts_with("veltrano-tools-") ||
            !fs::exists(e.path() / "report.txt"))
            continue;
        report += readFile(e.path() / "report.txt");
        std::error_code gone;
        fs::remove_all(e.path(), gone);
    }
    EXPECT_NE(report.find("arg:" + kPrefix +
                          "& '.\\codex-models.ps1' -CodexHomePath $env:CODEX_HOME "
                          "-KeepClientsOpen -CatalogFile "
                          "([IO.Path]::GetFullPath('.\\catalog.json'))\r\n"),
              std::string::npos)
        << report;
}
