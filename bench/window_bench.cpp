// Start-up cost of the assistant: time from process start to the end of a smoke run, and the peak
// resident memory of its process tree (the web engine's helper processes included), each against
// a minimal WebKitGTK program that loads an empty page and quits. Run under an X display.
// Usage: window_bench ASSISTANT MINIMAL [RUNS [GUARD]]
// With GUARD (a name for the pair), the ratios are printed under that name as a guard against
// regressions, without the goals: the Windows build under Wine against a bare Win32 window.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Sample {
    double seconds = 0;
    long peakKiB = 0;
};

// Resident KiB of `root` and all its descendants right now.
long treeRss(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long> rss;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        std::ifstream status(e.path() / "status");
        for (std::string line; std::getline(status, line);) {
            std::istringstream in(line);
            std::string key;
            long value = 0;
            in >> key >> value;
            if (key == "PPid:") parent[pid] = static_cast<pid_t>(value);
            if (key == "VmRSS:") rss[pid] = value;
        }
    }
    long total = 0;
    for (const auto& [pid, kib] : rss) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                total += kib;
                break;
            }
        }
    }
    return total;
}

Sample runOnce(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    Sample s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        s.peakKiB = std::max(s.peakKiB, treeRss(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s exited with %d\n", argv[0].c_str(), status);
    return s;
}

Sample median(std::vector<Sample> samples) {
    std::vector<double> t;
    std::vector<long> m;
    for (const Sample& s : samples) {
        t.push_back(s.seconds);
        m.push_back(s.peakKiB);
    }
    std::sort(t.begin(), t.end());
    std::sort(m.begin(), m.end());
    return {t[t.size() / 2], m[m.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_bench ASSISTANT MINIMAL [RUNS [GUARD]]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    // The two programs take turns, so that a slower spell of the machine weighs on both alike.
    std::vector<Sample> bases, apps;
    for (int i = 0; i < runs; ++i) {
        bases.push_back(runOnce({argv[2]}));
        apps.push_back(runOnce({argv[1], "--smoke-ui"}));
    }
    const Sample base = median(bases);
    const Sample app = median(apps);
    const double time = app.seconds / base.seconds;
    const double memory = static_cast<double>(app.peakKiB) / static_cast<double>(base.peakKiB);
    if (argc > 4) {
        std::printf(
            "ratio %s, start-to-exit time = %.2fx (%.3f s vs %.3f s), peak tree memory = "
            "%.2fx (%ld KiB vs %ld KiB); a guard, no goal\n",
            argv[4], time, app.seconds, base.seconds, memory, app.peakKiB, base.peakKiB);
        return 0;
    }
    std::printf("minimal WebKitGTK page: %.3f s, peak %ld KiB\n", base.seconds, base.peakKiB);
    std::printf("assistant smoke run:    %.3f s, peak %ld KiB\n", app.seconds, app.peakKiB);
    std::printf("ratio start-to-exit time = %.2fx (goal <= 1.0x)\n", time);
    std::printf("ratio peak tree memory = %.2fx (goal <= 0.9x)\n", memory);
    return 0;
}
