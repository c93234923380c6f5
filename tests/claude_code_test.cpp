#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "claude/code.hpp"
#include "platform/sha256.hpp"
#include "support/folders.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

using namespace veltrano;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {
const std::string kOrigin = "https://api.test";
const std::vector<std::string> kModels = {"claude-opus-4-1", "claude-sonnet-4-5",
                                          "claude-haiku-4-5"};

json settingsFor(const std::string& before, const std::vector<std::string>& models = kModels) {
    auto out = claudeCodeConfig(before, kOrigin, "sk-key-00000001", models);
    if (!out) return json(out.error().text());
    EXPECT_TRUE(out->ends_with("}\n"));
    return json::parse(*out);
}
}  // namespace

TEST(ClaudeCodeSettings, FreshFileExactForm) {
    auto out = claudeCodeConfig("", kOrigin, "sk-key-00000001", kModels);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out,
              "{\n"
              "  \"env\": {\n"
              "    \"ANTHROPIC_API_KEY\": \"\",\n"
              "    \"ANTHROPIC_AUTH_TOKEN\": \"sk-key-00000001\",\n"
              "    \"ANTHROPIC_BASE_URL\": \"https://api.test\",\n"
              "    \"ANTHROPIC_MODEL\": \"\",\n"
              "    \"CLAUDE_CODE_USE_BEDROCK\": \"\",\n"
              "    \"CLAUDE_CODE_USE_FOUNDRY\": \"\",\n"
              "    \"CLAUDE_CODE_USE_VERTEX\": \"\"\n"
              "  },\n"
              "  \"model\": \"claude-sonnet-4-5\"\n"
              "}\n");
}

TEST(ClaudeCodeSettings, ModelChoiceAndDefaults) {
    struct Case {
        std::string before;
        std::vector<std::string> models;
        std::string model;
    } cases[] = {
        {R"({"env":{"ANTHROPIC_MODEL":"claude-haiku-4-5"},"model":"claude-opus-4-1"})", kModels,
         "claude-haiku-4-5"},
        {R"({"env":{"ANTHROPIC_MODEL":"gone"},"model":"claude-opus-4-1"})", kModels,
         "claude-opus-4-1"},
        {R"({"model":7})", kModels, "claude-sonnet-4-5"},
        {"{}", {"claude-haiku-4-5"}, "claude-haiku-4-5"},
    };
    for (const auto& c : cases) {
        const json s = settingsFor(c.before, c.models);
        EXPECT_EQ(s["model"], c.model) << c.before;
        EXPECT_EQ(s["env"]["ANTHROPIC_MODEL"], "") << c.before;
    }
    const json s = settingsFor(
        "\xEF\xBB\xBF{\"env\":{\"ANTHROPIC_DEFAULT_SONNET_MODEL\":\"claude-sonnet-9\",\"ANTHROPIC_"
        "DEFAULT_OPUS_MODEL\":"
        "\"claude-opus-4-1\",\"OTHER\":{\"b\":1,\"a\":2}},\"permissions\":{\"z\":[1],\"a\":true}}");
    EXPECT_EQ(s["env"]["ANTHROPIC_DEFAULT_SONNET_MODEL"], "");
    EXPECT_EQ(s["env"]["ANTHROPIC_DEFAULT_OPUS_MODEL"], "claude-opus-4-1");
    EXPECT_FALSE(s["env"].contains("ANTHROPIC_DEFAULT_HAIKU_MODEL"));
    EXPECT_EQ(s["permissions"], (json{{"z", {1}}, {"a", true}}));
    const std::string text =
        *claudeCodeConfig(R"({"p":{"z":1,"a":2}})", kOrigin, "sk-key-00000001", kModels);
    EXPECT_LT(text.find("\"z\""), text.find("\"a\": 2"))
        << "members of other values keep their order";

    for (const char* bad : {R"({"env":"x"})", R"({"env":null})", "[]"})
        EXPECT_EQ(settingsFor(bad), "现有设置不是有效的 JSON 对象；已保留原文件") << bad;
    EXPECT_EQ(settingsFor("{}", {}), "该密钥没有可用的 Claude 模型");
}

TEST(ClaudeCodeSettings, OnboardingAndRecognition) {
    EXPECT_EQ(*claudeCodeOnboarding(""), "{\n  \"hasCompletedOnboarding\": true\n}\n");
    const std::string done = R"({"x":1, "hasCompletedOnboarding": true})";
    EXPECT_EQ(*claudeCodeOnboarding(done), done);
    EXPECT_EQ(*claudeCodeOnboarding(R"({"hasCompletedOnboarding":"true"})"),
              "{\n  \"hasCompletedOnboarding\": true\n}\n");

    struct Case {
        std::string settings;
        std::optional<bool> uses;
    } cases[] = {
        {R"({"env":{"ANTHROPIC_BASE_URL":"https://api.test","ANTHROPIC_AUTH_TOKEN":"sk-key-00000001"}})",
         true},
        {R"({"env":{"ANTHROPIC_BASE_URL":"https://api.test//","ANTHROPIC_AUTH_TOKEN":" sk-key-00000001 "}})",
         true},
        {R"({"env":{"ANTHROPIC_BASE_URL":"https://api.test/v1","ANTHROPIC_AUTH_TOKEN":"sk-key-00000001"}})",
         false},
        {R"({"env":{"ANTHROPIC_BASE_URL":"https://api.test","ANTHROPIC_AUTH_TOKEN":"sk-short"}})",
         false},
        {R"({"env":{}})", false},
        {R"({"env":{"ANTHROPIC_BASE_URL":1}})", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = claudeCodeUsesVeltrano(c.settings, kOrigin);
        ASSERT_EQ(r.has_value(), c.uses.has_value()) << c.settings;
        if (r) EXPECT_EQ(*r, *c.uses) << c.settings;
    }
}

TEST(ClaudeCodeApply, CreatesBothFilesThenReportsBackups) {
    TempDir home;
    const UserFolders folders = foldersUnder(home.path());
    auto first = configureClaudeCode(folders, kOrigin, "sk-key-00000001", kModels);
    EXPECT_EQ(*first, "已配置 Claude Code 接入 Veltrano。请重新打开 Claude Code 即可使用。");
    EXPECT_TRUE(fs::exists(home / ".claude" / "settings.json"));
    EXPECT_EQ(readFile(home / ".claude.json"), "{\n  \"hasCompletedOnboarding\": true\n}\n");
    auto second = configureClaudeCode(folders, kOrigin, "sk-key-00000002", kModels);
    EXPECT_NE(second->find("\n原配置备份：" + (home / ".claude").string()), std::string::npos)
        << *second;
    EXPECT_EQ(second->find("原启动状态备份"), std::string::npos);
    writeFile(home / ".claude" / "settings.json", "[1]");
    EXPECT_EQ(configureClaudeCode(folders, kOrigin, "sk-key-00000001", kModels).error().text(),
              "无法更新 Claude Code 用户设置：现有设置不是有效的 JSON 对象；已保留原文件");
}

// Heavy users' .claude.json holds their project history and is far past the 8 MiB cap: connecting
// still works, and that file is left byte for byte as it was.
TEST(ClaudeCodeApply, AStateFileBeyondTheCapIsLeftAlone) {
    TempDir home;
    const UserFolders folders = foldersUnder(home.path());
    std::string history = R"({"hasCompletedOnboarding":true,"projects":")";
    history += std::string(64 * 1024 * 1024, 'p');
    history += R"("})";
    writeFile(home / ".claude.json", history);
    const std::string before = sha256Hex(history);
    history.clear();
    auto r = configureClaudeCode(folders, kOrigin, "sk-key-00000001", kModels);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "已配置 Claude Code 接入 Veltrano。请重新打开 Claude Code 即可使用。");
    EXPECT_TRUE(claudeCodeUsesVeltrano(readFile(home / ".claude" / "settings.json"), kOrigin)
                    .value_or(false));
    EXPECT_EQ(sha256Hex(readFile(home / ".claude.json")), before);
    EXPECT_TRUE(namesStartingWith(home.path(), ".claude.json.").empty()) << "no backup of it";
}

// The state file belongs to another user in a sticky folder: its replacement fails, and the
// settings written just before are put back.
TEST(ClaudeCodeApply, FailedStateWriteRestoresTheSettings) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs a file of another user";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    const UserFolders folders{.claudeConfig = dir.path()};
    writeFile(dir / ".claude.json", "{}");
    for (bool existed : {false, true}) {
        if (existed) {
            asUnprivileged([&] {
                writeFile(dir / "settings.json", "{\"mine\":1}");
                return std::string();
            });
        }
        const std::string out = asUnprivileged([&] {
            auto r = configureClaudeCode(folders, kOrigin, "sk-key-00000001", kModels);
            return r ? "OK" : r.error().text();
        });
        EXPECT_TRUE(out.starts_with("保存 Claude Code 首次启动状态失败：rename ")) << out;
        EXPECT_TRUE(out.ends_with("\n已恢复原用户设置，请关闭 Claude Code 后重试。")) << out;
        EXPECT_EQ(fs::exists(dir / "settings.json"), existed);
        if (existed) EXPECT_EQ(readFile(dir / "settings.json"), "{\"mine\":1}");
        EXPECT_EQ(readFile(dir / ".claude.json"), "{}");
    }
}
