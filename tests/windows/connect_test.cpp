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
