// Self-update against a real loopback server: the manifest rules as CheckUpdate applies them, and
// DownloadUpdate through the save dialog, where every failure leaves the destination as it was
// and no temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app.hpp"
#include "platform/sha256.hpp"
#include "support/fake_shell.hpp"
#include "support/loopback.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// 3002 bytes: the two-byte mark of a Windows executable and 3000 bytes of filler. The literal 3002
// in the manifests below is this size.
const std::string kBuild = "MZ" + std::string(3000, '\x90');

// The version is written into the file name as well, so a malformed version such as v1.2.35 still
// agrees with its path and is refused for its own form.
std::string manifestFor(const std::string& version, const std::string& sha256, long long size) {
    return R"({"version":")" + version +
           R"(","path":"/download/quick-connect/veltrano-quick-connect-)" + version +
           R"(-windows-x64.exe","sha256":")" + sha256 + R"(","size":)" + std::to_string(size) + "}";
}

// The documentation site: the manifest and one build, each answer settable per test.
class Site : public ::testing::Test {
  protected:
    // The handlers read the fixture's fields when a request arrives, not when they are registered.
    // A test can therefore change the manifest, the status, the body or the mode between two calls
    // without restarting the server.
    void SetUp() override {
        site.server.Get(std::string(kManifestPath), [this](const auto& req, auto& res) {
            // Overwritten by each manifest request, so it describes the latest one.
            sawNoCache = req.get_header_value("Cache-Control") == "no-cache";
            res.status = manifestStatus;
            res.set_content(manifest, "application/json");
        });
        site.server.Get(R"(/download/quick-connect/(.+))", [this](const auto&, auto& res) {
            if (buildMode == "redirect") {
                res.set_redirect("/elsewhere");
            } else if (buildMode == "missing") {
                res.status = 404;
            } else if (buildMode == "announced") {
                // The whole body is handed over at once, so its length is announced and the client
                // can compare it with the manifest before reading the content.
                res.set_content(body, "application/octet-stream");
            } else {  // chunked: no announced length
                res.set_chunked_content_provider("application/octet-stream",
                                                 [this](size_t, httplib::DataSink& sink) {
                                                     sink.write(body.data(), body.size());
                                                     // The pause comes after the body was written but
                                                     // before its end is signalled. Its 10 seconds
                                                     // outlast the client's limit of 2, so the client
                                                     // gives up on an unfinished answer.
                                                     if (buildMode == "stall")
                                                         site.stall(std::chrono::seconds(10));
                                                     sink.done();
                                                     return true;
                                                 });
            }
        });
        // The server is started before its origin is handed to the app.
        site.start();
        app = testApp(site.origin(), {.timeout = std::chrono::seconds(2)});
        app->attachShell(Context(), shell);
    }
    // Stops the app while the server, the shell and the fields read by the handlers are still
    // alive.
    void TearDown() override { app->shutDown(); }

    // The destination's folder holds exactly the old file afterwards, unchanged.
    void expectUntouched(const fs::path& destination) {
        std::ifstream in(destination, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old build");
        // A leftover temporary file would show up here as a second name beside the destination.
        for (const auto& e : fs::directory_iterator(destination.parent_path()))
            EXPECT_EQ(e.path().filename(), destination.filename()) << "left behind: " << e.path();
    }

    Loopback site;
    FakeShell shell;
    std::unique_ptr<App> app;
    // By default the manifest describes kBuild truthfully and offers a version newer than the
    // running program, so a test changes just the part it is about.
    std::string manifest = manifestFor("1.2.35", sha256Hex(kBuild), kBuild.size());
    int manifestStatus = 200;
    bool sawNoCache = false;
    std::string body = kBuild;
    std::string buildMode = "announced";
};

TEST_F(Site, CheckUpdateAppliesTheManifestRules) {
    const std::string digest = sha256Hex(kBuild);
    // The different manifest faults share this one text, and the loop uses it to tell rows that
    // must fail from rows that must succeed.
    const std::string refused = "无法获取更新，请稍后重试或打开下载页";
    // Versions compare by number: 1.10.0 is newer than 1.2.34, although it sorts before it as
    // text. Sizes are accepted up to 25165824 bytes (24 MiB) and refused one byte above, and 1023
    // is too small. A digest in capitals, a manifest padded with 4096 blanks and a good manifest
    // sent with status 404 are refused as well.
    struct Case {
        std::string manifest;
        int status;
        std::string answer;  // the message, or the error text
        bool available;
    } cases[] = {
        {manifestFor("1.2.35", digest, 3002), 200, "发现 1.2.35，可下载校验后的新版。", true},
        {manifestFor("1.10.0", digest, 25165824), 200, "发现 1.10.0，可下载校验后的新版。", true},
        {manifestFor("1.2.34", digest, 3002), 200, "当前没有可用的新版本。", false},
        {manifestFor("1.2.3", digest, 3002), 200, "当前没有可用的新版本。", false},
        {manifestFor("v1.2.35", digest, 3002), 200, refused, false},
        {manifestFor("1.2.35", std::string(64, 'A'), 3002), 200, refused, false},
        {manifestFor("1.2.35", digest, 1023), 200, refused, false},
        {manifestFor("1.2.35", digest, 25165825), 200, refused, false},
        {manifestFor("1.2.35", digest, 3002) + std::string(4096, ' '), 200, refused, false},
        {manifestFor("1.2.35", digest, 3002), 404, refused, false},
        {"{", 200, refused, false},
    };
    for (const auto& c : cases) {
        manifest = c.manifest;
        manifestStatus = c.status;
        auto status = app->CheckUpdate();
        if (c.answer == refused) {
            ASSERT_FALSE(status) << c.manifest;
            EXPECT_EQ(status.error().text(), refused);
            EXPECT_EQ(app->DownloadUpdate().error().text(), "请先检查更新")
                << "a failed check forgets the last one";
        } else {
            ASSERT_TRUE(status) << c.manifest << ": " << status.error().text();
            EXPECT_EQ(status->Message, c.answer);
            EXPECT_EQ(status->Available, c.available);
        }
    }
    EXPECT_TRUE(sawNoCache);

    // A path that differs in case from the file name is refused too.
    manifest = manifestFor("1.2.35", digest, 3002);
    // Swaps the eight letters of the first match, which lies in the path, so that just the capital
    // V differs.
    manifest.replace(manifest.find("veltrano-quick"), 8, "Veltrano");
    EXPECT_FALSE(app->CheckUpdate());
}

TEST_F(Site, DownloadUpdateNeedsANewerCheckAndAnExeDestination) {
    EXPECT_EQ(app->DownloadUpdate().error().text(), "请先检查更新");
    manifest = manifestFor("1.2.34", sha256Hex(kBuild), kBuild.size());
    ASSERT_TRUE(app->CheckUpdate());
    // The check itself succeeded, but 1.2.34 is not newer, so there is still nothing to download.
    EXPECT_EQ(app->DownloadUpdate().error().text(), "请先检查更新");

    manifest = manifestFor("1.2.35", sha256Hex(kBuild), kBuild.size());
    ASSERT_TRUE(app->CheckUpdate());
    TempDir dir;
    // An empty path stands for a closed dialog. That counts as success with an empty answer, not
    // as an error.
    shell.savePath = "";  // cancelled
    auto cancelled = app->DownloadUpdate();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, "");
    // The last name has .exe in a folder part, while the file itself is called x: the extension is
    // taken from the final component.
    for (const char* name : {"notes.txt", "no-extension", "build.exe/x"}) {
        shell.savePath = (dir / name).string();
        EXPECT_EQ(app->DownloadUpdate().error().text(), "请选择 .exe 文件") << name;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // The extension is matched without regard to case, and a name outside ASCII must survive the
    // trip to the disk.
    shell.savePath = (dir / "新版.EXE").string();
    auto saved = app->DownloadUpdate();
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(*saved, "新版已下载并通过 SHA-256 校验。双击打开即可使用。\n" + shell.savePath);
    std::ifstream in(dir / "新版.EXE", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kBuild);
    // Exactly one entry means that no temporary file stayed beside the finished build.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Site, EveryFailedDownloadLeavesTheDestinationAsItWas) {
    ASSERT_TRUE(app->CheckUpdate());
    const std::string prefix = "未能保存新版：";
    struct Case {
        std::string mode;
        std::string body;
        std::string error;
    } cases[] = {
        {"announced", kBuild + "x", "下载地址或文件大小不符"},
        {"announced", kBuild.substr(1), "下载地址或文件大小不符"},
        {"missing", kBuild, "下载地址或文件大小不符"},
        {"redirect", kBuild, "下载地址或文件大小不符"},
        {"chunked", kBuild + "x", "下载文件校验失败，请重新检查更新"},
        {"chunked", "ZM" + kBuild.substr(2), "下载文件校验失败，请重新检查更新"},
        {"chunked", "MZ" + std::string(3000, '\x91'), "下载文件校验失败，请重新检查更新"},
        {"chunked", kBuild.substr(0, 100), "下载文件校验失败，请重新检查更新"},
        {"chunked", "M", "下载的内容不足 2 个字节，无法读取。"},
        {"stall", kBuild.substr(0, 1000), ""},  // the 2 s limit passes: the transport's text
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path destination = dir / "veltrano.exe";
        std::ofstream(destination, std::ios::binary) << "old build";
        shell.savePath = destination.string();
        buildMode = c.mode;
        body = c.body;
        auto saved = app->DownloadUpdate();
        ASSERT_FALSE(saved) << c.mode << " " << c.body.size();
        EXPECT_TRUE(saved.error().text().starts_with(prefix)) << saved.error().text();
        if (!c.error.empty()) EXPECT_EQ(saved.error().text(), prefix + c.error) << c.mode;
        expectUntouched(destination);
    }

    // A destination whose folder cannot hold the temporary file.
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    shell.savePath = (dir / "file" / "veltrano.exe").string();
    buildMode = "announced";
    body = kBuild;
    auto saved = app->DownloadUpdate();
    ASSERT_FALSE(saved);
    // The file system's own failure, naming the temporary file, not the site's.
    EXPECT_TRUE(saved.error().text().starts_with(prefix + "open " + (dir / "file").string() +
                                                 "/.veltrano-download-"))
        << saved.error().text();
}

// A program that knows its publisher asks about the complete, verified file before keeping it; a
// refusal removes the file and leaves the destination as it was.
TEST_F(Site, DownloadKeepsOnlyWhatThePublisherCheckAccepts) {
    std::string seen;
    bool accept = false;
    // A second app is needed because the callback is passed in when the app is built. It shares
    // the fixture's server and shell.
    auto checked =
        testApp(site.origin(), {.timeout = std::chrono::seconds(2), .adjust = [&](AppServices& s) {
                                    s.update.publisher = [&](const fs::path& file) {
                                        std::ifstream in(file, std::ios::binary);
                                        // Copies the file while it exists; a refusal deletes it
                                        // before DownloadUpdate returns.
                                        seen.assign(std::istreambuf_iterator<char>(in), {});
                                        return accept ? Status{} : fail("签名者不同");
                                    };
                                }});
    checked->attachShell(Context(), shell);
    // This app has made no check yet, and DownloadUpdate needs one.
    ASSERT_TRUE(checked->CheckUpdate());
    TempDir dir;
    const fs::path destination = dir / "veltrano.exe";
    std::ofstream(destination, std::ios::binary) << "old build";
    shell.savePath = destination.string();

    auto refused = checked->DownloadUpdate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "未能保存新版：新版本的数字签名不是本程序的发布者，已删除下载的文件");
    // The callback was given the full build, not a partly written file.
    EXPECT_EQ(seen, kBuild);
    expectUntouched(destination);

    // The callback reads this variable by reference, so the same app now accepts. No new check is
    // made: the refusal kept the release.
    accept = true;
    ASSERT_TRUE(checked->DownloadUpdate());
    std::ifstream in(destination, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kBuild);
    // TearDown stops the fixture's own app, not this one.
    checked->shutDown();
}

}  // namespace
}  // namespace veltrano
