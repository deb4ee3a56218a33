// The program's launch up to the featured screen's first settled frame: from launching the
// application (the phone delegate, its tabs and window) until the featured screen holds the
// just-added list and its slideshow data and the window has drawn a frame of them (its layout pass
// and its layers rendered, as a window host draws a frame), against the built-in sample content
// host on loopback, caches empty each time.
//
// Beside it, the floor: the bare cost of what the launch must do before it can show that frame, with
// none of the application's machinery: the same HTTP requests the launch makes before its first
// frame (recorded from the host's log of one launch), asked in order with libcurl on one handle, and
// the just-added list and the slideshow built from the bodies by the same builders, on one thread.
// The floor leaves out everything that is not a fetch or a model build: the delegate, tabs, views,
// layout, fonts, image decoding and the frame's drawing, and the threads the pipeline hands work to.
//
// Both count the CPU time of the whole process (the host's threads serve the same requests for both
// sides) as well as wall time, and run under the allocator settings the program sets first thing.
// For reference, the featured screen alone with nothing launched (its fetches, its views and the same
// kind of frame), and the two fetches through the pipeline alone.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "AppDelegate_Shared.h"
#include "AppSettings.h"
#include "BenchmarkRuns.h"
#include "CacheManager.h"
#include "FeaturedBuilder.h"
#include "FeaturedViewController.h"
#include "FeaturedViewController_iPhone.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Manager.h"
#include "MovieSummaryBuilder.h"
#include "Networking/QVXReachability.h"
#include "Program/EmbeddedContentHost.h"
#include "Program/Program.h"
#include "PJPassthroughNavController.h"
#include "System/ProcessMemory.h"
#include "ThumbnailManager.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "WebServicesAdaptor.h"
#include "System/TemporaryFolder.h"

namespace {

constexpr double kLimitSeconds = 30;

struct Request {
    std::string target;
    long status = 0;
};

// The requests the host answers while `recording` is set, in order.
struct RequestLog {
    std::mutex lock;
    bool recording = false;
    std::vector<Request> requests;
};

RequestLog& requestLog() {
    static RequestLog& log = *new RequestLog;
    return log;
}

// A host log line is "address METHOD target status ...".
void noteRequest(const std::string& line) {
    std::istringstream words(line);
    Request request;
    std::string address, method;
    if (!(words >> address >> method >> request.target >> request.status) || method != "GET") return;
    RequestLog& log = requestLog();
    std::lock_guard<std::mutex> hold(log.lock);
    if (log.recording) log.requests.push_back(std::move(request));
}

std::string& hostURL() {
    static std::string& url = *new std::string;
    return url;
}

void setUpOnce() {
    static const bool done = [] {
        // As the program does before its first thread.
        ProcessMemory::limitArenas();
        ProcessMemory::giveLargeBlocksTheirOwnPages();
        ProcessMemory::giveBackFreePagesPeriodically();
        static const auto* root = new TemporaryFolder("launch-bench");
        NSApplicationDirectories::setRoot(root->path());
        std::string error;
        static auto host = EmbeddedContentHost::start(&error, noteRequest);
        if (!host) {
            std::fprintf(stderr, "content host: %s\n", error.c_str());
            std::abort();
        }
        hostURL() = host->baseURL();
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
    CacheManager::instance()->waitForArchiveWrites();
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

// Launches the application and turns the main loop until its first settled frame; then ends it,
// the caches emptied for the next launch (untimed when `state` is given). Answers whether the frame came.
bool launchToFirstSettledFrame(benchmark::State* state) {
    if (!Program::launch()) return false;
    auto delegate = AppDelegate_Shared::sharedDelegate();
    auto screen = delegate ? delegate->featuredViewController() : nullptr;
    const bool shown = screen && runUntil([&] { return showsContent(*screen); }) && drawFrame();
    if (state) state->PauseTiming();
    screen.reset();
    delegate.reset();
    UIApplicationMainFinish();
    runUntil([] { return true; });
    emptyCaches();
    if (state) state->ResumeTiming();
    return shown;
}

// The requests one launch makes before its first settled frame, recorded once (the first launch of
// the process, as the timed ones are after it: the same requests each time, caches being empty).
const std::vector<Request>& launchRequests() {
    static const std::vector<Request>& requests = *[] {
        setUpOnce();
        emptyCaches();
        RequestLog& log = requestLog();
        {
            std::lock_guard<std::mutex> hold(log.lock);
            log.requests.clear();
            log.recording = true;
        }
        const bool shown = launchToFirstSettledFrame(nullptr);
        std::lock_guard<std::mutex> hold(log.lock);
        log.recording = false;
        if (!shown) {
            std::fprintf(stderr, "the recording launch did not reach its first frame\n");
            std::abort();
        }
        for (const Request& r : log.requests) std::fprintf(stderr, "launch requests %s %ld\n", r.target.c_str(), r.status);
        return new std::vector<Request>(log.requests);
    }();
    return requests;
}

void BM_LaunchToFirstSettledFrame(benchmark::State& state) {
    state.counters["requests"] = static_cast<double>(launchRequests().size());
    for (auto _ : state) {
        if (!launchToFirstSettledFrame(&state)) {
            state.SkipWithError("the featured content did not arrive");
            break;
        }
    }
}
BENCHMARK(BM_LaunchToFirstSettledFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(BenchmarkRuns::iterations(10));

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The floor: the launch's requests with libcurl, and the two lists built from their bodies.
void BM_LaunchFetchesAndBuilds_Floor(benchmark::State& state) {
    const std::vector<Request>& requests = launchRequests();
    const auto adaptor = WebServicesAdaptor::instance();
    const std::string justAdded = adaptor->rootUrlLive() + "just_added-lite.json";
    const std::string featured = adaptor->rootUrlFeatured() + WebServicesAdaptor::featuredFileName();
    auto isFeed = [](const std::string& target, const std::string& path) { return target.rfind(path, 0) == 0; };
    state.counters["requests"] = static_cast<double>(requests.size());
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    int built = 0;
    for (auto _ : state) {
        built = 0;
        for (const auto& [target, status] : requests) {
            body.clear();
            curl_easy_setopt(curl, CURLOPT_URL, (hostURL() + target).c_str());
            long answered = 0;
            if (curl_easy_perform(curl) != CURLE_OK || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answered) != CURLE_OK ||
                answered != status) {
                state.SkipWithError("a request was not answered as it was for the launch");
                break;
            }
            if (isFeed(target, justAdded)) {
                benchmark::DoNotOptimize(MovieSummaryBuilder::buildThumbnails(body));
                ++built;
            } else if (isFeed(target, featured)) {
                benchmark::DoNotOptimize(FeaturedBuilder::buildFeatured(body));
                ++built;
            }
        }
    }
    curl_easy_cleanup(curl);
    if (built != 2) state.SkipWithError("the launch did not fetch both lists");
}
BENCHMARK(BM_LaunchFetchesAndBuilds_Floor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(BenchmarkRuns::iterations(10));

// For reference: the featured screen alone, nothing launched, to the same kind of first frame.
void BM_FeaturedScreenAlone(benchmark::State& state) {
    launchRequests();
    for (auto _ : state) {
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
        emptyCaches();
        if (!shown) state.SkipWithError("the featured content did not arrive");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeaturedScreenAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(BenchmarkRuns::iterations(10));

class CountingRetriever : public NSObject, public RetrieverInterface {
public:
    void retrieved(const NSNotification&) override { ++received; }
    int received = 0;
};

// For reference: the two lists through the pipeline (managers, builder thread, adaptor, builders).
void BM_FeaturedFetchesAlone(benchmark::State& state) {
    launchRequests();
    auto retriever = std::make_shared<CountingRetriever>();
    for (auto _ : state) {
        ThumbnailManager::retrieveFeatured(retriever);
        const bool arrived = runUntil([&] { return retriever->received >= 2; });
        state.PauseTiming();
        Manager::removeObserver_withName(retriever.get(), "");
        retriever->received = 0;
        emptyCaches();
        if (!arrived) state.SkipWithError("a list did not arrive");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FeaturedFetchesAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(BenchmarkRuns::iterations(10));

}  // namespace
