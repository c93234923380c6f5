#pragma once
// The smoke run's watch: the window closes when the page has not reported its height in time, and
// the run counts as passed only when the page did and the window fitted it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/shell.hpp"

namespace veltrano {

// Smoke mode: exactly one argument after the program, and it is exactly "--smoke-ui".
bool smokeMode(int argc, const char* const* argv);

// Ended by a flag and a condition variable, not a stop_token: removing a stop_token's callback
// while another thread runs it could leave MinGW's semaphore waiting for good.
class SmokeWatch {
  public:
    SmokeWatch() = default;
    ~SmokeWatch() { stop(); }
    SmokeWatch(const SmokeWatch&) = delete;
    SmokeWatch& operator=(const SmokeWatch&) = delete;
    // Starts watching `shell`; it must outlive the watch or its stop().
    void start(Shell& shell, std::chrono::milliseconds limit);
    // The page reported its height (`fitted`: and the window fits it): the watch ends and the
    // window closes once this call has answered the page.
    void reported(Shell& shell, bool fitted);
    // The window has gone: the watch ends without touching the shell again.
    void stop();
    [[nodiscard]] bool passed() const { return passed_; }

  private:
    void end();

    std::atomic<bool> passed_{false};
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false;  // under m_
    std::thread watch_;   // last: it starts after what it reads is there
};

}  // namespace veltrano
