// The Windows shell with a fake page host in its window (the WebView2 runtime does not run under
// Wine): the window class, the fitting through user32 in physical pixels, page calls answered on
// the window's thread, and quitting from another thread.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/page_bridge.hpp"
#include "platform/windows/shell.hpp"
#include "window/fit.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

ShellOptions windowOptions(bool hidden) {
    ShellOptions o;
    o.title = "Veltrano 接入助手";
    o.hidden = hidden;
    o.windowClass = "VeltranoQuickConnectWindow";
    o.assets = [](std::string_view) { return std::optional<std::string_view>(); };
    return o;
}

// Records what the shell asks of the page; `script` runs on a thread of its own once the page
// "loads", as a page's calls would.
class FakeHost : public PageHost {
  public:
    Status prepare() override { return prepareResult; }
    Status start(HWND, const ShellOptions&, Events events) override {
        events_ = std::move(events);
        startThread = std::this_thread::get_id();
        if (onStart) onStart(events_);
        return startResult;
    }
    void resize(const RECT& client) override {
        std::lock_guard lock(mutex);
        lastClient = client;
    }
    void evaluate(const std::string& script) override {
        std::lock_guard lock(mutex);
        scripts.push_back(script);
        evaluateThreads.push_back(std::this_thread::get_id());
        if (onEvaluate) onEvaluate();
    }
    void close() override { closed = true; }

    Status prepareResult;
    Status startResult;
    std::function<void(Events&)> onStart;
    std::function<void()> onEvaluate;
    std::mutex mutex;
    RECT lastClient{};
    std::vector<std::string> scripts;
    std::vector<std::thread::id> evaluateThreads;
    std::thread::id startThread;
    bool closed = false;

  private:
    Events events_;
};

// The shell owns its host and ends it with the run; the test keeps the real one to read later.
class LentHost : public PageHost {
  public:
    explicit LentHost(FakeHost& host) : host_(host) {}
    Status prepare() override { return host_.prepare(); }
    Status start(HWND w, const ShellOptions& o, Events e) override {
        return host_.start(w, o, std::move(e));
    }
    void resize(const RECT& client) override { host_.resize(client); }
    void evaluate(const std::string& script) override { host_.evaluate(script); }
    void close() override { host_.close(); }

  private:
    FakeHost& host_;
};

Status runWith(FakeHost& page, const ShellOptions& options) {
    return runWin32Shell(options, std::make_unique<LentHost>(page));
}

TEST(WindowsShell, WindowFitsAtStartUpAndToThePageInPhysicalPixels) {
    FakeHost page;
    ShellOptions options = windowOptions(false);
    Shell* shell = nullptr;
    Context context;
    options.onStart = [&](const Context& c, Shell& s) {
        context = c;
        shell = &s;
    };
    std::optional<WindowGeometry> before, centred, fitted;
    bool startFit = false, pageFit = false;
    std::jthread driver;
    page.onStart = [&](PageHost::Events&) {
        driver = std::jthread([&] {
            before = shell->windowGeometry();  // finds the window by its class and our process
            startFit = fitAssistantWindow(*shell, 0, true);
            centred = shell->windowGeometry();
            pageFit = fitAssistantWindow(*shell, 600, false);
            fitted = shell->windowGeometry();
            shell->quit();
        });
    };
    ASSERT_TRUE(runWith(page, options));
    driver.join();
    EXPECT_TRUE(context.cancelled());
    EXPECT_TRUE(page.closed);
    ASSERT_TRUE(before && centred && fitted);

    const Rect work = before->work;
    EXPECT_TRUE(startFit);
    const Rect wantCentred = fittedWindow(*before, 0, true);
    EXPECT_EQ(centred->outer.left, wantCentred.left);
    EXPECT_EQ(centred->outer.top, wantCentred.top);
    EXPECT_EQ(centred->outer.width(), std::min(720, work.width()));
    EXPECT_EQ(centred->outer.height(), std::min(720, work.height()));
    if (work.width() == 1280 && work.height() == 680) {  // the test command's virtual screen
        EXPECT_EQ(centred->outer.left, work.left + 280);
        EXPECT_EQ(centred->outer.top, work.top);
    }

    EXPECT_TRUE(pageFit);
    const int frame = centred->outer.height() - centred->client.height();
    EXPECT_GT(frame, 0) << "a titled window has a frame";
    EXPECT_EQ(fitted->outer.height(), std::min(work.height(), 600 + frame + 2));
    EXPECT_EQ(fitted->outer.width(), centred->outer.width());
    // The page's area follows the window.
    EXPECT_EQ(page.lastClient.bottom - page.lastClient.top, fitted->client.height());
}

TEST(WindowsShell, PageCallsRunOnWorkersAndAnswerOnTheWindowThread) {
    FakeHost page;
    ShellOptions options = windowOptions(true);
    Shell* shell = nullptr;
    options.onStart = [&](const Context&, Shell& s) { shell = &s; };
    std::mutex mutex;
    std::vector<std::thread::id> callThreads;
    options.call = [&](const std::string& name, const json& args) -> Result<json> {
        {
            std::lock_guard lock(mutex);
            callThreads.push_back(std::this_thread::get_id());
        }
        if (name == "Fails") return fail("出错了");
        return json{{"echo", args}};
    };
    page.onStart = [](PageHost::Events& events) {
        events.message(R"({"id":7,"name":"Echo","args":["一",2]})");
        events.message("not a call");
        events.message(R"({"id":8,"name":"Fails"})");
    };
    page.onEvaluate = [&] {
        if (page.scripts.size() == 2) shell->quit();
    };
    ASSERT_TRUE(runWith(page, options));

    ASSERT_EQ(page.scripts.size(), 2u);
    std::sort(page.scripts.begin(), page.scripts.end());
    EXPECT_EQ(page.scripts[0], settleScript(7, true, json{{"echo", json::array({"一", 2})}}));
    EXPECT_EQ(page.scripts[1], settleScript(8, false, "出错了"));
    for (auto id : page.evaluateThreads)
        EXPECT_TRUE(id == page.startThread) << "answered off the window's thread";
    ASSERT_EQ(callThreads.size(), 2u);
    for (auto id : callThreads) EXPECT_TRUE(id != page.startThread) << "ran on the window's thread";
}

TEST(WindowsShell, HostErrorsEndTheRunWithTheirText) {
    {
        FakeHost page;
        page.prepareResult = fail("没有运行时");
        bool started = false;
        ShellOptions options = windowOptions(true);
        options.onStart = [&](const Context&, Shell&) { started = true; };
        auto ran = runWith(page, options);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().text(), "没有运行时");
        EXPECT_FALSE(started) << "no window before the host is known to work";
    }
    {
        FakeHost page;
        page.onStart = [](PageHost::Events& events) { events.failed(Error("页面加载失败")); };
        auto ran = runWith(page, windowOptions(true));
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().text(), "页面加载失败");
    }
    {
        FakeHost page;
        page.startResult = fail("启动失败");
        auto ran = runWith(page, windowOptions(true));
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().text(), "启动失败");
    }
    // Nothing of a failed start stays in the thread's queue (a quit message left there would
    // close the error's message box at once, and end the next window's loop).
    FakeHost page;
    ShellOptions options = windowOptions(true);
    Shell* shell = nullptr;
    options.onStart = [&](const Context&, Shell& s) { shell = &s; };
    options.call = [](const std::string&, const json&) -> Result<json> { return json(1); };
    page.onStart = [](PageHost::Events& events) { events.message(R"({"id":1,"name":"One"})"); };
    page.onEvaluate = [&] { shell->quit(); };
    ASSERT_TRUE(runWith(page, options));
    EXPECT_EQ(page.scripts.size(), 1u);
}

}  // namespace
}  // namespace veltrano
