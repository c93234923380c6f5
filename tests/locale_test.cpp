// Setting Codex to Simplified Chinese: the marker lines, the outcome of each pass, and the whole
// operation with the script passes replaced.
#include <gtest/gtest.h>

#include "codex/config.hpp"
#include "locale/chinese.hpp"
#include "processes/shutdown.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// connected() writes this address into the config and run() passes it to setChinese; the two must
// agree for the config to count as connected.
const std::string kApiBase = "http://127.0.0.1:9/v1";
const std::string kCacheFailed = "未能写入或验证 Codex 的中文缓存。请重试。";

// A default Status is success, so a test passes a second argument when the script itself is meant
// to have failed.
PowerShellRun ran(std::string output, Status status = {}) {
    return {std::move(output), std::move(status)};
}

// Turns success into "ok" and a failure into its message, so one string comparison covers both.
std::string outcome(const PowerShellRun& run, bool checkOnly) {
    auto s = localePassOutcome(run, checkOnly);
    return s ? "ok" : s.error().text();
}

}  // namespace

TEST(Locale, MarkerLines) {
    // The marker must fill a line by itself once spaces and a carriage return around it are
    // dropped. Text before it on the line, or one more letter after it, makes it no marker.
    EXPECT_TRUE(hasLocaleMarker("x\n  VELTRANO_LOCALE_READY \n", "VELTRANO_LOCALE_READY"));
    EXPECT_TRUE(hasLocaleMarker("VELTRANO_LOCALE_READY\r", "VELTRANO_LOCALE_READY"));
    EXPECT_TRUE(hasLocaleMarker("VELTRANO_LOCALE_READY", "VELTRANO_LOCALE_READY"));
    EXPECT_FALSE(hasLocaleMarker("note: VELTRANO_LOCALE_READY\n", "VELTRANO_LOCALE_READY"));
    EXPECT_FALSE(hasLocaleMarker("VELTRANO_LOCALE_READYX\n", "VELTRANO_LOCALE_READY"));
    EXPECT_FALSE(hasLocaleMarker("", "VELTRANO_LOCALE_READY"));
}

TEST(Locale, PassOutcomes) {
    const Status failed = fail("exit 1");
    EXPECT_EQ(outcome(ran("VELTRANO_LOCALE_FOUND\n"), true), "ok");
    // In the checking pass a found marker does not outweigh a failed run, and a timeout gets the
    // same message as any other failure of this kind.
    EXPECT_EQ(outcome(ran("VELTRANO_LOCALE_FOUND\n", failed), true),
              "未能识别当前 Windows 用户安装的 Codex 桌面版。");
    EXPECT_EQ(outcome(ran("", std::unexpected(errDeadline())), true),
              "未能识别当前 Windows 用户安装的 Codex 桌面版。");
    EXPECT_EQ(outcome(ran("", std::unexpected(errScriptBlocked())), false),
              "Windows 的 PowerShell 策略阻止了中文设置脚本。");
    EXPECT_EQ(outcome(ran("VELTRANO_LOCALE_READY\n"), false), "ok");
    // The cache failure decides the message even though the restart failure is printed first.
    EXPECT_EQ(outcome(ran("VELTRANO_LOCALE_RESTART_FAILED\nVELTRANO_LOCALE_CACHE_FAILED\n", failed),
                      false),
              kCacheFailed);
    EXPECT_EQ(outcome(ran("VELTRANO_LOCALE_BUSY\n", failed), false),
              "Codex 在设置期间重新打开了。请完全退出 Codex 后重试。");
    EXPECT_EQ(outcome(ran("VELTRANO_LOCALE_READY\nVELTRANO_LOCALE_CACHE_FAILED\n", failed), false),
              kCacheFailed)
        << "a success marker on a failed run does not count";
    // Outside the checking pass a timeout has its own message, unlike above.
    EXPECT_EQ(outcome(ran("", std::unexpected(errDeadline())), false),
              "设置 Codex 中文超时。请重试。");
    // Output without a known marker falls back to the general message.
    EXPECT_EQ(outcome(ran("unexpected\n", failed), false), "中文设置脚本未返回成功结果。请重试。");
}

namespace {

// Runs setChinese with its two script passes and the closing of Codex replaced. Each replacement
// notes its name in passes and returns the Status a test has set, so tests can check both the
// order of the steps and the effect of one failing.
class SetChinese : public ::testing::Test {
  protected:
    Result<std::string> run() {
        return setChinese(
            Context(), {.codexHome = codex.path()}, kApiBase,
            [this](const Context&, const fs::path& home, bool checkOnly) -> Status {
                passes.push_back(checkOnly ? "check" : "seed");
                // The folder reaches the passes as an absolute path.
                EXPECT_EQ(home, fs::absolute(codex.path()));
                return checkOnly ? check : seed;
            },
            [this] {
                passes.push_back("close");
                return close;
            });
    }
    std::string connected() {
        auto bytes = codexConfig("", kApiBase);
        EXPECT_TRUE(bytes);
        return bytes.value_or("");
    }

    TempDir codex;
    std::vector<std::string> passes;
    // All three start as success; a test sets the one that should fail before it calls run().
    Status check, seed, close;
};

}  // namespace

TEST_F(SetChinese, RefusedBeforeAnyScriptRuns) {
    writeFile(codex / "config.toml", "model = \"o3\"\n");
    EXPECT_EQ(run().error().text(),
              "Codex 尚未配置 Veltrano。请先点击「一键连接 Codex」，再设置简体中文。");
    // The desktop line goes first so that it is a top-level key and not part of a table that
    // connected() may open. A string cannot take a locale member, so the run is refused with an
    // error that names the key.
    writeFile(codex / "config.toml", "desktop = \"dark\"\n" + connected());
    const std::string notTable = run().error().text();
    EXPECT_NE(notTable.find("desktop"), std::string::npos) << notTable;
    // Both refusals come from reading the config, before even the checking pass.
    EXPECT_TRUE(passes.empty());

    writeFile(codex / "config.toml", connected());
    // When the check fails, the config keeps its bytes and Codex is not closed.
    check = fail("未能识别当前 Windows 用户安装的 Codex 桌面版。");
    EXPECT_EQ(run().error().text(), "未能识别当前 Windows 用户安装的 Codex 桌面版。");
    EXPECT_EQ(readFile(codex / "config.toml"), connected());
    EXPECT_EQ(passes, std::vector<std::string>{"check"});
}

TEST_F(SetChinese, WritesTheLocaleThenClosesAndSeeds) {
    // An existing desktop table must gain the locale and keep its theme.
    writeFile(codex / "config.toml", connected() + "\n[desktop]\ntheme = \"dark\"\n");
    ASSERT_EQ(run().value_or("failed"), "已写入简体中文缓存并重新打开 Codex。");
    EXPECT_EQ(passes, (std::vector<std::string>{"check", "close", "seed"}));
    auto doc = parseTOML(readFile(codex / "config.toml"));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["desktop"]["localeOverride"].value_or(std::string()), "zh-CN");
    EXPECT_EQ((*doc)["desktop"]["theme"].value_or(std::string()), "dark");
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(codex.path()), fs::directory_iterator());
    };
    // Taken after the first run, so that any file a second write left beside the config would
    // change the count.
    const auto before = entries();

    // Again: the same bytes, so nothing is written, and both passes still run.
    passes.clear();
    ASSERT_TRUE(run());
    EXPECT_EQ(passes, (std::vector<std::string>{"check", "close", "seed"}));
    EXPECT_EQ(entries(), before);

    // Failures after the write keep it.
    passes.clear();
    // This one error from closing has a message of its own; the other, "still running", is
    // replaced by the general one.
    close = std::unexpected(errStartedFromCodex());
    EXPECT_EQ(run().error().text(),
              "接入助手由 Codex 启动，旧会话仍在运行。请退出 Codex，从资源管理器双击接入助手，"
              "再重试。");
    close = fail("still running");
    EXPECT_EQ(run().error().text(), "Codex 的桌面或后台进程未能完全退出。请关闭 Codex 后重试。");
    // Closing has to succeed again for the run to get as far as the seed pass, whose message is
    // passed on unchanged.
    close = {};
    seed = fail(kCacheFailed);
    EXPECT_EQ(run().error().text(), kCacheFailed);
    EXPECT_NE(readFile(codex / "config.toml").find("localeOverride"), std::string::npos);
}
