#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/linux/fd.hpp"
#include "platform/run_lock.hpp"

namespace veltrano {

// flock: held per open file, so it also keeps apart two opens in one process, and the kernel lets
// go when the process ends, killed or not.
struct RunLock::Native {
    Fd fd;
};

RunLock::RunLock(std::unique_ptr<Native> native) : native_(std::move(native)) {}
RunLock::RunLock(RunLock&&) noexcept = default;
RunLock& RunLock::operator=(RunLock&&) noexcept = default;
RunLock::~RunLock() = default;

Result<RunLock> takeRunLock(const std::filesystem::path& file, std::chrono::milliseconds wait) {
    Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return std::unexpected(Error("无法打开助手的锁文件：" + file.string())
                                   .withDetail(std::strerror(errno))
                                   .as(errLocalFile()));
    const auto end = std::chrono::steady_clock::now() + wait;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(Error("无法锁定助手的锁文件：" + file.string())
                                       .withDetail(std::strerror(errno))
                                       .as(errLocalFile()));
        if (std::chrono::steady_clock::now() >= end) return std::unexpected(errRunLockHeld());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return RunLock(std::make_unique<RunLock::Native>(RunLock::Native{std::move(fd)}));
}

}  // namespace veltrano
