// Downloading and verifying a 24 MiB build from the loopback stand-in, against a plain curl of the
// same file to disk in the same run; and how far the download raises the process's peak memory
// (it streams to disk, so the build is never held whole).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gateway.hpp"
#include "platform/sha256.hpp"
#include "support/temp_dir.hpp"
#include "update/updater.hpp"

namespace {

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

template <class F>
double medianSeconds(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    using namespace veltrano;
    // The site runs in a child process, so that its copy of the build and its send buffers do not
    // count towards this process's memory.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    const pid_t site = fork();
    if (site == 0) {
        std::string build = "MZ";
        build.resize(kMaxReleaseSize, '\x5a');
        standin::Server server(0, {"newer", build, {}});
        const int port = server.port();
        if (write(pipeFds[1], &port, sizeof port) != sizeof port) _exit(1);
        pause();
        _exit(0);
    }
    int port = 0;
    if (read(pipeFds[0], &port, sizeof port) != sizeof port || port <= 0) return 1;
    struct Reap {
        pid_t pid;
        ~Reap() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{site};
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const updater u{trustedClient(std::chrono::seconds(45)), origin};
    auto release = readLatest(u, Context());
    if (!release) {
        std::fprintf(stderr, "update_bench: %s\n", release.error().text().c_str());
        return 1;
    }
    TempDir dir;
    const std::string url = origin + release->Path;
    const std::string curl = "curl -s -o '" + (dir / "curl.exe").string() + "' '" + url + "'";
    bool ok = true;
    // Peak memory: reset the high-water mark, then one download.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peakKiB();
    ok = ok && download(u, Context(), dir / "first.exe", *release, "1.2.34").has_value();
    const long growth = peakKiB() - before;
    const double ours = medianSeconds(5, [&] {
        ok = ok && download(u, Context(), dir / "new.exe", *release, "1.2.34").has_value();
    });
    const double plain = medianSeconds(5, [&] { ok = ok && std::system(curl.c_str()) == 0; });
    // The download puts the file on stable storage before it takes its place, so the floor pays
    // for the same: curl to disk, then one fsync of that file.
    const std::string curled = (dir / "curl.exe").string();
    const double synced = medianSeconds(5, [&] {
        ok = ok && std::system(curl.c_str()) == 0;
        const int fd = ::open(curled.c_str(), O_RDONLY | O_CLOEXEC);
        ok = ok && fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
    });
    // Verifying means hashing every byte; on a processor without SHA instructions that alone is
    // of the order of the transfer, so the floor is the transfer plus the hash.
    std::string bytes = "MZ";
    bytes.resize(kMaxReleaseSize, '\x5a');
    const double hashing = medianSeconds(5, [&] { ok = ok && !sha256Hex(bytes).empty(); });
    if (!ok) {
        std::fprintf(stderr, "update_bench: a download failed\n");
        return 1;
    }
    std::printf(
        "ratio verified 24 MiB update download / plain curl to disk = %.2fx (goal <= 1.5x; "
        "%.0f ms vs %.0f ms)\n",
        ours / plain, ours * 1000, plain * 1000);
    std::printf(
        "ratio verified 24 MiB update download / (curl to disk + fsync + SHA-256 of 24 MiB) = "
        "%.2fx (goal <= 1.2x; %.0f ms vs %.0f ms; the sync %.0f ms, the hash %.0f ms)\n",
        ours / (synced + hashing), ours * 1000, (synced + hashing) * 1000, (synced - plain) * 1000,
        hashing * 1000);
    std::printf("ratio peak memory growth of the download / 2 MiB = %.2fx (goal < 1.0x; %ld KiB)\n",
                static_cast<double>(growth) / 2048.0, growth);
    return 0;
}
