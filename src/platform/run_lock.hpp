#pragma once
// The lock that keeps two runs of the assistant (the window and a command, or two commands) from
// writing the same files or journals at once. It is held on an owner-only file in the state
// folder and ends with its owner, or with the process however it ends.
#include <chrono>
#include <filesystem>
#include <memory>

#include "base/error.hpp"

namespace veltrano {

class RunLock {
  public:
    struct Native;
    explicit RunLock(std::unique_ptr<Native> native);
    RunLock(RunLock&&) noexcept;
    RunLock& operator=(RunLock&&) noexcept;
    ~RunLock();

  private:
    std::unique_ptr<Native> native_;
};

// Takes the lock on `file` (created when missing), waiting up to `wait` while another process
// holds it. Fails with errRunLockHeld after the wait, or with the OS's error (as a local-file
// failure) when the file cannot be opened.
[[nodiscard]] Result<RunLock> takeRunLock(const std::filesystem::path& file,
                                          std::chrono::milliseconds wait);

const Error& errRunLockHeld();

}  // namespace veltrano
