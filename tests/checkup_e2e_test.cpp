// The check-up and undo through the bound operations, against the stand-in gateway: a connect,
// every check passing with the live request's time, planted faults named and fixed by their
// actions, the live request's answers, and undo back to the bytes before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/app.hpp"
#include "gateway.hpp"
#include "support/fake_environment.hpp"
#include "support/fake_shell.hpp"
#include "support/folders.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace veltrano;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A loopback port on which nothing listens: one the system just handed out and took back.
int closedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(s);
    return ntohs(a.sin_port);
}

class CheckupEndToEnd : public ::testing::Test {
  protected:
    explicit CheckupEndToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        app = testApp(gateway.origin(), {.timeout = timeout,
                                         .folders = foldersUnder(home.path()),
                                         .adjust = [&](AppServices& s) {
                                             s.environment = user;
                                             s.machineEnvironment = machine;
                                             s.managedClaudeSettings = home / "managed.json";
                                         }});
        app->attachShell(Context(), shell);
    }
    Result<json> op(const std::string& name, const json& args) { return app->call(name, args); }
    std::string text(const std::string& name, const json& args) {
        auto r = op(name, args);
        return r ? r->get<std::string>() : "ERROR " + r.error().text();
    }
    // "kind/level[/action]" of each finding that is not ok.
    std::vector<std::string> notOk(const std::string& client) {
        auto r = op("Checkup", json::array({client}));
        if (!r) return {"ERROR " + r.error().text()};
        std::vector<std::string> out;
        for (const auto& f : *r) {
            if (f["level"] == "ok") continue;
            std::string s = f["kind"].get<std::string>() + "/" + f["level"].get<std::string>();
            if (f.contains("action")) s += "/" + f["action"]["id"].get<std::string>();
            out.push_back(s);
        }
        return out;
    }
    json live(const std::string& client) {
        auto r = op("CheckupRequest", json::array({client}));
        return r ? *r : json{{"level", "ERROR"}, {"text", r.error().text()}};
    }

    standin::Server gateway;
    TempDir home;
    std::shared_ptr<FakeEnvironment> user = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakeEnvironment> machine = std::make_shared<FakeEnvironment>();
    FakeShell shell;
    std::unique_ptr<App> app;
};

using Kinds = std::vector<std::string>;

}  // namespace

TEST_F(CheckupEndToEnd, ClaudeCodeFromConnectToUndo) {
    const std::string settings = "{\n  \"theme\": \"dark\"\n}\n";
    writeFile(home / ".claude" / "settings.json", settings);
    ASSERT_EQ(text("Configure", {"claude-code", "sk-veltrano-claude-demo"}).rfind("ERROR", 0),
              std::string::npos);
    EXPECT_EQ(notOk("claude-code"), Kinds{});
    const json first = live("claude-code");
    EXPECT_EQ(first["level"], "ok") << first;
    EXPECT_NE(first["text"].get<std::string>().find("首字节用时"), std::string::npos) << first;

    // A dead proxy in Claude Code's env and an old key in the user's environment.
    const std::string connected = readFile(home / ".claude" / "settings.json");
    json planted = json::parse(connected);
    const std::string dead = "http://127.0.0.1:" + std::to_string(closedPort());
    planted["env"]["HTTPS_PROXY"] = dead;
    planted["env"]["HTTP_PROXY"] = dead;
    writeFile(home / ".claude" / "settings.json", planted.dump(2));
    user->values["ANTHROPIC_API_KEY"] = {EnvKind::String, "sk-ant-old-key-0123456789"};
    EXPECT_EQ(notOk("claude-code"), (Kinds{"proxy/problem/remove-proxy:HTTPS_PROXY",
                                           "proxy/problem/remove-proxy:HTTP_PROXY",
                                           "variable/problem/remove-variable:ANTHROPIC_API_KEY"}));
    const json through = live("claude-code");
    EXPECT_EQ(through["level"], "problem") << through;
    EXPECT_NE(through["text"].get<std::string>().find("经代理"), std::string::npos) << through;

    for (const char* action : {"remove-proxy:HTTPS_PROXY", "remove-proxy:HTTP_PROXY",
                               "remove-variable:ANTHROPIC_API_KEY"})
        EXPECT_EQ(text("CheckupAction", {"claude-code", action}).rfind("ERROR", 0),
                  std::string::npos)
            << action;
    EXPECT_EQ(notOk("claude-code"), Kinds{});
    EXPECT_EQ(readFile(home / ".claude" / "settings.json"), connected)
        << "the proxies' removal gives back what the connect wrote";

    auto plan = op("UndoPlan", {"claude-code"});
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(*plan, json({(home / ".claude" / "settings.json").string(),
                           (home / ".claude.json").string()}));
    const std::string report = text("Undo", {"claude-code"});
    EXPECT_EQ(readFile(home / ".claude" / "settings.json"), settings) << report;
    EXPECT_FALSE(fs::exists(home / ".claude.json")) << report;
    EXPECT_EQ(text("Undo", {"claude-code"}), "ERROR 没有可撤销的连接记录。");
}

TEST_F(CheckupEndToEnd, CodexUndoRestoresTheConfigurationAndTheKeyVariable) {
    const std::string config = "# mine\r\nmodel = \"o3\"\r\n";
    writeFile(home / ".codex" / "config.toml", config);
    user->values["VELTRANO_CODEX_KEY"] = {EnvKind::ExpandString, "%OLD%"};
    ASSERT_EQ(text("Configure", {"codex", "sk-veltrano-gpt-demo"}).rfind("ERROR", 0),
              std::string::npos);
    EXPECT_EQ(notOk("codex"), Kinds{"reopen-terminals/warning"});
    EXPECT_EQ(live("codex")["level"], "ok");

    const std::string report = text("Undo", {"codex"});
    EXPECT_EQ(readFile(home / ".codex" / "config.toml"), config) << report;
    EXPECT_EQ(user->values["VELTRANO_CODEX_KEY"].kind, EnvKind::ExpandString);
    EXPECT_EQ(user->values["VELTRANO_CODEX_KEY"].text, "%OLD%");
    for (const auto& e : fs::directory_iterator(home / ".codex"))
        EXPECT_TRUE(e.path().filename() == "config.toml" || e.path().extension() == ".bak")
            << "left behind: " << e.path();
}

TEST_F(CheckupEndToEnd, TheLiveRequestTellsTheGatewaysAnswer) {
    struct Case {
        std::string key, client, level, says;
    };
    const Case cases[] = {
        {"sk-veltrano-gpt-demo", "codex", "ok", "HTTP 200"},
        {"sk-veltrano-norun-demo", "codex", "problem", "not enabled for this group"},
        {"sk-veltrano-norun-demo", "claude-code", "problem", "HTTP 403"},
        {"sk-veltrano-canary-checkup-401", "codex", "problem", "HTTP 401"},
    };
    for (const auto& c : cases) {
        const std::string connectKey = c.says == "HTTP 401" ? "sk-veltrano-canary-checkup" : c.key;
        ASSERT_EQ(text("Configure", {c.client, connectKey}).rfind("ERROR", 0), std::string::npos)
            << c.key;
        if (c.says == "HTTP 401")
            user->values["VELTRANO_CODEX_KEY"] = {EnvKind::String, "sk-veltrano-unknown-0123"};
        const json f = live(c.client);
        EXPECT_EQ(f["level"], c.level) << c.key << " " << f;
        const std::string said = f["text"].get<std::string>();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("sk-veltrano-unknown-0123"), std::string::npos) << "key shown";
    }
}

namespace {
class StallingCheckup : public CheckupEndToEnd {
  protected:
    StallingCheckup() : CheckupEndToEnd(std::chrono::seconds(1)) {}
};
}  // namespace

TEST_F(StallingCheckup, AGatewayOrAProxyThatStallsEndsAtTheClientsTimeOut) {
    ASSERT_EQ(text("Configure", {"codex", "sk-veltrano-stall-demo"}).rfind("ERROR", 0),
              std::string::npos);
    const json f = live("codex");
    EXPECT_EQ(f["level"], "problem") << f;
    EXPECT_NE(f["text"].get<std::string>().find("没有完成"), std::string::npos) << f;

    // A proxy that takes the connection and never answers: it passes the connect check, and the
    // live request is what shows it.
    ASSERT_EQ(text("Configure", {"codex", "sk-veltrano-gpt-demo"}).rfind("ERROR", 0),
              std::string::npos);
    const int mute = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(mute, 4), 0);
    ::getsockname(mute, reinterpret_cast<sockaddr*>(&a), &size);
    user->values["http_proxy"] = {EnvKind::String,
                                  "127.0.0.1:" + std::to_string(ntohs(a.sin_port))};
    EXPECT_EQ(notOk("codex"), Kinds{"reopen-terminals/warning"});
    const json through = live("codex");
    EXPECT_EQ(through["level"], "problem") << through;
    EXPECT_NE(through["text"].get<std::string>().find("经代理"), std::string::npos) << through;
    ::close(mute);
}

TEST_F(CheckupEndToEnd, UndoLeavesAFileThatIsNowALinkAlone) {
    ASSERT_EQ(text("Configure", {"claude-code", "sk-veltrano-claude-demo"}).rfind("ERROR", 0),
              std::string::npos);
    const fs::path state = home / ".claude.json";
    const std::string written = readFile(state);
    writeFile(home / "elsewhere.json", written);
    fs::remove(state);
    fs::create_symlink(home / "elsewhere.json", state);
    const std::string report = text("Undo", {"claude-code"});
    EXPECT_NE(report.find(state.string() + "：已不是普通文件（可能是链接），未改动"),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::is_symlink(state));
    EXPECT_EQ(readFile(home / "elsewhere.json"), written);
}
