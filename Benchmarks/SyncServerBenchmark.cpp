// The sync server under 50 clients at once, each on a kept connection posting a one-key GET 100 times
// with libcurl (as the sync engine does): once sending credentials with every request, once sending
// the session cookie. The goal: 1,000 requests a second either way, with the 99th percentile of a
// request's time under 200 ms.
//
// The floor is the libraries beneath with no code of ours: cpp-httplib's own server (a thread per
// connection, as many threads as clients, kept connections of up to 1,000 requests like the gate's,
// its listening socket set up as the sync server's is and the sync server's time-outs) answering the
// same requests from the same 50 libcurl clients with the very bytes the sync server answers. It leaves out everything the sync server adds: the gate that gathers each request before a
// worker takes it, the credentials check (SQLite and SHA-256) or session look-up, the property-list
// parse and write, and the SQLite read of the value.
//
// Large requests: 20 clients at once, each on a kept connection posting a 1 MB body 25 times to the
// account route with the session cookie: the server takes in the whole body (the gate gathers it, the
// request is parsed) and answers the account, so what is measured is the cost of taking a large body.
// Its floor is cpp-httplib's own server answering the same bodies with the same bytes. The goal: the
// CPU a request within 10% of what it was before the gate had a memory budget (which gave freed
// buffers back to the system between requests, and faulted them in again for the next body).
//
// Counters: `items_per_second` is requests a second (wall time); `p99_ms` the 99th percentile of a
// request's time as its client saw it; `cpu_us_per_request` the whole process's CPU time (clients,
// gate, workers and every other thread) over the requests, the same client work on both sides.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkRuns.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "SyncServer/SyncServer.h"
#include "System/TemporaryFolder.h"

namespace {

constexpr int kClients = 50;
// Run once, every client still connects, sends and reads its answers a few times.
const int kRequestsPerClient = BenchmarkRuns::workload(100, 4);
constexpr int kLargeClients = 20;
const int kLargeRequestsPerClient = BenchmarkRuns::workload(25, 2);
constexpr size_t kLargeBody = 1000 * 1000;

// What the clients send and expect back.
struct Load {
    const char* path;
    const std::string* body;
    const std::string* answer;
    int clients;
    int requestsPerClient;
};

std::string getBodyText() {
    const Value body = Value::dictionary(
        {{"domain", "bench"}, {"keys", Value::array({Value::dictionary({{"key", "colour"}, {"since-version", "0"}})})}});
    auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(body, NSPropertyListXMLFormat_v1_0);
    return std::string(bytes->begin(), bytes->end());
}

size_t keepText(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The sync server with its default options (16 workers), one account and one stored key; and the
// floor's server beside it, answering with what the sync server answers.
struct Servers {
    TemporaryFolder folder{"sync-server-bench"};
    std::unique_ptr<SyncServer> sync;
    std::string name = "bench";
    std::string secret;
    std::string cookie;  // "SyncSession=..."
    std::string body = getBodyText();
    std::string answer;  // the sync server's answer to `body`
    std::string largeBody = std::string(kLargeBody, 'b');
    std::string accountAnswer;  // the sync server's answer to an account request
    httplib::Server floor;
    int floorSocket = -1;
    int floorPort = 0;
    std::thread floorThread;

    Servers() {
        SyncServerOptions options;
        options.port = 0;
        options.quiet = true;
        options.dataFolder = folder.pathFor("server");
        std::string error;
        sync = SyncServer::create(options, &error);
        if (!sync || !sync->bind(&error)) std::abort();
        sync->start();
        secret = *sync->store().addAccount(name, &error);
        const auto account = sync->store().authenticate(name, secret);
        const std::string value(48, 'v');
        sync->store().write(account->identifier, "bench", {{"colour", "1", Value::Data(value.begin(), value.end())}});

        httplib::Client client("127.0.0.1", sync->port());
        client.set_basic_auth(name.c_str(), secret.c_str());
        auto result = client.Post("/sync/get", body, "text/xml; charset=UTF-8");
        if (!result || result->status != 200) std::abort();
        answer = result->body;
        const std::string setCookie = result->get_header_value("Set-Cookie");
        cookie = setCookie.substr(0, setCookie.find(';'));
        auto accountResult = client.Post("/account", largeBody, "text/xml; charset=UTF-8");
        if (!accountResult || accountResult->status != 200) std::abort();
        accountAnswer = accountResult->body;

        floor.new_task_queue = [] { return new httplib::ThreadPool(kClients + 14); };
        floor.set_keep_alive_max_count(1000);
        // The sync server's own time-outs: a request may take 10 s to arrive, a kept connection wait
        // 10 s for its next one (the library's 5 s cut requests of slow clients short).
        floor.set_read_timeout(std::chrono::seconds(10));
        floor.set_keep_alive_timeout(10);
        // The listening socket set up as the sync server's is (LocalHTTPService): SO_REUSEADDR, and
        // TCP_NODELAY, which accepted connections inherit (an answer goes out in two writes, and
        // without it the second waits for the client's delayed acknowledgement of the first, some
        // 40 ms); its backlog widened once bound. The library listens with a backlog of 5: a burst of
        // 20 clients connecting at once lost handshakes, waited a second for their retry (the
        // floor's 99th percentile was about 1 s), and some were cut off.
        floor.set_socket_options([this](socket_t socket) {
            int on = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            floorSocket = socket;
        });
        floor.Post("/sync/get", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(answer, "text/xml; charset=UTF-8");
        });
        floor.Post("/account", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(accountAnswer, "text/xml; charset=UTF-8");
        });
        floorPort = floor.bind_to_any_port("127.0.0.1");
        if (floorPort <= 0 || floorSocket < 0 || ::listen(floorSocket, SOMAXCONN) != 0) std::abort();
        floorThread = std::thread([this] { floor.listen_after_bind(); });
        while (!floor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Servers() {
        floor.stop();
        floorThread.join();
        sync->stop();
    }
};

Servers& servers() {
    static auto* shared = new Servers();
    return *shared;
}

double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

enum class Sends { Credentials, Cookie };

// The load's clients at once against `port`; the counters as above.
void runClients(benchmark::State& state, int port, Sends sends, const Load& load) {
    auto& s = servers();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + load.path;
    std::vector<double> latencies;
    double cpu = 0;
    std::atomic<int> failures{0};
    for (auto _ : state) {
        std::mutex latenciesMutex;
        std::vector<std::thread> clients;
        const double cpuBefore = processCPUSeconds();
        for (int c = 0; c < load.clients; ++c) {
            clients.emplace_back([&] {
                CURL* curl = curl_easy_init();
                std::string received;
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepText);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, load.body->c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(load.body->size()));
                curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=UTF-8");
                headers = curl_slist_append(headers, "Expect:");
                curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
                if (sends == Sends::Credentials) {
                    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
                    curl_easy_setopt(curl, CURLOPT_USERNAME, s.name.c_str());
                    curl_easy_setopt(curl, CURLOPT_PASSWORD, s.secret.c_str());
                } else {
                    curl_easy_setopt(curl, CURLOPT_COOKIE, s.cookie.c_str());
                }
                std::vector<double> mine;
                mine.reserve(static_cast<size_t>(load.requestsPerClient));
                for (int i = 0; i < load.requestsPerClient; ++i) {
                    received.clear();
                    const auto start = std::chrono::steady_clock::now();
                    long status = 0;
                    const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                                    status == 200 && received == *load.answer;
                    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    if (!ok) ++failures;
                }
                curl_slist_free_all(headers);
                curl_easy_cleanup(curl);
                std::lock_guard lock(latenciesMutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        }
        for (auto& client : clients) client.join();
        cpu += processCPUSeconds() - cpuBefore;
    }
    if (failures > 0) state.SkipWithError("a request failed or was answered differently");
    const size_t requests = latencies.size();
    std::sort(latencies.begin(), latencies.end());
    state.SetItemsProcessed(static_cast<int64_t>(requests));
    state.counters["p99_ms"] = requests ? latencies[requests * 99 / 100] : 0;
    state.counters["cpu_us_per_request"] = requests ? cpu * 1e6 / static_cast<double>(requests) : 0;
}

Load smallLoad() { return {"/sync/get", &servers().body, &servers().answer, kClients, kRequestsPerClient}; }
Load largeLoad() {
    return {"/account", &servers().largeBody, &servers().accountAnswer, kLargeClients, kLargeRequestsPerClient};
}

void BM_SyncServer50ClientsWithCredentials(benchmark::State& state) {
    runClients(state, servers().sync->port(), Sends::Credentials, smallLoad());
}
BENCHMARK(BM_SyncServer50ClientsWithCredentials)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchmarkRuns::iterations(5));

void BM_SyncServer50ClientsWithCookie(benchmark::State& state) {
    runClients(state, servers().sync->port(), Sends::Cookie, smallLoad());
}
BENCHMARK(BM_SyncServer50ClientsWithCookie)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchmarkRuns::iterations(5));

// The floor, sending credentials (the larger request of the two).
void BM_Floor_Httplib50ClientsSameAnswer(benchmark::State& state) {
    runClients(state, servers().floorPort, Sends::Credentials, smallLoad());
}
BENCHMARK(BM_Floor_Httplib50ClientsSameAnswer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchmarkRuns::iterations(5));

void BM_SyncServer20Clients1MBBodies(benchmark::State& state) {
    runClients(state, servers().sync->port(), Sends::Cookie, largeLoad());
}
BENCHMARK(BM_SyncServer20Clients1MBBodies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchmarkRuns::iterations(5));

void BM_Floor_Httplib20Clients1MBBodies(benchmark::State& state) {
    runClients(state, servers().floorPort, Sends::Cookie, largeLoad());
}
BENCHMARK(BM_Floor_Httplib20Clients1MBBodies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchmarkRuns::iterations(5));

}  // namespace
