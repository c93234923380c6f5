// The process seam on Wine's real processes: the snapshot, images, access levels, and the Codex
// shutdown stopping a real "codex.exe" that this test started itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/processes.hpp"
#include "processes/shutdown.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// Starts `exe` detached (no console, no handles shared) and waits until the snapshot shows it.
// CreateProcess itself, not the command interpreter: under load Wine's cmd sometimes never starts
// the program.
std::uint32_t startDetached(const fs::path& exe) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process))
        return 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 300; ++i) {
        if (clientProcessSnapshot().value().contains(process.dwProcessId))
            return process.dwProcessId;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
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
    EXPECT_EQ(lowerAscii(snapshot->at(self).name), "wine_children_tests.exe");
    EXPECT_TRUE(processSession(self));
    EXPECT_FALSE(processSession(0xFFFFFFF0u));
    EXPECT_TRUE(lowerAscii(processImage(self)).ends_with("\\wine_children_tests.exe"))
        << processImage(self);
    EXPECT_EQ(executableSuffix(), ".exe");
}

TEST(WindowsProcesses, QueryAccessCannotStopAndStopAccessCan) {
    TempDir dir;
    fs::copy_file(test_paths::kSleeper, dir / "veltrano-sleeper.exe");
    const std::uint32_t pid = startDetached(dir / "veltrano-sleeper.exe");
    ASSERT_NE(pid, 0u);
    auto query = ProcessHandle::open(pid, ProcessAccess::Query);
    ASSERT_TRUE(query);
    EXPECT_TRUE(lowerAscii(query->image()).ends_with("veltrano-sleeper.exe"));
    EXPECT_FALSE(query->terminate());
    auto stop = ProcessHandle::open(pid, ProcessAccess::Stop);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop->terminate());
    stop->waitFor(std::chrono::seconds(5));
    EXPECT_FALSE(running(pid));
}

TEST(WindowsProcesses, ShutdownStopsACodexOfTheSession) {
    TempDir dir;
    // A name of this test's own, so that nothing it did not start is stopped.
    const std::string name = "vt" + std::to_string(currentProcessId()) + "-codex";
    fs::copy_file(test_paths::kSleeper, dir / (name + ".exe"));
    const std::uint32_t pid = startDetached(dir / (name + ".exe"));
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(closeOpenAIClients(dir.path(), CodexImageNames{{name}, {}}))
        << "a Codex main process of the session is stopped";
    EXPECT_FALSE(running(pid));
}
