#include "window/smoke_watch.hpp"

#include <string_view>

namespace veltrano {

bool smokeMode(int argc, const char* const* argv) {
    return argc == 2 && std::string_view(argv[1]) == "--smoke-ui";
}

void SmokeWatch::start(Shell& shell, std::chrono::milliseconds limit) {
    watch_ = std::thread([this, &shell, limit] {
        std::unique_lock lock(m_);
        const bool ended = cv_.wait_for(lock, limit, [this] { return ended_; });
        if (!ended && !passed_) shell.quit();
    });
}

void SmokeWatch::end() {
    {
        std::lock_guard lock(m_);
        ended_ = true;
    }
    cv_.notify_all();
}

void SmokeWatch::reported(Shell& shell, bool fitted) {
    passed_ = fitted;
    end();
    // The quit is queued: this call returns first, and its answer, if it comes too late, is
    // dropped.
    shell.quit();
}

void SmokeWatch::stop() {
    end();
    if (watch_.joinable()) watch_.join();
}

}  // namespace veltrano
