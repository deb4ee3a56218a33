// The main of every benchmark program: Google Benchmark's own, except that a benchmark that could not
// run (one that called SkipWithError) makes the program fail, named on standard error, so that a run
// of them all fails with it; and that with MB_BENCHMARK_ONCE set every benchmark runs once
// (BenchmarkRuns.h). Every temporary file of the run goes in the process's own folder, removed when
// the program ends, however it ends (TemporaryFolder).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkRuns.h"
#include "System/TemporaryFolder.h"

namespace {

// Hands every report on to the display reporter the command line asks for (--benchmark_format), and
// notes the runs that failed.
class FailureNotingReporter : public benchmark::BenchmarkReporter {
public:
    explicit FailureNotingReporter(benchmark::BenchmarkReporter* shown) : shown_(shown) {}
    bool ReportContext(const Context& context) override { return shown_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.error_occurred) failures_.push_back(run.benchmark_name() + ": " + run.error_message);
        shown_->ReportRuns(runs);
    }
    void Finalize() override { shown_->Finalize(); }
    const std::vector<std::string>& failures() const { return failures_; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> shown_;
    std::vector<std::string> failures_;
};

}  // namespace

int main(int argc, char** argv) {
    // Before any thread or child starts: theirs go there too.
    ::setenv("TMPDIR", TemporaryFolder::forProcess().c_str(), 1);
    // Once: one iteration of every benchmark whose count is not fixed (a fixed one is, BenchmarkRuns).
    std::vector<char*> arguments(argv, argv + argc);
    char oneIteration[] = "--benchmark_min_time=0";
    if (BenchmarkRuns::once()) arguments.insert(arguments.begin() + 1, oneIteration);
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    FailureNotingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& failure : reporter.failures()) std::fprintf(stderr, "benchmark failed: %s\n", failure.c_str());
    return reporter.failures().empty() ? 0 : 1;
}
