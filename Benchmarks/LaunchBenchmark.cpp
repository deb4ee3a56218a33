// The program's launch up to the featured screen's first content: from launching the application
// (the phone delegate, its tabs and window) to the featured screen showing the just-added list with
// its slideshow data, against the built-in sample content host on loopback, caches empty each time.
// Beside it, the floor: the featured screen's own two fetches (just added and the slideshow) asked
// through the manager with nothing launched.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "AppDelegate_Shared.h"
#include "AppSettings.h"
#include "CacheManager.h"
#include "FeaturedViewController.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Manager.h"
#include "Networking/QVXReachability.h"
#include "Program/EmbeddedContentHost.h"
#include "Program/Program.h"
#include "ThumbnailManager.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIDeviceSettings.h"
#include "WebServicesAdaptor.h"

namespace {

constexpr double kLimitSeconds = 30;

void setUpOnce() {
    static const bool done = [] {
        static const std::string root =
            (std::filesystem::temp_directory_path() / ("launch-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(root);
        NSApplicationDirectories::setRoot(root);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        std::string error;
        static auto host = EmbeddedContentHost::start(&error);
        if (!host) {
            std::fprintf(stderr, "content host: %s\n", error.c_str());
            std::abort();
        }
        AppSettings::setContentHostRoot(host->baseURL());
        AppSettings::setBagHost(host->baseURL());
        AppSettings::setProbeHost(host->baseURL());
        QVXReachability::setInternetProbeHostName("127.0.0.1");
        WebServicesAdaptor::instance()->setRootUrl(host->baseURL());
        UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
        return true;
    }();
    (void)done;
}

void emptyCaches() {
    CacheManager::instance()->clearCache();
    CacheManager::instance()->clearMemoryCaches();
}

bool runUntil(const std::function<bool()>& condition) {
    const auto loop = NSRunLoop::mainRunLoop();
    const NSDate limit = NSDate::date().dateByAddingTimeInterval(kLimitSeconds);
    while (!condition() && NSDate::date() < limit) loop->runMode_beforeDate("", NSDate::date().dateByAddingTimeInterval(0.05));
    return condition();
}

void BM_LaunchToFeaturedContent(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        state.PauseTiming();
        emptyCaches();
        state.ResumeTiming();
        if (!Program::launch()) {
            state.SkipWithError("launch failed");
            break;
        }
        auto delegate = AppDelegate_Shared::sharedDelegate();
        auto screen = delegate ? delegate->featuredViewController() : nullptr;
        const bool shown = screen && runUntil([&] {
            return !screen->featuredCollectionView()->movieSummaries().empty() && !screen->featuredData().isNull();
        });
        state.PauseTiming();
        screen.reset();
        delegate.reset();
        UIApplicationMainFinish();
        runUntil([] { return true; });
        if (!shown) state.SkipWithError("the featured content did not arrive");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LaunchToFeaturedContent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

class CountingRetriever : public NSObject, public RetrieverInterface {
public:
    void retrieved(const NSNotification&) override { ++received; }
    int received = 0;
};

void BM_FeaturedFetchesAlone_Floor(benchmark::State& state) {
    setUpOnce();
    auto retriever = std::make_shared<CountingRetriever>();
    for (auto _ : state) {
        state.PauseTiming();
        emptyCaches();
        retriever->received = 0;
        state.ResumeTiming();
        ThumbnailManager::retrieveFeatured(retriever);
        const bool arrived = runUntil([&] { return retriever->received >= 2; });
        state.PauseTiming();
        Manager::removeObserver_withName(retriever.get(), "");
        if (!arrived) state.SkipWithError("a list did not arrive");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeaturedFetchesAlone_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
