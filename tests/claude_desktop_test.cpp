#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "claude/connect.hpp"
#include "claude/desktop.hpp"
#include "support/fake_policies.hpp"
#include "support/folders.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {
const std::string kOrigin = "https://api.test";
const std::string kId = kClaudeProfileId;
const std::vector<std::string> kModels = {"claude-sonnet-4-5", "claude-opus-4-1"};
const std::string kChanged = "另一程序刚更新了配置；请关闭该应用后重试";
}  // namespace

TEST(ClaudeDesktopDiscovery, InstallFoldersAndConfigFolder) {
    TempDir dir;
    const UserFolders folders = foldersUnder(dir.path());
    EXPECT_FALSE(findClaudeDesktop(folders));
    fs::create_directories(dir / "local" / "AnthropicClaude" / "app-1.0.0" /
                           "Claude.exe");  // a folder
    EXPECT_FALSE(findClaudeDesktop(folders));
    writeFile(dir / "local" / "Claude" / "app-2.1.0" / "Claude.exe", "");
    auto found = findClaudeDesktop(folders);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->config, dir / "local" / "Claude-3p" / "claude_desktop_config.json");
    EXPECT_EQ(found->library, dir / "local" / "Claude-3p" / "configLibrary" / "_meta.json");
    EXPECT_EQ(found->profile, dir / "local" / "Claude-3p" / "configLibrary" / (kId + ".json"));
    fs::create_directories(dir / "roaming" / "Claude-3p");
    EXPECT_EQ(findClaudeDesktop(folders)->config.parent_path(), dir / "roaming" / "Claude-3p");
    fs::create_directories(dir / "local" / "Claude-3p");
    EXPECT_EQ(findClaudeDesktop(folders)->config.parent_path(), dir / "local" / "Claude-3p");
    EXPECT_FALSE(findClaudeDesktop(UserFolders{.appData = folders.appData}));
}

TEST(ClaudeDesktopDiscovery, PolicyNames) {
    FakePolicies p;
    EXPECT_FALSE(*claudeDesktopManaged(p));
    p.names[PolicyHive::Machine] = {"AutoUpdate"};
    EXPECT_FALSE(*claudeDesktopManaged(p));
    p.names[PolicyHive::User] = {"x", "InferenceGatewayBaseUrl"};
    EXPECT_TRUE(*claudeDesktopManaged(p));
    p.names = {{PolicyHive::Machine, {"DISABLEDEPLOYMENTMODECHOOSER"}}};
    EXPECT_TRUE(*claudeDesktopManaged(p));
    p.fails = true;
    EXPECT_FALSE(claudeDesktopManaged(p));
}

TEST(ClaudeDesktopStatus, FiveTestsInOrder) {
    TempDir dir;
    const ClaudeDesktopPaths paths = claudeDesktopPaths(dir.path());
    auto status = [&] {
        auto r = claudeDesktopConfigured(paths, kOrigin);
        return r ? (*r ? "yes" : "no") : r.error().text();
    };
    EXPECT_EQ(status(), "no");
    writeFile(paths.config, "[]");
    EXPECT_EQ(status(), "现有设置不是有效的 JSON 对象；已保留原文件");
    writeFile(paths.config, R"({"deploymentMode":"3p"})");
    writeFile(paths.library, R"({"appliedId":")" + kId + "\"}");
    writeFile(paths.profile,
              R"({"inferenceGatewayBaseUrl":"https://api.test/","inferenceProvider":"gateway",)"
              R"("inferenceGatewayApiKey":"   "})");
    EXPECT_EQ(status(), "no");
    writeFile(paths.profile,
              R"({"inferenceGatewayBaseUrl":"https://api.test/","inferenceProvider":"gateway",)"
              R"("inferenceGatewayApiKey":"anything"})");
    EXPECT_EQ(status(), "yes");
    writeFile(paths.library, R"({"appliedId":"other"})");
    EXPECT_EQ(status(), "no");
}

TEST(ClaudeDesktopFiles, LibraryIndex) {
    auto lib = [](const std::string& in) {
        auto r = claudeDesktopLibrary(in);
        return r ? json::parse(*r) : json(r.error().text());
    };
    EXPECT_EQ(lib(""),
              (json{{"appliedId", kId}, {"entries", {{{"id", kId}, {"name", "Veltrano"}}}}}));
    const json kept =
        lib(R"({"hybridPointer":null,"entries":[{"name":"Mine","id":")" + kId + R"("}],"x":1})");
    EXPECT_EQ(kept["entries"], (json{{{"id", kId}, {"name", "Mine"}}}));
    EXPECT_EQ(kept["x"], 1);
    EXPECT_EQ(lib(R"({"entries":null})")["entries"].size(), 1u);
    const std::string server =
        "Claude 桌面版已由配置服务器管理，请在 Claude 中切换到本地配置后重试";
    EXPECT_EQ(lib(R"({"hybridPointer":""})"), server);
    const std::string badList = "Claude 桌面版配置列表无效，已保留原文件";
    for (const char* bad : {R"({"entries":{}})", R"({"entries":[1]})", R"({"entries":"x"})"})
        EXPECT_EQ(lib(bad), badList) << bad;
    EXPECT_EQ(json::parse(*claudeDesktopMode(R"({"a":1,"deploymentMode":"1p"})")),
              (json{{"a", 1}, {"deploymentMode", "3p"}}));
    EXPECT_EQ(claudeDesktopProfile(kOrigin, "k", {}).error().text(),
              "该密钥没有可用的 Claude 模型");
}

TEST(ClaudeDesktopFiles, PlannedWritesAndWalkBack) {
    TempDir dir;
    const ClaudeDesktopPaths paths = claudeDesktopPaths(dir / "Claude-3p");
    auto first = writeClaudeDesktop(paths, kOrigin, "sk-key-00000001", kModels);
    EXPECT_EQ(*first, "已配置 Claude 桌面版接入 Veltrano。请从托盘完全退出 Claude，再重新打开。");
    EXPECT_EQ(json::parse(readFile(paths.library)),
              (json{{"appliedId", kId}, {"entries", {{{"id", kId}, {"name", "Veltrano"}}}}}));
    EXPECT_EQ(json::parse(readFile(paths.profile))["inferenceModels"],
              (json{{{"name", "claude-sonnet-4-5"}}, {{"name", "claude-opus-4-1"}}}));
    auto again = writeClaudeDesktop(paths, kOrigin, "sk-key-00000001", kModels);
    EXPECT_EQ(*again, *first);  // nothing to write, no backup lines

    // A new key: the profile changes. The desktop configuration is changed by another program
    // during the run, so its write fails; the written profile is put back.
    fs::remove(paths.config);
    const std::string profileBefore = readFile(paths.profile);
    auto failing = writeClaudeDesktop(
        paths, kOrigin, "sk-key-00000002", kModels,
        [&](const fs::path& p, const std::string& b, bool e, const std::string& a) {
            if (p == paths.config) writeFile(p, "{}");
            return saveConfig(p, b, e, a);
        });
    EXPECT_EQ(failing.error().text(), "无法保存 Claude 桌面版配置：" + kChanged);
    EXPECT_EQ(readFile(paths.profile), profileBefore);
    EXPECT_EQ(readFile(paths.config), "{}");
}

TEST(ClaudeDesktopFiles, WalkBackLeavesFilesChangedByOthers) {
    TempDir dir;
    const ClaudeDesktopPaths paths = claudeDesktopPaths(dir / "Claude-3p");
    writeFile(paths.library, R"({"entries":[]})");
    auto failing = writeClaudeDesktop(
        paths, kOrigin, "sk-key-00000001", kModels,
        [&](const fs::path& p, const std::string& b, bool e, const std::string& a) {
            if (p == paths.config) {
                writeFile(paths.library, R"({"theirs":1})");
                writeFile(p, "{}");
            }
            return saveConfig(p, b, e, a);
        });
    ASSERT_FALSE(failing);
    const std::string text = failing.error().text();
    const auto backups = namesStartingWith(paths.library.parent_path(), "_meta.json.veltrano-");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(text, "无法保存 Claude 桌面版配置：" + kChanged +
                        "\n配置已被其他进程修改，无法自动恢复。\n原配置备份：" +
                        (paths.library.parent_path() / backups[0]).string());
    EXPECT_EQ(readFile(paths.library), R"({"theirs":1})");
    EXPECT_FALSE(fs::exists(paths.profile)) << "the created profile is deleted again";
}
