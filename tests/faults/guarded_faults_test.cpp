// The guarded save with every file system call failing in turn (EIO and ENOSPC), and with every
// write short: the target always holds exactly the old or exactly the new bytes, every backup
// holds exactly the old bytes, no temporary file is left, and a failure is never reported as
// success. Runs with io_faults preloaded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "configfiles/guarded.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

using Arm = void (*)(int, int, bool);
using Disarm = int (*)();

const std::string kOld = "model = \"old\"\n";
const std::string kNew = "model = \"new\"\n" + std::string(100000, '#') + "\n";

// Checks what a save left behind; true when the target holds the new bytes.
bool checkFolder(const fs::path& dir, const std::string& label) {
    const std::string now = readFile(dir / "config.toml");
    EXPECT_TRUE(now == kOld || now == kNew) << label << ": torn target of " << now.size();
    EXPECT_TRUE(namesStartingWith(dir, ".veltrano-write-").empty()) << label;
    for (const auto& name : namesStartingWith(dir, "config.toml.veltrano-"))
        EXPECT_EQ(readFile(dir / name), kOld) << label << ": backup " << name;
    return now == kNew;
}

}  // namespace

TEST(GuardedFaults, EveryFailingCallLeavesOldOrNew) {
    auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "veltrano_faults_arm"));
    auto disarm = reinterpret_cast<Disarm>(dlsym(RTLD_DEFAULT, "veltrano_faults_disarm"));
    ASSERT_TRUE(arm && disarm) << "run with LD_PRELOAD naming the io_faults library";
    for (int error : {EIO, ENOSPC}) {
        int n = 1;
        for (;; ++n) {
            TempDir dir;
            writeFile(dir / "config.toml", kOld);
            arm(n, error, false);
            Saved saved = saveConfig(dir / "config.toml", kOld, true, kNew);
            const int calls = disarm();
            const std::string label = std::to_string(error) + " at call " + std::to_string(n);
            const bool isNew = checkFolder(dir.path(), label);
            if (saved.status) {
                EXPECT_TRUE(isNew) << label << ": success reported, old bytes in place";
            } else {
                EXPECT_FALSE(saved.status.error().text().empty()) << label;
            }
            if (n > calls) break;  // the whole save ran without reaching call n
        }
        EXPECT_GT(n, 8) << "a save makes more calls than that";
    }
}

TEST(GuardedFaults, ShortWritesStillWriteEverything) {
    auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "veltrano_faults_arm"));
    auto disarm = reinterpret_cast<Disarm>(dlsym(RTLD_DEFAULT, "veltrano_faults_disarm"));
    ASSERT_TRUE(arm && disarm) << "run with LD_PRELOAD naming the io_faults library";
    TempDir dir;
    writeFile(dir / "config.toml", kOld);
    arm(0, 0, true);
    Saved saved = saveConfig(dir / "config.toml", kOld, true, kNew);
    disarm();
    ASSERT_TRUE(saved.status) << saved.status.error().text();
    EXPECT_TRUE(checkFolder(dir.path(), "short writes"));
    EXPECT_EQ(readFile(saved.backupPath), kOld);
}
