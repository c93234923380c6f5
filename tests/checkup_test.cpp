// The check-up's rules over files and environments built for each case, its fixes, and the
// connect journal with its undo. No network: proxies here are refused or do not parse.
#include <gtest/gtest.h>

#include "checkup/checkup.hpp"
#include "checkup/expiry.hpp"
#include "checkup/fixes.hpp"
#include "checkup/proxy.hpp"
#include "journal/undo.hpp"
#include "support/fake_environment.hpp"
#include "support/folders.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

const std::string kCheckupOrigin = "https://gw.example";
const std::string kCheckupKey = "sk-veltrano-0123456789abcdef";

const std::string kCheckedCodexConfig = R"(model = "gpt-6.2-sol"
model_provider = "veltrano"

[model_providers.veltrano]
base_url = "https://gw.example/v1"
env_key = "VELTRANO_CODEX_KEY"
)";

const std::string kCheckedClaudeSettings = R"({
  "env": {"ANTHROPIC_BASE_URL": "https://gw.example", "ANTHROPIC_AUTH_TOKEN": ")" +
                                           kCheckupKey +
                                           R"(", "ANTHROPIC_API_KEY": ""},
  "model": "claude-sonnet-4-5"
})";

// "kind/level[/action]" of every finding that is not ok.
std::vector<std::string> notOkFindings(const Findings& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) {
        if (f.level == Level::Ok) continue;
        std::string s = f.kind + (f.level == Level::Problem ? "/problem" : "/warning");
        if (f.action) s += "/" + f.action->id;
        out.push_back(s);
    }
    return out;
}

class Checkup : public ::testing::Test {
  protected:
    Checkup() {
        user.values["VELTRANO_CODEX_KEY"] = {EnvKind::String, kCheckupKey};
        writeFile(home / ".codex" / "config.toml", kCheckedCodexConfig);
        writeFile(home / ".claude" / "settings.json", kCheckedClaudeSettings);
        writeFile(home / ".claude.json", R"({"hasCompletedOnboarding": true})");
    }
    CheckupWorld world() {
        return {folders,
                user,
                machine,
                home / "managed-settings.json",
                kCheckupOrigin,
                connected,
                std::chrono::seconds(3)};
    }
    std::vector<std::string> codex() {
        auto f = codexCheckup(world());
        return f ? notOkFindings(*f) : std::vector<std::string>{"ERROR " + f.error().text()};
    }
    std::vector<std::string> claude() {
        auto f = claudeCheckup(world());
        return f ? notOkFindings(*f) : std::vector<std::string>{"ERROR " + f.error().text()};
    }

    TempDir home;
    UserFolders folders = foldersUnder(home.path());
    FakeEnvironment user, machine;
    bool connected = false;
};

using Kinds = std::vector<std::string>;

}  // namespace

TEST(ProxyAddress, ParsesWhatClientsAcceptAndRefusesTheRest) {
    struct Case {
        std::string text, scheme, host;
        int port;  // 0: refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:7890", "http", "127.0.0.1", 7890},
        {"127.0.0.1:7890", "http", "127.0.0.1", 7890},
        {" socks5://user:pw@proxy.local:1081/ ", "socks5", "proxy.local", 1081},
        {"https://[::1]:8443", "https", "::1", 8443},
        {"http://proxy", "http", "proxy", 80},
        {"HTTPS://proxy", "https", "proxy", 443},
        {"socks5h://proxy", "socks5h", "proxy", 1080},
        {"", "", "", 0},
        {"http://", "", "", 0},
        {"ftp://proxy:21", "", "", 0},
        {"http://proxy:0", "", "", 0},
        {"http://proxy:70000", "", "", 0},
        {"http://proxy:80a", "", "", 0},
        {"http://[::1:80", "", "", 0},
        {"prox y:80", "", "", 0},
    };
    for (const auto& c : cases) {
        auto p = parseProxy(c.text);
        if (c.port == 0) {
            EXPECT_FALSE(p) << c.text;
            continue;
        }
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->scheme, c.scheme) << c.text;
        EXPECT_EQ(p->host, c.host) << c.text;
        EXPECT_EQ(p->port, c.port) << c.text;
    }
    EXPECT_EQ(shownProxy("http://me:secret@proxy:1/"), "http://proxy:1/");
}

TEST(ProxyAddress, ARefusedProxyIsAProblemThatSaysTheClientWouldWait) {
    const Finding refused = checkProxy("用户环境变量", "HTTPS_PROXY", "http://me:pw@127.0.0.1:1",
                                       std::chrono::seconds(3));
    EXPECT_EQ(refused.level, Level::Problem);
    EXPECT_NE(refused.text.find("一直等待"), std::string::npos) << refused.text;
    EXPECT_EQ(refused.text.find("pw"), std::string::npos) << "credentials shown: " << refused.text;
    EXPECT_EQ(checkProxy("x", "HTTP_PROXY", "http://", std::chrono::seconds(3)).level,
              Level::Problem);
}

TEST_F(Checkup, WhatTheConnectWroteIsAllOk) {
    EXPECT_EQ(codex(), Kinds{});
    EXPECT_EQ(claude(), Kinds{});
    connected = true;
    EXPECT_EQ(codex(), Kinds{"reopen-terminals/warning"});
}

TEST_F(Checkup, CodexChangesAndWhatOutranksThem) {
    struct Case {
        std::string name, config;
        Kinds expected;
    };
    std::string otherProvider = kCheckedCodexConfig;
    otherProvider.replace(otherProvider.find("\"veltrano\""), 10, "\"openai\"");
    const Case cases[] = {
        {"another provider", otherProvider, {"config/problem"}},
        // Top-level keys go before the first table.
        {"a profile choosing another provider",
         "profile = \"work\"\n" + kCheckedCodexConfig +
             "[profiles.work]\nmodel_provider = \"openai\"\n",
         {"profile/problem"}},
        {"a profile that changes nothing",
         "profile = \"work\"\n" + kCheckedCodexConfig,
         {"profile/warning"}},
        {"a catalog that is gone",
         "model_catalog_json = \"gone.json\"\n" + kCheckedCodexConfig,
         {"catalog/problem"}},
        {"not TOML", "model = [", {"config/problem"}},
    };
    for (const auto& c : cases) {
        writeFile(home / ".codex" / "config.toml", c.config);
        EXPECT_EQ(codex(), c.expected) << c.name;
    }
}

TEST_F(Checkup, AProjectConfigurationInTheHomeFolderOutranksAnotherCodexHome) {
    folders.codexHome = home / "codex-home";
    writeFile(folders.codexHome / "config.toml", kCheckedCodexConfig);
    writeFile(home / ".codex" / "config.toml", "model_provider = \"openai\"\n");
    EXPECT_EQ(codex(), Kinds{"project-config/warning"});
}

TEST_F(Checkup, VariablesThatMisleadTheClients) {
    struct Case {
        std::string name, value;
        bool inMachine;
        std::string client;
        Kinds expected;
    };
    const Case cases[] = {
        {"OPENAI_BASE_URL",
         "https://elsewhere",
         false,
         "codex",
         {"variable/warning/remove-variable:OPENAI_BASE_URL"}},
        {"OPENAI_API_KEY", "sk-old-0123456789", true, "codex", {"machine-variable/warning"}},
        {"CODEX_HOME",
         "/somewhere/else",
         false,
         "codex",
         {"variable/problem/remove-variable:CODEX_HOME"}},
        {"ANTHROPIC_API_KEY",
         "sk-ant-old-0123456789",
         false,
         "claude-code",
         {"variable/warning/remove-variable:ANTHROPIC_API_KEY"}},
        {"ANTHROPIC_BASE_URL",
         "https://api.elsewhere",
         true,
         "claude-code",
         {"machine-variable/warning"}},
        {"CLAUDE_CONFIG_DIR",
         "/somewhere/else",
         false,
         "claude-code",
         {"variable/problem/remove-variable:CLAUDE_CONFIG_DIR"}},
        {"HTTPS_PROXY",
         "http://127.0.0.1:1",
         false,
         "claude-code",
         {"proxy/problem/remove-variable:HTTPS_PROXY"}},
        {"all_proxy", "not a proxy", true, "codex", {"proxy/problem"}},
    };
    for (const auto& c : cases) {
        FakeEnvironment& env = c.inMachine ? machine : user;
        env.values[c.name] = {EnvKind::String, c.value};
        auto found = c.client == "codex" ? codexCheckup(world()) : claudeCheckup(world());
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(notOkFindings(*found), c.expected) << c.name;
        for (const auto& f : *found)
            if (c.name.find("KEY") != std::string::npos && f.kind.ends_with("variable"))
                EXPECT_EQ(f.text.find(c.value), std::string::npos) << "unmasked: " << f.text;
        env.values.erase(c.name);
    }
    // The folder the assistant wrote to is no conflict.
    folders.codexHome = home / ".codex";
    user.values["CODEX_HOME"] = {EnvKind::String, (home / ".codex").string()};
    EXPECT_EQ(codex(), Kinds{});
}

TEST_F(Checkup, ClaudeChangesAndWhatOutranksThem) {
    struct Case {
        std::string name, settings, managed;
        Kinds expected;
    };
    const std::string base = kCheckedClaudeSettings.substr(0, kCheckedClaudeSettings.rfind('}'));
    const Case cases[] = {
        {"another address",
         R"({"env": {"ANTHROPIC_BASE_URL": "https://api.elsewhere", "ANTHROPIC_AUTH_TOKEN": ")" +
             kCheckupKey + R"("}, "model": "m"})",
         "",
         {"config/problem"}},
        {"an API key beside the token",
         R"({"env": {"ANTHROPIC_BASE_URL": "https://gw.example", "ANTHROPIC_AUTH_TOKEN": ")" +
             kCheckupKey + R"(", "ANTHROPIC_API_KEY": "sk-ant-x"}, "model": "m"})",
         "",
         {"config/problem"}},
        {"a key helper",
         base + R"(, "apiKeyHelper": "/bin/echo"})",
         "",
         {"api-key-helper/problem"}},
        {"managed settings with an address",
         kCheckedClaudeSettings,
         R"({"env": {"ANTHROPIC_BASE_URL": "https://corp"}})",
         {"managed-settings/problem"}},
        {"managed settings about other things",
         kCheckedClaudeSettings,
         R"({"cleanupPeriodDays": 3})",
         {}},
        {"a dead proxy in env",
         R"({"env": {"ANTHROPIC_BASE_URL": "https://gw.example", "ANTHROPIC_AUTH_TOKEN": ")" +
             kCheckupKey + R"(", "HTTPS_PROXY": "http://"}, "model": "m"})",
         "",
         {"proxy/problem/remove-proxy:HTTPS_PROXY"}},
        {"not JSON", "{", "", {"config/problem"}},
    };
    for (const auto& c : cases) {
        writeFile(home / ".claude" / "settings.json", c.settings);
        fs::remove(home / "managed-settings.json");
        if (!c.managed.empty()) writeFile(home / "managed-settings.json", c.managed);
        EXPECT_EQ(claude(), c.expected) << c.name;
    }
    writeFile(home / ".claude" / "settings.json", kCheckedClaudeSettings);
    writeFile(home / ".claude.json", "{}");
    EXPECT_EQ(claude(), Kinds{"onboarding/warning"});
}

TEST_F(Checkup, FixesRemoveAfterABackupAndPutBack) {
    user.values["ANTHROPIC_API_KEY"] = {EnvKind::ExpandString, "%OLD_KEY%"};
    auto removed = runCheckupAction(world(), "claude-code", "remove-variable:ANTHROPIC_API_KEY");
    ASSERT_TRUE(removed) << removed.error().text();
    EXPECT_FALSE(user.values.contains("ANTHROPIC_API_KEY"));
    EXPECT_GT(user.announcements, 0);
    EXPECT_EQ(claude(), Kinds{});
    auto offered = claudeCheckup(world());
    ASSERT_TRUE(offered);
    ASSERT_FALSE(offered->empty());
    EXPECT_EQ(offered->back().action->id, "restore-variable:ANTHROPIC_API_KEY");
    auto restored = runCheckupAction(world(), "claude-code", "restore-variable:ANTHROPIC_API_KEY");
    ASSERT_TRUE(restored) << restored.error().text();
    EXPECT_EQ(user.values["ANTHROPIC_API_KEY"].kind, EnvKind::ExpandString);
    EXPECT_EQ(user.values["ANTHROPIC_API_KEY"].text, "%OLD_KEY%");

    // Only the names the check-up offers, for the client it offers them for.
    for (const char* action : {"remove-variable:PATH", "remove-variable:OPENAI_API_KEY",
                               "remove-proxy:PATH", "format-disk", ""})
        EXPECT_FALSE(runCheckupAction(world(), "claude-code", action)) << action;
    EXPECT_FALSE(runCheckupAction(world(), "codex", "remove-proxy:HTTPS_PROXY"));
}

TEST_F(Checkup, RemovingAProxyFromClaudeSettingsKeepsEverythingElse) {
    writeFile(home / ".claude" / "settings.json",
              R"({"env": {"ANTHROPIC_BASE_URL": "https://gw.example", "ANTHROPIC_AUTH_TOKEN": ")" +
                  kCheckupKey +
                  R"(", "ANTHROPIC_API_KEY": "", "HTTPS_PROXY": "http://127.0.0.1:1"},)"
                  R"( "model": "claude-sonnet-4-5", "theme": "dark"})");
    auto done = runCheckupAction(world(), "claude-code", "remove-proxy:HTTPS_PROXY");
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_NE(done->find("原配置备份："), std::string::npos) << *done;
    const std::string now = readFile(home / ".claude" / "settings.json");
    EXPECT_EQ(now.find("HTTPS_PROXY"), std::string::npos) << now;
    EXPECT_NE(now.find("\"theme\": \"dark\""), std::string::npos) << now;
    EXPECT_EQ(claude(), Kinds{});
}

namespace {

// A connect as the journal sees it: two saves through the step it is given and a new key.
class Journaled : public ::testing::Test {
  protected:
    Journaled() {
        writeFile(a, "old a\r\n");
        user.values["VELTRANO_CODEX_KEY"] = {EnvKind::String, "sk-old"};
        user.values["WSLENV"] = {EnvKind::ExpandString, "USERPROFILE/p"};
    }
    Result<std::string> connect() {
        return journaledConnect(
            folders, user, "codex", {"VELTRANO_CODEX_KEY", "WSLENV"},
            [&](const SaveStep& save) -> Result<std::string> {
                if (!save(a, "old a\r\n", true, "new a").status) return fail("a");
                if (!save(b, "", false, "new b").status) return fail("b");
                user.values["VELTRANO_CODEX_KEY"] = {EnvKind::String, kCheckupKey};
                user.values["WSLENV"] = {EnvKind::ExpandString,
                                         "USERPROFILE/p:VELTRANO_CODEX_KEY/u"};
                return std::string("done");
            });
    }
    std::string undo() {
        auto r = undoConnect(folders, user, "codex");
        return r ? *r : "ERROR " + r.error().text();
    }

    TempDir home;
    UserFolders folders = foldersUnder(home.path());
    fs::path a = home / ".codex" / "config.toml";
    fs::path b = home / ".codex" / "catalog.json";
    FakeEnvironment user;
};

}  // namespace

TEST_F(Journaled, UndoPutsBackEveryByteDeletesWhatItCreatedAndRestoresTheKey) {
    ASSERT_EQ(connect(), "done");
    auto plan = undoPlan(folders, "codex");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->size(), 4u);
    // The record points to the backups; it holds no key.
    const std::string record = readFile(journalPath(folders.stateFolder, "codex"));
    EXPECT_EQ(record.find(kCheckupKey), std::string::npos);
    EXPECT_EQ(record.find("sk-old"), std::string::npos);

    const std::string report = undo();
    EXPECT_EQ(readFile(a), "old a\r\n");
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(user.values["VELTRANO_CODEX_KEY"].text, "sk-old");
    EXPECT_EQ(user.values["WSLENV"].kind, EnvKind::ExpandString);
    EXPECT_EQ(user.values["WSLENV"].text, "USERPROFILE/p");
    EXPECT_NE(report.find("已删除"), std::string::npos) << report;
    EXPECT_EQ(undo(), std::string("ERROR ") + kNothingToUndo);
}

// A record written before connects set more than one variable names the key alone.
TEST_F(Journaled, AnEarlierRecordOfTheKeyAloneStillUndoes) {
    ASSERT_EQ(connect(), "done");
    const fs::path record = journalPath(folders.stateFolder, "codex");
    auto r = nlohmann::json::parse(readFile(record));
    ASSERT_TRUE(r.contains("variables"));
    r["variable"] = r["variables"][0];
    r.erase("variables");
    writeFile(record, r.dump());
    undo();
    EXPECT_EQ(user.values["VELTRANO_CODEX_KEY"].text, "sk-old");
    EXPECT_EQ(user.values["WSLENV"].text, "USERPROFILE/p:VELTRANO_CODEX_KEY/u") << "not recorded";
}

TEST_F(Journaled, WhatOthersChangedSinceIsLeftAloneAndNamed) {
    user.values.erase("VELTRANO_CODEX_KEY");
    ASSERT_EQ(connect(), "done");
    writeFile(b, "someone else's");
    const std::string report = undo();
    EXPECT_EQ(readFile(b), "someone else's");
    EXPECT_NE(report.find(b.string() + "：连接后已被其他程序修改，未改动"), std::string::npos)
        << report;
    EXPECT_EQ(readFile(a), "old a\r\n");
    EXPECT_FALSE(user.values.contains("VELTRANO_CODEX_KEY")) << "absent before: removed";
}

TEST_F(Journaled, AFailedConnectLeavesTheLastJournal) {
    ASSERT_EQ(connect(), "done");
    const std::string before = readFile(journalPath(folders.stateFolder, "codex"));
    auto failed =
        journaledConnect(folders, user, "codex", {"VELTRANO_CODEX_KEY"},
                         [](const SaveStep&) -> Result<std::string> { return fail("no"); });
    EXPECT_FALSE(failed);
    EXPECT_EQ(readFile(journalPath(folders.stateFolder, "codex")), before);
}

TEST_F(Journaled, ASecondConnectThatChangesNothingKeepsTheFirstUndoable) {
    ConnectNotes first, second;
    auto run = [&](ConnectNotes& notes) {
        return journaledConnect(
            folders, user, "codex", {"VELTRANO_CODEX_KEY"},
            [&](const SaveStep& save) -> Result<std::string> {
                auto now = readConfig(a);
                if (!save(a, now->bytes, now->exists, "new a").status) return fail("a");
                user.values["VELTRANO_CODEX_KEY"] = {EnvKind::String, kCheckupKey};
                return std::string("done");
            },
            &notes);
    };
    ASSERT_EQ(run(first), "done");
    EXPECT_TRUE(first.changed());
    EXPECT_EQ(first.files.size(), 1u);
    EXPECT_EQ(first.variables, std::vector<std::string>{"VELTRANO_CODEX_KEY"});
    ASSERT_EQ(run(second), "done");
    EXPECT_FALSE(second.changed());
    undo();
    EXPECT_EQ(readFile(a), "old a\r\n");
    EXPECT_EQ(user.values["VELTRANO_CODEX_KEY"].text, "sk-old");
}

TEST_F(Journaled, ACorruptOrForeignJournalTouchesNothing) {
    ASSERT_EQ(connect(), "done");
    const fs::path journal = journalPath(folders.stateFolder, "codex");
    std::string record = readFile(journal);
    const TempDir elsewhere;
    writeFile(elsewhere / "victim", "new a");
    const std::string outside = (elsewhere / "victim").string();
    // A path outside the user's folders.
    std::string foreign = record;
    const std::string quotedA = nlohmann::json(a.string()).dump();
    foreign.replace(foreign.find(quotedA), quotedA.size(), nlohmann::json(outside).dump());
    for (const std::string& bad :
         {std::string("{ not json"), std::string("[]"),
          std::string(R"({"client":"claude-code","files":[]})"), foreign}) {
        writeFile(journal, bad);
        EXPECT_EQ(undo(), "ERROR 连接记录已损坏，无法撤销。") << bad;
        EXPECT_EQ(readFile(a), "new a");
        EXPECT_EQ(readFile(elsewhere / "victim"), "new a");
    }
}

TEST(KeyExpiry, AWarningOnlyWithinSevenDays) {
    using namespace std::chrono;
    const system_clock::time_point now = sys_days{2026y / 12 / 18} + hours(9);
    struct Case {
        std::optional<system_clock::time_point> end;
        bool warns;
        const char* says;
    };
    const Case cases[] = {
        {std::nullopt, false, ""},
        {now + days(7), false, ""},
        {now + days(7) - seconds(1), true, "有效期至 2026-12-25（UTC），还有 6 天"},
        {now + hours(3), true, "还有 0 天"},
    };
    for (const auto& c : cases) {
        auto f = keyExpiryFinding(c.end, now);
        ASSERT_EQ(f.has_value(), c.warns) << c.says;
        if (!f) continue;
        EXPECT_EQ(f->level, Level::Warning);
        EXPECT_NE(f->text.find(c.says), std::string::npos) << f->text;
    }
}
