// The program's launch up to the featured screen's first settled frame: from launching the
// application (the phone delegate, its tabs and window) until the featured screen holds the
// just-added list and its slideshow data and the window has drawn a frame of them (its layout pass
// and its layers rendered, as a window host draws a frame), against the built-in sample content
// host on loopback, caches empty each time.
//
// Beside it, the floor: the same screen alone, with nothing launched: the featured screen in its
// navigation controller, in a window of the screen's size, making the same two fetches (just added
// and the slideshow) through the same builders, until it holds both and its window has drawn the
// same kind of frame. Both sides end at the same event, so the ratio is what launching the
// application adds around the screen (delegate, bag, caches, tabs, tab bar). The fetches alone,
// without any screen, are measured too, for reference.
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
#include "FeaturedViewController_iPhone.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Manager.h"
#include "Networking/QVXReachability.h"
#include "Program/EmbeddedContentHost.h"
#include "Program/Program.h"
#include "PJPassthroughNavController.h"
#include "ThumbnailManager.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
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

bool showsContent(FeaturedViewController& screen) {
    return !screen.featuredCollectionView()->movieSummaries().empty() && !screen.featuredData().isNull();
}

// One frame of the key window, as a window host draws it: the render lays the tree out first.
bool drawFrame() {
    UIWindow* window = UIWindow::keyWindow();
    return window && window->renderIfNeeded() != nullptr;
}

void BM_LaunchToFirstSettledFrame(benchmark::State& state) {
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
        const bool shown = screen && runUntil([&] { return showsContent(*screen); }) && drawFrame();
        state.PauseTiming();
        screen.reset();
        delegate.reset();
        UIApplicationMainFinish();
        runUntil([] { return true; });
        if (!shown) state.SkipWithError("the featured content did not arrive");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LaunchToFirstSettledFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_FeaturedScreenAlone_Floor(benchmark::State& state) {
    setUpOnce();
    for (auto _ : state) {
        state.PauseTiming();
        emptyCaches();
        state.ResumeTiming();
        auto screen = std::make_shared<FeaturedViewController_iPhone>();
        auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        window->setRootViewController(std::make_shared<PJPassthroughNavController>(screen));
        window->makeKeyAndVisible();
        const bool shown = runUntil([&] { return showsContent(*screen); }) && drawFrame();
        state.PauseTiming();
        window->setRootViewController(nullptr);
        window->setHidden(true);
        window.reset();
        screen.reset();
        runUntil([] { return true; });
        if (!shown) state.SkipWithError("the featured content did not arrive");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeaturedScreenAlone_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

class CountingRetriever : public NSObject, public RetrieverInterface {
public:
    void retrieved(const NSNotification&) override { ++received; }
    int received = 0;
};

void BM_FeaturedFetchesAlone(benchmark::State& state) {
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
BENCHMARK(BM_FeaturedFetchesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
