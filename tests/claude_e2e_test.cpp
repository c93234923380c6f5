/*
 * Runs a complete App against an in-process gateway and a temporary home folder, then checks both
 * the sentence returned to the user and the files left on disk. Home and application data folders
 * are redirected through environment guards, which have to be in place before the App is built.
 * The cases go from Claude Code alone, to the desktop app beside it, to a device policy that
 * blocks both, to a result where just one half succeeds. Messages are compared word for word, so a
 * changed sentence in the product needs the same change here.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "gateway.hpp"
#include "support/env.hpp"
#include "support/fake_policies.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace veltrano;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kDesktopDone =
    "已配置 Claude 桌面版接入 Veltrano。请从托盘完全退出 Claude，再重新打开。";
const std::string kCodeDone = "已配置 Claude Code 接入 Veltrano。请重新打开 Claude Code 即可使用。";

// Members are built in declaration order and destroyed in reverse, so the App, declared last, goes
// first while the shell, folders and gateway it was given still exist. Keep it last.
class ClaudeEndToEnd : public ::testing::Test {
  protected:
    ClaudeEndToEnd() {
        // The App shares this policies object with the fixture, which lets a test change the
        // policies after construction and see the next call react.
        app = testApp(gateway.origin(), {.adjust = [&](AppServices& s) { s.policies = policies; }});
        app->attachShell(Context(), shell);
    }
    // Folds success and failure into one string, so a test can tell them apart by the "ERROR: "
    // prefix.
    std::string configure(const std::string& key) {
        auto r = app->call("Configure", json::array({"claude-code", key}));
        return r ? r->get<std::string>() : "ERROR: " + r.error().text();
    }
    std::string status() {
        auto r = app->call("ConnectionStatus", json::array({"claude-code"}));
        // The result is dumped as JSON text, which is why tests compare with "true" and "false" in
        // quotes.
        return r ? r->dump() : "ERROR: " + r.error().text();
    }
    void installDesktop() {
        // A file at this path is enough for the desktop app to count as installed; its content is
        // a mere two bytes.
        writeFile(home / "local" / "AnthropicClaude" / "app-1.0.0" / "Claude.exe", "MZ");
    }

    standin::Server gateway;
    TempDir home;
    ScopedHome homeVar{home.path().string()};
    ScopedEnv configDir{"CLAUDE_CONFIG_DIR", ""};
    ScopedEnv local{"LOCALAPPDATA", (home / "local").string()};
    ScopedEnv roaming{"APPDATA", (home / "roaming").string()};
    std::shared_ptr<FakePolicies> policies = std::make_shared<FakePolicies>();
    FakeShell shell;
    std::unique_ptr<App> app;
};

}  // namespace

TEST_F(ClaudeEndToEnd, ClaudeCodeAloneWithoutDesktop) {
    EXPECT_EQ(status(), "false");
    EXPECT_EQ(configure("sk-veltrano-claude-demo"), kCodeDone);
    EXPECT_EQ(status(), "true");
    const json settings = json::parse(readFile(home / ".claude" / "settings.json"));
    EXPECT_EQ(settings["env"]["ANTHROPIC_BASE_URL"], gateway.origin());
    EXPECT_EQ(settings["model"], "claude-sonnet-4-5");
    // Without an installed desktop app its configuration folder must not appear.
    EXPECT_FALSE(fs::exists(home / "local" / "Claude-3p"));

    EXPECT_EQ(
        configure("sk-veltrano-gpt-demo"),
        "ERROR: 这个密钥所在的分组没有可用的 Claude 模型。请复制 Claude 分组的 API Key 后重试。\n"
        "Claude 配置没有改动。");
    EXPECT_EQ(configure("sk-veltrano-busy-demo"),
              "ERROR: Veltrano 请求过多，请稍后重试。\n客户端配置没有改动。");
}

TEST_F(ClaudeEndToEnd, DesktopThenCodeThenIdenticalRepeat) {
    installDesktop();
    EXPECT_EQ(status(), "false");
    EXPECT_EQ(configure("sk-veltrano-claude-demo"), kDesktopDone + "\n\n" + kCodeDone);
    const fs::path folder = home / "local" / "Claude-3p";
    EXPECT_TRUE(fs::exists(folder / "claude_desktop_config.json"));
    EXPECT_TRUE(fs::exists(folder / "configLibrary" / "_meta.json"));
    EXPECT_EQ(status(), "true");

    const std::string second = configure("sk-veltrano-claude-demo");
    // A repeat with the same key replaces nothing, so the message must not mention a backup of the
    // old configuration.
    EXPECT_EQ(second.find("原配置备份"), std::string::npos) << second;
    EXPECT_TRUE(second.starts_with(kDesktopDone + "\n\n" + kCodeDone)) << second;

    // Claude Desktop alone decides the status, even when Claude Code points at the gateway.
    fs::remove(folder / "claude_desktop_config.json");
    EXPECT_EQ(status(), "false");
}

TEST_F(ClaudeEndToEnd, ManagedOrUnreadablePolicyWritesNothing) {
    installDesktop();
    policies->names[PolicyHive::User] = {"disableDeploymentModeChooser"};
    EXPECT_EQ(configure("sk-veltrano-claude-demo"),
              "ERROR: Claude 桌面版的接入由设备策略管理，未改动配置。请联系设备管理员。");
    // The managed name from above is still set, so this also shows that a failed read is reported
    // ahead of it.
    policies->fails = true;
    EXPECT_EQ(configure("sk-veltrano-claude-demo"),
              "ERROR: 无法读取 Claude 桌面版的设备策略，未改动配置。");
    EXPECT_FALSE(fs::exists(home / "local" / "Claude-3p"));
    EXPECT_FALSE(fs::exists(home / ".claude"));
}

TEST_F(ClaudeEndToEnd, DesktopSucceedsWhenClaudeCodeCannotBeWritten) {
    installDesktop();
    // Invalid JSON makes the Claude Code half fail after the desktop half can succeed. The message
    // carries no "ERROR: " prefix: a partial result counts as success and names the unfinished
    // part.
    writeFile(home / ".claude" / "settings.json", "not json");
    const std::string msg = configure("sk-veltrano-claude-demo");
    EXPECT_EQ(msg, kDesktopDone +
                       "\nClaude Code 命令行配置未完成：无法更新 Claude Code "
                       "用户设置：现有设置不是有效的 JSON "
                       "对象；已保留原文件");
    EXPECT_EQ(readFile(home / ".claude" / "settings.json"), "not json");
}
