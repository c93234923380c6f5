#pragma once
// Benchmarks here report a ratio between two timed loops of the same run, so that the figure
// holds on any machine. Each loop adds its own wall time to a named total.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

struct Totals {
    std::map<std::string, std::pair<double, long>> seconds;  // total, iterations
    void add(const std::string& name, double s) {
        auto& t = seconds[name];
        t.first += s;
        ++t.second;
    }
    double mean(const std::string& name) {
        return seconds[name].first / static_cast<double>(seconds[name].second);
    }
};

inline Totals& totals() {
    static Totals t;
    return t;
}

inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times one iteration's body (wall time, or this thread's CPU time) and files it under `name`.
template <class F>
void timed(benchmark::State& state, const std::string& name, F&& body, bool cpu = false) {
    for (auto _ : state) {
        const double start = cpu ? cpuSeconds() : wallSeconds();
        body();
        totals().add(name, (cpu ? cpuSeconds() : wallSeconds()) - start);
    }
}

inline int runAndReport(int argc, char** argv, const std::string& measured,
                        const std::string& baseline, double goal) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = totals().mean(measured) / totals().mean(baseline);
    std::printf("ratio %s / %s = %.2fx (goal <= %.1fx)\n", measured.c_str(), baseline.c_str(),
                ratio, goal);
    return 0;
}
