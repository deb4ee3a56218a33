// Cloud sync on loopback: 1,000 one-key writes then 1,000 reads through QVCloudSyncKeyValueStore and
// the sync controller to an in-process sync server, beside a bare libcurl loop posting the same bodies
// to the same server (the floor: the server's own work and the HTTP exchange). The rate clamp
// (10 transactions of a kind per 3 s) is lifted, since it is policy, not cost: the controller's clamps
// read a clock that moves on by more than the window at every reading (resetting them before each
// call cost a hand-over to the controller's queue of its own, which no user's call makes). A third
// benchmark measures the server alone: 50 clients reading at once. Both sides send the account's
// credentials until an answer gives them a session and the session cookie after, and write keys no
// earlier round wrote, so the server does the same work for each. The floor leaves out what the
// engine adds on the client: its queues and the threads they hop between, the transaction and its
// clamps, the account checks, writing the request's property list (the floor's bodies are made before
// each round, outside its measured time), reading and merging the answer's. Both sides run under
// the program's allocator settings; `cpu_us_per_call` is the whole process's CPU (the in-process
// server's included) over the calls, which says more than the wall time on a loaded machine.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkRuns.h"
#include "ProgramAllocator.h"
#include "CloudSync/QVCloudSyncClampsController.h"
#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncKeyValueStore.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSRunLoop.h"
#include "StoreServices/StoreAccountStore.h"
#include "SyncServer/SyncServer.h"
#include "Utilities/NSData+Gzip.h"
#include "System/TemporaryFolder.h"

namespace {

// Run once, a few dozen calls: each still goes through the store, the controller and the server.
const int kCalls = BenchmarkRuns::workload(1000, 40);

// Each side numbers its rounds across the whole run, repetitions included, so every round writes keys
// that no earlier round wrote. A key written again with since-version "1" is answered 1198: the store
// merges and sends the write again with the server's version (two exchanges), the floor takes the
// answer as it is (one exchange that writes nothing), and the pair would no longer do the same work.

double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct SyncBench {
    TemporaryFolder folder{"cloud-sync-bench"};
    std::unique_ptr<SyncServer> server;
    std::string name = "bench";
    std::string secret;
    int64_t account = 0;
    std::shared_ptr<QVCloudSyncController> controller;
    std::shared_ptr<QVCloudSyncKeyValueStore> store;

    SyncBench() {
        NSApplicationDirectories::setRoot(folder.path());
        SyncServerOptions options;
        options.port = 0;
        options.quiet = true;
        options.dataFolder = folder.pathFor("server");
        options.workers = 64;
        std::string error;
        server = SyncServer::create(options, &error);
        if (!server || !server->bind(&error)) std::abort();
        server->start();
        secret = *server->store().addAccount(name, &error);
        account = server->store().authenticate(name, secret)->identifier;
        StoreAccountStore::defaultStore()->setActiveAccount(
            StoreAccount{static_cast<uint64_t>(account), name, secret, server->baseURL()});
        controller = std::make_shared<QVCloudSyncController>();
        controller->setDefaultDomain(std::string("bench"));
        controller->setDefaultGetURL(NSURL::URLWithString(server->baseURL() + "/sync/get"));
        controller->setDefaultSetURL(NSURL::URLWithString(server->baseURL() + "/sync/set"));
        controller->authenticationController()->resetAcceptedCredentials();
        controller->authenticationController()->setShouldAuthenticate(true);
        auto clamps = controller->clampsController();
        controller->performBlockAndWait([clamps] {
            clamps->setClock([moment = NSDate::date().timeIntervalSinceReferenceDate()]() mutable {
                return moment += 2 * QVCloudSyncClampsController::kWindowSeconds;
            });
        });
        store = std::make_shared<QVCloudSyncKeyValueStore>(controller);
    }
    ~SyncBench() {
        server->stop();
    }
};

SyncBench& bench() {
    static auto* shared = new SyncBench();
    return *shared;
}

// Waits for one completion of a store call.
class Wait {
public:
    QVCloudSyncKeyValueStore::CompletionBlock block() {
        return [this](bool success, const QVCloudSyncKeyValueStore::Values&) {
            std::lock_guard lock(mutex_);
            done_ = true;
            success_ = success;
            changed_.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        done_ = false;
        return success_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool success_ = false;
};

Value::Data payload(int i) {
    std::string text = "value " + std::to_string(i) + " of the cloud sync benchmark, sixty-four bytes...";
    return Value::Data(text.begin(), text.end());
}

std::string body(const std::string& domain, const std::string& key, const Value::Data* value) {
    Value node = Value::dictionary({{"key", key}, {"since-version", value ? "1" : "0"}});
    if (value) node.set("value", *NSData_Gzip::gzipDeflate(*value));
    auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        Value::dictionary({{"domain", domain}, {"keys", Value::array({node})}}), NSPropertyListXMLFormat_v1_0);
    return std::string(bytes->begin(), bytes->end());
}

// One exchange a call on both sides: a round that made more (a write sent again) did other work than
// its pair. Empty when the round kept to it.
std::string exchangesError(const SyncBench& b, size_t before) {
    const size_t made = b.server->requestCount() - before;
    if (made == 2 * static_cast<size_t>(kCalls)) return {};
    return "a round made " + std::to_string(made) + " exchanges for " + std::to_string(2 * kCalls) + " calls";
}

// Whether the key was written once, as a new key is: the floor reads no answers, and an answer with
// a status other than 0 would still be HTTP 200.
bool writtenOnce(const SyncBench& b, const std::string& domain, const std::string& key) {
    auto entries = b.server->store().entriesNewerThan(b.account, domain, {{key, 0}});
    return entries.size() == 1 && entries.front().version == 2;
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void BM_KeyValueStoreSetsThenGets(benchmark::State& state) {
    useProgramAllocator();
    auto& b = bench();
    static std::atomic<int> rounds{0};
    Wait wait;
    const double cpuBefore = processCPUSeconds();
    for (auto _ : state) {
        const int round = ++rounds;
        const size_t exchangesBefore = b.server->requestCount();
        for (int phase = 0; phase < 2; ++phase) {
            for (int i = 0; i < kCalls; ++i) {
                const std::string key = "k" + std::to_string(round) + "-" + std::to_string(i);
                if (phase == 0) {
                    b.store->setData_forKey_completion(payload(i), key, wait.block());
                } else {
                    b.store->dataForKey_completion(key, wait.block());
                }
                if (!wait.wait()) state.SkipWithError("a call failed");
                // The controller tells its (absent) delegate on the main queue, whose blocks hold the
                // call's transaction: they run after each call, as an application's main loop runs
                // them. (A run "until now" returns before its first turn: left queued, every call's
                // transaction stayed alive for the whole run, and the heap grew by about 1 KB a call.)
                NSRunLoop::mainRunLoop()->runMode_beforeDate(NSDefaultRunLoopMode, NSDate::date());
            }
        }
        if (const std::string failure = exchangesError(b, exchangesBefore); !failure.empty()) {
            state.SkipWithError(failure.c_str());
        }
    }
    state.counters["cpu_us_per_call"] =
        (processCPUSeconds() - cpuBefore) * 1e6 / static_cast<double>(state.iterations() * 2 * kCalls);
    state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}
BENCHMARK(BM_KeyValueStoreSetsThenGets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlPostsSameBodies(benchmark::State& state) {
    useProgramAllocator();
    auto& b = bench();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    // As the store's transport: without it libcurl sets and puts back its signal handlers at every
    // transfer, nine system calls a post the store never makes.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, b.name.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, b.secret.c_str());
    bool sendingCredentials = true;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=UTF-8");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const std::string setURL = b.server->baseURL() + "/sync/set";
    const std::string getURL = b.server->baseURL() + "/sync/get";
    static std::atomic<int> rounds{0};
    double uncounted = 0;
    std::vector<std::string> bodies[2];
    const double cpuBefore = processCPUSeconds();
    for (auto _ : state) {
        const int round = ++rounds;
        // The bodies are the floor's input: made with the program's own writers, so not measured.
        state.PauseTiming();
        const double makingFrom = processCPUSeconds();
        for (int phase = 0; phase < 2; ++phase) {
            bodies[phase].clear();
            for (int i = 0; i < kCalls; ++i) {
                const std::string key = "c" + std::to_string(round) + "-" + std::to_string(i);
                const Value::Data value = payload(i);
                bodies[phase].push_back(body("bench-curl", key, phase == 0 ? &value : nullptr));
            }
        }
        uncounted += processCPUSeconds() - makingFrom;
        state.ResumeTiming();
        const size_t exchangesBefore = b.server->requestCount();
        std::string failure;
        for (int phase = 0; phase < 2 && failure.empty(); ++phase) {
            curl_easy_setopt(curl, CURLOPT_URL, phase == 0 ? setURL.c_str() : getURL.c_str());
            for (const std::string& text : bodies[phase]) {
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
                long status = 0;
                if (curl_easy_perform(curl) != CURLE_OK ||
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
                    failure = "a post failed";
                    break;
                }
                if (sendingCredentials) {
                    // Signed in: the session cookie goes with the next posts, as the store's requests
                    // carry only their session once an answer accepted the account.
                    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
                    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
                    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
                    sendingCredentials = false;
                }
            }
        }
        if (failure.empty()) failure = exchangesError(b, exchangesBefore);
        if (failure.empty()) {
            state.PauseTiming();
            const double checkingFrom = processCPUSeconds();
            if (!writtenOnce(b, "bench-curl", "c" + std::to_string(round) + "-" + std::to_string(kCalls - 1))) {
                failure = "the floor's writes were not stored";
            }
            uncounted += processCPUSeconds() - checkingFrom;
            if (failure.empty()) state.ResumeTiming();
        }
        // Timing may not resume after an error: the round ends here.
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
    }
    state.counters["cpu_us_per_call"] =
        (processCPUSeconds() - cpuBefore - uncounted) * 1e6 / static_cast<double>(state.iterations() * 2 * kCalls);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}
BENCHMARK(BM_CurlPostsSameBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server alone: 50 clients, each with its session, reading one key 100 times.
void BM_ServerReads50Clients(benchmark::State& state) {
    useProgramAllocator();
    auto& b = bench();
    constexpr int kClients = 50;
    static const int kReads = BenchmarkRuns::workload(100, 5);
    const std::string url = b.server->baseURL() + "/sync/get";
    const std::string text = body("bench-curl", "c1-1", nullptr);
    for (auto _ : state) {
        std::vector<std::thread> clients;
        std::atomic<int> failures{0};
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                CURL* curl = curl_easy_init();
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
                curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
                curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
                curl_easy_setopt(curl, CURLOPT_USERNAME, b.name.c_str());
                curl_easy_setopt(curl, CURLOPT_PASSWORD, b.secret.c_str());
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
                for (int i = 0; i < kReads; ++i) {
                    long status = 0;
                    if (curl_easy_perform(curl) != CURLE_OK ||
                        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
                        ++failures;
                    }
                }
                curl_easy_cleanup(curl);
            });
        }
        for (auto& client : clients) client.join();
        if (failures > 0) state.SkipWithError("a read failed");
    }
    state.SetItemsProcessed(state.iterations() * kClients * kReads);
}
BENCHMARK(BM_ServerReads50Clients)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
