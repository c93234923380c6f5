/*
 * Calls the application by method name with JSON arguments while a local gateway answers the key
 * checks and both the user home and CODEX_HOME point to temporary folders. A Configure call checks
 * the key before it writes the key and the Codex files; the tests compare its answer with what
 * lies on disk. One test wraps the HTTP client to hold a request open during shutDown, and the
 * last one reads phrases out of the embedded app.js and checks them against real answers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "app/app.hpp"
#include "codex/config.hpp"
#include "gateway.hpp"
#include "packages/embedded.hpp"
#include "support/env.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace veltrano;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kConnected =
    "已连接 Veltrano。新任务默认使用 GPT-6.2 Sol，推理力度为 High。模型列表也包含 Astra。";
const std::string kClosed = "ChatGPT/Codex 已完全退出。请重新打开客户端并新建任务。";

// The application against the stand-in gateway, with a temporary user home and Codex home.
class CodexEndToEnd : public ::testing::Test {
  protected:
    CodexEndToEnd() {
        app = testApp(gateway.origin());
        app->attachShell(Context(), shell);
    }
    std::string configure(const std::string& client, const std::string& key) {
        auto r = app->call("Configure", json::array({client, key}));
        return r ? r->get<std::string>() : "ERROR: " + r.error().text();
    }
    std::string status(const std::string& client) {
        auto r = app->call("ConnectionStatus", json::array({client}));
        return r ? r->dump() : "ERROR: " + r.error().text();
    }
    std::size_t files() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(codex.path()), fs::directory_iterator()));
    }

    // The order matters: members are built from top to bottom and destroyed in reverse, so both
    // variables already point to the temporary folders when the constructor builds app, and app is
    // gone before the gateway, the shell and the folders.
    standin::Server gateway;
    TempDir home, codex;
    ScopedHome homeVar{home.path().string()};
    ScopedEnv codexVar{"CODEX_HOME", codex.path().string()};
    FakeShell shell;
    std::unique_ptr<App> app;
};

}  // namespace

TEST_F(CodexEndToEnd, ConnectFreshThenExistingThenRepeat) {
    EXPECT_EQ(status("codex"), "false");
    // The space and line break around the key are trimmed: the saved environment file below holds
    // the bare key.
    EXPECT_EQ(configure("codex", " sk-veltrano-gpt-demo\n"), kConnected + "\n" + kClosed);
    EXPECT_EQ(status("codex"), "true");
    EXPECT_EQ(files(), 2u);  // config.toml and the GPT-6.2 catalog
    EXPECT_EQ(readFile(home / ".config" / "environment.d" / "veltrano.conf"),
              "VELTRANO_CODEX_KEY=sk-veltrano-gpt-demo\n");

    // Repeat with the saved key: only config.toml's identical content, no catalog write, no backup.
    EXPECT_EQ(configure("codex-gpt62", "   "), kConnected + "\n" + kClosed);
    EXPECT_EQ(files(), 2u);

    writeFile(codex / "config.toml", "model = \"o3\"\n");
    const std::string msg = configure("codex", "sk-veltrano-gpt-demo");
    // The path is on the last line. If the message had no line break, npos + 1 would wrap to 0 and
    // the whole text would be taken, which the next check then refuses.
    const std::string backupLine = msg.substr(msg.rfind('\n') + 1);
    ASSERT_TRUE(backupLine.starts_with("原配置备份：")) << msg;
    EXPECT_EQ(readFile(backupLine.substr(std::string("原配置备份：").size())), "model = \"o3\"\n");
    EXPECT_EQ(status("codex"), "true");
}

TEST_F(CodexEndToEnd, FailedChecksChangeNothing) {
    writeFile(codex / "config.toml", "model = \"o3\"\n");
    // Three different stops: the list of models lacks one that is needed, the key itself is
    // refused, and there is no saved key to fall back on. The missing .config folder shows that no
    // key was stored either.
    EXPECT_EQ(configure("codex", "sk-veltrano-sol-only-demo"),
              "ERROR: 当前密钥不支持 gpt-6.2-astra。请到 Veltrano 的「API 密钥」页选择「GPT "
              "分组」的密钥。\n"
              "Codex 配置没有改动。");
    EXPECT_EQ(configure("codex", "sk-veltrano-expired-demo"),
              "ERROR: 这个 Veltrano 密钥已过期，请换一个有效密钥。\n客户端配置没有改动。");
    EXPECT_EQ(configure("codex", ""), "ERROR: 没有找到已保存的 GPT 分组 API Key，请重新输入");
    EXPECT_EQ(readFile(codex / "config.toml"), "model = \"o3\"\n");
    EXPECT_EQ(files(), 1u);
    EXPECT_FALSE(fs::exists(home / ".config"));
}

// Closing the window while a connect waits on the gateway: the shutdown cancels the request, waits
// for the operation to end, and refuses anything later; nothing was written.
TEST_F(CodexEndToEnd, ShutdownWaitsForTheRunningOperation) {
    // The gateway's client as the operation sees it: it tells when the request is in flight, and
    // lingers after the cancelled request before the operation may go on.
    struct Watched final : HttpClient {
        // The time-out is far longer than the waits below, so it cannot be what ends the request.
        std::shared_ptr<HttpClient> real = trustedClient(std::chrono::seconds(60));
        std::atomic<bool> started{false}, finished{false};
        Result<HttpResponse> stream(const Context& ctx, const std::string& url,
                                    const HttpHeaders& headers, const BodySink& sink) override {
            started = true;
            auto response = real->stream(ctx, url, headers, sink);
            // Without this pause a shutDown that does not wait could still find finished set by
            // luck.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
            return response;
        }
        Result<PostAnswer> post(const Context& ctx, const PostRequest& request,
                                std::size_t limit) override {
            return real->post(ctx, request, limit);
        }
    };
    auto watched = std::make_shared<Watched>();
    auto slow = testApp(gateway.origin(), {.adjust = [&](AppServices& s) {
                            s.gateway = {watched, gateway.origin() + "/test/stall"};
                        }});
    Context window;
    slow->attachShell(window, shell);
    auto running = std::async(std::launch::async, [&] {
        return slow->call("Configure", json::array({"codex", "sk-veltrano-gpt-demo"}));
    });
    // Waits about 10 seconds at most (1000 times 10 ms) for the request to start. Shutting down
    // earlier would test the refusal of a new call instead of the cancelling of a running one.
    for (int i = 0; i < 1000 && !watched->started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(watched->started);
    slow->shutDown();
    // shutDown returned once the operation had let go of the lock, and the operation ended
    // through the cancelled request rather than being refused.
    EXPECT_TRUE(watched->finished) << "shutDown returned while the operation still ran";
    ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto result = running.get();
    ASSERT_FALSE(result);
    // A cancelled request reads the same as an unreachable gateway; a call made after shutDown
    // gets a sentence of its own.
    EXPECT_EQ(result.error().text(),
              "暂时无法连接 Veltrano，请检查网络后重试\n客户端配置没有改动。");
    auto later = slow->call("Configure", json::array({"codex", "sk-veltrano-gpt-demo"}));
    EXPECT_EQ(later.error().text(), "窗口已关闭，操作没有执行。");
    EXPECT_EQ(files(), 0u);
}

TEST_F(CodexEndToEnd, StatusAndClientNames) {
    EXPECT_EQ(status("codex-gpt62"), "ERROR: 请选择受支持的客户端");
    EXPECT_EQ(configure("claude", "sk-veltrano-gpt-demo"), "ERROR: 请选择受支持的客户端");
    // An empty file is valid TOML without a connection, so the answer is false. Broken TOML and a
    // directory in place of the file are errors, each with its own text, and Configure refuses to
    // replace the directory.
    writeFile(codex / "config.toml", "");
    EXPECT_EQ(status("codex"), "false");
    writeFile(codex / "config.toml", "model = [");
    EXPECT_EQ(status("codex"), "ERROR: 无法识别客户端配置");
    fs::remove(codex / "config.toml");
    fs::create_directory(codex / "config.toml");
    EXPECT_EQ(status("codex"), "ERROR: 无法读取客户端配置");
    EXPECT_EQ(configure("codex", "sk-veltrano-gpt-demo"),
              "ERROR: 已有配置不是普通文件，或文件过大；已保留原文件");
}

// The page opens the key help when an answer holds one of its phrases: each phrase must be one an
// operation really answers, so that a reworded sentence cannot silently switch the help off.
TEST_F(CodexEndToEnd, EveryKeyHelpPhraseIsOneAnOperationAnswers) {
    const auto script = embeddedFrontendFile("frontend/app.js");
    ASSERT_TRUE(script);
    const std::string text(*script);
    const auto start = text.find("const rejectedKeyMarks = [");
    ASSERT_NE(start, std::string::npos);
    const std::string list = text.substr(start, text.find("];", start) - start);
    std::vector<std::string> phrases;
    const std::regex quoted("'([^']+)'");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
         it != std::sregex_iterator(); ++it)
        phrases.push_back((*it)[1]);

    // The calls run later, in the order of the phrases in the script, and share one Codex home. A
    // blank key gets the answer 尚未配置 only while there is no config.toml; FailedChecksChangeNothing
    // gets another one with the file present. Its phrase must therefore come before that of the
    // last entry, which connects first and then removes the key.
    const std::map<std::string, std::function<std::string()>> answers = {
        {"请粘贴 Veltrano 对应分组的完整 API Key", [&] { return configure("codex", "密钥"); }},
        {"没有识别这个密钥", [&] { return configure("codex", "sk-veltrano-unknown-key"); }},
        {"拒绝使用此密钥", [&] { return configure("codex", "sk-veltrano-forbidden-demo"); }},
        {"已过期", [&] { return configure("codex", "sk-veltrano-expired-demo"); }},
        {"已用完设定额度", [&] { return configure("codex", "sk-veltrano-quota-demo"); }},
        {"当前不可用", [&] { return configure("codex", "sk-veltrano-disabled-demo"); }},
        {"尚未配置 Veltrano", [&] { return configure("codex", " "); }},
        {"没有找到已保存的 GPT 分组 API Key",
         [&] {
             configure("codex", "sk-veltrano-gpt-demo");
             EXPECT_TRUE(userEnvironment()->remove("VELTRANO_CODEX_KEY"));
             return configure("codex", "");
         }},
    };
    // Together with the lookup below, equal sizes also catch an entry here whose phrase the script
    // has dropped.
    EXPECT_EQ(phrases.size(), answers.size());
    for (const std::string& phrase : phrases) {
        auto answer = answers.find(phrase);
        ASSERT_NE(answer, answers.end()) << "no operation tied to " << phrase;
        const std::string said = answer->second();
        EXPECT_TRUE(said.starts_with("ERROR: ")) << phrase << ": " << said;
        EXPECT_NE(said.find(phrase), std::string::npos) << phrase << ": " << said;
    }
}
