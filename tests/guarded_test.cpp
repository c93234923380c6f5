#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "configfiles/guarded.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// Both sentences are compared whole, so a rewording in the tested code has to be repeated here.
const std::string kNotPlain = "已有配置不是普通文件，或文件过大；已保留原文件";
const std::string kChanged = "另一程序刚更新了配置；请关闭该应用后重试";

// Success gives an empty string, so comparing the result with an expected sentence also fails when
// a save unexpectedly succeeds.
std::string errorText(const Saved& s) {
    return s.status ? "" : s.status.error().text();
}

}  // namespace

// The cap is inclusive: kConfigSizeCap bytes are read, one byte more is refused.
TEST(ReadConfig, SizeCapAndEntryKinds) {
    TempDir dir;
    writeFile(dir / "exact", std::string(kConfigSizeCap, 'a'));
    writeFile(dir / "over", std::string(kConfigSizeCap + 1, 'a'));
    fs::create_directory(dir / "folder");
    // The link leads to a file that reads fine on its own, so its refusal can come only from being
    // a link.
    fs::create_symlink(dir / "exact", dir / "link");
    ::mkfifo((dir / "pipe").c_str(), 0600);

    auto exact = readConfig(dir / "exact");
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->exists);
    EXPECT_EQ(exact->bytes.size(), kConfigSizeCap);
    // The pipe has no writer. An ordinary blocking open for reading would hang here, so the
    // refusal must come without waiting for one.
    for (const char* name : {"over", "folder", "link", "pipe"}) {
        auto r = readConfig(dir / name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text(), kNotPlain) << name;
    }
    // Here even the parent folder is absent. That is a successful read with exists false, not an
    // error, which lets a first save start from the same call.
    auto missing = readConfig(dir / "nothing" / "here.toml");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->exists);
    EXPECT_TRUE(missing->bytes.empty());
}

// An entry swapped or grown between the look and the read: the reader's refusals are the fixed
// errors that readConfig turns into its own sentence, not English OS texts.
TEST(ReadConfig, EntriesChangedBeforeTheReadAreRefusedAlike) {
    TempDir dir;
    writeFile(dir / "grown", std::string(20, 'a'));
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "grown", dir / "link");
    ::mkfifo((dir / "pipe").c_str(), 0600);
    // The limit of 100 is well above the 20 bytes behind the link, so size cannot be what refuses
    // these three.
    for (const char* name : {"folder", "link", "pipe"})
        EXPECT_TRUE(readRegularFile(dir / name, 100).error().is(errIrregularFile())) << name;
    // 20 bytes against a limit of 10.
    EXPECT_TRUE(readRegularFile(dir / "grown", 10).error().is(errFileTooLarge()));

    // A file larger than its examination said (the kernel's own files say 0) is read whole, every
    // piece kept as the buffer grows.
    const auto status = readRegularFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    // Start, middle and end are each checked, so a piece dropped or overwritten while the buffer
    // grows has little room to go unnoticed.
    EXPECT_TRUE(status->starts_with("Name:\t")) << *status;
    EXPECT_NE(status->find("\nPid:\t"), std::string::npos);
    EXPECT_TRUE(status->ends_with('\n'));
}

TEST(SaveConfig, MissingFileCreatesPrivateFoldersAndNoBackup) {
    TempDir dir;
    const fs::path target = dir / "a" / "b" / "config.toml";
    // Empty bytes with false are what a read of a missing file reports, so this save expects to
    // find nothing at the target.
    Saved s = saveConfig(target, "", false, "model = \"x\"\n");
    ASSERT_TRUE(s.status) << errorText(s);
    EXPECT_TRUE(s.backupPath.empty());
    EXPECT_EQ(readFile(target), "model = \"x\"\n");
    // Both new levels must be 0700, not just the innermost. The mask leaves out the special bits,
    // which a folder may inherit from its parent.
    for (const fs::path& folder : {dir / "a", dir / "a" / "b"})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // Empty content for a missing file is still written.
    Saved empty = saveConfig(dir / "empty.json", "", false, "");
    ASSERT_TRUE(empty.status);
    EXPECT_TRUE(fs::exists(dir / "empty.json"));
}

TEST(SaveConfig, IdenticalContentWritesNothing) {
    TempDir dir;
    writeFile(dir / "config.toml", "same");
    Saved s = saveConfig(dir / "config.toml", "same", true, "same");
    ASSERT_TRUE(s.status);
    EXPECT_TRUE(s.backupPath.empty());
    // One entry means config.toml alone: no backup and no leftover temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    // Not even the folder is made.
    EXPECT_TRUE(saveConfig(dir / "none" / "x", "same", true, "same").status);
    // The call above claims a file that is not on disk and still succeeds: equal old and new
    // content settles the outcome before a missing file could count as a change.
    EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(SaveConfig, ReplacementLeavesOneBackupOfWhatWasRead) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    writeFile(target, "old\n");
    Saved s = saveConfig(target, "old\n", true, "new\n");
    ASSERT_TRUE(s.status) << errorText(s);
    EXPECT_EQ(readFile(target), "new\n");
    const auto backups = namesStartingWith(dir.path(), "config.toml.veltrano-");
    // This has to stop the test on failure, because backups[0] is read next.
    ASSERT_EQ(backups.size(), 1u);
    // regex_match must cover the whole name, so between the prefix and .bak nothing but digits is
    // accepted.
    EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(config\.toml\.veltrano-[0-9]+\.bak)")));
    EXPECT_EQ(s.backupPath, (dir / backups[0]).string());
    EXPECT_EQ(readFile(s.backupPath), "old\n");
    EXPECT_TRUE(namesStartingWith(dir.path(), ".veltrano-write-").empty());
}

TEST(SaveConfig, BackupIsOwnerOnlyAndApartFromEveryOtherName) {
    // A file others may read, and one with a second name elsewhere (a dotfiles folder): writing
    // through that name later must not reach the backup.
    for (bool secondName : {false, true}) {
        TempDir dir;
        const fs::path target = dir / "settings.json";
        writeFile(target, "old");
        // Mode 0644 on the original: a backup that merely copied the mode would fail the 0600
        // check below.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
        if (secondName) fs::create_hard_link(target, dir / "dotfiles-settings.json");
        Saved s = saveConfig(target, "old", true, "new");
        ASSERT_TRUE(s.status) << errorText(s);
        EXPECT_EQ(fs::status(s.backupPath).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << secondName;
        if (secondName) {
            // Truncating through the second name changes the old file's own data. A backup made as
            // a hard link would change with it, and so would a target that had been rewritten in
            // place.
            std::ofstream(dir / "dotfiles-settings.json", std::ios::trunc) << "edited in place";
            EXPECT_EQ(readFile(target), "new");
        }
        // The same in-place edit through the target's name; the backup must still hold the old
        // bytes.
        std::ofstream(target, std::ios::trunc) << "edited in place";
        EXPECT_EQ(readFile(s.backupPath), "old") << secondName;
    }
}

TEST(SaveConfig, RefusesWhenTheFileChangedSinceTheRead) {
    // Each case pairs what is on disk now with what the earlier read is said to have found. In
    // "one byte changed" both texts are five bytes long, so comparing sizes would miss the
    // difference.
    struct Case {
        const char* what;
        std::optional<std::string> onDisk;  // what another program left there
        std::string readBefore;
        bool existedBefore;
    } cases[] = {
        {"appeared", "theirs", "", false},
        {"vanished", std::nullopt, "ours", true},
        {"one byte changed", "ours!", "ours?", true},
        {"grew", "ours+", "ours", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path target = dir / "settings.json";
        if (c.onDisk) writeFile(target, *c.onDisk);
        Saved s = saveConfig(target, c.readBefore, c.existedBefore, "new");
        EXPECT_EQ(errorText(s), kChanged) << c.what;
        EXPECT_TRUE(s.backupPath.empty());
        EXPECT_EQ(fs::exists(target), c.onDisk.has_value()) << c.what;
        if (c.onDisk) EXPECT_EQ(readFile(target), *c.onDisk);
        // The expected count is the other program's file or nothing at all, so a refused save must
        // clean up whatever it created on the way.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  c.onDisk ? 1 : 0)
            << c.what << ": nothing else may remain";
    }
}

TEST(SaveConfig, LinkOrFolderAtTheTargetIsRefused) {
    TempDir dir;
    writeFile(dir / "real.json", "{}");
    fs::create_symlink(dir / "real.json", dir / "link.json");
    fs::create_directory(dir / "folder.json");
    for (const char* name : {"link.json", "folder.json"}) {
        // The change step would succeed with "x", so the refusal has to come from the kind of
        // entry at the target.
        Saved s =
            applyConfig(dir / name, [](const std::string&) { return Result<std::string>("x"); });
        EXPECT_EQ(errorText(s), kNotPlain) << name;
    }
    // Following the link would have put "x" into real.json; replacing the link would have turned
    // link.json into a plain file.
    EXPECT_EQ(readFile(dir / "real.json"), "{}");
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_TRUE(namesStartingWith(dir.path(), ".veltrano-write-").empty());
}

TEST(ApplyConfig, ChangeStepErrorWritesNothing) {
    TempDir dir;
    writeFile(dir / "c.json", "{}");
    Saved s = applyConfig(dir / "c.json", [](const std::string& bytes) -> Result<std::string> {
        // The change step is handed the bytes currently on disk, and its own error text comes back
        // unaltered.
        EXPECT_EQ(bytes, "{}");
        return fail("不能改");
    });
    EXPECT_EQ(errorText(s), "不能改");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SaveConfig, UnwritableFolderReportsThePlatformError) {
    TempDir dir;
    // The unprivileged user has to pass through the outer folder to reach the locked one.
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path locked = dir / "locked";
    writeFile(locked / "config.toml", "old");
    // Owner and others may list and enter the folder but not create anything in it, so a save
    // cannot place a file beside the target.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // Root is not held back by write bits, so the save runs as another user and hands back its
    // error as text.
    const std::string text = asUnprivileged(
        [&] { return errorText(saveConfig(locked / "config.toml", "old", true, "new")); });
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
    EXPECT_EQ(readFile(locked / "config.toml"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator()), 1);
}

TEST(SaveConfig, FailedRenameKeepsTheBackupAndReportsIt) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs two users: a sticky folder and a file of root's";
    // In a sticky folder anyone may create files, but only the owner may replace root's file:
    // the temporary file and the backup succeed, the rename fails.
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path target = dir / "config.toml";
    writeFile(target, "old");
    // Others need read access, or the save would fail while comparing the current content and not
    // reach the rename.
    fs::permissions(target,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // The outcome comes back as one string, path first, and is split at the first newline. An
    // error text with several lines therefore stays whole.
    const std::string out = asUnprivileged([&] {
        Saved s = saveConfig(target, "old", true, "new");
        return s.backupPath + "\n" + errorText(s);
    });
    const std::string backup = out.substr(0, out.find('\n'));
    const std::string text = out.substr(out.find('\n') + 1);
    EXPECT_NE(text.find("rename"), std::string::npos) << text;
    // Unlike a refusal for changed content, which reports no backup, a failure this late must
    // still name the one already made.
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(readFile(backup), "old");
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(namesStartingWith(dir.path(), ".veltrano-write-").empty());
}

TEST(SaveConfig, AnotherWriterInALoopNeverMixesOrLosesABackup) {
    TempDir dir;
    const fs::path target = dir / "config.toml";
    // Written before the fork, so the first read already finds a file.
    writeFile(target, "theirs 0\n");
    const pid_t other = ::fork();
    // The child leaves through _exit, so it does not run TempDir's destructor or carry on with the
    // test runner's remaining work. Its loop bound ends it even if an ASSERT leaves the test
    // before the kill.
    if (other == 0) {
        // The other program: rewrites the file through its own rename, for a bounded time.
        for (int i = 1; i < 20000; ++i) {
            const fs::path tmp = dir / ("other.tmp");
            // The padding varies the length: i = 100 adds 3 characters, i = 97 adds none. A mix of
            // two versions could thus differ in size as well as text.
            writeFile(tmp, "theirs " + std::to_string(i) + "\n" + std::string(i % 97, 'x'));
            ::rename(tmp.c_str(), target.c_str());
            ::usleep(50);
        }
        ::_exit(0);
    }
    int ours = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        auto read = readConfig(target);
        ASSERT_TRUE(read) << read.error().text();
        const std::string mine = "ours " + std::to_string(i) + "\n";
        Saved s = saveConfig(target, read->bytes, read->exists, mine);
        if (s.status) {
            ++ours;
            ASSERT_FALSE(s.backupPath.empty());
            // The backup must match what this round read, even if the other writer replaced the
            // file between the read and the save.
            EXPECT_EQ(readFile(s.backupPath), read->bytes);
        } else {
            ++refused;
            // Losing the race is the one failure allowed here; any other error text fails the
            // test.
            EXPECT_EQ(s.status.error().text(), kChanged);
            EXPECT_TRUE(s.backupPath.empty());
        }
        // Whoever wrote last, the file must begin as one of the two writers' texts, not be empty
        // or missing.
        const std::string now = readFile(target);
        EXPECT_TRUE(now.rfind("theirs ", 0) == 0 || now.rfind("ours ", 0) == 0) << now;
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    // One backup per successful save also means that saves in quick succession do not reuse a
    // backup name.
    EXPECT_EQ(namesStartingWith(dir.path(), "config.toml.veltrano-").size(),
              static_cast<size_t>(ours));
    EXPECT_TRUE(namesStartingWith(dir.path(), ".veltrano-write-").empty());
    // The split depends on timing, so it is printed and not asserted.
    std::cout << "saves: " << ours << " replaced, " << refused << " refused\n";
}

// Another program puts a FIFO where the file was between the read and the save: the save refuses
// it without ever waiting on it, and leaves it where it is.
TEST(SaveConfig, AFifoAtTheTargetIsRefusedWithoutWaitingOnIt) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    writeFile(target, "ours");
    auto read = readConfig(target);
    ASSERT_TRUE(read);
    fs::remove(target);
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    std::promise<Saved> done;
    auto answer = done.get_future();
    std::thread save([&] { done.set_value(saveConfig(target, "ours", true, "new")); });
    const bool waited = answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    // A save that waits on the FIFO is let go by a writer at its other end.
    if (waited) ::close(::open(target.c_str(), O_WRONLY | O_NONBLOCK));
    save.join();
    EXPECT_FALSE(waited) << "the save waited on the FIFO";
    EXPECT_FALSE(answer.get().status);
    EXPECT_TRUE(fs::is_fifo(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
