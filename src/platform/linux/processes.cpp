// Processes from /proc; stopping goes through a pidfd so that a reused id is never hit.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/processes.hpp"

namespace veltrano {
namespace {

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::uint32_t> parseId(std::string_view text) {
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// The parent id and the controlling terminal from /proc/PID/stat; the command name may hold spaces
// and parentheses, so the fields are counted from the last ')'.
struct StatFields {
    std::uint32_t parent = 0;
    long long terminal = 0;  // the device number of the controlling terminal; 0: none
};
StatFields statOf(std::uint32_t pid) {
    const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long long group = 0, session = 0;
    StatFields f;
    rest >> state >> f.parent >> group >> session >> f.terminal;
    return f;
}

int pidfdOpen(std::uint32_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSignal(int fd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

}  // namespace

std::string_view executableSuffix() {
    return "";
}

Result<ProcessSnapshot> clientProcessSnapshot() {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return fail("/proc: " + ec.message());
    ProcessSnapshot snapshot;
    for (const auto& entry : it) {
        auto pid = parseId(entry.path().filename().string());
        if (!pid) continue;
        const std::string image = processImage(*pid);
        const StatFields stat = statOf(*pid);
        snapshot[*pid] = {stat.parent, std::filesystem::path(image).filename().string(),
                          stat.terminal != 0};
    }
    return snapshot;
}

std::uint32_t currentProcessId() {
    return static_cast<std::uint32_t>(::getpid());
}

Result<std::string> processSession(std::uint32_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::istringstream status(readSmallFile(base + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream uids(line.substr(4));
        std::string realUid;
        uids >> realUid;
        return realUid + ":" + readSmallFile(base + "/sessionid");
    }
    return fail("no such process: " + std::to_string(pid));
}

std::string processImage(std::uint32_t pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return {};
    // A program replaced on disk while it runs (an upgrade) is named "<path> (deleted)" by the
    // kernel; it is still the program that was started from that path.
    std::string path = target.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

struct ProcessHandle::Native {
    Native(int descriptor, std::uint32_t id) : fd(descriptor), pid(id) {}
    ~Native() { ::close(fd); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    int fd;
    std::uint32_t pid;
};

// A pidfd grants everything its owner may do; the access level only matters on Windows.
std::optional<ProcessHandle> ProcessHandle::open(std::uint32_t pid, ProcessAccess) {
    const int fd = pidfdOpen(pid);
    if (fd < 0) return std::nullopt;
    return ProcessHandle(std::make_unique<Native>(fd, pid));
}

ProcessHandle::ProcessHandle(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept = default;
ProcessHandle::~ProcessHandle() = default;

std::string ProcessHandle::image() const {
    std::string path = processImage(native_->pid);
    // While the pidfd's process is alive (or unreaped) its id cannot be reused, so the path read
    // above belonged to it.
    return pidfdSignal(native_->fd, 0) == 0 ? path : std::string();
}

bool ProcessHandle::terminate() {
    return pidfdSignal(native_->fd, SIGKILL) == 0;
}

void ProcessHandle::waitFor(std::chrono::milliseconds limit) {
    pollfd p{native_->fd, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
    }
}

}  // namespace veltrano
