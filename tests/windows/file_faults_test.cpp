// The guarded save beside another process that holds the file open without delete sharing, as a
// virus scanner, an editor or the client itself does on Windows: a hold that ends soon is waited
// out; one that does not is refused with the file system's text, the old bytes kept, the backup
// left (as after any failed rename) and no temporary file left behind. A file locked even for
// reading gives its error text and is left alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/paths.hpp"
#include "configfiles/guarded.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// `file_holder` holding `path` open; ended with the test at the latest.
class Holder {
  public:
    Holder(const fs::path& path, const char* share, int ms) {
        std::string command = std::string("\"") + test_paths::kFileHolder + "\" \"" +
                              path.string() + "\" " + share + " " + std::to_string(ms);
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process_))
            return;
        CloseHandle(process_.hThread);
        const fs::path marker = path.string() + ".held";
        for (int i = 0; i < 500 && !fs::exists(marker); ++i) Sleep(10);
        held_ = fs::exists(marker);
        fs::remove(marker);
    }
    ~Holder() {
        if (process_.hProcess == nullptr) return;
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 5000);
        CloseHandle(process_.hProcess);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool held() const { return held_; }

  private:
    PROCESS_INFORMATION process_{};
    bool held_ = false;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool temporaryLeft(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".veltrano-write-")) return true;
    return false;
}

TEST(WindowsFileFaults, AShortHoldIsWaitedOut) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    writeFile(target, "old = 1\n");
    Holder scanner(target, "read-write", 300);
    ASSERT_TRUE(scanner.held());
    const auto started = std::chrono::steady_clock::now();
    const Saved saved = saveConfig(target, "old = 1\n", true, "new = 2\n");
    ASSERT_TRUE(saved.status) << saved.status.error().text();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
    EXPECT_EQ(readAll(target), "new = 2\n");
    EXPECT_EQ(readAll(pathFromUtf8(saved.backupPath)), "old = 1\n");
    EXPECT_FALSE(temporaryLeft(dir.path()));
}

TEST(WindowsFileFaults, AHoldThatLastsIsRefusedWithNothingLost) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    writeFile(target, "{\"old\":1}");
    Holder editor(target, "read-write", -1);
    ASSERT_TRUE(editor.held());
    const auto started = std::chrono::steady_clock::now();
    const Saved saved = saveConfig(target, "{\"old\":1}", true, "{\"new\":2}");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(saved.status);
    EXPECT_NE(saved.status.error().text().find("rename"), std::string::npos)
        << saved.status.error().text();
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(readAll(target), "{\"old\":1}");
    EXPECT_EQ(readAll(pathFromUtf8(saved.backupPath)), "{\"old\":1}");
    EXPECT_FALSE(temporaryLeft(dir.path()));
}

TEST(WindowsFileFaults, AFileLockedForReadingIsLeftAlone) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    writeFile(target, "old = 1\n");
    {
        Holder locker(target, "none", -1);
        ASSERT_TRUE(locker.held());
        const Saved saved = applyConfig(
            target,
            [](const std::string& bytes) -> Result<std::string> { return bytes + "more = 3\n"; });
        ASSERT_FALSE(saved.status);
        EXPECT_NE(saved.status.error().text().find("config.toml"), std::string::npos)
            << saved.status.error().text();
        EXPECT_TRUE(saved.backupPath.empty());
    }
    EXPECT_EQ(readAll(target), "old = 1\n");
    EXPECT_FALSE(temporaryLeft(dir.path()));
}

}  // namespace
}  // namespace veltrano
