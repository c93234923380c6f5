// Files under names Windows makes hard: Chinese and non-BMP letters, paths past MAX_PATH, and
// entries that are not plain files.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/paths.hpp"
#include "configfiles/guarded.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// A folder below `base` whose full path is longer than MAX_PATH, named with Chinese and non-BMP
// letters.
fs::path deepFolder(const fs::path& base) {
    fs::path p = base / pathFromUtf8("用户 张三 𝄞");
    while (p.native().size() < 300) p /= pathFromUtf8("配置文件夹-abcdefghij");
    return p;
}

}  // namespace

TEST(WindowsFiles, GuardedSaveUnderALongChineseFolder) {
    TempDir dir;
    const fs::path folder = deepFolder(dir.path());
    const fs::path target = folder / "config.toml";

    auto missing = readConfig(target);
    ASSERT_TRUE(missing) << missing.error().text();
    EXPECT_FALSE(missing->exists);

    Saved first = saveConfig(target, "", false, "model = \"a\"\n");
    ASSERT_TRUE(first.status) << first.status.error().text();
    EXPECT_TRUE(first.backupPath.empty());
    auto read = readConfig(target);
    ASSERT_TRUE(read && read->exists);
    EXPECT_EQ(read->bytes, "model = \"a\"\n");

    Saved second = saveConfig(target, read->bytes, true, "model = \"b\"\n");
    ASSERT_TRUE(second.status) << second.status.error().text();
    ASSERT_FALSE(second.backupPath.empty());
    EXPECT_TRUE(second.backupPath.starts_with(utf8Of(folder))) << second.backupPath;
    auto backup = readRegularFile(pathFromUtf8(second.backupPath), 100);
    ASSERT_TRUE(backup) << backup.error().text();
    EXPECT_EQ(*backup, "model = \"a\"\n");
    EXPECT_EQ(readConfig(target)->bytes, "model = \"b\"\n");

    Saved stale = saveConfig(target, "model = \"a\"\n", true, "model = \"c\"\n");
    ASSERT_FALSE(stale.status);
    EXPECT_EQ(stale.status.error().text(), "另一程序刚更新了配置；请关闭该应用后重试");
}

TEST(WindowsFiles, BackupStandsApartFromEveryOtherName) {
    {
        // The backup is a second name where the file system gives one, made without a copy.
        TempDir dir;
        writeFile(dir / "a.json", "a");
        auto link = linkBeside(dir / "a.json", "a.json.veltrano-", ".bak");
        ASSERT_TRUE(link);
        EXPECT_TRUE(onlyNamesOfOneFile(dir / "a.json", *link));
        EXPECT_EQ(readFile(*link), "a");
    }
    // With and without a second name elsewhere (a dotfiles folder): writing through any name
    // afterwards must not reach the backup.
    for (bool secondName : {false, true}) {
        TempDir dir;
        const fs::path target = dir / "settings.json";
        writeFile(target, "old");
        if (secondName) fs::create_hard_link(target, dir / "dotfiles-settings.json");
        Saved s = saveConfig(target, "old", true, "new");
        ASSERT_TRUE(s.status) << s.status.error().text();
        if (secondName) {
            writeFile(dir / "dotfiles-settings.json", "edited in place");
            EXPECT_EQ(readFile(target), "new");
        }
        writeFile(target, "edited in place");
        EXPECT_EQ(readFile(pathFromUtf8(s.backupPath)), "old") << secondName;
        EXPECT_EQ(fs::hard_link_count(pathFromUtf8(s.backupPath)), 1u) << secondName;
    }
}

TEST(WindowsFiles, EntriesThatAreNotPlainFiles) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    auto folder = examineEntry(dir / "folder");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->exists);
    EXPECT_FALSE(folder->regular);
    EXPECT_EQ(readConfig(dir / "folder").error().text(),
              "已有配置不是普通文件，或文件过大；已保留原文件");
    EXPECT_FALSE(readRegularFile(dir / "folder", 10));
    EXPECT_TRUE(folderAt(dir / "folder").value());
    EXPECT_FALSE(folderAt(dir / "nothing").value());
    EXPECT_FALSE(regularFileAt(dir / "folder"));

    writeFile(dir / "big", std::string(20, 'x'));
    EXPECT_EQ(examineEntry(dir / "big")->size, 20u);
    EXPECT_FALSE(readRegularFile(dir / "big", 10));
    EXPECT_TRUE(regularFileAt(dir / "big"));
}

TEST(WindowsFiles, NewFilesAreExclusiveAndReplaceInOneStep) {
    TempDir dir;
    auto a = NewFile::create(dir.path(), ".veltrano-write-", "");
    auto b = NewFile::create(dir.path(), ".veltrano-write-", "");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    ASSERT_TRUE(a->write("new"));
    ASSERT_TRUE(a->close());
    writeFile(dir / "target", "old");
    ASSERT_TRUE(replaceFile(a->path(), dir / "target"));
    EXPECT_EQ(readFile(dir / "target"), "new");
    EXPECT_FALSE(fs::exists(a->path()));
    auto gone = NewFile::create(dir / "no" / "such", "x", "");
    EXPECT_FALSE(gone);
}
