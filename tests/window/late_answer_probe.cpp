// Forces the order a busy machine sometimes takes: the page's call is still running when the window
// closes, and answers, quits and asks the window for its clipboard only after the loop has ended.
// Prints one line per finding and ends with 0 when every late step was harmless.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/shell.hpp"

namespace {

using namespace std::chrono_literals;
using veltrano::Shell;

constexpr std::string_view kPage =
    "<!doctype html><script>window.veltrano.Slow().catch(() => {});</script>";

struct Steps {
    std::mutex m;
    std::condition_variable changed;
    bool callStarted = false, loopEnded = false, callEnded = false;
    bool lateClipboardFailed = false;
    std::chrono::milliseconds lateClipboardTook{};

    void set(bool Steps::*flag) {
        std::lock_guard lock(m);
        this->*flag = true;
        changed.notify_all();
    }
    bool await(bool Steps::*flag, std::chrono::seconds limit) {
        std::unique_lock lock(m);
        return changed.wait_for(lock, limit, [&] { return this->*flag; });
    }
};

}  // namespace

int main() {
    Steps steps;
    Shell* shell = nullptr;
    std::jthread closer;
    veltrano::ShellOptions o;
    o.title = "late answer";
    o.windowClass = "VeltranoLateAnswerProbe";
    o.assets = [](std::string_view name) -> std::optional<std::string_view> {
        if (name == "index.html") return kPage;
        return std::nullopt;
    };
    o.operations = {"Slow"};
    o.onStart = [&](const veltrano::Context&, Shell& s) {
        shell = &s;
        // Closes the window while the page's call runs; the second quit must change nothing.
        closer = std::jthread([&] {
            if (!steps.await(&Steps::callStarted, 30s)) std::puts("FAILED: the page never called");
            s.quit();
            s.quit();
        });
    };
    o.call = [&](const std::string&, const nlohmann::json&) -> veltrano::Result<nlohmann::json> {
        steps.set(&Steps::callStarted);
        steps.await(&Steps::loopEnded, 30s);
        // The loop has ended: everything below reaches a shell with no window.
        shell->quit();
        const auto asked = std::chrono::steady_clock::now();
        steps.lateClipboardFailed = !shell->readClipboard().has_value();
        steps.lateClipboardTook = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked);
        steps.set(&Steps::callEnded);
        return nlohmann::json("late");  // an answer with no page to take it
    };

    auto ran = veltrano::runShell(o);
    closer = {};
    if (!ran) {
        std::printf("FAILED: %s\n", ran.error().text().c_str());
        return 1;
    }
    steps.set(&Steps::loopEnded);
    int failed = 0;
    if (!steps.await(&Steps::callEnded, 30s)) {
        std::puts("FAILED: the late call never ended");
        return 1;
    }
    if (!steps.lateClipboardFailed || steps.lateClipboardTook > 5s) {
        std::puts("FAILED: the clipboard was asked for after the window had gone");
        ++failed;
    }
    // Gives the late answer time to travel: it must be dropped, not run on this or its thread.
    std::this_thread::sleep_for(500ms);
    std::puts(failed == 0 ? "late answers dropped" : "late answers not handled");
    return failed == 0 ? 0 : 1;
}
