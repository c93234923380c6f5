// Connecting Codex end to end on Windows for a user whose profile folder and Codex home are named
// in Chinese: the key goes to the registry, config.toml and the catalog to the right folder, and
// the status reads back as connected.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "base/paths.hpp"
#include "packages/embedded.hpp"
#include "platform/files.hpp"
#include "support/env.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "windows/standin.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

TEST(WindowsConnect, CodexUnderAChineseProfile) {
    REQUIRE_STANDIN();
    TempDir dir;
    const fs::path profile = dir.path() / pathFromUtf8("张三的文件夹");
    fs::create_directories(profile);
    ScopedHome home(utf8Of(profile));
    ScopedEnv codexHome("CODEX_HOME", "");
    auto environment = userEnvironment();
    ASSERT_TRUE(environment->remove("VELTRANO_CODEX_KEY"));

    auto app = testApp(origin);
    FakeShell shell;
    app->attachShell(Context(), shell);

    auto connected =
        app->call("Configure", nlohmann::json::array({"codex", "sk-veltrano-gpt-demo"}));
    ASSERT_TRUE(connected) << connected.error().text();
    EXPECT_TRUE(regularFileAt(profile / ".codex" / "config.toml"));
    EXPECT_TRUE(regularFileAt(profile / ".codex" / "veltrano-gpt-6.2-models.json"));
    auto key = environment->read("VELTRANO_CODEX_KEY");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind, EnvKind::String);
    EXPECT_EQ(key->text, "sk-veltrano-gpt-demo");
    auto status = app->call("ConnectionStatus", nlohmann::json::array({"codex"}));
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(status->dump(), "true");

    // CODEX_HOME named in Chinese and with a letter outside the BMP.
    const fs::path codexFolder = dir.path() / pathFromUtf8("配置 𝄞");
    ScopedEnv chineseHome("CODEX_HOME", utf8Of(codexFolder));
    auto again = app->call("Configure", nlohmann::json::array({"codex", "sk-veltrano-gpt-demo"}));
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_TRUE(regularFileAt(codexFolder / "config.toml"));
    EXPECT_TRUE(regularFileAt(codexFolder / "veltrano-gpt-6.2-models.json"));
    EXPECT_EQ(app->call("ConnectionStatus", nlohmann::json::array({"codex"}))->dump(), "true");
    ASSERT_TRUE(environment->remove("VELTRANO_CODEX_KEY"));
}

// OpenCode on Windows reads ~/.config/opencode as on Linux: the Claude key's provider there, the
// key in the registry, and undo putting both back.
TEST(WindowsConnect, OpenCodeUnderAChineseProfile) {
    REQUIRE_STANDIN();
    TempDir dir;
    const fs::path profile = dir.path() / pathFromUtf8("李四");
    const fs::path file = profile / ".config" / "opencode" / "opencode.json";
    fs::create_directories(file.parent_path());
    writeFile(file, "{\r\n  // mine\r\n  \"theme\": \"dark\",\r\n}\r\n");
    const std::string before = readFile(file);
    ScopedHome home(utf8Of(profile));
    ScopedEnv config("XDG_CONFIG_HOME", "");
    ScopedEnv local("LOCALAPPDATA", utf8Of(dir.path() / "local"));
    auto environment = userEnvironment();
    ASSERT_TRUE(environment->remove("VELTRANO_CLAUDE_KEY"));
    auto app = testApp(origin);
    FakeShell shell;
    app->attachShell(Context(), shell);

    auto connected =
        app->call("Configure", nlohmann::json::array({"opencode", "sk-veltrano-claude-demo"}));
    ASSERT_TRUE(connected) << connected.error().text();
    const std::string after = readFile(file);
    EXPECT_NE(after.find("// mine"), std::string::npos) << after;
    EXPECT_NE(after.find("\"veltrano-claude\""), std::string::npos) << after;
    EXPECT_EQ(environment->read("VELTRANO_CLAUDE_KEY")->text, "sk-veltrano-claude-demo");
    EXPECT_EQ(app->call("ConnectionStatus", nlohmann::json::array({"opencode"}))->dump(), "true");

    auto undone = app->call("Undo", nlohmann::json::array({"opencode"}));
    ASSERT_TRUE(undone) << undone.error().text();
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(environment->read("VELTRANO_CLAUDE_KEY")->kind, EnvKind::Absent);
}

// The check-up on Windows: the live request through WinHTTP (straight, then through a proxy named
// in the registry that takes no connections), and undo putting the registry value back.
TEST(WindowsConnect, CheckupAndUndo) {
    REQUIRE_STANDIN();
    TempDir dir;
    ScopedHome home(utf8Of(dir.path()));
    ScopedEnv codexHome("CODEX_HOME", "");
    ScopedEnv local("LOCALAPPDATA", utf8Of(dir.path() / "local"));
    auto environment = userEnvironment();
    ASSERT_TRUE(environment->write("VELTRANO_CODEX_KEY", EnvKind::ExpandString, "%OLD_KEY%"));
    auto app = testApp(origin);
    FakeShell shell;
    app->attachShell(Context(), shell);
    auto call = [&](const char* name) { return app->call(name, nlohmann::json::array({"codex"})); };
    ASSERT_TRUE(app->call("Configure", nlohmann::json::array({"codex", "sk-veltrano-gpt-demo"})));
    auto found = call("Checkup");
    ASSERT_TRUE(found) << found.error().text();
    for (const auto& f : *found)
        EXPECT_TRUE(f["level"] == "ok" || f["kind"] == "reopen-terminals") << f;
    auto live = call("CheckupRequest");
    ASSERT_TRUE(live) << live.error().text();
    EXPECT_EQ((*live)["level"], "ok") << *live;

    ASSERT_TRUE(environment->write("HTTP_PROXY", EnvKind::String, "http://127.0.0.1:1"));
    auto through = call("CheckupRequest");
    ASSERT_TRUE(through) << through.error().text();
    EXPECT_EQ((*through)["level"], "problem") << *through;
    ASSERT_TRUE(environment->remove("HTTP_PROXY"));

    auto undone = call("Undo");
    ASSERT_TRUE(undone) << undone.error().text();
    auto key = environment->read("VELTRANO_CODEX_KEY");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind, EnvKind::ExpandString);
    EXPECT_EQ(key->text, "%OLD_KEY%");
    EXPECT_FALSE(regularFileAt(dir.path() / ".codex" / "config.toml"))
        << undone->get<std::string>();
    ASSERT_TRUE(environment->remove("VELTRANO_CODEX_KEY"));
}
