// Signed releases through the operations: a build that trusts the run's key takes only manifests
// that key signed, says why it refuses the others, and never asks for the file they name.
#include <gtest/gtest.h>

#include <algorithm>

#include "gateway.hpp"
#include "signing.hpp"
#include "support/fake_shell.hpp"
#include "support/folders.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/test_paths.hpp"

using namespace veltrano;
using nlohmann::json;

namespace {

const std::string kUpdateRefused = "无法验证新版的发布签名，已停止下载。";
const std::string kToolRefused = "无法验证工具的发布签名，已停止下载。请继续使用内置包。";

// The stand-in signing in `mode` with a key made for this run, and an assistant that trusts the
// key (or, with `trusting` false, a build without one).
struct SignedSite {
    SignedSite(const std::string& mode, bool trusting, const std::string& scenario = "newer")
        : key(standin::newSigningKey()),
          site(0, {scenario, "", {key, mode}}, {test_paths::kBinaryDir, scenario, {key, mode}}) {
        const std::string point = trusting ? standin::publicPoint(key) : "";
        app = testApp(site.origin(),
                      {.folders = foldersUnder(home.path()), .adjust = [&](AppServices& s) {
                           s.update.releaseKey = point;
                           s.tools.releaseKey = point;
                       }});
        app->attachShell(Context(), shell);
    }
    std::string call(const std::string& name, const json& args = json::array()) {
        auto r = app->call(name, args);
        return r ? r->dump() : "ERROR: " + r.error().text();
    }
    bool asked(std::string_view part) const {
        const auto paths = site.requested();
        return std::any_of(paths.begin(), paths.end(),
                           [&](const std::string& p) { return p.find(part) != std::string::npos; });
    }

    std::string key;
    TempDir home;
    standin::Server site;
    FakeShell shell;
    std::unique_ptr<App> app;
};

}  // namespace

TEST(SignedReleases, OnlyTheTrustedKeysSignaturesAreTaken) {
    for (const std::string& mode : standin::signingModes()) {
        SignedSite s(mode, true);
        const bool good = mode == "signed";
        const std::string update = s.call("CheckUpdate");
        const std::string tool = s.call("CheckToolUpdate", json::array({"image"}));
        const std::string models = s.call("CheckToolUpdate", json::array({"models"}));
        if (good) {
            EXPECT_NE(update.find("\"available\":true"), std::string::npos) << update;
            EXPECT_NE(tool.find("\"onlineAvailable\":true"), std::string::npos) << tool;
            EXPECT_EQ(models.find("ERROR"), std::string::npos) << models;
        } else {
            EXPECT_EQ(update, "ERROR: " + kUpdateRefused) << mode;
            EXPECT_EQ(tool, "ERROR: " + kToolRefused) << mode;
            EXPECT_EQ(models, "ERROR: " + kToolRefused) << mode;
            EXPECT_EQ(
                s.call("InstallTool", json::array({"image", "online", "sk-veltrano-image-demo"})),
                "ERROR: 请先联网检查可安装的新版。")
                << mode;
        }
        EXPECT_TRUE(s.asked(".json.sig")) << mode;
        EXPECT_FALSE(s.asked("/download/quick-connect/")) << mode;
        EXPECT_FALSE(s.asked("/releases/")) << mode;
    }
}

// A signed release that is not newer stays refused: an old release cannot be replayed.
TEST(SignedReleases, AnOlderSignedReleaseIsNoUpdate) {
    SignedSite s("signed", true, "same");
    EXPECT_EQ(s.call("CheckUpdate"), R"({"available":false,"message":"当前没有可用的新版本。"})");
    EXPECT_EQ(s.call("DownloadUpdate"), "ERROR: 请先检查更新");
}

// A build without a key checks nothing, as before signatures existed.
TEST(SignedReleases, ABuildWithoutAKeyTakesUnsignedReleases) {
    SignedSite s("unsigned", false);
    EXPECT_NE(s.call("CheckUpdate").find("\"available\":true"), std::string::npos);
    EXPECT_NE(s.call("CheckToolUpdate", json::array({"image"})).find("\"onlineAvailable\":true"),
              std::string::npos);
    EXPECT_FALSE(s.asked(".sig"));
}
