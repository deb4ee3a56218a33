#include <gtest/gtest.h>

#include <httplib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "LocalHTTP/GatedHTTPServer.h"
#include "PJDownloadToken.h"
#include "Program/EmbeddedContentHost.h"
#include "Support/OpenDescriptors.h"
#include "Support/EnvironmentGuard.h"
#include "Support/HeapInUse.h"
#include "Support/MainBundleAt.h"
#include "Support/RawHTTPConnection.h"
#include "Support/ServerProgram.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"
#include "SyncServer/SyncServer.h"

// One table of hostile and clumsy clients, run against every server the programs make on the gate:
// the content host, the sync server and movie-browser's built-in host. Each case states what every
// one of them must do; a fault found in one is looked for in all.
//
// The servers run in this process, with small limits (a short write time-out, a small memory budget,
// few workers) given through the gate's test adjustment, so that what would take minutes at their
// real limits takes moments; for SIGTERM the two programs run as child processes, as users run them.
namespace {

using SweepClock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using SweepLimits = GatedHTTPServer::Limits;

// The long answer of every server: far more than the sockets' buffers on both sides hold, so that a
// client that reads slowly leaves most of it with the server.
constexpr size_t kSweepLongBytes = 8 << 20;
// The body the range cases ask parts of.
constexpr size_t kSweepRangedBytes = 100000;
// A large request body: the servers' limit.
constexpr size_t kSweepBodyBytes = 1 << 20;

bool sweepWaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 30s) {
    const auto end = SweepClock::now() + bound;
    while (!condition()) {
        if (SweepClock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Bytes in which no stretch repeats another, so a part sent from the wrong offset shows.
std::string sweepBytes(size_t length, uint32_t seed) {
    std::string bytes(length, '\0');
    uint32_t state = seed;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A request as a client sends it.
struct SweptRequest {
    std::string method;
    std::string target;
    std::string headers;  // header lines (credentials), each ended by CR LF
    std::string body;

    // The request line and header lines, with `extra` lines, naming `host`: the request up to its empty
    // line, without it.
    std::string head(std::string_view extra = {}, std::string_view host = "127.0.0.1") const {
        return method + " " + target + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" + headers + std::string(extra);
    }
    // The whole request, its body framed by its length.
    std::string text(std::string_view extra = {}, std::string_view host = "127.0.0.1") const {
        const std::string length = method == "GET" ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return head(extra, host) + length + "\r\n" + body;
    }
    // The whole request, its body in chunks of at most `chunk` bytes.
    std::string chunked(size_t chunk, std::string_view extra = {}) const {
        std::string request = head(std::string(extra) + "Transfer-Encoding: chunked\r\n") + "\r\n";
        for (size_t at = 0; at < body.size(); at += chunk) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", std::min(chunk, body.size() - at));
            request += size + body.substr(at, chunk) + "\r\n";
        }
        return request + "0\r\n\r\n";
    }
};

enum class SweptServerKind { ContentHost, SyncServer, MovieBrowsersHost };

// What the cases ask of a server.
struct SweepRequests {
    SweptRequest longAnswer;  // answered with kSweepLongBytes or more
    bool longAnswerHeldInMemory = false;  // the server holds all of it while it is sent
    SweptRequest small;       // answered at once, 200
    SweptRequest rangedGet;   // a GET; 200 with kSweepRangedBytes where the server has one
    SweptRequest rangedPost;  // a POST, with a body of its own
    SweptRequest upload;      // a POST where a large body may go
    SweptRequest flooded;     // a document the server makes, asked with a new Host each time
};

// One server of the sweep, serving in this process.
class SweptServer : public SweepRequests {
public:
    virtual ~SweptServer() = default;
    virtual int port() const = 0;
    virtual const GatedHTTPServer& gate() const = 0;
};

// The content roots of the two content hosts: the sample catalogue, the public files, and the long
// and ranged files of the sweep, made once for a suite.
class SweepResources {
public:
    // The suite's, while it runs.
    static const SweepResources& shared() { return *suites(); }
    static std::unique_ptr<SweepResources>& suites() {
        static auto* resources = new std::unique_ptr<SweepResources>();
        return *resources;
    }
    // The resources folder (the main bundle of movie-browser's host).
    std::string bundle() const { return folder_.pathFor("resources"); }
    std::string contentRoot() const { return bundle() + "/SampleContent"; }
    const std::string& longBytes() const { return long_; }
    const std::string& rangedBytes() const { return ranged_; }

    SweepResources() : long_(sweepBytes(kSweepLongBytes, 7)), ranged_(sweepBytes(kSweepRangedBytes, 11)) {
        namespace fs = std::filesystem;
        const std::string sample = ContentHostOptions::defaultRoot();
        fs::create_directories(contentRoot());
        fs::copy(sample + "/data", contentRoot() + "/data", fs::copy_options::recursive);
        fs::copy(sample + "/public", contentRoot() + "/public", fs::copy_options::recursive);
        fs::create_directories(contentRoot() + "/public/sweep");
        std::ofstream(contentRoot() + "/public/sweep/long.bin", std::ios::binary) << long_;
        std::ofstream(contentRoot() + "/public/sweep/ranged.bin", std::ios::binary) << ranged_;
    }

private:
    TemporaryDirectory folder_;
    std::string long_;
    std::string ranged_;
};

// A signed path of the content hosts, valid for hours from now.
std::string sweepSigned(const std::string& path) {
    std::string out;
    PJAppendDownloadToken(path, static_cast<uint32_t>(std::time(nullptr)), kPJDownloadTokenWindow, kPJDownloadTokenKey,
                          std::nullopt, kPJDownloadTokenParameterName, nullptr, &out);
    return out;
}

SweepRequests contentHostRequests() {
    SweepRequests requests;
    requests.longAnswer = {"GET", "/sweep/long.bin", "", ""};
    requests.small = {"GET", "/robots.txt", "", ""};
    requests.rangedGet = {"GET", "/sweep/ranged.bin", "", ""};
    requests.rangedPost = {"POST", "/sweep/ranged.bin", "", "a body of its own"};
    requests.upload = {"POST", "/sweep/upload", "", ""};
    requests.flooded = {"GET", sweepSigned("/iosdata/v2/popular/most_pop.json"), "", ""};
    return requests;
}

// Changes the options a content host is made with.
using SweepOptionsAdjustment = std::function<void(ContentHostOptions&)>;

class SweptContentHost : public SweptServer {
public:
    explicit SweptContentHost(const SweepOptionsAdjustment& adjust) {
        std::string error;
        auto options = ContentHostOptions::parse(
            {"--port", "0", "--root", SweepResources::shared().contentRoot(), "--catalogue-size", "40"}, &error);
        if (!options) {
            ADD_FAILURE() << error;
            return;
        }
        options->theaterCount = 12;
        if (adjust) adjust(*options);
        host_ = ContentHostServer::create(*options, &error, {});
        if (!host_ || !host_->bind(&error)) {
            ADD_FAILURE() << error;
            host_.reset();
            return;
        }
        host_->start();
        static_cast<SweepRequests&>(*this) = contentHostRequests();
    }
    int port() const override { return host_ ? host_->port() : 0; }
    const GatedHTTPServer& gate() const override { return host_->gate(); }

private:
    std::unique_ptr<ContentHostServer> host_;
};

class SweptMovieBrowsersHost : public SweptServer {
public:
    explicit SweptMovieBrowsersHost(const SweepOptionsAdjustment& adjust) {
        std::string error;
        host_ = EmbeddedContentHost::start(&error, {}, adjust);
        if (!host_) {
            ADD_FAILURE() << error;
            return;
        }
        static_cast<SweepRequests&>(*this) = contentHostRequests();
    }
    int port() const override { return host_ ? host_->host().port() : 0; }
    const GatedHTTPServer& gate() const override { return host_->host().gate(); }

private:
    // The host reads its content from the main bundle and moves the application's caches: both are
    // put back when it goes.
    EnvironmentGuard environment_{"XDG_CACHE_HOME", "GST_REGISTRY", "GST_REGISTRY_1_0"};
    MainBundleAt bundle_{SweepResources::shared().bundle()};
    std::unique_ptr<EmbeddedContentHost> host_;
};

std::string sweepPlist(const Value& plist) {
    auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(plist, NSPropertyListXMLFormat_v1_0);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Stores an account with values that make a long answer, and a small one; what to ask of a sync server
// serving that store.
std::optional<SweepRequests> prepareSweepSyncData(SyncStore& store) {
    std::string error;
    const auto secret = store.addAccount("sweeper", &error);
    const auto account = secret ? store.authenticate("sweeper", *secret) : std::nullopt;
    if (!account) {
        ADD_FAILURE() << error;
        return std::nullopt;
    }
    // 26 values of 240 KB: written in base64 with line breaks the answer takes over 8 MB.
    Value keys = Value(Value::Array());
    for (uint32_t i = 0; i < 26; ++i) {
        const std::string key = "long" + std::to_string(i);
        const std::string bytes = sweepBytes(240 * 1024, 100 + i);
        if (!store.write(account->identifier, "sweep", {{key, "0", Value::Data(bytes.begin(), bytes.end())}}).applied) {
            ADD_FAILURE() << "cannot store " << key;
            return std::nullopt;
        }
        keys.append(Value::dictionary({{"key", key}, {"since-version", "0"}}));
    }
    const std::string smallBytes = sweepBytes(1000, 99);
    store.write(account->identifier, "sweep", {{"small", "0", Value::Data(smallBytes.begin(), smallBytes.end())}});
    const auto credentials = httplib::make_basic_authentication_header("sweeper", *secret);
    const std::string authorization = credentials.first + ": " + credentials.second + "\r\nContent-Type: text/xml\r\n";
    const Value smallKeys = Value::array({Value::dictionary({{"key", "small"}, {"since-version", "0"}})});
    SweepRequests requests;
    requests.longAnswer = {"POST", "/sync/get", authorization, sweepPlist(Value::dictionary({{"domain", "sweep"}, {"keys", keys}}))};
    requests.longAnswerHeldInMemory = true;
    requests.small = {"POST", "/sync/get", authorization, sweepPlist(Value::dictionary({{"domain", "sweep"}, {"keys", smallKeys}}))};
    requests.rangedGet = {"GET", "/sync/get", "", ""};  // no GET route: 404, whatever the ranges
    requests.rangedPost = requests.small;
    requests.upload = {"POST", "/sync/set", "", ""};
    requests.flooded = requests.small;
    return requests;
}

class SweptSyncServer : public SweptServer {
public:
    SweptSyncServer() {
        SyncServerOptions options;
        options.port = 0;
        options.quiet = true;
        options.dataFolder = folder_.pathFor("sync");
        options.workers = 4;
        std::string error;
        server_ = SyncServer::create(options, &error);
        if (!server_ || !server_->bind(&error)) {
            ADD_FAILURE() << error;
            server_.reset();
            return;
        }
        auto requests = prepareSweepSyncData(server_->store());
        if (!requests) return;
        server_->start();
        static_cast<SweepRequests&>(*this) = *requests;
    }
    int port() const override { return server_ ? server_->port() : 0; }
    const GatedHTTPServer& gate() const override { return server_->gate(); }

private:
    TemporaryDirectory folder_;
    std::unique_ptr<SyncServer> server_;
};

std::string sweptServerName(const ::testing::TestParamInfo<SweptServerKind>& run) {
    switch (run.param) {
        case SweptServerKind::ContentHost: return "ContentHost";
        case SweptServerKind::SyncServer: return "SyncServer";
        case SweptServerKind::MovieBrowsersHost: return "MovieBrowsersHost";
    }
    return "?";
}

class EveryServerSweep : public ::testing::TestWithParam<SweptServerKind> {
public:
    static void SetUpTestSuite() { SweepResources::suites() = std::make_unique<SweepResources>(); }
    static void TearDownTestSuite() { SweepResources::suites().reset(); }

protected:
    // Starts this run's server with its limits changed by `adjust` (and no other server's), and a
    // content host's options by `options`.
    void start(const std::function<void(SweepLimits&)>& adjust = {}, const SweepOptionsAdjustment& options = {}) {
        GatedHTTPServer::setLimitsAdjustmentForTesting(adjust);
        switch (GetParam()) {
            case SweptServerKind::ContentHost: server_ = std::make_unique<SweptContentHost>(options); break;
            case SweptServerKind::SyncServer: server_ = std::make_unique<SweptSyncServer>(); break;
            case SweptServerKind::MovieBrowsersHost: server_ = std::make_unique<SweptMovieBrowsersHost>(options); break;
        }
        GatedHTTPServer::setLimitsAdjustmentForTesting({});
        ASSERT_GT(server_->port(), 0);
    }
    void TearDown() override { server_.reset(); }

    SweptServer& server() { return *server_; }
    int port() { return server_->port(); }

    // The answer to a request sent whole on a connection of its own.
    std::optional<RawHTTPConnection::Answer> fetch(const std::string& request, std::chrono::milliseconds bound = 30s) {
        RawHTTPConnection connection(port());
        connection.send(request);
        return connection.receive(bound);
    }

    std::unique_ptr<SweptServer> server_;
};

// ---- Byte ranges -----------------------------------------------------------------------------------

// What the answer to a Range header must be, given the body of the whole answer.
struct SweepRangeCase {
    const char* name;
    std::string range;
    enum Kind { Whole, Single, Parts, Unsatisfiable, NoLargerThanTheBody } kind;
    std::vector<std::pair<size_t, size_t>> spans{};  // first and last byte, in the order they must come
};

std::vector<SweepRangeCase> sweepRangeCases() {
    const size_t last = kSweepRangedBytes - 1;
    std::string everything = "bytes=0-";
    for (int i = 1; i < 2000; ++i) everything += ",0-";
    std::string overlapping = "bytes=0-99";
    for (int i = 1; i < 1000; ++i) overlapping += "," + std::to_string(i) + "-" + std::to_string(i + 99);
    using C = SweepRangeCase;
    return {
        {"two thousand ranges of the whole", everything, C::NoLargerThanTheBody},
        {"a thousand ranges that overlap", overlapping, C::Single, {{0, 1098}}},
        {"two that overlap", "bytes=0-99,50-149", C::Single, {{0, 149}}},
        {"two that touch", "bytes=0-99,100-199", C::Single, {{0, 199}}},
        {"two, the later first", "bytes=5000-5099,0-9", C::Parts, {{5000, 5099}, {0, 9}}},
        {"three in no order", "bytes=900-999,0-9,500-599", C::Parts, {{900, 999}, {0, 9}, {500, 599}}},
        {"the last bytes", "bytes=-100", C::Single, {{last - 99, last}}},
        {"from an offset on", "bytes=99990-", C::Single, {{99990, last}}},
        {"running past the end", "bytes=99990-200000", C::Single, {{99990, last}}},
        {"another unit", "items=0-5", C::Whole},
        {"no range", "bytes=", C::Whole},
        {"letters", "bytes=abc", C::Whole},
        {"last before first", "bytes=5-2", C::Whole},
        {"a range and garbage", "bytes=0-5,x", C::Whole},
        {"a dash alone", "bytes=-", C::Whole},
        {"no unit", "0-5", C::Whole},
        {"a number past any size", "bytes=0-99999999999999999999999", C::NoLargerThanTheBody},
        {"from the end of the body", "bytes=" + std::to_string(kSweepRangedBytes) + "-", C::Unsatisfiable},
        {"past the end of the body", "bytes=200000-300000", C::Unsatisfiable},
        {"none of the last bytes", "bytes=-0", C::Unsatisfiable},
    };
}

// The parts of a multipart/byteranges answer: each part's Content-Range and bytes, in the order sent.
std::vector<std::pair<std::string, std::string>> sweepParts(const RawHTTPConnection::Answer& answer) {
    std::vector<std::pair<std::string, std::string>> parts;
    const std::string type = answer.header("Content-Type");
    const size_t at = type.find("boundary=");
    if (!type.starts_with("multipart/byteranges") || at == std::string::npos) return parts;
    const std::string delimiter = "--" + type.substr(at + 9);
    const std::string& body = answer.body;
    size_t part = body.find(delimiter);
    while (part != std::string::npos && body.compare(part + delimiter.size(), 2, "\r\n") == 0) {
        const size_t headEnd = body.find("\r\n\r\n", part);
        const size_t next = body.find("\r\n" + delimiter, headEnd);
        if (headEnd == std::string::npos || next == std::string::npos) break;
        const std::string head = body.substr(part, headEnd - part);
        const size_t range = head.find("Content-Range: ");
        const std::string contentRange = range == std::string::npos ? "" : head.substr(range + 15, head.find("\r\n", range) - range - 15);
        parts.emplace_back(contentRange, body.substr(headEnd + 4, next - headEnd - 4));
        part = next + 2;
    }
    return parts;
}

std::string sweepContentRange(size_t first, size_t last, size_t length) {
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(length);
}

// A request with a Range header is answered as that header asks when it is a GET the server answers
// 200, whatever the ranges (many, overlapping, in any order, unreadable); on other methods, and on
// answers other than 200, it is the answer the same request gets without one.
TEST_P(EveryServerSweep, ByteRangesAreAnsweredAsAskedOnGetAndIgnoredOnEveryOtherMethod) {
    start();
    for (const SweptRequest* request : {&server().rangedGet, &server().rangedPost}) {
        SCOPED_TRACE(request->method + " " + request->target);
        const auto whole = fetch(request->text());
        ASSERT_TRUE(whole);
        const bool ranged = request->method == "GET" && whole->status == 200;
        if (ranged) {
            ASSERT_EQ(whole->body.size(), kSweepRangedBytes);
        }
        for (const SweepRangeCase& c : sweepRangeCases()) {
            SCOPED_TRACE(c.name);
            const auto answer = fetch(request->text("Range: " + c.range + "\r\n"));
            ASSERT_TRUE(answer) << "no answer";
            const SweepRangeCase::Kind kind = ranged ? c.kind : SweepRangeCase::Whole;
            const std::string length = std::to_string(whole->body.size());
            switch (kind) {
                case SweepRangeCase::Whole:
                    EXPECT_EQ(answer->status, whole->status);
                    EXPECT_EQ(answer->header("Content-Range"), "");
                    EXPECT_TRUE(answer->body == whole->body) << answer->body.size() << " bytes, not " << whole->body.size();
                    break;
                case SweepRangeCase::NoLargerThanTheBody:
                    EXPECT_TRUE(answer->status == 200 || answer->status == 206) << answer->status;
                    EXPECT_LE(answer->body.size(), whole->body.size());
                    if (answer->status == 206) {
                        EXPECT_EQ(answer->header("Content-Range"), sweepContentRange(0, kSweepRangedBytes - 1, kSweepRangedBytes));
                    }
                    EXPECT_TRUE(answer->body == whole->body);
                    break;
                case SweepRangeCase::Single: {
                    const auto [first, last] = c.spans.front();
                    EXPECT_EQ(answer->status, 206);
                    EXPECT_EQ(answer->header("Content-Range"), sweepContentRange(first, last, kSweepRangedBytes));
                    EXPECT_TRUE(answer->body == whole->body.substr(first, last - first + 1)) << answer->body.size() << " bytes";
                    break;
                }
                case SweepRangeCase::Parts: {
                    EXPECT_EQ(answer->status, 206);
                    const auto parts = sweepParts(*answer);
                    ASSERT_EQ(parts.size(), c.spans.size()) << answer->header("Content-Type");
                    for (size_t i = 0; i < parts.size(); ++i) {
                        const auto [first, last] = c.spans[i];
                        EXPECT_EQ(parts[i].first, sweepContentRange(first, last, kSweepRangedBytes)) << "part " << i;
                        EXPECT_TRUE(parts[i].second == whole->body.substr(first, last - first + 1)) << "part " << i;
                    }
                    break;
                }
                case SweepRangeCase::Unsatisfiable:
                    EXPECT_EQ(answer->status, 416);
                    EXPECT_EQ(answer->header("Content-Range"), "bytes */" + length);
                    break;
            }
        }
    }
}

// ---- Slow readers ----------------------------------------------------------------------------------

// The whole long answer, read at once.
std::string sweepLongBody(const SweptServer& server, int port) {
    RawHTTPConnection connection(port);
    connection.send(server.longAnswer.text());
    const auto answer = connection.receive(60s);
    if (!answer || answer->status != 200) {
        ADD_FAILURE() << "the long answer cannot be had";
        return {};
    }
    EXPECT_GE(answer->body.size(), kSweepLongBytes);
    return answer->body;
}

// A client limiting its rate (64 KB/s) gets a long answer whole. It reads in bursts: 7 MB at once,
// then nothing for as long as its rate takes to read them, then on at its rate. Scaled down: the
// server drops a client that takes nothing for 1 s, unless what it has taken earns it a longer pause
// (here at 1 MB/s: 7 s); this client pauses 3 s, then takes a little every 16 ms for 2 s, then the
// rest as fast as it can. Its receive buffer is small, so that the rest of the answer waits on the
// server's side during the pause, as it does for a real client whose buffer its burst emptied.
// (Before, a pause was credited with the time spent reading: a burst taken in a moment earned
// nothing, and every server cut this client short.)
TEST_P(EveryServerSweep, AClientReadingInBurstsAt64KBPerSecondGetsALongAnswerWhole) {
    start([](SweepLimits& limits) {
        limits.writeTimeout = 1s;
        limits.lowestRate = 1 << 20;
        limits.longestPause = 10s;
    });
    const std::string expected = sweepLongBody(server(), port());
    ASSERT_FALSE(expected.empty());

    RawHTTPConnection reader(port(), /*receiveBuffer*/ 64 * 1024);
    reader.send(server().longAnswer.text("Connection: close\r\n"));
    // From the moment the answer begins (the server may take a while to make it).
    ASSERT_EQ(reader.peek(9, 30s), "HTTP/1.1 ");
    std::string received;
    bool closed = false;
    constexpr size_t kBurst = 7 << 20;
    const auto burstBound = SweepClock::now() + 60s;
    while (received.size() < kBurst && !closed && SweepClock::now() < burstBound) {
        received += reader.readSome(std::min<size_t>(64 * 1024, kBurst - received.size()), 1s, &closed);
    }
    ASSERT_EQ(received.size(), kBurst) << (closed ? "cut short" : "no more came");
    // The pause a rate-limited client takes after its burst: its length, not a wait for something.
    std::this_thread::sleep_for(3s);
    const auto slowUntil = SweepClock::now() + 2000ms;
    while (SweepClock::now() < slowUntil && !closed) {
        received += reader.readSome(1024, 16ms, &closed);
        std::this_thread::sleep_for(16ms);
    }
    if (!closed) received += reader.readUntilClosed(60s, &closed);
    EXPECT_TRUE(closed);
    const auto answer = RawHTTPConnection::parse(received);
    ASSERT_TRUE(answer) << received.substr(0, 200);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body == expected) << "got " << answer->body.size() << " bytes of " << expected.size();
}

// Clients that ask for long answers and read nothing hold no worker (two here, each of which would
// wait a minute on a socket), and what the server holds for them stays within its memory budget: an
// answer held in memory is taken only while the budget has room for it, else refused with 503.
// Half of them ask for the long answer in two parts.
TEST_P(EveryServerSweep, ManySlowReadersHoldNoWorkerAndNoMemoryPastTheBudget) {
    constexpr size_t kBudget = 24 << 20;
    start([](SweepLimits& limits) {
        limits.workers = 2;
        limits.maxHeldBytes = kBudget;
        limits.writeTimeout = 60s;
    });
    const size_t longBytes = sweepLongBody(server(), port()).size();
    ASSERT_GT(longBytes, 0u);
    const std::string twoParts = "Range: bytes=0-3999999,4000001-\r\n";
    std::vector<RawHTTPConnection> readers;
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back(port());
        readers.back().send(server().longAnswer.text(i % 2 == 1 ? twoParts : ""));
        // Its answer has begun (or been refused) before the next asks, so that what the server holds for
        // those before is known when it answers.
        const std::string start = readers.back().peek(12, 10s);
        statuses.push_back(start.size() == 12 && start.starts_with("HTTP/1.1 ") ? std::atoi(start.c_str() + 9) : 0);
        EXPECT_LE(server().gate().heldBytes(), kBudget);
    }
    const auto taken = std::count_if(statuses.begin(), statuses.end(), [](int s) { return s == 200 || s == 206; });
    const auto refused = std::count(statuses.begin(), statuses.end(), 503);
    EXPECT_EQ(static_cast<size_t>(taken + refused), statuses.size()) << ::testing::PrintToString(statuses);
    if (server().longAnswerHeldInMemory) {
        EXPECT_LE(static_cast<size_t>(taken) * longBytes, kBudget) << ::testing::PrintToString(statuses);
    } else {
        EXPECT_EQ(static_cast<size_t>(taken), statuses.size()) << ::testing::PrintToString(statuses);
    }

    // Others are answered meanwhile.
    const auto small = fetch(server().small.text(), 20s);
    ASSERT_TRUE(small) << "no answer while clients read slowly";
    EXPECT_EQ(small->status, 200);

    // Each taken answer still comes whole as its client reads, and a refused one says when to come back.
    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(i);
        const auto answer = readers[i].receive(60s);
        ASSERT_TRUE(answer) << "cut short";
        EXPECT_EQ(answer->status, statuses[i]);
        if (answer->status == 200) {
            EXPECT_EQ(answer->body.size(), longBytes);
        }
        if (answer->status == 206) {
            EXPECT_GT(answer->body.size(), longBytes - 2);
        }
        if (answer->status == 503) {
            EXPECT_NE(answer->header("Retry-After"), "");
        }
    }
    EXPECT_TRUE(sweepWaitUntil([&] { return server().gate().sendingCount() == 0; })) << server().gate().sendingCount();
}

// ---- Descriptors -----------------------------------------------------------------------------------

// Lowers the process's open-file limit to `room` past its lowest free descriptor for its life.
class SweepLoweredFileLimit {
public:
    explicit SweepLoweredFileLimit(int room) {
        const int lowestFree = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (lowestFree < 0) return;
        ::close(lowestFree);
        ok_ = ::getrlimit(RLIMIT_NOFILE, &before_) == 0;
        rlimit lowered = before_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree + room);
        ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~SweepLoweredFileLimit() {
        if (ok_) ::setrlimit(RLIMIT_NOFILE, &before_);
    }
    SweepLoweredFileLimit(const SweepLoweredFileLimit&) = delete;
    SweepLoweredFileLimit& operator=(const SweepLoweredFileLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit before_{};
    bool ok_ = false;
};

// A crowd of clients reading long answers (here taking nothing) fills the descriptors the process may
// open, one at a time, until one is refused for want of a descriptor; once it has gone, a newcomer is
// answered. The accept waiting for it took its number while the crowd held the others, and that
// number alone used to bound the connections: the newcomer was refused 503 "no descriptor left" by a
// server holding no connection.
TEST_P(EveryServerSweep, ANewcomerIsAnsweredOnceACrowdThatFilledTheDescriptorsHasGone) {
    start();
    // Forty numbers, eight of them kept back; each client takes one for itself, one on the server's
    // side and, for a file it is sent, one more.
    SweepLoweredFileLimit lowered(40);
    ASSERT_TRUE(lowered.ok());
    const size_t before = openDescriptorCount();
    ASSERT_GT(before, 0u);
    std::vector<RawHTTPConnection> crowd;
    bool refused = false;
    while (!refused && crowd.size() < 40) {
        crowd.emplace_back(port(), /*receiveBuffer*/ 4096);
        ASSERT_TRUE(crowd.back().connected());
        crowd.back().send(server().longAnswer.text());
        const std::string head = crowd.back().peek(12, 30s);
        ASSERT_EQ(head.size(), 12u) << "no answer began for client " << crowd.size();
        refused = head == "HTTP/1.1 503";
    }
    ASSERT_TRUE(refused) << "the crowd of " << crowd.size() << " did not fill the descriptors";
    const auto refusal = crowd.back().receive(10s);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->body.find("no descriptor left"), std::string::npos) << refusal->body;
    // The accept waiting for the next client has taken the number after the refused one's (the
    // highest open): the lowest free number is past it. Not asserted: a system whose accept takes its
    // number only once a client comes would put the newcomer low, and has nothing to show here.
    sweepWaitUntil(
        [] {
            const std::vector<int> open = openDescriptorNumbers();
            const int lowestFree = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
            if (lowestFree >= 0) ::close(lowestFree);
            return !open.empty() && lowestFree > open.back() + 1;
        },
        5s);

    crowd.clear();
    EXPECT_TRUE(sweepWaitUntil([&] { return server().gate().sendingCount() == 0 && openDescriptorCount() <= before; }))
        << openDescriptorCount() << " descriptors open, " << before << " before the crowd came";
    const auto answer = fetch(server().small.text());
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, 200) << answer->body;
}

// A burst of clients at once on a server whose process may open few descriptors. Its clients run in
// this process and the server in a child of this test program (the test below, run by itself), whose
// open-file limit is lowered to forty numbers past its lowest free one: the clients' own sockets do
// not count against it. Half of them ask for a file (a sync server has none: a page it does not have),
// half for the small answer (a sync server's from its store), each with Connection: close, twice over; the content hosts answer after 200 ms, so the burst finds every
// worker busy.
//
// The burst used to be accepted before the gate counted the process's descriptors (a socket numbered
// below those kept back was taken as room), and the budget left nothing for the work of the requests
// accepted: the answers found no descriptor for their files (503 "cannot open the file now") or for
// the sanitizers' pipe (a false report that ended the process). And the connections closed to make
// room for newer ones were closed unanswered, whatever their clients had sent (an end of file, or a
// reset under the unread request). Now the process's descriptors never all go, and every client that
// sent its request gets a status line: its answer, or the gate's 503 saying why, with Retry-After.
constexpr const char* kSweepBurstFolder = "MB_SWEEP_BURST_FOLDER";

// The child's side: serves until the parent is done, noting the most descriptors it held at once.
TEST_P(EveryServerSweep, ServesABurstOfClientsInAChildAtALowFileLimit) {
    const char* folder = std::getenv(kSweepBurstFolder);
    if (!folder) GTEST_SKIP() << "run by ABurstOfClientsAtALowFileLimitIsAnsweredWithoutRunningOut, in a child";
    start({}, [](ContentHostOptions& options) { options.latencyMs = 200; });
    namespace fs = std::filesystem;
    const std::string at = folder;
    size_t most = 0;
    rlimit files{};
    {
        SweepLoweredFileLimit lowered(40);
        ASSERT_TRUE(lowered.ok());
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
        // What to ask (a sync server's credentials are the child's), then the port.
        std::ofstream(at + "/requests") << server().rangedGet.text("Connection: close\r\n") << '\0'
                                        << server().small.text("Connection: close\r\n");
        std::ofstream(at + "/port.new") << port();
        fs::rename(at + "/port.new", at + "/port");
        const auto end = SweepClock::now() + 5min;
        std::error_code error;
        while (!fs::exists(at + "/done", error) && SweepClock::now() < end) {
            most = std::max(most, openDescriptorCount());
            std::this_thread::sleep_for(1ms);
        }
    }
    std::ofstream(at + "/most.new") << most << ' ' << files.rlim_cur;
    fs::rename(at + "/most.new", at + "/most");
}

// What one client of a burst did.
struct SweepBurstClient {
    int fd = -1;
    std::string request;
    size_t sent = 0;
    std::string received;
    bool ended = false;
    bool reset = false;  // the connection was reset (or could not be made)
};

// Connects every client at once, sends each its whole request and reads its answer until the server
// closes; bounded.
void sweepBurst(int port, std::vector<SweepBurstClient>& clients, std::chrono::milliseconds bound) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (SweepBurstClient& client : clients) {
        client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (client.fd < 0 ||
            (::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
            client.ended = client.reset = true;
        }
    }
    const auto end = SweepClock::now() + bound;
    std::vector<pollfd> polled;
    std::vector<SweepBurstClient*> open;
    while (SweepClock::now() < end) {
        polled.clear();
        open.clear();
        for (SweepBurstClient& client : clients) {
            if (client.ended) continue;
            const bool sending = client.sent < client.request.size();
            polled.push_back({client.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0});
            open.push_back(&client);
        }
        if (polled.empty()) break;
        if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
        for (size_t i = 0; i < polled.size(); ++i) {
            SweepBurstClient& client = *open[i];
            if ((polled[i].revents & POLLOUT) != 0 && client.sent < client.request.size()) {
                const ssize_t n = ::send(client.fd, client.request.data() + client.sent, client.request.size() - client.sent,
                                         MSG_NOSIGNAL);
                if (n > 0) client.sent += static_cast<size_t>(n);
                if (n < 0 && errno != EAGAIN && errno != EINTR) client.reset = true;
            }
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char bytes[16 * 1024];
            for (;;) {
                const ssize_t n = ::recv(client.fd, bytes, sizeof bytes, 0);
                if (n > 0) {
                    client.received.append(bytes, static_cast<size_t>(n));
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
                if (n < 0) client.reset = true;
                client.ended = true;
                break;
            }
        }
    }
    for (SweepBurstClient& client : clients) {
        if (client.fd >= 0) ::close(client.fd);
        client.fd = -1;
    }
}

TEST_P(EveryServerSweep, ABurstOfClientsAtALowFileLimitIsAnsweredWithoutRunningOut) {
    if (std::getenv(kSweepBurstFolder)) GTEST_SKIP() << "the parent's side";
    namespace fs = std::filesystem;
    TemporaryDirectory folder;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test->name();
    const std::string child = std::string(test->test_suite_name()) + ".ServesABurstOfClientsInAChildAtALowFileLimit" +
                              name.substr(name.find('/'));
    TestChildProcess server(child, {std::string(kSweepBurstFolder) + "=" + folder.path()});
    ASSERT_TRUE(server.started());
    // The child serves until told the clients are done, however this side ends.
    struct Done {
        std::string path;
        ~Done() { std::ofstream{path}; }
    } done{folder.pathFor("done")};
    std::error_code error;
    const bool listening = sweepWaitUntil([&] { return fs::exists(folder.pathFor("port"), error); }, 120s);
    if (!listening) server.kill();
    ASSERT_TRUE(listening) << "the child did not start its server";
    int serving = 0;
    std::ifstream(folder.pathFor("port")) >> serving;
    ASSERT_GT(serving, 0);
    std::string asked[2];
    {
        std::ifstream requests(folder.pathFor("requests"), std::ios::binary);
        std::getline(requests, asked[0], '\0');
        std::getline(requests, asked[1], '\0');
    }
    ASSERT_FALSE(asked[0].empty() || asked[1].empty());

    constexpr size_t kClients = 200;
    size_t answered = 0;
    size_t toldWhy = 0;
    for (int round = 0; round < 2; ++round) {
        std::vector<SweepBurstClient> clients(kClients);
        for (size_t i = 0; i < kClients; ++i) {
            clients[i].request = asked[i % 2];
        }
        sweepBurst(serving, clients, 120s);
        size_t unanswered = 0;
        std::string example;
        for (const SweepBurstClient& client : clients) {
            if (client.sent < client.request.size()) continue;
            const auto answer = RawHTTPConnection::parse(client.received);
            const bool told = answer && answer->status == 503 && answer->body.rfind("server busy:", 0) == 0 &&
                              !answer->header("Retry-After").empty();
            // Any answer of the server's own but a refusal for want of what the gate keeps back.
            const bool own = answer && answer->status != 503 && answer->status != 500;
            if (own) ++answered;
            if (told) ++toldWhy;
            if (!told && !own) {
                ++unanswered;
                if (example.empty()) {
                    example = (client.reset ? "reset after: " : client.ended ? "closed after: " : "still open after: ") +
                              client.received.substr(0, 300);
                }
            }
        }
        EXPECT_EQ(unanswered, 0u) << "round " << round << ": clients that sent their whole request and were not "
                                  << "answered, nor told why (503 from the gate): " << unanswered << " of " << kClients
                                  << "; one " << example;
    }
    EXPECT_GT(answered, 0u) << "no client was answered; " << toldWhy << " were told why not";

    std::ofstream{folder.pathFor("done")};
    EXPECT_EQ(server.wait(), 0) << "the child's server failed";
    size_t most = 0;
    size_t limit = 0;
    std::ifstream(folder.pathFor("most")) >> most >> limit;
    ASSERT_GT(limit, 0u) << "the child said nothing of its descriptors";
    EXPECT_LT(most, limit) << "the child's process held every descriptor it may open";
}

// ---- Large bodies, refusals ------------------------------------------------------------------------

// The headers of a large upload announcing `length` bytes, closed after its answer.
std::string sweepUploadHead(const SweptServer& server, size_t length, std::string_view extra = {}) {
    return server.upload.head("Connection: close\r\n" + std::string(extra) + "Content-Length: " + std::to_string(length) +
                              "\r\n") +
           "\r\n";
}

// Clients that hold large bodies unfinished fill the memory budget (4 MB here) and no more: a large
// request past it is refused (503, which the client reads), small ones are still answered, and what
// the holders held is given back when they finish.
TEST_P(EveryServerSweep, ClientsHoldingLargeBodiesLeaveOthersAnswered) {
    constexpr size_t kBudget = 4 << 20;
    start([](SweepLimits& limits) {
        limits.maxHeldBytes = kBudget;
        limits.drainTime = 30s;
    });
    std::vector<RawHTTPConnection> holders;
    for (int i = 0; i < 3; ++i) {
        holders.emplace_back(port());
        holders.back().send(sweepUploadHead(server(), kSweepBodyBytes) + std::string(kSweepBodyBytes - 1, 'x'));
    }
    ASSERT_TRUE(sweepWaitUntil([&] { return server().gate().heldBytes() >= 3 * kSweepBodyBytes; }))
        << server().gate().heldBytes();

    RawHTTPConnection refused(port());
    refused.send(sweepUploadHead(server(), kSweepBodyBytes) + std::string(kSweepBodyBytes, 'r'));
    const auto refusal = refused.receive(20s);
    ASSERT_TRUE(refusal) << "the refusal was not read";
    EXPECT_EQ(refusal->status, 503);
    EXPECT_EQ(refusal->header("Retry-After"), "1");

    const auto small = fetch(server().small.text(), 20s);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    EXPECT_LE(server().gate().heldBytes(), kBudget);

    for (RawHTTPConnection& holder : holders) {
        holder.send("x");
        const auto answer = holder.receive(20s);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->status, 503);
    }
    holders.clear();
    EXPECT_TRUE(sweepWaitUntil([&] { return server().gate().heldBytes() == 0; })) << server().gate().heldBytes();
    RawHTTPConnection large(port());
    large.send(sweepUploadHead(server(), kSweepBodyBytes) + std::string(kSweepBodyBytes, 'w'));
    const auto taken = large.receive(20s);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->status, 503);
}

// A client still sending its body when the server refuses the request reads the refusal, whichever it
// is: the server does not reset the connection by closing it with the client's bytes unread.
TEST_P(EveryServerSweep, EveryRefusalIsReadByAClientStillSending) {
    constexpr size_t kBudget = 4 << 20;
    start([](SweepLimits& limits) {
        limits.maxHeldBytes = kBudget;
        limits.drainTime = 30s;
    });
    struct Case {
        const char* name;
        int status;
        size_t holders;  // 1 MB bodies held unfinished first, filling the budget
        std::string head;
        size_t body;
    };
    // Header lines past the 64 KB the servers read, with no end in sight.
    std::string padding;
    while (padding.size() < 80 * 1024) padding += "X-Padding: " + std::string(100, 'p') + "\r\n";
    const Case cases[] = {
        {"headers past the limit", 431, 0, server().small.head(padding), 0},
        {"a body past the limit", 413, 0, sweepUploadHead(server(), 6 * kSweepBodyBytes), 6 * kSweepBodyBytes},
        {"a body past the memory budget", 503, 3, sweepUploadHead(server(), kSweepBodyBytes), kSweepBodyBytes},
        {"a length that reads two ways", 400, 0, sweepUploadHead(server(), 5, "Content-Length: 6\r\n"), 2 * kSweepBodyBytes},
        {"chunks past the limit", 413, 0,
         server().upload.head("Connection: close\r\nTransfer-Encoding: chunked\r\n") + "\r\n600000\r\n",
         6 * kSweepBodyBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RawHTTPConnection> holders;
        for (size_t i = 0; i < c.holders; ++i) {
            holders.emplace_back(port());
            holders.back().send(sweepUploadHead(server(), kSweepBodyBytes) + std::string(kSweepBodyBytes - 1, 'x'));
        }
        ASSERT_TRUE(sweepWaitUntil([&] { return server().gate().heldBytes() >= c.holders * kSweepBodyBytes; }))
            << server().gate().heldBytes();
        RawHTTPConnection client(port());
        client.send(c.head);
        // Sent whole, as a client that does not look for an early answer sends it.
        client.send(std::string(c.body, 'b'));
        const auto answer = client.receive(20s);
        ASSERT_TRUE(answer) << "no answer read";
        EXPECT_EQ(answer->status, c.status);
        holders.clear();
        ASSERT_TRUE(sweepWaitUntil([&] { return server().gate().heldBytes() == 0; })) << server().gate().heldBytes();
    }
}

// ---- Requests sent a byte at a time ----------------------------------------------------------------

// A request sent a byte per segment, headers, line ends and body, is answered as it is when sent whole;
// so is one whose headers are long, and others are answered while several such clients send.
TEST_P(EveryServerSweep, RequestsSentAByteAtATimeAreAnsweredAsWhole) {
    start();
    std::string padding;
    while (padding.size() < 8 * 1024) padding += "X-Padding: " + std::string(100, 'p') + "\r\n";
    const SweptRequest& small = server().small;
    // The same request with its header lines ended by LF alone.
    std::string bareLF = small.text();
    const size_t headEnd = bareLF.find("\r\n\r\n") + 4;
    std::string head = bareLF.substr(0, headEnd);
    std::erase(head, '\r');
    bareLF = head + bareLF.substr(headEnd);
    const auto expected = fetch(small.text());
    ASSERT_TRUE(expected);
    struct Case {
        const char* name;
        std::string request;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {"lines ended by CR LF", small.text(), 1ms},
        {"lines ended by LF", bareLF, 1ms},
        {"a body in chunks", small.method == "GET" ? small.text() : small.chunked(7), 1ms},
        {"long headers", small.text(padding), 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHTTPConnection client(port());
        ASSERT_TRUE(client.sendByteByByte(c.request, c.pause));
        const auto answer = client.receive(20s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, expected->status);
        EXPECT_TRUE(answer->body == expected->body) << answer->body.substr(0, 200);
    }

    // Eight clients at once sending long headers a byte at a time: each is answered, and so are others.
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int i = 0; i < 8; ++i) {
        senders.emplace_back([&, request = small.text(padding + padding)] {
            RawHTTPConnection client(port());
            client.sendByteByByte(request, 0ms);
            if (const auto answer = client.receive(30s); answer && answer->status == expected->status) ++answered;
        });
    }
    const auto other = fetch(small.text(), 20s);
    for (std::thread& sender : senders) sender.join();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, expected->status);
    EXPECT_EQ(answered.load(), 8);
}

// ---- A flood of Host values ------------------------------------------------------------------------

// A document a server makes for a request is not kept once for every Host value a client names: one
// client naming a new host with each of a hundred and fifty requests leaves the server's heap holding
// no more than what the server keeps made documents in (1 MB here), and every request answered.
TEST_P(EveryServerSweep, AFloodOfHostValuesHoldsABoundedAmountOfMemory) {
    constexpr size_t kKept = 1 << 20;
    start({}, [](ContentHostOptions& options) { options.documentCacheBytes = kKept; });
    const auto first = fetch(server().flooded.text());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    const size_t before = heapBytesInUse();
    constexpr int kHosts = 150;
    int answered = 0;
    // Fifty requests to a connection: a kept connection serves a bounded number.
    std::optional<RawHTTPConnection> client;
    for (int i = 0; i < kHosts; ++i) {
        if (i % 50 == 0) client.emplace(port());
        client->send(server().flooded.text({}, "host-" + std::to_string(i) + ".example:80"));
        const auto answer = client->receive(20s);
        if (!answer) break;
        answered += answer->status == 200 ? 1 : 0;
    }
    const size_t after = heapBytesInUse();
    EXPECT_EQ(answered, kHosts);
    const size_t grown = after > before ? after - before : 0;
    // Each of the documents is tens of kilobytes: kept for every host they would take several times
    // the margin.
    EXPECT_LT(grown, kKept + (size_t{3} << 20)) << "the heap grew by " << grown / 1024 << " KB for " << kHosts
                                                << " documents of " << first->body.size() << " bytes";
}

// ---- SIGTERM under all of it ------------------------------------------------------------------------

// Every hostile client of the sweep at once, kept at it by threads of their own until the crowd goes:
// clients reading long answers a little at a time (some in parts, one in six hundred), clients
// holding large bodies unfinished or sending their headers a byte at a time, idle connections, and a
// flood of Host values.
class SweepCrowd {
public:
    SweepCrowd(int port, const SweepRequests& requests) {
        std::string many = "Range: bytes=0-99";
        for (int i = 1; i < 600; ++i) many += "," + std::to_string(200 * i) + "-" + std::to_string(200 * i + 99);
        const std::string readersAsk[] = {"", "", "Range: bytes=0-3999999,4000001-\r\n",
                                          "Range: bytes=0-3999999,4000001-\r\n", many + "\r\n"};
        for (const std::string& extra : readersAsk) {
            readers_.emplace_back(port, /*receiveBuffer*/ 16 * 1024);
            readers_.back().send(requests.longAnswer.text(extra));
        }
        for (int i = 0; i < 3; ++i) {
            holders_.emplace_back(port);
            holders_.back().send(requests.upload.head("Content-Length: " + std::to_string(kSweepBodyBytes) + "\r\n") +
                                 "\r\n" + std::string(kSweepBodyBytes - 1, 'x'));
        }
        std::string padding;
        while (padding.size() < 64 * 1024) padding += "X-Padding: " + std::string(100, 'p') + "\r\n";
        trickled_ = requests.small.head(padding);
        for (int i = 0; i < 3; ++i) tricklers_.emplace_back(port);
        for (int i = 0; i < 20; ++i) idle_.emplace_back(port);
        // Each reader's answer has begun before the crowd is let loose.
        for (RawHTTPConnection& reader : readers_) {
            const std::string start = reader.peek(12, 30s);
            if (start != "HTTP/1.1 200" && start != "HTTP/1.1 206") ADD_FAILURE() << "a reader's answer did not begin: " << start;
        }
        trickling_ = std::thread([this] { trickle(); });
        flooding_ = std::thread([this, port, flooded = requests.flooded] { flood(port, flooded); });
    }
    ~SweepCrowd() { stop(); }
    SweepCrowd(const SweepCrowd&) = delete;
    SweepCrowd& operator=(const SweepCrowd&) = delete;

    // Ends every client: their connections are closed.
    void stop() {
        stopping_ = true;
        if (trickling_.joinable()) trickling_.join();
        if (flooding_.joinable()) flooding_.join();
        readers_.clear();
        holders_.clear();
        tricklers_.clear();
        idle_.clear();
    }
    // Requests of the flood answered so far.
    int flooded() const { return flooded_.load(); }

private:
    void trickle() {
        for (size_t at = 0; !stopping_; ++at) {
            // About 250 KB/s each: a long answer takes them half a minute, and their server never waits long
            // for them to take more.
            for (RawHTTPConnection& reader : readers_) reader.readSome(5 * 1024, 0ms);
            for (RawHTTPConnection& trickler : tricklers_) trickler.send(std::string_view(trickled_).substr(at % trickled_.size(), 1));
            std::this_thread::sleep_for(20ms);
        }
    }
    void flood(int port, const SweptRequest& flooded) {
        RawHTTPConnection client(port);
        for (int i = 0; !stopping_; ++i) {
            if (!client.send(flooded.text({}, "flood-" + std::to_string(i) + ".example:80"))) return;
            const auto answer = client.receive(5s);
            if (!answer) return;
            ++flooded_;
        }
    }

    std::vector<RawHTTPConnection> readers_, holders_, tricklers_, idle_;
    std::string trickled_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> flooded_{0};
    std::thread trickling_, flooding_;
};

// A server ends within moments of being told to, whatever its clients are doing: the two programs on
// SIGTERM (with their usual limits, so its clients could hold it for as long as they keep reading), and
// movie-browser's host when the program lets it go.
TEST_P(EveryServerSweep, EndsWhenToldWhateverItsClientsDo) {
    std::unique_ptr<ServerProgram> program;
    std::unique_ptr<TemporaryDirectory> data;
    SweepRequests requests;
    switch (GetParam()) {
        case SweptServerKind::ContentHost:
            program = std::make_unique<ServerProgram>(
                CONTENT_HOST_PROGRAM,
                std::vector<std::string>{"--port", "0", "--root", SweepResources::shared().contentRoot(), "--catalogue-size", "20"});
            requests = contentHostRequests();
            break;
        case SweptServerKind::SyncServer: {
            data = std::make_unique<TemporaryDirectory>();
            std::string error;
            auto store = SyncStore::open(data->pathFor("sync"), &error);
            ASSERT_TRUE(store) << error;
            auto prepared = prepareSweepSyncData(*store);
            ASSERT_TRUE(prepared);
            requests = *prepared;
            store.reset();
            program = std::make_unique<ServerProgram>(
                SYNC_SERVER_PROGRAM,
                std::vector<std::string>{"--port", "0", "--quiet", "--workers", "4", "--data", data->pathFor("sync")});
            break;
        }
        case SweptServerKind::MovieBrowsersHost:
            start();
            requests = server();
            break;
    }
    const int serving = program ? program->waitUntilListening() : port();
    ASSERT_GT(serving, 0);
    SweepCrowd crowd(serving, requests);
    ASSERT_TRUE(sweepWaitUntil([&] { return crowd.flooded() >= 20; })) << "the flood was not answered";

    if (program) {
        const auto status = program->signalAndWait(SIGTERM, 20s);
        crowd.stop();
        ASSERT_TRUE(status) << "still running 20 s after SIGTERM";
        EXPECT_EQ(*status, 0) << program->errors();
    } else {
        auto stopped = std::async(std::launch::async, [this] { server_.reset(); });
        const bool ended = stopped.wait_for(20s) == std::future_status::ready;
        // Its clients go, so that a server that waits for them ends too.
        crowd.stop();
        stopped.wait();
        EXPECT_TRUE(ended) << "still serving 20 s after it was told to stop";
    }
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ContentHost, EveryServerSweep, ::testing::Values(SweptServerKind::ContentHost),
                         sweptServerName);
INSTANTIATE_TEST_SUITE_P(SyncServer, EveryServerSweep, ::testing::Values(SweptServerKind::SyncServer),
                         sweptServerName);
INSTANTIATE_TEST_SUITE_P(MovieBrowsersHost, EveryServerSweep, ::testing::Values(SweptServerKind::MovieBrowsersHost),
                         sweptServerName);
