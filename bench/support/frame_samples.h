#pragma once
// Per-frame CPU samples of the screen benchmarks: the game thread's time (the figure the
// goals are about) and the whole process's (a GL driver that draws on threads of its own,
// as under Xvfb, is counted there), reported as median and 99th percentile counters.
#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <string>
#include <vector>

namespace duel {

inline double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Counters "<prefix>median_ms" and "<prefix>p99_ms"; nothing for no samples.
inline void report_frame_samples(benchmark::State& state, std::vector<double> samples,
                                 const std::string& prefix) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters[prefix + "median_ms"] = samples[samples.size() / 2] * 1000;
    state.counters[prefix + "p99_ms"] =
        samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1000;
}

}  // namespace duel
