/*
 * Lets one holder at a time own a lock file, across processes. takeRunLock() opens or creates the
 * file, then tries for an exclusive lock until it succeeds or the wait runs out. The open handle
 * then moves into the returned RunLock, whose lifetime is the lock's. The file itself stays on
 * disk, so its existence says nothing about whether the lock is held.
 */
#include <thread>

#include "base/paths.hpp"
#include "platform/run_lock.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {

// LockFileEx on the first byte: the system lets go when the handle closes or the process ends.
struct RunLock::Native {
    win::Handle file;
};

RunLock::RunLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
RunLock::RunLock(RunLock&&) noexcept = default;
RunLock& RunLock::operator=(RunLock&&) noexcept = default;
RunLock::~RunLock() = default;

Result<RunLock> takeRunLock(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    // Full sharing lets a second process open the file and get as far as the lock attempt. A link
    // at this path is opened itself, not followed.
    win::Handle h(CreateFileW(win::widePath(file).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    if (!h.valid())
        return std::unexpected(Error("无法打开助手的锁文件：" + utf8Of(file))
                                   .withDetail(win::lastError("CreateFileW").text())
                                   .as(errLocalFile()));
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at) != 0)
            break;
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
            return std::unexpected(Error("无法锁定助手的锁文件：" + utf8Of(file))
                                       .withDetail(win::lastError("LockFileEx").text())
                                       .as(errLocalFile()));
        // Checked after an attempt, so a wait of zero still tries once. With 120 ms, the attempts
        // come at about 0, 50, 100 and 150 ms.
        if (std::chrono::steady_clock::now() >= end) return std::unexpected(errRunLockHeld());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return RunLock(std::make_unique<RunLock::Native>(RunLock::Native{std::move(h)}));
}

}  // namespace veltrano
