// WinHTTP against the stand-in on loopback: answers, the cap, redirects, time-out, cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/http.hpp"
#include "platform/windows/winhttp_session.hpp"
#include "windows/standin.hpp"

using namespace veltrano;
using Clock = std::chrono::steady_clock;

TEST(WinHttp, AnswersCapAndRedirect) {
    REQUIRE_STANDIN();
    auto client = trustedClient(std::chrono::seconds(10));
    struct Case {
        std::string path;
        std::size_t limit;
        long status;
        std::size_t bodySize;
    } cases[] = {
        {"/test/bytes/5", 100, 200, 5},
        {"/test/bytes/4194305", 4194305, 200, 4194305},  // the gateway's cap + 1 arrives whole
        {"/test/bytes/5000000", 4194305, 200, 4194305},  // a longer body stops at the limit
        {"/test/redirect", 100, 302, 0},                 // never followed
        {"/v1/usage", 100, 401, 0},                      // other answers' bodies are not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = client->get(Context(), origin + c.path, {}, c.limit);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body.size(), c.bodySize);
        EXPECT_FALSE(r->bodyBroken);
    }
}

// The user's proxy and PAC script come with the automatic type; the machine's WinHTTP setting alone
// is what most users never set.
TEST(WinHttp, OpensWithTheUsersProxySettings) {
    const auto session = win::openSystemSession();
    ASSERT_NE(session.handle, nullptr);
    EXPECT_EQ(session.access, static_cast<DWORD>(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY));
    WinHttpCloseHandle(session.handle);
}

TEST(WinHttp, SendsTheNamedHeaders) {
    REQUIRE_STANDIN();
    auto r = trustedClient(std::chrono::seconds(10))
                 ->get(Context(), origin + "/v1/usage",
                       {{"Authorization", "Bearer sk-veltrano-gpt-demo"}}, 1000);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("\"isValid\":true"), std::string::npos) << r->body;
}

TEST(WinHttp, TheDeadlineCoversHeadersAndBody) {
    REQUIRE_STANDIN();
    auto client = trustedClient(std::chrono::milliseconds(1500));
    auto start = Clock::now();
    auto stalled = client->get(Context(), origin + "/test/stall", {}, 1 << 20);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().text(), "request timed out");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));

    // Headers came, the body never ends: the answer is there, its body broke off.
    start = Clock::now();
    auto endless = client->get(Context(), origin + "/test/endless", {}, 1 << 20);
    ASSERT_TRUE(endless) << endless.error().text();
    EXPECT_EQ(endless->status, 200);
    EXPECT_TRUE(endless->bodyBroken);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
}

TEST(WinHttp, CancelledByTheContext) {
    REQUIRE_STANDIN();
    auto client = trustedClient(std::chrono::seconds(5));
    Context ctx;
    std::thread later([ctx] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ctx.cancel();
    });
    auto r = client->get(ctx, origin + "/test/endless", {}, 1 << 20);
    later.join();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->bodyBroken);
    auto again = client->get(ctx, origin + "/test/bytes/1", {}, 10);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "request cancelled");
}

TEST(WinHttp, NoServerIsATransportFailure) {
    auto r = trustedClient(std::chrono::seconds(5))->get(Context(), "http://127.0.0.1:9/", {}, 10);
    ASSERT_FALSE(r);
    auto bad = trustedClient(std::chrono::seconds(5))->get(Context(), "ftp://127.0.0.1/", {}, 10);
    ASSERT_FALSE(bad);
}
