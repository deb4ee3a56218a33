// The featured screen's first requests (slideshow, just added, exclusive) end to end against the
// sample content host on loopback with a 10,000-movie catalogue: from the managers' requests to the
// last result notification on the main thread, through transactions, builder threads, signed
// requests, the builders and the movie cache. Beside it, the floor: the same three bodies fetched with
// libcurl on one reused handle and parsed with simdjson, in one process. The floor leaves out what the
// road adds: signing each request (its URLs are signed once, before the timed loop, by the adaptor;
// the host checks the same tokens for both sides), the network check, the transactions and the
// threads they hop between, reading the lists into model objects, the movie cache and its archives
// (the just-added list and the slideshow are archived as they arrive, on the cache's queue, beside the
// lists still coming; one still being written when the last result is out is waited for untimed).
// Both sides, and the parts measured alone, run under the program's allocator settings.
//
// Every benchmark here counts the CPU time of the whole process (the host's threads included, which
// do the same work for both sides) as well as wall time: compare the CPU medians of one run. Wall
// time moves with whatever else shares the cores, since the screen's requests cross threads and each
// crossing waits for a core; CPU time does not. Run pinned to one core for the steadiest figures.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <simdjson.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

namespace {

// One host for the program, with the application's files in a folder of its own.
ContentHostServer& host() {
    useProgramAllocator();  // before the host's threads, as the program does
    static ContentHostServer* server = [] {
        static const std::string root =
            (std::filesystem::temp_directory_path() / ("featured-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(root);
        NSApplicationDirectories::setRoot(root);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
        std::string error;
        auto options = ContentHostOptions::parse({"--port", "0", "--catalogue-size", "10000"}, &error);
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

void BM_FeaturedScreenFirstRequests(benchmark::State& state) {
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
        ThumbnailManager::retrieveExclusive(retriever);
        const NSDate limit = NSDate::date().dateByAddingTimeInterval(30);
        while (retriever->received < 3 && NSDate::date() < limit) loop->runMode_beforeDate("", limit);
        if (retriever->received < 3 || retriever->empty > 0) state.SkipWithError("a list did not arrive");
    }
    cache->waitForArchiveWrites();
    Manager::removeObserver_withName(retriever.get(), "");
}
BENCHMARK(BM_FeaturedScreenFirstRequests)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

size_t appendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The three bodies' URLs, in the order the screen asks for them (just added, slideshow, exclusive),
// signed the same way once, so the host does the same work and the floors' loops hold none of our code.
std::vector<std::string> signedURLs() {
    const auto adaptor = WebServicesAdaptor::instance();
    std::vector<std::string> urls;
    for (const std::string& path : {adaptor->rootUrlLive() + "just_added-lite.json",
                                    adaptor->rootUrlFeatured() + WebServicesAdaptor::featuredFileName(),
                                    adaptor->rootUrlLive() + "exclusive-lite.json"}) {
        urls.push_back(adaptor->URLStringForRequest(path).value_or(""));
    }
    return urls;
}

// One client of the floors: a reused libcurl handle and a simdjson parser. The error text is empty
// when every body came and parsed.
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

// Where the time goes: the floor's work split as the screen splits it, two clients side by side on
// threads of their own (the just-added list then the slideshow on one, the exclusive list on the
// other, as the screen's two transactions ask for them), each woken for a visit and waking the
// loop when done. What it adds to the floor above is the cost of running two clients side by side
// and of waking them, which the screen pays too; it leaves out the same as that floor.
void BM_CurlAndSimdjsonSideBySide(benchmark::State& state) {
    host();
    const std::vector<std::string> urls = signedURLs();
    const std::vector<std::vector<std::string>> shares = {{urls[0], urls[1]}, {urls[2]}};
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t visit = 0;  // guarded by mutex, as the three below
    size_t finished = 0;
    bool stopping = false;
    const char* failure = nullptr;
    // Made here, since libcurl's first handle sets up the library for the process.
    std::vector<std::unique_ptr<BareClient>> clients;
    for (size_t i = 0; i < shares.size(); ++i) clients.push_back(std::make_unique<BareClient>());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < shares.size(); ++i) {
        threads.emplace_back([&, &client = *clients[i], &share = shares[i]] {
            uint64_t done = 0;
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stopping || visit != done; });
                    if (stopping) return;
                    done = visit;
                }
                const char* failed = nullptr;
                for (const std::string& url : share) {
                    if (!failed) failed = client.fetchAndParse(url);
                }
                std::lock_guard lock(mutex);
                if (failed) failure = failed;
                ++finished;
                changed.notify_all();
            }
        });
    }
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        ++visit;
        finished = 0;
        changed.notify_all();
        changed.wait(lock, [&] { return finished == shares.size(); });
        if (failure) {
            state.SkipWithError(failure);
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
}
BENCHMARK(BM_CurlAndSimdjsonSideBySide)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Where the time goes: the same three bodies through the web-services adaptor alone (signing, the
// network check, URL loading), without building.
void BM_AdaptorFetchesOnly(benchmark::State& state) {
    host();
    const auto adaptor = WebServicesAdaptor::instance();
    for (auto _ : state) {
        for (const WebServicesResponse& response :
             {adaptor->getThumbnailsJustAdded(), adaptor->getThumbnailsFeatured(), adaptor->getThumbnailsExclusive()}) {
            if (!response.isCacheable()) state.SkipWithError("fetch failed");
        }
    }
}
BENCHMARK(BM_AdaptorFetchesOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Where the time goes: building the same three bodies into model objects on one warm thread.
void BM_BuildSameBodies(benchmark::State& state) {
    host();
    const auto adaptor = WebServicesAdaptor::instance();
    const std::string justAdded = adaptor->getThumbnailsJustAdded().text.value_or("");
    const std::string featured = adaptor->getThumbnailsFeatured().text.value_or("");
    const std::string exclusive = adaptor->getThumbnailsExclusive().text.value_or("");
    for (auto _ : state) {
        benchmark::DoNotOptimize(MovieSummaryBuilder::buildThumbnails(justAdded));
        benchmark::DoNotOptimize(FeaturedBuilder::buildFeatured(featured));
        benchmark::DoNotOptimize(MovieSummaryBuilder::buildThumbnails(exclusive));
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
