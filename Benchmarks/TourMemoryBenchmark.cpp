// Memory held across the program's tour: the whole tour (phone, then tablet) run twice in one process,
// against the built-in sample content host. What a tour leaves behind shows as growth between the two:
// each run reports its own peak resident size (the peak is reset between them) and the resident size
// once it is over. Before the tours, the resident size of the launched program, settled and idle.
//
// One iteration each: a tour takes tens of seconds, and its pictures are the same every time. Run once
// (MB_BENCHMARK_ONCE, as CI runs every benchmark to see that it runs) the tour is made once, on the
// phone, through its first screens only (the tests tour both devices whole).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchmarkRuns.h"
#include "Foundation/NSPathUtilities.h"
#include "Hosts/HeadlessHost.h"
#include "Program/EmbeddedContentHost.h"
#include "Program/Program.h"
#include "Program/Tour.h"
#include "System/ProcessMemory.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIDeviceSettings.h"
#include "Utilities/QVMemoryStatistics.h"
#include "System/TemporaryFolder.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

const std::string& scratch() {
    static const auto* folder = new TemporaryFolder("tour-memory-bench");
    return folder->path();
}

void setUpOnce() {
    static const bool done = [] {
        // As the program does before its first thread.
        ProcessMemory::limitArenas();
        ProcessMemory::giveLargeBlocksTheirOwnPages();
        ProcessMemory::giveBackFreePagesPeriodically();
        NSApplicationDirectories::setRoot(scratch() + "/home");
        std::string error;
        static auto host = EmbeddedContentHost::start(&error);
        if (!host) {
            std::fprintf(stderr, "content host: %s\n", error.c_str());
            std::abort();
        }
        // What the program does for a run with no host configured: every host is the built-in one.
        for (const char* name : {"MB_CONTENT_HOST", "MB_PROBE_HOST", "MB_BAG_HOST", "MB_STORE_HOST"})
            ::setenv(name, host->baseURL().c_str(), 1);
        ::setenv("MB_REACHABILITY_PROBE_HOST", host->baseURL().substr(std::string("http://").size()).c_str(), 1);
        return true;
    }();
    (void)done;
}

double residentMiB() {
    uint64_t resident = 0;
    QVGetMemoryStatistics64(nullptr, &resident, nullptr, nullptr);
    return static_cast<double>(resident) / kMiB;
}

// VmHWM of /proc/self/status: the peak resident size since the process started or the peak was reset.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;  // in kB
    return 0;
}

// Starts a new peak from the resident size of now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_IdleAfterLaunch(benchmark::State& state) {
    setUpOnce();
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
    for (auto _ : state) {
        if (!Program::launch()) {
            state.SkipWithError("launch failed");
            break;
        }
        HeadlessHost host;
        std::string error;
        host.settle(&error);
        host.wait(1.0);
        state.counters["resident_MB"] = residentMiB();
        state.counters["peak_MB"] = peakMiB();
        UIApplicationMainFinish();
    }
}
BENCHMARK(BM_IdleAfterLaunch)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_TourTwice(benchmark::State& state) {
    setUpOnce();
    const int tours = BenchmarkRuns::once() ? 1 : 2;
    for (auto _ : state) {
        for (int run = 1; run <= tours; ++run) {
            const std::string directory = scratch() + "/tour" + std::to_string(run);
            resetPeak();
            std::string error;
            const std::vector<UIUserInterfaceIdiom> devices = BenchmarkRuns::once()
                                                                  ? std::vector<UIUserInterfaceIdiom>{UIUserInterfaceIdiomPhone}
                                                                  : std::vector<UIUserInterfaceIdiom>{UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad};
            // Run once, the first screens only: the launch, the browsing screens and the tabs.
            const size_t stops = BenchmarkRuns::workload<size_t>(SIZE_MAX, 8);
            if (Tour::run(directory, devices, &error, stops) != 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            const std::string which = run == 1 ? "first" : "second";
            state.counters[which + "_peak_MB"] = peakMiB();
            state.counters[which + "_end_MB"] = residentMiB();
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
        if (tours == 2) state.counters["peak_growth"] = state.counters["second_peak_MB"] / state.counters["first_peak_MB"];
    }
}
BENCHMARK(BM_TourTwice)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
