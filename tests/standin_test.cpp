/*
 * Drives the key checks, the model listing and the update download against a standin::Server
 * started inside the test, and compares the exact message each case ends with. The first test
 * keeps one server for all its keys, since the key alone selects the answer. The second starts a
 * server for each scenario, which is fixed when the server is constructed.
 */
#include <gtest/gtest.h>

#include "gateway.hpp"
#include "gateway/key_checks.hpp"
#include "support/temp_dir.hpp"
#include "update/updater.hpp"

using namespace veltrano;

// Every demo key the README lists produces the case it claims, through the real checks.
TEST(Standin, DemoKeysShowEachCase) {
    standin::Server server;
    ASSERT_TRUE(server.ok());
    Context ctx;
    const keyGateway gw{trustedClient(std::chrono::seconds(5)), server.origin()};
    // An empty string means the key was accepted, so acceptance and refusal are compared alike and
    // a mismatch prints the message itself.
    auto verify = [&](const std::string& key) {
        auto s = verifyGatewayKey(ctx, *gw.client, gw.origin, key);
        return s ? std::string() : s.error().text();
    };
    EXPECT_EQ(verify("sk-veltrano-gpt-demo"), "");
    EXPECT_EQ(verify("sk-veltrano-claude-demo"), "");
    EXPECT_EQ(verify("sk-veltrano-image-demo"), "");
    EXPECT_EQ(verify("sk-veltrano-expired-demo"), "这个 Veltrano 密钥已过期，请换一个有效密钥。");
    EXPECT_EQ(verify("sk-veltrano-expired-date-demo"),
              "这个 Veltrano 密钥已过期，请换一个有效密钥。");
    EXPECT_EQ(verify("sk-veltrano-quota-demo"),
              "这个 Veltrano 密钥已用完设定额度，请在密钥管理页检查。");
    EXPECT_EQ(verify("sk-veltrano-disabled-demo"),
              "这个 Veltrano 密钥当前不可用，请在密钥管理页检查。");
    EXPECT_EQ(verify("sk-veltrano-forbidden-demo"),
              "Veltrano 拒绝使用此密钥。请检查启用状态及 IP 访问限制。");
    EXPECT_EQ(verify("sk-veltrano-busy-demo"), "Veltrano 请求过多，请稍后重试。");
    EXPECT_EQ(verify("sk-veltrano-redirect-demo"), "Veltrano 暂时无法验证密钥（HTTP 302）");
    EXPECT_EQ(verify("sk-unknown-key-123"),
              "Veltrano 没有识别这个密钥。请从本站的 API 密钥页重新复制完整密钥。");

    // The gpt key must offer both models. The sol-only key lacks the second, so its error names
    // gpt-6.2-astra alone, and the group label passed in comes back in the advice.
    const std::vector<std::string> gpt62 = {"gpt-6.2-sol", "gpt-6.2-astra"};
    EXPECT_TRUE(gw.requireModels(ctx, "sk-veltrano-gpt-demo", "GPT 分组", gpt62));
    EXPECT_EQ(
        gw.requireModels(ctx, "sk-veltrano-sol-only-demo", "GPT 分组", gpt62).error().text(),
        "当前密钥不支持 gpt-6.2-astra。请到 Veltrano 的「API 密钥」页选择「GPT 分组」的密钥。");
    EXPECT_TRUE(gw.requireModels(ctx, "sk-veltrano-image-demo", "专门画图分组",
                                 {"gpt-image-2.6-sunburst"}));
    auto claude = listGatewayModels(ctx, *gw.client, gw.origin, "sk-veltrano-claude-demo");
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->size(), 4u);
}

// Every update scenario the README lists gives the outcome it claims, through the real download.
TEST(Standin, UpdateScenariosShowEachCase) {
    struct Case {
        const char* scenario;
        const char* outcome;  // "" for a verified download
    } cases[] = {
        {"newer", ""},
        {"same", "没有可用的新版本"},
        {"bad-digest", "下载文件校验失败，请重新检查更新"},
        {"truncated", "下载地址或文件大小不符"},
        {"long", "下载文件校验失败，请重新检查更新"},
        {"redirect", "下载地址或文件大小不符"},
        {"slow", "Timeout was reached"},  // past the limit (shortened here to 1 s)
    };
    for (const auto& c : cases) {
        standin::Server server(0, {c.scenario, {}});
        ASSERT_TRUE(server.ok());
        const updater u{trustedClient(std::chrono::seconds(1)), server.origin()};
        auto release = readLatest(u, Context());
        // The release record has to read well in all seven scenarios, the failing ones included;
        // the outcome in the table comes from download alone.
        ASSERT_TRUE(release) << c.scenario << ": " << release.error().text();
        // A folder for each scenario keeps a new.exe saved by one from being there for the next.
        TempDir dir;
        auto saved = download(u, Context(), dir / "new.exe", *release, "1.2.34");
        EXPECT_EQ(saved ? "" : saved.error().text(), c.outcome) << c.scenario;
    }
}
