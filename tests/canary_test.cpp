// A key no one else uses goes through connecting Codex and Claude; afterwards it stands only where
// it must (the user environment store and Claude Code's settings.json, both owner-only), and in no
// message, no other file and nothing the program printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "app/app.hpp"
#include "gateway.hpp"
#include "packages/embedded.hpp"
#include "support/env.hpp"
#include "support/fake_policies.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

TEST(Secrets, TheKeyStandsOnlyWhereItMust) {
    standin::Server gateway;
    TempDir home;
    ScopedHome homeVar(home.path().string());
    ScopedEnv codexHome("CODEX_HOME", (home / ".codex").string());
    ScopedEnv claudeDir("CLAUDE_CONFIG_DIR", "");
    ScopedEnv local("LOCALAPPDATA", (home / "local").string());
    const std::string key = "sk-veltrano-canary-" + std::to_string(std::random_device{}());

    auto app =
        testApp(gateway.origin(),
                {.adjust = [](AppServices& s) { s.policies = std::make_shared<FakePolicies>(); }});
    FakeShell shell;
    app->attachShell(Context(), shell);

    // Nothing may stop the test while the program's output is captured.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<Result<nlohmann::json>> answers;
    for (const char* target : {"codex", "claude-code", "codex"})
        answers.push_back(
            app->call("Configure", nlohmann::json::array({target, " " + key + "\n"})));
    const std::string refused = "sk-veltrano-nobody-" + key.substr(key.rfind('-') + 1);
    answers.push_back(app->call("Configure", nlohmann::json::array({"codex", refused})));
    std::vector<std::string> messages = {testing::internal::GetCapturedStdout(),
                                         testing::internal::GetCapturedStderr()};

    for (std::size_t i = 0; i < answers.size(); ++i) {
        const bool last = i + 1 == answers.size();
        ASSERT_EQ(answers[i].has_value(), !last)
            << i << ": " << (answers[i] ? answers[i]->dump() : answers[i].error().text());
        messages.push_back(answers[i] ? answers[i]->get<std::string>() : answers[i].error().text());
    }
    for (const auto& m : messages) {
        EXPECT_EQ(m.find(key), std::string::npos) << m;
        EXPECT_EQ(m.find(refused), std::string::npos) << m;
    }

    const std::set<fs::path> holders = {home / ".config" / "environment.d" / "veltrano.conf",
                                        home / ".claude" / "settings.json"};
    std::set<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (!entry.is_regular_file() || readFile(entry.path()).find(key) == std::string::npos)
            continue;
        found.insert(entry.path());
        EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << entry.path();
    }
    EXPECT_EQ(found, holders);
}
