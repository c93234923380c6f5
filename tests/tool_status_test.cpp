/*
 * Checks how a tool's status is derived. The earlier tests lay out files in a temporary home and
 * read them back through localToolStatus, which sets what it finds against a made-up built-in
 * bundle. The last one skips the disk: it fills in a ToolStatus by hand and passes it with a
 * release to withOnlineStatus, which adds the online version and the message.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tools/status.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

toolBundle bundle(const std::string& image, const std::string& models) {
    toolBundle b;
    b.Image.Version = image;
    b.Models.Version = models;
    b.ModelCount = 10;
    return b;
}

// The version appears both as a field and inside the path, so the two agree. The digest is a
// filler of the right length, 64 lowercase hex digits.
Release imageRelease(const std::string& version) {
    return {version,
            "releases/v" + version + "/veltrano-pictavo-tool-v" + version + "-windows-amd64.exe",
            std::string(64, 'a'), 4096};
}

// A missing status is recorded as a failure here, and the empty ToolStatus lets the caller carry
// on without reading an absent value.
ToolStatus image(const fs::path& home) {
    auto s = localToolStatus(home, "image", bundle("1.1.0", "1.0.3"));
    EXPECT_TRUE(s.has_value());
    return s.value_or(ToolStatus{});
}

}  // namespace

TEST(ToolStatus, ImageVersionFiles) {
    struct Case {
        std::string version, release, expected;
    };
    // Blanks, line ends and a leading v or V are dropped. In the last row neither file gives a
    // version, so the tool counts as installed with a blank one.
    const Case cases[] = {
        {"v1.2.3\n", "", "1.2.3"},
        {"  V1.2.3 \r\n", "", "1.2.3"},
        {"1.2.3-beta", "0.9.1", "0.9.1"},          // VERSION unusable: RELEASE next
        {"1.2.3" + std::string(92, ' '), "", ""},  // 97 bytes: past the limit
        {"1.2", "v", ""},
    };
    for (const Case& c : cases) {
        TempDir home;
        const fs::path folder = imageToolFolder(home.path());
        writeFile(folder / "veltrano-pictavo-tool.exe", "MZ");
        writeFile(folder / "VERSION", c.version);
        // An empty release means that the file is absent, not that it is empty.
        if (!c.release.empty()) writeFile(folder / "RELEASE", c.release);
        const ToolStatus s = image(home.path());
        EXPECT_TRUE(s.Installed);
        EXPECT_EQ(s.InstalledVersion, c.expected) << c.version;
        EXPECT_EQ(s.BundledVersion, "1.1.0");
        // The bundle says 10 models, but that count must not leak into the image tool's status.
        EXPECT_EQ(s.ModelCount, 0);
    }
}

TEST(ToolStatus, ImageExecutableMustBeAPlainNonEmptyFile) {
    TempDir home, elsewhere;
    const fs::path folder = imageToolFolder(home.path());
    writeFile(folder / "veltrano-pictavo-tool.exe", "");
    writeFile(folder / "VERSION", "1.2.0");
    EXPECT_FALSE(image(home.path()).Installed);
    // VERSION is readable, yet its number is withheld while the executable is empty.
    EXPECT_EQ(image(home.path()).InstalledVersion, "");

    fs::remove(folder / "veltrano-pictavo-tool.exe");
    writeFile(elsewhere / "tool.exe", "MZ");
    // Creating a symlink can need a privilege on Windows, so an error skips this check instead of
    // failing the test.
    std::error_code ec;
    fs::create_symlink(elsewhere / "tool.exe", folder / "veltrano-pictavo-tool.exe", ec);
    if (!ec) EXPECT_FALSE(image(home.path()).Installed);

    // Removes the link itself; writing through it would change the target and leave a link in
    // place.
    fs::remove(folder / "veltrano-pictavo-tool.exe");
    writeFile(folder / "veltrano-pictavo-tool.exe", "MZ");
    const ToolStatus s = image(home.path());
    EXPECT_TRUE(s.Installed);
    EXPECT_EQ(s.InstalledVersion, "1.2.0");
    EXPECT_FALSE(s.CanUseBundled) << "1.2.0 installed, 1.1.0 built in";
}

TEST(ToolStatus, ModelsNeedAManagedListAndACatalog) {
    struct Case {
        std::string managed;
        bool catalog;
        bool installed;
    };
    // Installed needs a non-empty array of strings plus the catalog file. The last list is 65540
    // bytes long: 65536 letters and four characters of JSON around them.
    const Case cases[] = {
        {R"(["glm-5"])", true, true},     {"[]", true, false},
        {R"(["glm-5"])", false, false},   {"{}", true, false},
        {R"(["glm-5", 3])", true, false}, {"[\"" + std::string(65536, 'a') + "\"]", true, false},
    };
    for (const Case& c : cases) {
        TempDir home;
        writeFile(home / "veltrano-models.managed.json", c.managed);
        if (c.catalog) writeFile(home / "veltrano-models.json", "{}");
        // Written for each row, so a blank InstalledVersion comes from the failed list or catalog
        // and not from a missing release file.
        writeFile(home / "veltrano-models.release", "1.0.2\n");
        auto s = localToolStatus(home.path(), "models", bundle("0.9.11", "1.0.3"));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Installed, c.installed) << c.managed.substr(0, 40);
        EXPECT_EQ(s->InstalledVersion, c.installed ? "1.0.2" : "");
        EXPECT_EQ(s->BundledVersion, "1.0.3");
        EXPECT_EQ(s->ModelCount, 10);
        EXPECT_TRUE(s->CanUseBundled);
    }
    TempDir home;
    auto other = localToolStatus(home.path(), "locale", bundle("0.9.11", "1.0.3"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), "请选择受支持的工具");
}

TEST(ToolStatus, OnlineReleaseAgainstInstalledAndBuiltIn) {
    struct Case {
        bool installed;
        std::string installedVersion, bundled, online;
        bool available;
        std::string message;
    };
    // An online release must beat both the installed and the built-in version. 1.1.5 loses to the
    // installed 1.2.0; 1.1.0 beats the installed 1.0.0 but only equals the built-in package, which
    // is offered instead.
    const Case cases[] = {
        {true, "1.2.0", "1.1.0", "1.1.5", false, "当前没有可用的新版本。"},
        {true, "", "1.1.0", "1.1.0", false, "本机旧安装未记录版本，可使用内置包重新导入。"},
        {false, "", "1.1.0", "1.1.1", true, "发现新版 V1.1.1。"},
        {false, "", "1.1.0", "1.1.0", false, "可以直接使用内置安装包。"},
        {true, "1.0.0", "1.1.0", "1.1.0", false, "内置包有更新，点下方按钮即可导入。"},
        {true, "1.1.0", "1.1.0", "1.1.0", false, "当前没有可用的新版本。"},
    };
    for (const Case& c : cases) {
        ToolStatus local;
        local.Installed = c.installed;
        local.InstalledVersion = c.installedVersion;
        local.BundledVersion = c.bundled;
        const ToolStatus s = withOnlineStatus("image", imageRelease(c.online), local);
        EXPECT_EQ(s.OnlineVersion, c.online);
        EXPECT_EQ(s.OnlineAvailable, c.available) << c.installedVersion << " " << c.online;
        EXPECT_EQ(s.Message, c.message);
    }
    ToolStatus local;
    local.BundledVersion = "1.1.0";
    const ToolStatus unchanged = withOnlineStatus("image", Release{}, local);
    EXPECT_EQ(unchanged.OnlineVersion, "");
    EXPECT_EQ(unchanged.Message, "");
    EXPECT_EQ(withOnlineStatus("models", imageRelease("2.0.0"), local).OnlineVersion, "")
        << "a release of the wrong form for the kind";
}
