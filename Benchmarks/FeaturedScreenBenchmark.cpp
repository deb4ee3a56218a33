// The featured screen's first visit end to end against the sample content host on loopback with a
// 10,000-movie catalogue, as the screen makes it: one transaction asking for the just-added list and
// the slideshow (`ThumbnailManager::retrieveFeatured`, what `FeaturedViewController` asks for when it
// opens on "All"; the exclusive list and the genres come only when the user picks them), from that
// call to the last result notification on the main thread, through the transaction, its builder
// thread, signed requests, the builders and the movie cache. Beside it, the floor: the same two
// bodies fetched one after the other with libcurl on one reused handle and parsed with simdjson, in
// one process. The floor leaves out what the road adds: signing each request (its URLs are signed
// once, before the timed loop, by the adaptor; the host checks the same tokens for both sides), the
// network check, the transaction and the threads it hops between, reading the lists into model
// objects, the movie cache and its archives (the just-added list and the slideshow are archived as
// they arrive, on the cache's queue, the first while the slideshow is still fetched and built; one
// still being written when the last result is out is waited for untimed). Neither side loads the
// pictures the screen's views ask for beside these two bodies (the slideshow's placeholder, then the
// slideshow's pictures and the posters of the rows in view; `BrowsingScreensBenchmark` measures the
// posters).
// Both sides, and the parts measured alone, run under the program's allocator settings.
//
// Every benchmark here counts the CPU time of the whole process (the host's threads included, which
// do the same work for both sides) as well as wall time: compare the CPU medians of one run. Wall
// time moves with whatever else shares the cores, since the screen's requests cross threads and each
// crossing waits for a core; CPU time does not. Run pinned to one core for the steadiest figures.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchmarkRuns.h"
#include "CacheManager.h"
#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSThread.h"
#include "Foundation/ValueObject.h"
#include "FeaturedBuilder.h"
#include "Manager.h"
#include "MovieSummaryBuilder.h"
#include "PersistentCacheManager.h"
#include "ProgramAllocator.h"
#include "ThumbnailPayloads.h"
#include "ThumbnailManager.h"
#include "WebServicesAdaptor.h"
#include "System/TemporaryFolder.h"

namespace {

// One host for the program, with the application's files in a folder of its own.
ContentHostServer& host() {
    useProgramAllocator();  // before the host's threads, as the program does
    static ContentHostServer* server = [] {
        static const auto* root = new TemporaryFolder("featured-bench");
        NSApplicationDirectories::setRoot(root->path());
        std::string error;
        // Run once, a catalogue of a few hundred movies still fills the lists the screen asks for.
        const std::string catalogue = std::to_string(BenchmarkRuns::workload(10000, 400));
        auto options = ContentHostOptions::parse({"--port", "0", "--catalogue-size", catalogue}, &error);
        if (!options) {
            std::fprintf(stderr, "options: %s\n", error.c_str());
            std::abort();
        }
        auto made = ContentHostServer::create(*options, &error, [](const std::string&) {});
        if (!made || !made->bind(&error)) {
            std::fprintf(stderr, "content host: %s\n", error.c_str());
            std::abort();
        }
        made->start();
        WebServicesAdaptor::instance()->setRootUrl(made->baseURL());
        return made.release();  // serves until the process ends
    }();
    return *server;
}

class CountingRetriever : public NSObject, public RetrieverInterface {
public:
    void retrieved(const NSNotification& notification) override {
        ++received;
        if (!notification.object()) ++empty;
    }
    int received = 0;
    int empty = 0;
};

// The lists the screen's first visit asks for, each answered by one notification.
constexpr int kFirstVisitLists = 2;

void BM_FeaturedScreenFirstVisit(benchmark::State& state) {
    host();
    const auto cache = CacheManager::instance();
    auto retriever = std::make_shared<CountingRetriever>();
    const auto loop = NSRunLoop::mainRunLoop();
    for (auto _ : state) {
        // One paused stretch an iteration: reading the process's CPU time walks every thread (the host
        // alone has dozens), so each pause and resume costs the timed part some microseconds.
        state.PauseTiming();
        // An archive of the last visit still being written when its last result came is not to run
        // into this visit.
        cache->waitForArchiveWrites();
        Manager::removeObserver_withName(retriever.get(), "");
        // A first visit: nothing held in memory.
        cache->clearCache();
        cache->clearMemoryCaches();
        retriever->received = 0;
        state.ResumeTiming();
        ThumbnailManager::retrieveFeatured(retriever);
        const NSDate limit = NSDate::date().dateByAddingTimeInterval(30);
        while (retriever->received < kFirstVisitLists && NSDate::date() < limit) loop->runMode_beforeDate("", limit);
        if (retriever->received < kFirstVisitLists || retriever->empty > 0) state.SkipWithError("a list did not arrive");
    }
    cache->waitForArchiveWrites();
    Manager::removeObserver_withName(retriever.get(), "");
}
BENCHMARK(BM_FeaturedScreenFirstVisit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The first visit's two bodies' URLs, in the order its transaction asks for them (just added, then
// the slideshow), signed the same way once, so the host does the same work and the floor's loop holds
// none of our code.
std::vector<std::string> signedURLs() {
    const auto adaptor = WebServicesAdaptor::instance();
    std::vector<std::string> urls;
    for (const std::string& path : {adaptor->rootUrlLive() + "just_added-lite.json",
                                    adaptor->rootUrlFeatured() + WebServicesAdaptor::featuredFileName()}) {
        urls.push_back(adaptor->URLStringForRequest(path).value_or(""));
    }
    return urls;
}

// The floor's client: a reused libcurl handle and a simdjson parser. `fetchAndParse` answers null
// when the body came and parsed, and otherwise what failed.
class BareClient {
public:
    BareClient() {
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    }
    ~BareClient() { curl_easy_cleanup(curl_); }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    const char* fetchAndParse(const std::string& url) {
        body_.clear();
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        long status = 0;
        if (curl_easy_perform(curl_) != CURLE_OK || curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            status != 200) {
            return "fetch failed";
        }
        simdjson::dom::element doc;
        if (parser_.parse(body_).get(doc)) return "parse failed";
        benchmark::DoNotOptimize(doc);
        bytes += body_.size();
        return nullptr;
    }
    size_t bytes = 0;

private:
    CURL* curl_ = curl_easy_init();
    std::string body_;
    simdjson::dom::parser parser_;
};

void BM_CurlAndSimdjsonSameBodies(benchmark::State& state) {
    host();
    const std::vector<std::string> urls = signedURLs();
    BareClient client;
    for (auto _ : state) {
        for (const std::string& url : urls) {
            if (const char* failure = client.fetchAndParse(url)) {
                state.SkipWithError(failure);
                break;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(client.bytes));
}
BENCHMARK(BM_CurlAndSimdjsonSameBodies)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Where the time goes: the same two bodies through the web-services adaptor alone (signing, the
// network check, URL loading), without building.
void BM_AdaptorFetchesOnly(benchmark::State& state) {
    host();
    const auto adaptor = WebServicesAdaptor::instance();
    for (auto _ : state) {
        for (const WebServicesResponse& response : {adaptor->getThumbnailsJustAdded(), adaptor->getThumbnailsFeatured()}) {
            if (!response.isCacheable()) state.SkipWithError("fetch failed");
        }
    }
}
BENCHMARK(BM_AdaptorFetchesOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Where the time goes: building the same two bodies into model objects on one warm thread.
void BM_BuildSameBodies(benchmark::State& state) {
    host();
    const auto adaptor = WebServicesAdaptor::instance();
    const std::string justAdded = adaptor->getThumbnailsJustAdded().text.value_or("");
    const std::string featured = adaptor->getThumbnailsFeatured().text.value_or("");
    for (auto _ : state) {
        benchmark::DoNotOptimize(MovieSummaryBuilder::buildThumbnails(justAdded));
        benchmark::DoNotOptimize(FeaturedBuilder::buildFeatured(featured));
    }
}
BENCHMARK(BM_BuildSameBodies)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Where the time goes: the archives a visit writes (the just-added list and the slideshow, as the
// commands deliver them), over files that already hold them, as at every visit after the first.
void BM_ArchiveSameLists(benchmark::State& state) {
    host();
    const auto adaptor = WebServicesAdaptor::instance();
    const Value justAdded = ThumbnailPayloads::summaries(
        MovieSummaryBuilder::buildThumbnails(adaptor->getThumbnailsJustAdded().text.value_or("")));
    const Value slideshow = ThumbnailPayloads::slideshow(
        FeaturedBuilder::buildFeatured(adaptor->getThumbnailsFeatured().text.value_or("")));
    const auto files = PersistentCacheManager::sharedInstance();
    for (auto _ : state) {
        if (!files->archiveArray_intoFile(justAdded, CacheManager::kThumbnailArchive) ||
            !files->archiveArray_intoFile(slideshow, CacheManager::kSlideshowArchive)) {
            state.SkipWithError("archive failed");
        }
    }
    state.counters["movies"] = static_cast<double>(justAdded.count());
}
BENCHMARK(BM_ArchiveSameLists)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
