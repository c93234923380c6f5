// The tools dialog's operations end to end: the application against the stand-in gateway and
// documentation site, the carried image tool run under Wine, the carried import script under pwsh.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "gateway.hpp"
#include "packages/embedded.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/test_paths.hpp"

using namespace veltrano;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Begins with a line break because it is compared as the tail of a longer success message.
const std::string kClosedLine = "\nChatGPT/Codex 已完全退出。请重新打开客户端并新建任务。";

class ToolsEndToEnd : public ::testing::Test {
  protected:
    // The scenario has to be fixed at construction, because the site is built with it and the app
    // is then given that site's origin. Derived fixtures pass another one through this
    // constructor.
    explicit ToolsEndToEnd(const std::string& scenario = "newer")
        : site(0, {}, {test_paths::kBinaryDir, scenario}) {
        app = testApp(site.origin(),
                      {.timeout = std::chrono::seconds(35),
                       .folders = UserFolders{.home = home.path(), .codexHome = codex.path()}});
        app->attachShell(Context(), shell);
    }
    // The operation's answer, or "ERROR: " and its text.
    json call(const std::string& name, const json& args) {
        auto r = app->call(name, args);
        return r ? *r : json("ERROR: " + r.error().text());
    }
    // The key defaults to blank, which suits the models, where no key is needed, and an image
    // reinstall that reuses the saved key. A success comes back as an object and a failure as a
    // string, so is_object() tells them apart.
    json install(const std::string& kind, const std::string& source, const std::string& key = "") {
        return call("InstallTool", json::array({kind, source, key}));
    }
    fs::path tool(const std::string& name) const {
        return codex.path() / "tools" / "veltrano-pictavo-tool" / name;
    }

    // Members are destroyed in reverse order: the app goes first, while the shell, the folders and
    // the site it was given still exist.
    standin::Server site;
    TempDir home, codex;
    FakeShell shell;
    std::unique_ptr<App> app;
};

}  // namespace

TEST_F(ToolsEndToEnd, ImageToolFromTheBuiltInPackageThenOnline) {
    json status = call("GetToolStatus", json::array({"image"}));
    EXPECT_EQ(status["installed"], false);
    EXPECT_EQ(status["bundledVersion"], "0.9.11");
    EXPECT_EQ(status["canUseBundled"], true);

    // Key checks come first and change nothing.
    EXPECT_EQ(install("image", "bundled", " "),
              "ERROR: 请填写专门画图分组的完整 API 密钥。\n绘图工具没有改动。");
    // The key is a usable one here, so the refusal comes from the missing CheckToolUpdate call.
    EXPECT_EQ(install("image", "online", "sk-veltrano-image-demo"),
              "ERROR: 请先联网检查可安装的新版。");
    // A key from another group is refused. Only the closing line is compared, since it carries the
    // promise that nothing changed.
    const json lacking = install("image", "bundled", "sk-veltrano-gpt-demo");
    EXPECT_TRUE(lacking.get<std::string>().ends_with("\n绘图工具没有改动。")) << lacking;
    // One look after the three refusals shows that none of them created the tools folder.
    EXPECT_FALSE(fs::exists(codex / "tools"));

    // The user's text has no line end. The installer must keep it and put a blank line between it
    // and its own block.
    writeFile(codex / "AGENTS.md", "# 我的规则");
    json done = install("image", "bundled", "sk-veltrano-image-demo");
    ASSERT_TRUE(done.is_object()) << done;
    // The message holds a backup location in the middle that differs from run to run, so its start
    // and its end are checked separately.
    const std::string message = done["message"];
    EXPECT_TRUE(
        message.starts_with("绘图工具 V0.9.11 已安装。默认使用 gpt-image-2.6-sunburst 生成 "
                            "2K 静态图。\n原配置备份："))
        << message;
    EXPECT_TRUE(message.ends_with(kClosedLine));
    EXPECT_EQ(done["status"]["installed"], true);
    EXPECT_EQ(done["status"]["installedVersion"], "0.9.11");
    EXPECT_EQ(readFile(tool("api-key")), "sk-veltrano-image-demo\n");
    // Kept to compare with the file after the second install, which must neither add a second
    // block nor shift the text.
    const std::string agents = readFile(codex / "AGENTS.md");
    EXPECT_TRUE(
        agents.starts_with("# 我的规则\n\n<!-- veltrano-quick-connect-image-defaults:start -->"));

    // A blank key reinstalls with the saved one; the block is replaced in place.
    done = install("image", "bundled", "");
    ASSERT_TRUE(done.is_object()) << done;
    EXPECT_EQ(readFile(codex / "AGENTS.md"), agents);

    // The check has to come before the online install, which uses the release found here.
    status = call("CheckToolUpdate", json::array({"image"}));
    ASSERT_TRUE(status.is_object()) << status;
    EXPECT_EQ(status["onlineVersion"], "0.9.12");
    EXPECT_EQ(status["onlineAvailable"], true);
    EXPECT_EQ(status["message"], "发现新版 V0.9.12。");
    done = install("image", "online", "");
    ASSERT_TRUE(done.is_object()) << done;
    EXPECT_TRUE(done["message"].get<std::string>().starts_with("绘图工具 V0.9.12 已安装。"));
    EXPECT_EQ(done["status"]["installedVersion"], "0.9.12");
    // The installed 0.9.12 now equals the online version and is above the built-in 0.9.11, so
    // neither source has anything to offer.
    EXPECT_EQ(done["status"]["onlineAvailable"], false);
    EXPECT_EQ(done["status"]["canUseBundled"], false);
    // The refusal is made by the operation itself, not just signalled through canUseBundled.
    EXPECT_EQ(install("image", "bundled", ""), "ERROR: 本机版本比内置包更新，请先联网检查更新。");
}

// Only a downloaded tool has its signer asked, before it runs; a refusal installs nothing.
TEST_F(ToolsEndToEnd, OnlineImageToolRunsOnlyWhenThePublisherCheckAccepts) {
    std::vector<std::string> asked;
    // The assignment below builds the new app before it destroys the old one, so the old one is
    // stopped first and the two never work on the same folders.
    app->shutDown();
    app = testApp(site.origin(),
                  {.timeout = std::chrono::seconds(35),
                   .folders = UserFolders{.home = home.path(), .codexHome = codex.path()},
                   .adjust = [&](AppServices& s) {
                       s.tools.publisher = [&](const fs::path& file) {
                           // The first two bytes are read inside the callback, because the refused
                           // file is deleted afterwards. MZ is the mark that opens a Windows
                           // executable.
                           asked.push_back(readFile(file).substr(0, 2));
                           return fail("签名者不同");
                       };
                   }});
    app->attachShell(Context(), shell);
    // This succeeds although the callback refuses whatever it is given: the built-in package does
    // not go through it.
    ASSERT_TRUE(install("image", "bundled", "sk-veltrano-image-demo").is_object());
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(call("CheckToolUpdate", json::array({"image"})).is_object());
    EXPECT_EQ(install("image", "online", ""),
              "ERROR: 在线新版生图工具的数字签名不是本程序的发布者，已删除，未安装。");
    // Exactly one question was asked, about a file that already had content.
    EXPECT_EQ(asked, std::vector<std::string>{"MZ"});
    EXPECT_EQ(call("GetToolStatus", json::array({"image"}))["installedVersion"], "0.9.11");
}

TEST_F(ToolsEndToEnd, ImageToolThatCannotInstallLeavesAgentsAlone) {
    // A plain file under this name stops the folder from being created, whatever rights the test
    // runs with.
    writeFile(codex / "tools", "a file where the tools folder belongs");
    EXPECT_EQ(install("image", "bundled", "sk-veltrano-image-demo"),
              "ERROR: 生图技能未能安装。请检查 Codex "
              "配置目录是否可写、旧工具是否在运行，以及画图密钥是否完整。");
    // The block in AGENTS.md must not point to a tool that was not installed.
    EXPECT_FALSE(fs::exists(codex / "AGENTS.md"));
}

TEST_F(ToolsEndToEnd, DomesticModelsFromTheBuiltInPackageThenOnline) {
    json done = install("models", "bundled");
    ASSERT_TRUE(done.is_object()) << done;
    EXPECT_EQ(done["message"], "国产模型已导入。" + kClosedLine);
    EXPECT_EQ(done["status"]["installed"], true);
    EXPECT_EQ(done["status"]["installedVersion"], "1.0.3");
    EXPECT_EQ(done["status"]["modelCount"], 10);
    // This is the file from which the status reads the installed models version.
    EXPECT_EQ(readFile(codex / "veltrano-models.release"), "1.0.3\n");
    EXPECT_TRUE(fs::exists(codex / "config.toml"));

    json status = call("CheckToolUpdate", json::array({"models"}));
    EXPECT_EQ(status["onlineVersion"], "1.0.4");
    EXPECT_EQ(status["onlineAvailable"], true);
    done = install("models", "online");
    ASSERT_TRUE(done.is_object()) << done;
    EXPECT_EQ(done["status"]["installedVersion"], "1.0.4");
    // The answer to an install still carries the version found by the check, while the fresh
    // GetToolStatus below leaves it blank.
    EXPECT_EQ(done["status"]["onlineVersion"], "1.0.4");
    EXPECT_EQ(done["status"]["onlineAvailable"], false);
    EXPECT_EQ(call("GetToolStatus", json::array({"models"}))["onlineVersion"], "")
        << "not shown on reopening";
}

namespace {
// In this scenario the check succeeds and the trouble shows only once the file is fetched.
class ToolsBadDigest : public ToolsEndToEnd {
  protected:
    ToolsBadDigest() : ToolsEndToEnd("bad-digest") {}
};
class ToolsMissing : public ToolsEndToEnd {
  protected:
    ToolsMissing() : ToolsEndToEnd("missing") {}
};
}  // namespace

TEST_F(ToolsBadDigest, DownloadFailsBeforeAnythingIsWritten) {
    const json checked = call("CheckToolUpdate", json::array({"image"}));
    ASSERT_TRUE(checked.is_object()) << checked;
    // An assertion, because without an available release the install below would fail for a
    // different reason.
    ASSERT_EQ(checked["onlineAvailable"], true);
    const json failed = install("image", "online", "sk-veltrano-image-demo");
    EXPECT_TRUE(failed.get<std::string>().starts_with("ERROR: 无法获取新版：")) << failed;
    EXPECT_FALSE(fs::exists(codex / "tools"));
}

TEST_F(ToolsMissing, AFailedCheckForgetsTheEarlierRelease) {
    EXPECT_EQ(call("CheckToolUpdate", json::array({"image"})),
              "ERROR: 暂时无法查询官网版本。请稍后重试，或继续使用内置包。");
    // After a failed check no release is held, so the answer is the same as if no check had been
    // made.
    EXPECT_EQ(install("image", "online", "sk-veltrano-image-demo"),
              "ERROR: 请先联网检查可安装的新版。");
    // The models fall back to the published script, whose catalogs equal the carried ones.
    const json models = call("CheckToolUpdate", json::array({"models"}));
    // 1.0.3 is also the built-in version, so nothing newer is on offer and the message points to
    // the built-in package.
    EXPECT_EQ(models["onlineVersion"], "1.0.3") << models;
    EXPECT_EQ(models["message"], "可以直接使用内置安装包。");
    EXPECT_EQ(call("CheckToolUpdate", json::array({"locale"})), "ERROR: 请选择受支持的工具");
}

// The language operation through the real runner and the carried scripts under pwsh: this machine
// has no Codex desktop package, so the check pass finds none and nothing is written.
TEST_F(ToolsEndToEnd, ChineseNeedsAConnectedCodexAndItsDesktopClient) {
    EXPECT_EQ(call("SetChinese", json::array()),
              "ERROR: Codex 尚未配置 Veltrano。请先点击「一键连接 Codex」，再设置简体中文。");
    ASSERT_EQ(call("Configure", json::array({"codex", "sk-veltrano-gpt-demo"})).is_string(), true);
    // Taken after Configure, so that a later difference could come only from SetChinese.
    const std::string config = readFile(codex / "config.toml");
    // With Codex configured the same call gets past the first refusal and stops at the missing
    // desktop client.
    EXPECT_EQ(call("SetChinese", json::array()),
              "ERROR: 未能识别当前 Windows 用户安装的 Codex 桌面版。");
    EXPECT_EQ(readFile(codex / "config.toml"), config);
}
