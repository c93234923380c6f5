// The process seam on Wine's real processes: the snapshot, images, access levels, and the Codex
// shutdown stopping a real "codex.exe" that this test started itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/processes.hpp"
#include "platform/windows/wide.hpp"
#include "processes/shutdown.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// A process this test started, its handle kept: a process that ended by itself is told apart
// from one the test stopped, and its id cannot be reused while the test looks at it.
struct Started {
    std::uint32_t pid = 0;
    win::Handle process;
    std::string failure;  // why it is not running and listed; empty when it is
};

DWORD exitCodeOf(const win::Handle& process) {
    DWORD code = 0;
    return GetExitCodeProcess(process.get(), &code) != 0 ? code : 0xFFFFFFFFu;
}

// Starts the sleeper copy `exe` detached (no console, no handles shared) and waits until it has
// written `marker` and the snapshot shows it. A process can be listed and still end while it loads
// (a missing DLL ends it just after CreateProcess returns), so being listed is not enough.
// CreateProcess itself, not the command interpreter, so that the handle tells how it ended.
Started startDetached(const fs::path& exe, const fs::path& marker) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    std::wstring command = L"\"" + exe.wstring() + L"\" \"" + marker.wstring() + L"\"";
    Started started;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &info)) {
        started.failure = "CreateProcessW failed with " + std::to_string(GetLastError());
        return started;
    }
    CloseHandle(info.hThread);
    started.pid = info.dwProcessId;
    started.process = win::Handle(info.hProcess);
    for (int i = 0; i < 300; ++i) {
        if (WaitForSingleObject(started.process.get(), 0) == WAIT_OBJECT_0) {
            started.failure =
                "it ended by itself with exit code " + std::to_string(exitCodeOf(started.process));
            return started;
        }
        if (fs::exists(marker) && clientProcessSnapshot().value().contains(started.pid))
            return started;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    started.failure = "it has not started and been listed in 15 s";
    return started;
}

bool running(std::uint32_t pid) {
    return clientProcessSnapshot().value().contains(pid);
}

}  // namespace

TEST(WindowsProcesses, SnapshotSessionAndOwnImage) {
    auto snapshot = clientProcessSnapshot();
    ASSERT_TRUE(snapshot) << snapshot.error().text();
    const std::uint32_t self = currentProcessId();
    ASSERT_TRUE(snapshot->contains(self));
    EXPECT_EQ(lowerAscii(snapshot->at(self).name), "wine_tests.exe");
    EXPECT_TRUE(processSession(self));
    EXPECT_FALSE(processSession(0xFFFFFFF0u));
    EXPECT_TRUE(lowerAscii(processImage(self)).ends_with("\\wine_tests.exe")) << processImage(self);
    EXPECT_EQ(executableSuffix(), ".exe");
}

TEST(WindowsProcesses, QueryAccessCannotStopAndStopAccessCan) {
    TempDir dir;
    fs::copy_file(test_paths::kSleeper, dir / "veltrano-sleeper.exe");
    const Started sleeper = startDetached(dir / "veltrano-sleeper.exe", dir / "started");
    ASSERT_EQ(sleeper.failure, "");
    auto query = ProcessHandle::open(sleeper.pid, ProcessAccess::Query);
    ASSERT_TRUE(query);
    EXPECT_TRUE(lowerAscii(query->image()).ends_with("veltrano-sleeper.exe"));
    EXPECT_FALSE(query->terminate());
    auto stop = ProcessHandle::open(sleeper.pid, ProcessAccess::Stop);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop->terminate());
    stop->waitFor(std::chrono::seconds(5));
    EXPECT_FALSE(running(sleeper.pid));
    EXPECT_EQ(exitCodeOf(sleeper.process), 1u) << "ended by the stop, not by itself";
}

TEST(WindowsProcesses, ShutdownStopsACodexOfTheSession) {
    TempDir dir;
    // A name of this test's own, so that nothing it did not start is stopped.
    const std::string name = "vt" + std::to_string(currentProcessId()) + "-codex";
    fs::copy_file(test_paths::kSleeper, dir / (name + ".exe"));
    const Started codex = startDetached(dir / (name + ".exe"), dir / "started");
    ASSERT_EQ(codex.failure, "");
    EXPECT_TRUE(closeOpenAIClients(dir.path(), CodexImageNames{{name}, {}}))
        << "a Codex main process of the session is stopped";
    EXPECT_FALSE(running(codex.pid));
    EXPECT_EQ(exitCodeOf(codex.process), 1u) << "ended by the shutdown, not by itself";
}
