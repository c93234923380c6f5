#pragma once
// Benchmarks here report a ratio between two timed loops of the same run, so that the figure
// holds on any machine. Each loop adds its own wall time to a named total.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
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

// Times one iteration's body and files it under `name`.
template <class F>
void timed(benchmark::State& state, const std::string& name, F&& body) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        totals().add(
            name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
