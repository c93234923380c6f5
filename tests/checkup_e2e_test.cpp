// The check-up and undo through the bound operations, against the stand-in gateway: a connect,
// every check passing with the live request's time, planted faults named and fixed by their
// actions, the live request's answers, and undo back to the bytes before; and the real clients,
// run against the same gateway, doing what the check-up says they do.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <thread>

#include "app/app.hpp"
#include "gateway.hpp"
#include "support/fake_environment.hpp"
#include "support/fake_shell.hpp"
#include "support/folders.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "support/test_paths.hpp"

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
                                           "variable/warning/remove-variable:ANTHROPIC_API_KEY"}));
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

namespace {

// This process's environment without anything that points a client elsewhere, with `over` laid
// over it.
std::vector<std::string> clientEnvironment(const std::map<std::string, std::string>& over) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e, name = entry.substr(0, entry.find('='));
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.starts_with("anthropic_") || lower.starts_with("openai_") ||
            lower.starts_with("claude_") || lower.starts_with("codex_") ||
            lower.ends_with("_proxy") || over.contains(name))
            continue;
        out.push_back(entry);
    }
    for (const auto& [name, value] : over) out.push_back(name + "=" + value);
    return out;
}

// What the client printed, under its home: a failure shows it.
const char* const kClientOutput = "client-output.log";

// Runs a real client in `home` until the gateway sees its first model call, the client ends, or
// `limit` passes; then stops it and everything it started. The call, when there was one.
std::optional<standin::Server::SeenCall> firstCall(const standin::Server& gateway,
                                                   const fs::path& home,
                                                   std::vector<std::string> argv,
                                                   std::map<std::string, std::string> env,
                                                   std::chrono::seconds limit) {
    env["HOME"] = home.string();
    env["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
    const std::size_t before = gateway.callsSeen().size();
    std::vector<std::string> envText = clientEnvironment(env);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    for (auto& e : envText) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = (home / kClientOutput).string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return standin::Server::SeenCall{"spawn failed", {}, {}};
    bool running = true;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running && gateway.callsSeen().size() == before &&
           std::chrono::steady_clock::now() < end) {
        running = ::waitpid(pid, nullptr, WNOHANG) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(-pid, SIGKILL);
    if (running) ::waitpid(pid, nullptr, 0);
    const auto calls = gateway.callsSeen();
    if (calls.size() == before) return std::nullopt;
    return calls[before];
}

const fs::path kClients = fs::path(test_paths::kNodeModules) / ".bin";

// Long enough for a client that can reach the gateway to have called it several times over.
constexpr std::chrono::seconds kNeverReaches{8};

class RealClients : public CheckupEndToEnd {};

}  // namespace

// Claude Code lays settings.json's env over the environment it starts in: an old key and address
// there are held off (a warning), while a dead proxy in that env keeps every call from the gateway
// (a problem).
TEST_F(RealClients, ClaudeCodeDoesWhatTheCheckupSays) {
    ASSERT_EQ(text("Configure", {"claude-code", "sk-veltrano-claude-demo"}).rfind("ERROR", 0),
              std::string::npos);
    const std::string dead = "http://127.0.0.1:" + std::to_string(closedPort());
    const std::map<std::string, std::string> old = {{"ANTHROPIC_API_KEY", "sk-ant-old-0123456789"},
                                                    {"ANTHROPIC_BASE_URL", dead}};
    for (const auto& [name, value] : old) user->values[name] = {EnvKind::String, value};
    EXPECT_EQ(notOk("claude-code"), (Kinds{"variable/warning/remove-variable:ANTHROPIC_API_KEY",
                                           "variable/warning/remove-variable:ANTHROPIC_BASE_URL"}));
    const std::vector<std::string> run = {(kClients / "claude").string(), "-p", "hi"};
    auto call = firstCall(gateway, home.path(), run, old, std::chrono::seconds(60));
    ASSERT_TRUE(call) << "Claude Code never called the gateway: " << readFile(home / kClientOutput);
    EXPECT_EQ(call->path, "/v1/messages");
    EXPECT_EQ(call->authorization, "Bearer sk-veltrano-claude-demo");
    EXPECT_EQ(call->apiKey, "");

    json planted = json::parse(readFile(home / ".claude" / "settings.json"));
    planted["env"]["HTTPS_PROXY"] = dead;
    writeFile(home / ".claude" / "settings.json", planted.dump(2));
    const Kinds found = notOk("claude-code");
    EXPECT_NE(std::ranges::find(found, "proxy/problem/remove-proxy:HTTPS_PROXY"), found.end());
    call = firstCall(gateway, home.path(), run, old, kNeverReaches);
    EXPECT_FALSE(call) << "called through a dead proxy: " << call->path;
}

// Codex sends its own provider's key from the key variable whatever OPENAI_* say (a warning), and
// a dead proxy in the environment keeps every call from the gateway (a problem).
TEST_F(RealClients, CodexDoesWhatTheCheckupSays) {
    ASSERT_EQ(text("Configure", {"codex", "sk-veltrano-gpt-demo"}).rfind("ERROR", 0),
              std::string::npos);
    const std::string dead = "http://127.0.0.1:" + std::to_string(closedPort());
    std::map<std::string, std::string> env = {
        {"VELTRANO_CODEX_KEY", user->values["VELTRANO_CODEX_KEY"].text},
        {"OPENAI_API_KEY", "sk-old-0123456789"},
        {"OPENAI_BASE_URL", dead + "/v1"}};
    for (const char* name : {"OPENAI_API_KEY", "OPENAI_BASE_URL"})
        user->values[name] = {EnvKind::String, env[name]};
    EXPECT_EQ(notOk("codex"),
              (Kinds{"reopen-terminals/warning", "variable/warning/remove-variable:OPENAI_API_KEY",
                     "variable/warning/remove-variable:OPENAI_BASE_URL"}));
    const std::vector<std::string> run = {(kClients / "codex").string(), "exec",
                                          "--skip-git-repo-check", "hi"};
    auto call = firstCall(gateway, home.path(), run, env, std::chrono::seconds(60));
    ASSERT_TRUE(call) << "Codex never called the gateway: " << readFile(home / kClientOutput);
    EXPECT_EQ(call->path, "/v1/responses");
    EXPECT_EQ(call->authorization, "Bearer sk-veltrano-gpt-demo");

    for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY"}) {
        env[name] = dead;
        user->values[name] = {EnvKind::String, dead};
    }
    const Kinds found = notOk("codex");
    EXPECT_NE(std::ranges::find(found, "proxy/problem/remove-variable:HTTP_PROXY"), found.end());
    call = firstCall(gateway, home.path(), run, env, kNeverReaches);
    EXPECT_FALSE(call) << "called through a dead proxy: " << call->path;
}
