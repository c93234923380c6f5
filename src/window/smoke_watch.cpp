#include "window/smoke_watch.hpp"

#include <condition_variable>
#include <mutex>
#include <string_view>

namespace veltrano {

bool smokeMode(int argc, const char* const* argv) {
    return argc == 2 && std::string_view(argv[1]) == "--smoke-ui";
}

void SmokeWatch::start(Shell& shell, std::chrono::milliseconds limit) {
    watch_ = std::jthread([this, &shell, limit](const std::stop_token& stop) {
        std::mutex m;
        std::condition_variable_any woken;
        std::unique_lock lock(m);
        woken.wait_for(lock, stop, limit, [] { return false; });
        if (!stop.stop_requested() && !passed_) shell.quit();
    });
}

void SmokeWatch::reported(Shell& shell, bool fitted) {
    passed_ = fitted;
    watch_.request_stop();
    // The quit is queued: this call returns first, and its answer, if it comes too late, is
    // dropped.
    shell.quit();
}

void SmokeWatch::stop() {
    watch_.request_stop();
    if (watch_.joinable()) watch_.join();
}

}  // namespace veltrano
