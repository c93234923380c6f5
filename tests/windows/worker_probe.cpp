// Starts many short workers that each touch a thread_local, the way the window's page calls do,
// and counts those that never finish. "std" detaches each std::thread right after starting it (as
// the window once did); "system" starts them with win::startWorker. Under load a std::thread that
// has ended before its detach leaves its record to a later thread, which then spins for ever at
// its first thread_local. Prints "<how>: N of M workers finished"; exits 1 when any did not.
// Usage: worker_probe.exe std|system [COUNT]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "platform/windows/worker.hpp"

namespace {

std::atomic<int> finished{0};

void work() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    gen.discard(1);
    finished++;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string how = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::stoi(argv[2]) : 20000;
    if (how != "std" && how != "system") {
        std::fprintf(stderr, "usage: worker_probe.exe std|system [COUNT]\n");
        return 2;
    }
    int started = 0;
    for (int i = 0; i < count; ++i) {
        if (how == "std") {
            std::thread(work).detach();
            ++started;
        } else if (veltrano::win::startWorker(work)) {
            ++started;
        }
        // A pause now and then keeps the number of live threads small.
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 300 && finished.load() < started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("%s: %d of %d workers finished\n", how.c_str(), finished.load(), count);
    return finished.load() == count ? 0 : 1;
}
