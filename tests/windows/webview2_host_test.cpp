// The WebView2 host in the Windows shell against the stand-in runtime: what it asks of the
// runtime, the page served and its calls answered, and how it lives through a slow, failing or
// crashing runtime. The stand-in delivers its completions through the window thread's queue, as
// the runtime does, and logs what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/app.hpp"
#include "base/paths.hpp"
#include "packages/embedded.hpp"
#include "platform/windows/shell.hpp"
#include "support/env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "windows/standin.hpp"
#include "windows/webview2_standin.hpp"

namespace veltrano {
namespace {

using namespace standin_test;
using nlohmann::json;

// The title has two Chinese characters of three bytes each, so the page is 36 bytes but 32
// characters; the size expected in the log is the byte count.
constexpr std::string_view kPage = "<!doctype html><title>页面</title>";
constexpr const char* kPageAddress = "https://quick-connect.localhost/index.html";

// Matches the start of a line, so a test can leave out a tail it does not care about. Numbers are
// given with a trailing space for this reason: "environment 1 " does not match a line for
// environment 10.
bool has(const std::vector<std::string>& log, std::string_view line) {
    return std::ranges::any_of(log, [&](const std::string& l) { return l.starts_with(line); });
}
// Index of the first line with this start, or -1 when there is none; check for -1 before using it
// as an index.
std::ptrdiff_t where(const std::vector<std::string>& log, std::string_view line) {
    auto at = std::ranges::find_if(log, [&](const std::string& l) { return l.starts_with(line); });
    return at == log.end() ? -1 : at - log.begin();
}

struct PageRun {
    Status status;
    std::vector<std::string> log;
};

// One run of the shell with the WebView2 host over `options`, the stand-in registered and playing
// `scenario`; the stand-in closes the window once the page's calls are answered, or a watchdog
// after 20 s.
class StandInRun {
  public:
    // The scenario is a comma-separated list of words, and "close-window" is added to whatever the
    // test asks for. The variables are set here, before run() starts the shell, and the profile
    // and log both go under the temporary folder.
    explicit StandInRun(const std::string& scenario)
        : runtime_(dir_.path() / "runtime"),
          log_("VELTRANO_WEBVIEW2_LOG", utf8Of(dir_.path() / "webview2.log")),
          scenario_("VELTRANO_WEBVIEW2_SCENARIO", scenario + ",close-window"),
          local_("LOCALAPPDATA", utf8Of(dir_.path() / "local")) {}

    // The small page and two operations.
    static ShellOptions pageOptions() {
        ShellOptions o;
        o.title = "Veltrano 接入助手";
        o.hidden = true;
        // A class name of its own lets FindWindowW pick out this test's window.
        o.windowClass = "VeltranoWebView2Test";
        o.assets = [](std::string_view name) {
            return name == "index.html" ? std::optional(kPage) : std::nullopt;
        };
        o.operations = {"Started", "FitWindow"};
        return o;
    }

    // Takes the options by value because it wraps onStart and may fill in call; the caller's copy
    // stays as it was and can be used again.
    PageRun run(ShellOptions options) {
        auto onStart = options.onStart;
        std::stop_source stop;
        std::jthread watchdog;
        // The test's own onStart runs first, on the same shell, and only then does the watchdog
        // start.
        options.onStart = [&](const Context& c, Shell& s) {
            if (onStart) onStart(c, s);
            watchdog = std::jthread([&s, token = stop.get_token()] {
                std::mutex m;
                std::condition_variable_any woken;
                std::unique_lock lock(m);
                // The predicate is never true, so a spurious wake-up does not end the wait: only
                // the 20 seconds or a stop request does. The check of the token afterwards tells
                // the two apart, and the shell is told to quit only on a timeout.
                woken.wait_for(lock, token, std::chrono::seconds(20), [] { return false; });
                if (!token.stop_requested()) s.quit();
            });
        };
        // Used only when the test brings no call of its own. FitWindow runs the onFit hook and
        // answers null, which the log shows as "answer 2,true,null"; another name gets a version
        // object.
        if (!options.call)
            options.call = [this](const std::string& name, const json&) -> Result<json> {
                if (name != "FitWindow") return json{{"version", "1.0"}};
                onFit();
                return json(nullptr);
            };
        PageRun out{runWin32Shell(options, webView2Host()), {}};
        // The watchdog listens to this stop source and not to the jthread's own token, so the
        // jthread's destructor alone would not wake it. Without this line the join would last
        // until the 20 seconds were over, and quit() would then be called on a shell whose run has
        // ended.
        stop.request_stop();
        // Read after the shell has returned, so lines written during shutdown, such as "controller
        // closed", are included.
        out.log = readLines(dir_.path() / "webview2.log");
        return out;
    }

    std::function<void()> onFit = [] {};
    const TempDir& dir() const { return dir_; }

  private:
    // Declared first because the other members are built from its path; it is also destroyed last,
    // after the runtime is unregistered.
    TempDir dir_;
    RegisteredRuntime runtime_;
    ScopedEnv log_, scenario_, local_;
};

std::string logText(const std::vector<std::string>& log) {
    std::string text;
    for (const auto& line : log) text += line + "\n";
    return text;
}

TEST(WebView2Host, ShowsThePageLockedDownAndAnswersItsCalls) {
    StandInRun page("");
    page.onFit = [] {
        // A move to a screen of another density: the window takes the system's suggestion.
        HWND window = FindWindowW(L"VeltranoWebView2Test", nullptr);
        RECT suggested{100, 50, 900, 650};
        // Calls run on a worker thread, so this send waits until the window's thread has handled
        // the message, and the rectangle read next is already the new one. 144 dots per inch is
        // 150% of the usual 96.
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144),
                     reinterpret_cast<LPARAM>(&suggested));
        RECT now{};
        GetWindowRect(window, &now);
        EXPECT_EQ(now.left, 100);
        EXPECT_EQ(now.bottom, 650);
    };
    const PageRun run = page.run(StandInRun::pageOptions());
    ASSERT_TRUE(run.status) << run.status.error().text();
    const std::string text = logText(run.log);

    const std::string folder =
        utf8Of(page.dir().path() / "local") + "\\Veltrano\\QuickConnect\\WebView2";
    EXPECT_TRUE(has(run.log, "environment 1 " + folder)) << text;
    for (const char* setting :
         {"DevTools", "ContextMenus", "ZoomControl", "StatusBar", "AcceleratorKeys", "PinchZoom"})
        EXPECT_TRUE(has(run.log, std::string("setting ") + setting + " off")) << setting;
    EXPECT_TRUE(has(run.log, "filter https://quick-connect.localhost/* 0")) << text;
    EXPECT_TRUE(has(run.log, "visible on"));
    // The page loads only once the bridge is sure to be in it.
    EXPECT_LT(where(run.log, "script ready"), where(run.log, "navigate ")) << text;
    EXPECT_TRUE(has(run.log, std::string("navigate ") + kPageAddress));
    // The log holds the body's length and digest in place of its bytes, so matching both shows
    // that the page arrived unchanged.
    EXPECT_TRUE(has(run.log, std::string("served ") + kPageAddress + " 200 " +
                                 std::to_string(kPage.size()) + " " + digest(kPage) +
                                 " Content-Type: text/html; charset=utf-8"))
        << text;
    EXPECT_TRUE(has(run.log, R"(answer 1,true,{"version":"1.0"})")) << text;
    EXPECT_TRUE(has(run.log, "answer 2,true,null")) << text;
    EXPECT_TRUE(has(run.log, "moved")) << text;
    EXPECT_TRUE(has(run.log, "controller closed")) << text;
}

// One behaviour of the runtime and what must come of it. The name becomes part of the test's name,
// so it may hold only letters and digits; lines and absent are compared as line starts.
struct Scenario {
    const char* name;
    const char* words;
    const char* error;                     // "" when the page comes up
    std::vector<const char*> lines;        // in the log
    std::vector<const char*> absent = {};  // not in the log
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class WebView2Scenarios : public testing::TestWithParam<Scenario> {};

// An empty error means the run must succeed and answer FitWindow; otherwise the run must fail with
// a text that contains the error. The log is checked in both cases.
TEST_P(WebView2Scenarios, EndAsTheUserNeeds) {
    const Scenario& s = GetParam();
    StandInRun page(s.words);
    const PageRun run = page.run(StandInRun::pageOptions());
    const std::string text = logText(run.log);
    if (std::string(s.error).empty()) {
        ASSERT_TRUE(run.status) << run.status.error().text() << "\n" << text;
        EXPECT_TRUE(has(run.log, "answer 2,true,null")) << text;  // FitWindow: the page is up
    } else {
        ASSERT_FALSE(run.status) << text;
        EXPECT_NE(run.status.error().text().find(s.error), std::string::npos)
            << run.status.error().text();
    }
    for (const char* line : s.lines) EXPECT_TRUE(has(run.log, line)) << line << "\n" << text;
    for (const char* line : s.absent) EXPECT_FALSE(has(run.log, line)) << line << "\n" << text;
}

// The number after "environment" counts creations, so the rows fix the retry limits. When creation
// keeps failing there are four attempts and no fifth; when the browser keeps exiting there is one
// restart, hence environment 2 but no 3. A renderer that exits leads to a reload.
INSTANTIATE_TEST_SUITE_P(
    Runtime, WebView2Scenarios,
    testing::Values(
        Scenario{"Delayed", "delayed", "", {"page done"}},
        Scenario{"ScriptReadyLate",
                 "script-late",
                 "",
                 {"page done"},
                 {"navigated before the bridge script was ready"}},
        Scenario{
            "EnvironmentFailsOnce", "env-fail-once", "", {"environment failed", "environment 2 "}},
        Scenario{"EnvironmentAlwaysFails",
                 "env-fail",
                 "WebView2 运行时无法显示页面：CreateCoreWebView2Environment",
                 {"environment 4 "},
                 {"environment 5 "}},
        Scenario{"FirstNavigationFails",
                 "navigation-fails",
                 "页面没有打开",
                 {"navigation failed"},
                 {"call 1 "}},
        Scenario{"BrowserExitsOnce",
                 "browser-exit",
                 "",
                 {"browser exited", "environment 2 ", "controller closed"}},
        Scenario{"BrowserKeepsExiting",
                 "browser-exit-always",
                 "浏览器进程意外退出",
                 {"environment 2 "},
                 {"environment 3 "}},
        Scenario{"RendererExits", "renderer-exit", "", {"renderer exited", "reload"}},
        Scenario{
            "ForeignPages",
            "foreign-navigation,new-window,foreign-message",
            "",
            {"foreign navigation cancelled", "new window handled", "foreign message 9001"},
            {"foreign navigation let through", "new window handled with a window", "answer 9001"}}),
    [](const testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

TEST(WebView2Host, ClosedBeforeTheRuntimeAnswersIgnoresItsLateCompletions) {
    StandInRun page("delayed");
    ShellOptions options = StandInRun::pageOptions();
    // Quits as soon as the shell starts, while the delayed environment is still on its way.
    options.onStart = [](const Context&, Shell& s) { s.quit(); };
    const PageRun closed = page.run(options);
    ASSERT_TRUE(closed.status) << closed.status.error().text();
    // The environment's completion is still in the queue, for a host that has gone.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    // The shell's message loop has ended, so this thread has to pump its own queue for the late
    // completion to be delivered at all. The 600 ms leave the delayed answer time to arrive.
    while (std::chrono::steady_clock::now() < until) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(20);
    }
    // Read again because the log in the run's result was taken before the pumping.
    const auto log = readLines(page.dir().path() / "webview2.log");
    EXPECT_TRUE(has(log, "environment 1 ")) << logText(log);
    // A closed host must drop the environment it receives late and not go on to ask for a
    // controller.
    EXPECT_FALSE(has(log, "controller requested")) << logText(log);
}

TEST(WebView2Host, ProfileFolderFromTheKnownFolderWithoutLocalAppData) {
    StandInRun page("");
    // Made after the run object, so it overrides the LOCALAPPDATA set there, and it is undone
    // first.
    ScopedEnv noLocal("LOCALAPPDATA", "");
    const PageRun run = page.run(StandInRun::pageOptions());
    ASSERT_TRUE(run.status) << run.status.error().text();
    const std::ptrdiff_t at = where(run.log, "environment 1 ");
    ASSERT_GE(at, 0) << logText(run.log);
    const std::string& line = run.log[static_cast<size_t>(at)];
    // Only the middle and the end of the path are checked, since the drive and the user's name
    // depend on the machine. The comparison is case-sensitive and expects the lower-case "users"
    // of a Wine prefix.
    EXPECT_NE(line.find(":\\users\\"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("\\AppData\\Local\\Veltrano\\QuickConnect\\WebView2")) << line;
}

// The program's own operations and page behind the host: the key checked against the stand-in
// gateway, and the window closed by the user.
TEST(WebView2Host, TheProgramsPageConnectsCodexThroughTheBridge) {
    // Also declares origin, which testApp takes below.
    REQUIRE_STANDIN();
    StandInRun page("");
    // One call per line, a name and then its arguments as JSON. The answers are numbered in this
    // order, so Configure is answer 2 and FitWindow answer 3.
    ScopedEnv calls("VELTRANO_WEBVIEW2_CALLS",
                    "Started []\nConfigure [\"codex\",\"sk-veltrano-gpt-demo\"]\nFitWindow [560]");
    const fs::path profile = page.dir().path() / "profile";
    fs::create_directories(profile);
    ScopedHome home(utf8Of(profile));
    // Emptied so that a CODEX_HOME set on the machine cannot draw the configuration away from the
    // temporary profile, where the test looks for it.
    ScopedEnv codexHome("CODEX_HOME", "");
    auto app = testApp(origin);
    ShellOptions options = shellOptions(*app);
    options.hidden = true;

    const PageRun run = page.run(options);
    ASSERT_TRUE(run.status) << run.status.error().text();
    const std::string text = logText(run.log);
    const auto index = embeddedFrontendFile("frontend/index.html");
    ASSERT_TRUE(index);
    EXPECT_TRUE(has(run.log, std::string("served ") + kPageAddress + " 200 " +
                                 std::to_string(index->size()) + " " + digest(*index)))
        << text;
    EXPECT_TRUE(has(run.log, "answer 1,true,{")) << text;
    EXPECT_TRUE(has(run.log, "answer 2,true,")) << text;
    EXPECT_TRUE(has(run.log, "answer 3,true,")) << text;
    EXPECT_TRUE(has(run.log, "page done")) << text;
    EXPECT_TRUE(fs::is_regular_file(profile / ".codex" / "config.toml"));
    // The user's environment is kept in the registry, outside the temporary folder, so this
    // variable would not go away with the test's files.
    ASSERT_TRUE(userEnvironment()->remove("VELTRANO_CODEX_KEY"));
}

}  // namespace
}  // namespace veltrano
