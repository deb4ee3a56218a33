#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

// How often a benchmark runs. Registered with a fixed number of iterations or repetitions it runs that
// many, unless MB_BENCHMARK_ONCE is set in the environment: then every benchmark runs once, briefly,
// as CI runs them all, to see that each still runs rather than to measure it (BenchmarkMain.cpp also
// makes the others stop after one iteration), each on a small workload (`workload`): a run once takes
// seconds.
namespace BenchmarkRuns {

inline bool once() { return std::getenv("MB_BENCHMARK_ONCE") != nullptr; }
inline benchmark::IterationCount iterations(benchmark::IterationCount n) { return once() ? 1 : n; }
inline int repetitions(int n) { return once() ? 1 : n; }
// How much a benchmark works on (items, screens, requests): `full` in a real run, `smoke` when run once,
// small, yet enough that the run still does the real work once.
template <class T>
T workload(T full, T smoke) {
    return once() ? smoke : full;
}

}  // namespace BenchmarkRuns
