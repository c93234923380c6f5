#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/app.hpp"
#include "base/json_text.hpp"
#include "packages/embedded.hpp"
#include "platform/files.hpp"
#include "platform/run_lock.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace veltrano;
using nlohmann::json;

namespace {

// The app keeps working with `shell` after this returns, so the tests declare the shell first:
// locals are destroyed in reverse order and the app goes before it. The expected values below come
// from these links.
std::unique_ptr<App> pageApp(bool smoke, FakeShell& shell) {
    auto app =
        testApp("https://api.test", {.timeout = std::chrono::seconds(1),
                                     .smoke = smoke,
                                     .links = {"https://www.test", "www.test", "https://docs.test",
                                               "12345", "https://qq.test/join"}});
    app->attachShell(Context(), shell);
    return app;
}

}  // namespace

TEST(ClipboardAPIKey, TrimsWellFormedKeysAndRefusesTheRest) {
    FakeShell shell;
    auto app = pageApp(false, shell);
    // A refused clipboard is an empty string, not an error, which is why value() can be called for
    // each row. The second row is one of ten characters, too short; the last has a good prefix but
    // is 10 MiB long.
    struct Case {
        std::optional<std::string> clipboard;
        std::string key;
    } cases[] = {
        {"  sk-abcdefgh12\r\n", "sk-abcdefgh12"},
        {"sk-abcdefg", ""},
        {"sk-abcd efgh", ""},
        {"hello", ""},
        {std::nullopt, ""},  // the read failed
        {"sk-" + std::string(10 * 1024 * 1024, 'a'), ""},
    };
    for (const auto& c : cases) {
        shell.clipboard = c.clipboard;
        EXPECT_EQ(app->call("ClipboardAPIKey", json::array()).value(), c.key);
        EXPECT_EQ(shell.clipboard, c.clipboard) << "the clipboard is never written";
    }
}

TEST(ClipboardAPIKey, SmokeModeNeverTouchesTheClipboard) {
    FakeShell shell;
    shell.clipboard = "sk-abcdefgh12";
    auto app = pageApp(true, shell);
    EXPECT_EQ(app->call("ClipboardAPIKey", json::array()).value(), "");
    // The empty answer alone would also fit a refused key, so the read counter is what shows that
    // the clipboard was left alone.
    EXPECT_EQ(shell.clipboardReads, 0);
}

TEST(App, BoundOperationsByName) {
    FakeShell shell;
    auto app = pageApp(false, shell);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the macro's arguments at these commas.
    EXPECT_EQ(app->call("Started", json::array()).value(),
              (json{{"version", "1.2.34"}, {"domain", "www.test"}, {"qqGroup", "12345"}}));

    EXPECT_TRUE(app->call("CopyGroup", json::array()));
    EXPECT_EQ(shell.clipboard, "12345");
    shell.writeFails = true;
    auto copied = app->call("CopyGroup", json::array());
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().text(), "剪贴板被占用");

    // An unknown name and arguments that are not an array both come back as errors.
    EXPECT_FALSE(app->call("NoSuchOperation", json::array()));
    EXPECT_FALSE(app->call("OpenGuide", json::object()));
}

// The page and the table agree: every operation the page calls is bound, and nothing else is.
TEST(App, TheBoundOperationsAreThoseThePageCalls) {
    FakeShell shell;
    auto app = pageApp(false, shell);
    const auto script = embeddedFrontendFile("frontend/app.js");
    ASSERT_TRUE(script);
    const std::string text(*script);
    std::set<std::string> called;
    // Finds names written as a literal straight after the opening parenthesis. A name the script
    // computed would be missed here and show up as bound but not called.
    const std::regex call(R"(call\('([A-Za-z]+)')");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call);
         it != std::sregex_iterator(); ++it)
        called.insert((*it)[1]);
    const auto names = app->operationNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), called);
    // A floor on the count, so that two nearly empty sets cannot pass as agreement.
    EXPECT_GE(called.size(), 13u);
    // Each bound operation checks its text arguments the same way.
    for (const char* name : {"ConnectionStatus", "Configure", "GetToolStatus", "InstallTool",
                             "Checkup", "CheckupAction", "Undo"}) {
        // The number 1 stands where text is expected; it must be refused before the operation does
        // anything.
        auto refused = app->call(name, json::array({1}));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().text(), "操作参数无效。") << name;
    }
}

// Nothing an operation throws may end the process: the page gets a sentence instead.
TEST(App, WhateverAnOperationThrowsBecomesAnErrorText) {
    struct ThrowingShell : FakeShell {
        bool broken = false;
        std::optional<WindowGeometry> windowGeometry() override {
            if (broken) throw std::runtime_error("window system gone");
            return FakeShell::windowGeometry();
        }
    } shell;
    auto app = pageApp(false, shell);
    // Set after pageApp has attached the shell, so the exception comes from the operation under
    // test and not from the set-up.
    shell.broken = true;
    auto fitted = app->call("FitWindow", json::array({500}));
    ASSERT_FALSE(fitted);
    EXPECT_EQ(fitted.error().text(), "操作未能完成，请重试。");
}

// Text that is not UTF-8 (a Linux path may be any bytes) still reaches the page.
TEST(App, PageJsonReplacesBytesThatAreNotUtf8) {
    // Each of the two bad bytes becomes its own U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(jsonText(json("C:/\xff\xfe/x")), "\"C:/\xef\xbf\xbd\xef\xbf\xbd/x\"");
    EXPECT_EQ(jsonText(json{{"ok", true}}), R"({"ok":true})");
}

TEST(App, OpenGuideTable) {
    FakeShell shell;
    auto app = pageApp(false, shell);
    for (const char* key : {"site", "keys", "help", "locale", "models", "images", "qq", "nope", ""})
        ASSERT_TRUE(app->call("OpenGuide", json::array({key})));
    ASSERT_TRUE(app->call("OpenGuide", json::array({42})));
    // Ten calls succeed but seven addresses open: "nope", the empty key and the number 42 are
    // accepted and do nothing.
    EXPECT_EQ(shell.opened,
              (std::vector<std::string>{
                  "https://www.test", "https://www.test/keys", "https://docs.test/quick-connect",
                  "https://docs.test/codex-chinese", "https://docs.test/codex-models",
                  "https://docs.test/image-video-group-image", "https://qq.test/join"}));
}

// Case, count and position all matter. These vectors lack the null pointer that ends a real argv,
// so smokeMode has to go by the count it is given.
TEST(App, SmokeModeOnlyForTheExactSingleArgument) {
    struct Case {
        std::vector<const char*> argv;
        bool smoke;
    } cases[] = {
        {{"app", "--smoke-ui"}, true},       {{"app"}, false},
        {{"app", "--SMOKE-UI"}, false},      {{"app", "--smoke-ui", "x"}, false},
        {{"app", "x", "--smoke-ui"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(smokeMode(static_cast<int>(c.argv.size()), c.argv.data()), c.smoke);
}

// Only operations that write wait for another run of the assistant: the readers answer at once
// behind another's connect, a client name is checked before any lock, and a state folder that
// cannot be made is named in a sentence.
TEST(RunLock, OnlyWritersWaitAndAnUnusableStateFolderIsNamed) {
    TempDir dir;
    std::filesystem::create_directories(dir / "home/.codex");
    UserFolders folders;
    folders.home = dir / "home";
    folders.codexHome = dir / "home/.codex";
    folders.stateFolder = dir / "state";
    const auto appWith = [&](const UserFolders& f) {
        return testApp("http://127.0.0.1:9",
                       {.timeout = std::chrono::seconds(2), .folders = f, .adjust = [](auto& s) {
                            s.lockWait = std::chrono::milliseconds(100);
                        }});
    };
    const auto text = [](const Result<json>& r) { return r ? r->dump() : r.error().text(); };
    const std::string key = "sk-veltrano-gpt-demo";
    ASSERT_TRUE(makePrivateFolders(folders.stateFolder));
    {
        // Another run of the assistant, in the middle of its connect.
        auto held = takeRunLock(folders.stateFolder / "run.lock", std::chrono::milliseconds(0));
        ASSERT_TRUE(held);
        auto app = appWith(folders);
        const std::string busy = errRunLockHeld().text();
        EXPECT_TRUE(app->call("GetToolStatus", json::array({"image"})));
        EXPECT_NE(text(app->call("CheckToolUpdate", json::array({"image"}))), busy);
        EXPECT_NE(text(app->call("CheckUpdate", json::array())), busy);
        EXPECT_NE(text(app->call("Checkup", json::array({"codex"}))), busy);
        EXPECT_NE(text(app->call("UndoPlan", json::array({"codex"}))), busy);
        EXPECT_EQ(text(app->call("Undo", json::array({"codex"}))), busy);
        EXPECT_EQ(text(app->call("Configure", json::array({"nope", key}))), "请选择受支持的客户端");
        EXPECT_EQ(text(app->call("Configure", json::array({"codex", key}))), busy);
    }

    std::ofstream(dir / "a-file") << "x";
    folders.stateFolder = dir / "a-file/state";
    auto app = appWith(folders);
    EXPECT_TRUE(app->call("GetToolStatus", json::array({"image"})));
    EXPECT_EQ(text(app->call("Configure", json::array({"codex", key}))),
              "无法创建接入助手的状态文件夹 " + folders.stateFolder.string() +
                  "，请确认这个位置可以写入。");
}
