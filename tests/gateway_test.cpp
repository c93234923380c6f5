/*
 * Runs the key check, the model list and the step guarded by the key check against an HTTP server
 * on the loopback address. In the fixture the handlers answer with the status and body fields that
 * a test sets before a call, and keep the headers of the last request; verify turns the result
 * into text, where an empty string means success. The expected texts pin which gateway answer
 * leads to which message. The last test sets up its own server, whose handlers stall, to cover
 * time-outs, a body that breaks off, cancelling and an unreachable address.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <mutex>

#include "base/text.hpp"
#include "gateway/key_checks.hpp"
#include "support/loopback.hpp"

using namespace veltrano;
using namespace std::chrono_literals;

namespace {

const std::string kKey = "sk-test-key-0001";
const std::string kUnrecognised = "Veltrano 返回的密钥校验结果无法识别，请稍后重试。";
const std::string kExpired = "这个 Veltrano 密钥已过期，请换一个有效密钥。";
const std::string kBadForm = "请粘贴 Veltrano 对应分组的完整 API Key";

// Gives a UTC time in whole seconds, delta from now: at 12:00:00, isoIn(-1s) ends in 11:59:59Z.
// The 20 characters and the closing zero fit in text.
std::string isoIn(std::chrono::seconds delta) {
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + delta);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// A gateway whose next answers the test sets; it remembers the last request's headers.
class GatewayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto answer = [this](const httplib::Request& req, httplib::Response& res, bool models) {
            std::lock_guard lock(m);
            lastHeaders = req.headers;
            res.status = models ? modelsStatus : usageStatus;
            if (res.status == 302) res.set_header("Location", "/v1/elsewhere");
            res.set_content(models ? modelsBody : usageBody, "application/json");
        };
        // [=] copies answer into the handler, because the local lambda is gone once SetUp returns.
        // The copy still reaches the current field values through this.
        gw.server.Get("/v1/usage", [=](const auto& q, auto& r) { answer(q, r, false); });
        gw.server.Get("/v1/models", [=](const auto& q, auto& r) { answer(q, r, true); });
        // Reached only by a client that follows the 302; it would then get "{}" and a second
        // request would be counted.
        gw.server.Get("/v1/elsewhere",
                      [](const auto&, auto& r) { r.set_content("{}", "application/json"); });
        gw.start();
    }
    std::string verify(const std::string& key = kKey) {
        auto s = verifyGatewayKey(ctx, *client, gw.origin(), key);
        return s ? "" : s.error().text();
    }

    Loopback gw;
    std::mutex m;
    int usageStatus = 200, modelsStatus = 200;
    std::string usageBody = R"({"isValid":true})", modelsBody = R"({"data":[]})";
    httplib::Headers lastHeaders;
    Context ctx;
    std::shared_ptr<HttpClient> client = trustedClient(5s);
};

}  // namespace

TEST_F(GatewayTest, UsageAnswersGiveTheirMessages) {
    // The cases show which reason wins: a past expiry counts whether isValid is true or false, and
    // a time with an offset is understood. Status words are matched exactly, so "Expired" with a
    // capital counts as just not usable. A field of the wrong type, or a date that does not exist
    // such as 30 February, makes the whole answer unrecognised. Even 204, a success code, is
    // refused by its number.
    struct Case {
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {200, R"({"isValid":true})", ""},
        {200, R"({"isValid":true,"expires_at":null,"status":"active"})", ""},
        {200, R"({"isValid":true,"expires_at":")" + isoIn(3600s) + "\"}", ""},
        {200, R"({"isValid":true,"status":"expired"})", kExpired},
        {200, R"({"isValid":true,"expires_at":")" + isoIn(-1s) + "\"}", kExpired},
        {200, R"({"isValid":false,"expires_at":"2020-01-01T08:00:00+08:00"})", kExpired},
        {200, R"({"isValid":true,"status":"quota_exhausted"})",
         "这个 Veltrano 密钥已用完设定额度，请在密钥管理页检查。"},
        {200, R"({"isValid":false,"status":"disabled"})",
         "这个 Veltrano 密钥当前不可用，请在密钥管理页检查。"},
        {200, R"({"isValid":false,"status":"Expired"})",
         "这个 Veltrano 密钥当前不可用，请在密钥管理页检查。"},
        {200, R"({"status":"active"})", kUnrecognised},
        {200, R"({"isValid":null})", kUnrecognised},
        {200, R"({"isValid":"true"})", kUnrecognised},
        {200, R"({"isValid":true,"status":5})", kUnrecognised},
        {200, R"({"isValid":true,"expires_at":"tomorrow"})", kUnrecognised},
        {200, R"({"isValid":true,"expires_at":"2026-02-30T00:00:00Z"})", kUnrecognised},
        {200, R"([true])", kUnrecognised},
        {200, "<html>busy</html>", kUnrecognised},
        {401, "", "Veltrano 没有识别这个密钥。请从本站的 API 密钥页重新复制完整密钥。"},
        {403, "", "Veltrano 拒绝使用此密钥。请检查启用状态及 IP 访问限制。"},
        {429, "", "Veltrano 请求过多，请稍后重试。"},
        {500, "", "Veltrano 暂时无法验证密钥（HTTP 500）"},
        {204, "", "Veltrano 暂时无法验证密钥（HTTP 204）"},
    };
    for (const auto& c : cases) {
        usageStatus = c.status;
        usageBody = c.body;
        EXPECT_EQ(verify(), c.message) << c.status << " " << c.body;
    }
}

TEST_F(GatewayTest, SendsOnlyAcceptAndAuthorization) {
    ASSERT_EQ(verify(), "");
    EXPECT_EQ(lastHeaders.find("Accept")->second, "application/json");
    EXPECT_EQ(lastHeaders.find("Authorization")->second, "Bearer " + kKey);
    for (const auto& [name, value] : lastHeaders) {
        // httplib's server adds the REMOTE_ and LOCAL_ entries itself, and HTTP/1.1 requires Host.
        // Another header from the client, such as a User-Agent, fails the test.
        const bool allowed = name == "Accept" || name == "Authorization" || name == "Host" ||
                             name == "REMOTE_ADDR" || name == "REMOTE_PORT" ||
                             name == "LOCAL_ADDR" || name == "LOCAL_PORT";
        EXPECT_TRUE(allowed) << name << ": " << value;
    }
}

TEST_F(GatewayTest, RedirectIsTheAnswerNotFollowed) {
    usageStatus = 302;
    EXPECT_EQ(verify(), "Veltrano 暂时无法验证密钥（HTTP 302）");
    EXPECT_EQ(gw.requests.load(), 1);
    modelsStatus = 301;
    auto ids = listGatewayModels(ctx, *client, gw.origin(), kKey);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().text(), "Veltrano 暂时无法查询模型（HTTP 301）。");
    EXPECT_EQ(gw.requests.load(), 2);
}

TEST_F(GatewayTest, BodyCapCountsTheExtraByte) {
    // Exactly at the cap is read; one byte more is unrecognisable whatever it holds.
    std::string atCap = R"({"isValid":true,"pad":")";
    // The 2 stands for the closing quote and brace. The opening part is 23 characters long, so the
    // filler is the cap minus 25.
    atCap += std::string(kGatewayBodyCap - atCap.size() - 2, 'x') + "\"}";
    ASSERT_EQ(atCap.size(), kGatewayBodyCap);
    usageBody = atCap;
    EXPECT_EQ(verify(), "");
    usageBody = R"({"isValid":true,"pad":")" + std::string(5 * 1024 * 1024, 'x') + "\"}";
    EXPECT_EQ(verify(), kUnrecognised);
}

TEST_F(GatewayTest, ModelsListAndRequirements) {
    modelsBody =
        R"({"data":[{"id":"gpt-6.2-astra"},{"object":"model"},null,{"id":"gpt-6.2-astra"}]})";
    auto ids = listGatewayModels(ctx, *client, gw.origin(), kKey);
    ASSERT_TRUE(ids);
    // An entry without an id, or one that is null, becomes an empty string and duplicates stay, so
    // the result has one item for each entry of data.
    EXPECT_EQ(*ids, (std::vector<std::string>{"gpt-6.2-astra", "", "", "gpt-6.2-astra"}));

    const keyGateway gateway{client, gw.origin()};
    // Missing models are named in this order, whatever order the gateway lists. Ids must match
    // exactly, so "GPT-6.2-SOL" leaves both missing. A numeric id makes the list unrecognised,
    // while an entry without an id is accepted above.
    const std::vector<std::string> both = {"gpt-6.2-sol", "gpt-6.2-astra"};
    struct Case {
        std::string body;
        std::string message;
    } cases[] = {
        {R"({"data":[{"id":"gpt-6.2-astra"},{"id":"gpt-6.2-sol"}]})", ""},
        {R"({"data":[{"id":"gpt-6.2-astra"}]})",
         "当前密钥不支持 gpt-6.2-sol。请到 Veltrano 的「API 密钥」页选择「GPT 分组」的密钥。"},
        {R"({"data":[{"id":"GPT-6.2-SOL"}]})",
         "当前密钥不支持 gpt-6.2-sol、gpt-6.2-astra。请到 Veltrano 的「API 密钥」页选择「GPT "
         "分组」的密钥。"},
        {R"({"data":[]})",
         "当前密钥不支持 gpt-6.2-sol、gpt-6.2-astra。请到 Veltrano 的「API 密钥」页选择「GPT "
         "分组」的密钥。"},
        {R"({"object":"list"})", "无法识别 Veltrano 返回的模型列表，请稍后重试。"},
        {R"({"data":null})", "无法识别 Veltrano 返回的模型列表，请稍后重试。"},
        {R"({"data":[{"id":7}]})", "无法识别 Veltrano 返回的模型列表，请稍后重试。"},
    };
    for (const auto& c : cases) {
        modelsBody = c.body;
        auto s = gateway.requireModels(ctx, kKey, "GPT 分组", both);
        EXPECT_EQ(s ? "" : s.error().text(), c.message) << c.body;
    }
    const std::string noModels =
        "此密钥无法查询模型。请在 Veltrano 的「API 密钥」页确认密钥有效且分组正确。";
    // The body is still the one from the last case above; for these two codes the status alone
    // decides the message.
    for (int status : {401, 403}) {
        modelsStatus = status;
        auto s = gateway.requireModels(ctx, kKey, "GPT 分组", both);
        EXPECT_EQ(s.error().text(), noModels);
    }
}

TEST_F(GatewayTest, KeyFormIsCheckedBeforeAnyRequest) {
    // After "sk-" come 8 to 500 characters: 7 and 501 are refused. Surrounding blanks are trimmed
    // first, including the no-break space (C2 A0) and the ideographic space (E3 80 80), but a
    // space inside the key is an error, and the prefix must be in lower case.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"sk-12345678", true},
        {"  sk-12345678\r\n", true},
        {"\xC2\xA0\xE3\x80\x80sk-12345678\t", true},
        {"sk-1234567", false},
        {"sk-" + std::string(500, 'k'), true},
        {"sk-" + std::string(501, 'k'), false},
        {"sk-1234 5678", false},
        {"SK-12345678", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::string seenKey;
        auto r = configureWithKey(ctx, *client, gw.origin(), c.text, [&](const std::string& key) {
            seenKey = key;
            return Result<std::string>("done");
        });
        EXPECT_EQ(r.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(seenKey, std::string(trimSpace(c.text)));
            EXPECT_EQ(lastHeaders.find("Authorization")->second, "Bearer " + seenKey);
        }
        if (!c.ok) {
            EXPECT_EQ(r.error().text(), kBadForm + "\n客户端配置没有改动。");
        }
    }
    EXPECT_EQ(gw.requests.load(), 4);  // one usage query per well-formed key, none for the rest
}

TEST_F(GatewayTest, FailedCheckSaysNothingChangedAndSkipsTheStep) {
    usageStatus = 401;
    bool stepRan = false;
    auto r = configureWithKey(ctx, *client, gw.origin(), kKey, [&](const std::string&) {
        stepRan = true;
        return Result<std::string>("");
    });
    ASSERT_FALSE(r);
    EXPECT_FALSE(stepRan);
    EXPECT_EQ(
        r.error().text(),
        "Veltrano 没有识别这个密钥。请从本站的 API 密钥页重新复制完整密钥。\n客户端配置没有改动。");
    EXPECT_EQ(r.error().text().find(kKey), std::string::npos);
}

TEST(GatewayTransport, SlowUnfinishedCancelledAndUnreachable) {
    Loopback gw;
    gw.server.Get("/v1/usage", [&](const auto&, auto& res) {
        gw.stall(30s);
        res.set_content(R"({"isValid":true})", "application/json");
    });
    gw.server.Get("/v1/models", [&](const auto&, auto& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            // Sends the 9 bytes {"data":[ after a good status, then stalls, so the client holds
            // headers but no complete body.
            sink.write(R"({"data":[)", 9);
            gw.stall(30s);
            return false;
        });
    });
    gw.start();
    const std::string offline = "暂时无法连接 Veltrano，请检查网络后重试";
    Context ctx;
    auto quick = trustedClient(300ms);
    auto s = verifyGatewayKey(ctx, *quick, gw.origin(), kKey);
    EXPECT_EQ(s.error().text(), offline);
    // The models answer arrived, but its body broke off: an unrecognised answer, not "offline".
    // (Time enough for the headers even in a sanitizer build; the body then stalls past it.)
    auto ids = listGatewayModels(ctx, *trustedClient(2s), gw.origin(), kKey);
    EXPECT_EQ(ids.error().text(), "无法识别 Veltrano 返回的模型列表，请稍后重试。");

    // Closing the window cancels a request that would otherwise wait for the whole time-out.
    auto patient = trustedClient(60s);
    Context closing;
    auto pending = std::async(
        std::launch::async, [&] { return verifyGatewayKey(closing, *patient, gw.origin(), kKey); });
    std::this_thread::sleep_for(200ms);
    closing.cancel();
    // 20 seconds are less than both the 60 second time-out and the 30 second stall, so a result
    // within them has to come from the cancelling.
    ASSERT_EQ(pending.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(pending.get().error().text(), offline);

    // Nothing is expected to listen on port 1, so the connection itself fails and gives the same
    // sentence as a time-out.
    auto none = verifyGatewayKey(ctx, *quick, "http://127.0.0.1:1", kKey);
    EXPECT_EQ(none.error().text(), offline);
}
