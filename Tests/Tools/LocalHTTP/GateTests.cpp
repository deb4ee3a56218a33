#include <gtest/gtest.h>

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LocalHTTP/LocalHTTPService.h"
#include "Support/OpenDescriptors.h"
#include "Support/RawHTTPConnection.h"

// The gate on its own, with a small memory budget (4 MB, with bodies of up to 1 MB) so that a few
// clients fill it, few workers, and a hook into what it refuses.
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t kBudget = 4 << 20;
constexpr size_t kBody = 1 << 20;
// Far more than the sockets' buffers on both sides take.
constexpr size_t kLongAnswer = 16 << 20;
const std::string& longAnswer() {
    static const auto* bytes = [] {
        auto* made = new std::string(kLongAnswer, '\0');
        for (size_t i = 0; i < kLongAnswer; ++i) (*made)[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
        return made;
    }();
    return *bytes;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto end = SteadyClock::now() + bound;
    while (!condition()) {
        if (SteadyClock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class GateTest : public ::testing::Test {
protected:
    // Limits of a fixture of its own.
    virtual void adjust(GatedHTTPServer::Limits&) {}

    void SetUp() override {
        GatedHTTPServer::Limits limits;
        limits.maxBodyBytes = kBody;
        limits.maxHeldBytes = kBudget;
        limits.workers = 4;
        // A refused client's bytes are drained for as long as a slow machine may need.
        limits.drainTime = std::chrono::seconds(30);
        adjust(limits);
        service_ = std::make_unique<LocalHTTPService>(limits);
        service_->server().Get("/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("small\n", "text/plain");
        });
        service_->server().Post("/upload", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
        // Long answers: one made piece by piece, one held whole in memory.
        service_->server().Get("/long", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kLongAnswer, "application/octet-stream",
                                          [](size_t offset, size_t length, httplib::DataSink& sink) {
                                              return sink.write(longAnswer().data() + offset, std::min<size_t>(length, 32 * 1024));
                                          });
        });
        service_->server().Get("/long-held", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(longAnswer(), "application/octet-stream");
        });
        // Of unknown length: written by its worker, which waits for the client.
        service_->server().Get("/long-chunked", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= kLongAnswer) {
                    sink.done();
                    return true;
                }
                return sink.write(longAnswer().data() + offset, std::min<size_t>(kLongAnswer - offset, 32 * 1024));
            });
        });
        // Answered once the test lets it go, or the server stops (its owner then gives up the work its
        // requests wait for), or after half a minute.
        service_->server().setStopHandler([this] { release(); });
        service_->server().Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(heldMutex_);
            ++heldCalls_;
            heldChanged_.notify_all();
            heldChanged_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
            response.set_content("held\n", "text/plain");
        });
        service_->server().setRefusalLogger([this](const std::string&, std::string_view, int) {
            std::function<void()> hook;
            {
                std::lock_guard lock(hookMutex_);
                hook = onRefusal_;
            }
            if (hook) hook();
        });
        std::string error;
        ASSERT_TRUE(service_->bind(0, &error)) << error;
        service_->start();
    }
    void TearDown() override {
        release();
        service_->stop();
        for (int fd : fds_) ::close(fd);
    }

    GatedHTTPServer& gate() { return service_->server(); }
    // The requests for /held that have come to their handler; letting them all go.
    size_t heldCalls() {
        std::lock_guard lock(heldMutex_);
        return heldCalls_;
    }
    void release() {
        std::lock_guard lock(heldMutex_);
        released_ = true;
        heldChanged_.notify_all();
    }
    // Run on the gate's own thread each time it refuses a request, before it closes the connection.
    void onRefusal(std::function<void()> hook) {
        std::lock_guard lock(hookMutex_);
        onRefusal_ = std::move(hook);
    }

    // `receiveBuffer`: the socket's receive buffer, when not the system's (a client that reads slowly).
    // `made`: a socket made beforehand, when the process may have no descriptor left for one.
    int connect(int receiveBuffer = 0, int made = -1) {
        const int fd = made >= 0 ? made : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(service_->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect";
            if (fd >= 0) ::close(fd);
            return -1;
        }
        // A send never waits long on a server that stopped reading.
        const timeval bound{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        std::lock_guard lock(fdsMutex_);
        fds_.push_back(fd);
        return fd;
    }
    void close(int fd) {
        std::lock_guard lock(fdsMutex_);
        std::erase(fds_, fd);
        ::close(fd);
    }

    static void sendAll(int fd, const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    // What the server sends until it closes the connection, or until `bound` passes.
    static std::string answerOn(int fd, std::chrono::milliseconds bound, bool* closed = nullptr) {
        std::string text;
        if (closed) *closed = false;
        const auto end = SteadyClock::now() + bound;
        while (SteadyClock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (closed) *closed = true;
                break;
            }
        }
        return text;
    }

    // One whole answer (headers and a body of its Content-Length) read from a kept connection, within
    // `bound`; what came when the bound passed or the connection ended otherwise.
    static std::string oneAnswerOn(int fd, std::chrono::milliseconds bound) {
        std::string text;
        const auto end = SteadyClock::now() + bound;
        size_t whole = std::string::npos;
        while (text.size() < whole && SteadyClock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[64 * 1024];
            const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, whole - text.size()), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
            const size_t headersEnd = text.find("\r\n\r\n");
            const size_t length = text.find("Content-Length: ");
            if (whole == std::string::npos && headersEnd != std::string::npos && length < headersEnd) {
                whole = headersEnd + 4 + std::stoul(text.substr(length + 16));
            }
        }
        return text;
    }

    httplib::Result get(const std::string& path, time_t timeoutSeconds = 3) {
        httplib::Client client("127.0.0.1", service_->port());
        client.set_connection_timeout(timeoutSeconds);
        client.set_read_timeout(timeoutSeconds);
        return client.Get(path.c_str());
    }
    httplib::Result post(const std::string& body) {
        httplib::Client client("127.0.0.1", service_->port());
        client.set_connection_timeout(3);
        client.set_read_timeout(3);
        return client.Post("/upload", body, "application/octet-stream");
    }

    std::unique_ptr<LocalHTTPService> service_;
    std::mutex fdsMutex_;  // a hook may connect from the gate's thread
    std::vector<int> fds_;
    std::mutex hookMutex_;
    std::function<void()> onRefusal_;
    std::mutex heldMutex_;
    std::condition_variable heldChanged_;
    size_t heldCalls_ = 0;
    bool released_ = false;
};

// The budget for the buffers of unfinished requests: large requests past it are answered 503 at once,
// small ones are still answered, and what the clients held is given back when they go.
using GateMemoryBudgetTest = GateTest;
// How the gate learns of new clients and of kept connections coming back from their workers.
using GateWakeUpTest = GateTest;

// The headers of a 1 MB upload, closed after its answer so that the answer is read whole at once.
std::string uploadHead() {
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " + std::to_string(kBody) +
           "\r\n\r\n";
}

}  // namespace

TEST_F(GateMemoryBudgetTest, LargeRequestsPastTheBudgetAreRefusedWhileSmallOnesAreAnswered) {
    // Three clients send all of a 1 MB body but its last byte: what the large requests may take of
    // the budget (all but an eighth) holds three.
    std::vector<int> holders;
    for (int i = 0; i < 3; ++i) {
        holders.push_back(connect());
        sendAll(holders.back(), uploadHead() + std::string(kBody - 1, 'x'));
    }
    ASSERT_TRUE(waitUntil([&] { return gate().heldBytes() >= 3 * kBody; })) << gate().heldBytes();

    // A fourth is answered 503 as soon as it announces its length, before it sends its body.
    const int refused = connect();
    const auto announced = SteadyClock::now();
    sendAll(refused, uploadHead());
    bool closed = false;
    const std::string answer = answerOn(refused, std::chrono::seconds(5), &closed);
    EXPECT_LT(SteadyClock::now() - announced, std::chrono::seconds(3));
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(closed);

    // A chunked body that grows past the budget is refused once it would pass it (a 503, or the
    // connection closed while the client still sends), long before its 1 MB.
    const int chunked = connect();
    sendAll(chunked, "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'y') + "\r\n";
    for (int i = 0; i < 48; ++i) sendAll(chunked, chunk);
    const std::string chunkedAnswer = answerOn(chunked, std::chrono::seconds(5), &closed);
    EXPECT_TRUE(closed || chunkedAnswer.starts_with("HTTP/1.1 503 ")) << chunkedAnswer.substr(0, 100);
    EXPECT_LE(gate().heldBytes(), kBudget);

    // Small requests are answered all along: headers alone, and a small body.
    auto small = get("/small");
    ASSERT_TRUE(small) << httplib::to_string(small.error());
    EXPECT_EQ(small->status, 200);
    auto smallUpload = post(std::string(1000, 'z'));
    ASSERT_TRUE(smallUpload) << httplib::to_string(smallUpload.error());
    EXPECT_EQ(smallUpload->status, 200);
    EXPECT_EQ(smallUpload->body, "1000");
    EXPECT_LE(gate().heldBytes(), kBudget);

    // The holders finish: each is answered, and what they held is given back.
    for (int fd : holders) {
        sendAll(fd, "x");
        EXPECT_NE(answerOn(fd, std::chrono::seconds(5)).find(std::to_string(kBody)), std::string::npos);
        close(fd);
    }
    EXPECT_TRUE(waitUntil([&] { return gate().heldBytes() == 0; })) << gate().heldBytes();

    // Then a large request is taken again.
    auto large = post(std::string(kBody, 'w'));
    ASSERT_TRUE(large) << httplib::to_string(large.error());
    EXPECT_EQ(large->status, 200);
    EXPECT_EQ(large->body, std::to_string(kBody));
}

// Small requests that never end (headers sent slowly) could fill the budget too: a new small request
// then makes room by closing the connections that have waited longest.
TEST_F(GateMemoryBudgetTest, SmallRequestsMakeRoomByClosingTheOldestWhenTheBudgetIsFull) {
    std::string padding = "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    while (padding.size() < 15000) padding += "X-Padding: " + std::string(100, 'p') + "\r\n";
    std::vector<int> slow;
    for (size_t i = 0; i < kBudget / padding.size() + 8; ++i) {
        slow.push_back(connect());
        sendAll(slow.back(), padding);
        // One after another, so that the first is the oldest.
        if (i == 0) {
            ASSERT_TRUE(waitUntil([&] { return gate().heldBytes() >= padding.size(); }));
        }
    }
    // Nearly full (the oldest may have gone already to make room for the last ones).
    ASSERT_TRUE(waitUntil([&] { return gate().heldBytes() >= kBudget * 3 / 4; })) << gate().heldBytes();
    EXPECT_LE(gate().heldBytes(), kBudget);

    auto small = get("/small");
    ASSERT_TRUE(small) << httplib::to_string(small.error());
    EXPECT_EQ(small->status, 200);
    bool closed = false;
    answerOn(slow.front(), std::chrono::seconds(3), &closed);
    EXPECT_TRUE(closed);
    EXPECT_LE(gate().heldBytes(), kBudget);
}

// Answers are built by the workers in memory the budget does not count, each in an arena of the
// allocator that keeps what it freed (64 workers of the content host kept 1.2 GB after one client had
// asked 200 times for a page of theaters). The gate gives it back once it is idle after answers, even
// when the bytes it counts never rose.
TEST_F(GateMemoryBudgetTest, WhatTheWorkersFreedIsGivenBackOnceTheGateIsIdle) {
    const size_t before = gate().memoryTrims();
    httplib::Client client("127.0.0.1", service_->port());
    for (int i = 0; i < 3; ++i) {
        const auto answer = client.Get("/small");
        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
    }
    // Bounded only so that a gate that never gives it back fails the test instead of hanging it.
    EXPECT_TRUE(waitUntil([&] { return gate().memoryTrims() > before; }, std::chrono::seconds(120)));
}

// A client that connects while the gate is busy taking in other connections is served, although the
// gate has nothing else to do afterwards. Here the gate is held, on its own thread, refusing the
// second of two pipelined requests that came back with their kept connection, while a new client
// connects and sends a whole request.
TEST_F(GateWakeUpTest, AClientConnectingWhileTheGateTakesInAKeptConnectionIsServed) {
    std::atomic<int> late{-1};
    onRefusal([&] {
        if (late.load() != -1) return;
        const size_t accepted = gate().acceptedCount();
        const int fd = connect();
        sendAll(fd, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // Accepted and passed to the gate, which is still here.
        EXPECT_TRUE(waitUntil([&] { return gate().acceptedCount() > accepted; }));
        late = fd;
    });
    const int kept = connect();
    sendAll(kept, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                  "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n");
    bool closed = false;
    const std::string answers = answerOn(kept, std::chrono::seconds(5), &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 400 Bad Request\r\n"), std::string::npos) << answers;
    ASSERT_NE(late.load(), -1);

    const std::string answer = answerOn(late.load(), std::chrono::seconds(3), &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "no answer in 3 s: " << answer;
    EXPECT_TRUE(closed);
}

namespace {

// Two workers, and a worker that would wait a minute for a socket to take an answer: clients that
// read long answers slowly, or not at all, must not keep them.
class GateSlowReadersTest : public GateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override {
        limits.workers = 2;
        limits.writeTimeout = std::chrono::seconds(60);
        // Room for the long answers held in memory.
        limits.maxHeldBytes = 8 * kLongAnswer;
    }
};

// Few connections may wait, and one that has sent nothing is idle at once.
class GateCrowdTest : public GateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override {
        limits.maxWaiting = 2;
        limits.idleGrace = std::chrono::milliseconds(0);
    }
};

using GateRefusalTest = GateTest;

bool isWholeLongAnswer(const std::string& answer) {
    const size_t bodyStart = answer.find("\r\n\r\n") + 4;
    return answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 && answer.compare(bodyStart, std::string::npos, longAnswer()) == 0;
}

}  // namespace

TEST_F(GateSlowReadersTest, ClientsThatDoNotReadTheirLongAnswersHoldNoWorker) {
    // Twice as many clients as workers ask for long answers, on kept connections, and read nothing.
    std::vector<int> readers;
    for (const char* path : {"/long", "/long-held", "/long", "/long-held"}) {
        readers.push_back(connect(/*receiveBuffer*/ 4096));
        sendAll(readers.back(), std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Others are answered meanwhile (a worker held by a slow reader would be held for a minute).
    for (int i = 0; i < 3; ++i) {
        auto small = get("/small", /*timeoutSeconds*/ 20);
        ASSERT_TRUE(small) << "no answer while clients read slowly: " << httplib::to_string(small.error());
        EXPECT_EQ(small->status, 200);
    }
    // Each slow client still gets its whole answer as it reads, then its connection serves its next
    // request.
    for (int fd : readers) {
        EXPECT_TRUE(isWholeLongAnswer(oneAnswerOn(fd, std::chrono::seconds(60))));
        sendAll(fd, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_NE(oneAnswerOn(fd, std::chrono::seconds(10)).find("\r\n\r\nsmall\n"), std::string::npos);
    }
    EXPECT_TRUE(waitUntil([&] { return gate().sendingCount() == 0; }));
}

// A server stops whatever its clients do: answers left to the sender are dropped, and a worker
// waiting for its client to read (an answer of unknown length) stops waiting, although the client
// has a minute to take a byte.
TEST_F(GateSlowReadersTest, AServerStopsWhileClientsHaveNotReadTheirAnswers) {
    std::vector<int> readers;
    for (const char* path : {"/long", "/long-held", "/long", "/long-chunked"}) {
        readers.push_back(connect(/*receiveBuffer*/ 4096));
        sendAll(readers.back(), std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    ASSERT_TRUE(waitUntil([&] { return gate().sendingCount() == 3; })) << gate().sendingCount();
    // The last answer has begun: its worker writes it, waiting for the client.
    ASSERT_TRUE(waitUntil([&] {
        int unread = 0;
        return ::ioctl(readers.back(), FIONREAD, &unread) == 0 && unread > 0;
    }));
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        service_->stop();
        stopped = true;
    });
    EXPECT_TRUE(waitUntil([&] { return stopped.load(); }, std::chrono::seconds(30))) << "the server waits for its clients";
    // Were it still waiting, the clients going would end the wait.
    for (int fd : readers) close(fd);
    stopping.join();
}

// A server stops at once whatever its requests wait for. Its owner is told as it begins to stop, and
// gives up the long work that requests being answered wait for (the content host's encodings); those
// are then finished. Requests still waiting for a worker are dropped, not answered one by one: each
// could take long (the sync server builds answers of megabytes), and the server would not end before
// all were.
TEST_F(GateSlowReadersTest, AServerStopsWithoutWaitingForLongWorkOrQueuedRequests) {
    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(connect());
        sendAll(clients.back(), "GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    // Both workers hold one; the three others are queued for them, none left with the gate.
    ASSERT_TRUE(waitUntil([&] { return heldCalls() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return gate().acceptedCount() == 5 && gate().waitingCount() == 0; }));
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        service_->stop();
        stopped = true;
    });
    // The handlers would hold their workers for half a minute.
    EXPECT_TRUE(waitUntil([&] { return stopped.load(); }, std::chrono::seconds(20))) << "the server waits for its requests";
    stopping.join();
    EXPECT_EQ(heldCalls(), 2u);
    size_t answered = 0;
    for (int fd : clients) {
        bool closed = false;
        const std::string answer = answerOn(fd, std::chrono::seconds(5), &closed);
        EXPECT_TRUE(closed);
        if (answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0) ++answered;
    }
    EXPECT_EQ(answered, 2u);
}

// A request that came while the gate was busy with others waits, unread, in its socket: it is not
// taken for an idle connection and closed when many connections wait. The gate is held here, on its
// own thread, refusing a request, while more clients than may wait connect and send whole requests.
TEST_F(GateCrowdTest, RequestsWaitingUnreadInTheirSocketsAreAnsweredWhenManyConnectionsWait) {
    std::vector<int> late;
    std::atomic<bool> held{false};
    onRefusal([&] {
        if (held.exchange(true)) return;
        const size_t accepted = gate().acceptedCount();
        for (int i = 0; i < 4; ++i) {
            late.push_back(connect());
            sendAll(late.back(), "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        }
        EXPECT_TRUE(waitUntil([&] { return gate().acceptedCount() >= accepted + 4; }));
    });
    const int refused = connect();
    sendAll(refused, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n");
    EXPECT_NE(answerOn(refused, std::chrono::seconds(5)).find("400 Bad Request"), std::string::npos);
    ASSERT_TRUE(held.load());
    for (int fd : late) {
        const std::string answer = answerOn(fd, std::chrono::seconds(5));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "closed without an answer: " << answer;
    }
}

// A client still sending its body when it is refused reads the refusal: the gate does not reset the
// connection by closing it with the client's bytes unread.
TEST_F(GateRefusalTest, AClientStillSendingItsBodyReadsItsRefusal) {
    struct Case {
        const char* name;
        int status;
        size_t holders;  // 1 MB bodies held unfinished first, filling the budget
        size_t body;
    };
    for (const Case& c : {Case{"a body past the limit", 413, 0, 6 * kBody},
                          Case{"a body past the memory budget", 503, 3, kBody}}) {
        SCOPED_TRACE(c.name);
        std::vector<int> holders;
        for (size_t i = 0; i < c.holders; ++i) {
            holders.push_back(connect());
            sendAll(holders.back(), uploadHead() + std::string(kBody - 1, 'x'));
        }
        ASSERT_TRUE(waitUntil([&] { return gate().heldBytes() >= c.holders * kBody; })) << gate().heldBytes();
        auto refused = post(std::string(c.body, 'r'));
        ASSERT_TRUE(refused) << "no answer: " << httplib::to_string(refused.error());
        EXPECT_EQ(refused->status, c.status);
        if (c.status == 503) {
            EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
        }
        for (int fd : holders) close(fd);
        ASSERT_TRUE(waitUntil([&] { return gate().heldBytes() == 0; })) << gate().heldBytes();
    }
}

// A request line longer than the library reads (a link of over 8 KB) is refused with 414 and, like
// the gate's own refusals, a body that says why, whatever the method; a link just short of it is
// served. Every server stands behind the gate: the content host, the sync server and the program's
// own host.
TEST_F(GateRefusalTest, ALinkTooLongToReadIsRefusedWithTheReason) {
    httplib::Client client("127.0.0.1", service_->port());
    client.set_connection_timeout(3);
    client.set_read_timeout(3);
    const std::string tooLong = "/small?x=" + std::string(9000, 'a'), within = "/small?x=" + std::string(8000, 'a');
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "POST" : "GET");
        auto refused = posted ? client.Post(tooLong.c_str(), "body", "text/plain") : client.Get(tooLong.c_str());
        ASSERT_TRUE(refused) << httplib::to_string(refused.error());
        EXPECT_EQ(refused->status, 414);
        EXPECT_NE(refused->body.find("request line too long"), std::string::npos) << refused->body;
        EXPECT_EQ(refused->get_header_value("Content-Type"), "text/plain");
    }
    auto served = client.Get(within.c_str());
    ASSERT_TRUE(served) << httplib::to_string(served.error());
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "small\n");
}

namespace {

// A client that takes nothing for two seconds is dropped; the budget has room for a few long answers
// held in memory.
class GateSlowLinkTest : public GateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override {
        limits.writeTimeout = std::chrono::seconds(2);
        limits.maxHeldBytes = 8 * kLongAnswer;
    }
};

// What a client on a slow link reads of `path`: 10 KB a second for `slowFor`, then the rest at once.
// Its receive buffer is small, so that little of what it has not read waits on its side, and its
// system takes a little at a time as it reads. The body; nothing when the answer was cut short.
std::optional<std::string> readOverSlowLink(int port, const std::string& path, std::chrono::milliseconds slowFor) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60);
    client.set_socket_options([](socket_t fd) {
        const int size = 2048;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    });
    std::string body;
    const auto slowUntil = SteadyClock::now() + slowFor;
    auto result = client.Get(path.c_str(), [&](const char* data, size_t length) {
        body.append(data, length);
        // The pace of the link, not a wait for something to happen.
        if (SteadyClock::now() < slowUntil) std::this_thread::sleep_for(std::chrono::milliseconds(length / 10));
        return true;
    });
    if (!result || result->status != 200) return std::nullopt;
    return body;
}

// Whether the connection has been reset by the server (within `bound`), without reading from it.
bool resetByServer(int fd, std::chrono::milliseconds bound) {
    return waitUntil(
        [fd] {
            int error = 0;
            socklen_t length = sizeof error;
            return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == ECONNRESET;
        },
        bound);
}

}  // namespace

// A client on a slow link takes a little at a time, less in the write time-out than its socket needs
// drained before it says it has room (half of what it may hold unsent, or a third of its send buffer):
// the socket does not say so for longer than that. But the client reads all along, and gets its whole
// answer, whoever writes it.
TEST_F(GateSlowLinkTest, AClientReadingSlowlyAllAlongGetsItsWholeAnswer) {
    const std::pair<const char*, const char*> cases[] = {
        {"a body made piece by piece, left to the sender", "/long"},
        {"a body held in memory, left to the sender", "/long-held"},
        {"a body of unknown length, written by its worker", "/long-chunked"},
    };
    // Slowly for twice the write time-out: past the half second a worker keeps a client that does not
    // keep up, and past the time-out after it.
    std::vector<std::optional<std::string>> bodies(std::size(cases));
    std::vector<std::thread> readers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        readers.emplace_back([&, i] { bodies[i] = readOverSlowLink(service_->port(), cases[i].second, std::chrono::seconds(4)); });
    }
    for (auto& reader : readers) reader.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        if (!bodies[i]) {
            ADD_FAILURE() << "the answer was cut short";
            continue;
        }
        EXPECT_EQ(bodies[i]->size(), kLongAnswer);
        EXPECT_TRUE(*bodies[i] == longAnswer());
    }
}

// A client that takes nothing for the write time-out is dropped, and its connection reset: the kernel
// frees at once what it still held to send it (megabytes a client), rather than trying for minutes to
// deliver it to a client that does not read.
TEST_F(GateSlowLinkTest, AClientThatTakesNothingIsDroppedAndItsConnectionReset) {
    const char* paths[] = {"/long", "/long-held", "/long-chunked"};
    std::vector<int> clients;
    for (const char* path : paths) {
        clients.push_back(connect(/*receiveBuffer*/ 4096));
        sendAll(clients.back(), std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    for (size_t i = 0; i < std::size(paths); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_TRUE(resetByServer(clients[i], std::chrono::seconds(20)));
    }
    EXPECT_TRUE(waitUntil([&] { return gate().sendingCount() == 0; }));
}

// An answer handed to the sender while the sender takes in others is written, although the sender has
// nothing else to write afterwards. Here the sender is held, on its own thread, as it takes in a first
// answer, whose client goes (so that answer ends as soon as it is written to); meanwhile a second
// client asks for a long answer, which its worker leaves to the sender.
TEST_F(GateSlowLinkTest, AnAnswerHandedToTheSenderWhileItTakesInAnotherIsWritten) {
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    std::atomic<bool> held{false};
    gate().setSenderTurnHook([&] {
        if (first.load() == -1 || gate().sendingCount() == 0 || held.exchange(true)) return;
        const linger reset{1, 0};
        ::setsockopt(first.load(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(first.load());
        const int fd = connect(/*receiveBuffer*/ 4096);
        sendAll(fd, "GET /long HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(waitUntil([&] { return gate().sendingCount() == 2; })) << gate().sendingCount();
        second = fd;
    });
    const int fd = connect(/*receiveBuffer*/ 4096);
    first = fd;
    sendAll(fd, "GET /long HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return second.load() != -1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(isWholeLongAnswer(oneAnswerOn(second.load(), std::chrono::seconds(20))));
    gate().setSenderTurnHook(nullptr);
}

namespace {

// Room in the memory budget for three long answers held in memory, not four.
class GateAnswerBudgetTest : public GateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override { limits.maxHeldBytes = 4 * kLongAnswer; }
};

}  // namespace

// The bodies held in memory for answers that clients read slowly count against the memory budget:
// past it, a long answer is 503 until those clients have read theirs, so clients that never read do
// not fill the server, however many.
TEST_F(GateAnswerBudgetTest, BodiesHeldForSlowReadersCountAgainstTheBudget) {
    std::vector<int> readers;
    for (size_t i = 0; i < 3; ++i) {
        readers.push_back(connect(/*receiveBuffer*/ 4096));
        sendAll(readers.back(), "GET /long-held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return gate().sendingCount() == i + 1; })) << gate().sendingCount();
    }
    EXPECT_GE(gate().heldBytes(), 3 * kLongAnswer);
    EXPECT_LE(gate().heldBytes(), 4 * kLongAnswer);

    auto refused = get("/long-held");
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    // Short answers, and long ones read piece by piece from elsewhere, are still given.
    auto small = get("/small");
    ASSERT_TRUE(small) << httplib::to_string(small.error());
    EXPECT_EQ(small->status, 200);

    // Once the readers have read theirs, long answers are given again.
    for (int fd : readers) EXPECT_TRUE(isWholeLongAnswer(oneAnswerOn(fd, std::chrono::seconds(30))));
    EXPECT_TRUE(waitUntil([&] { return gate().heldBytes() < kLongAnswer; })) << gate().heldBytes();
    auto again = get("/long-held", /*timeoutSeconds*/ 30);
    ASSERT_TRUE(again) << httplib::to_string(again.error());
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(again->body.size(), kLongAnswer);
}

namespace {

// What a server behind the gate logs: the requests its logger was told of, and the refusals.
struct GateLogLines {
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::string> refusals;

    std::vector<std::string> refusalsSoFar() {
        std::lock_guard lock(mutex);
        return refusals;
    }
};

// A client that takes nothing for a second is dropped, unless it has taken some of its answer: then
// it may pause as long again as what it took would take at 64 KB a second, up to four seconds. Room
// for twelve workers, so that every answer of a test begins at once (a request queued for a worker
// would begin after its client's pause), and answers of unknown length, each of which holds one, are
// all written at once.
class GatePausingReadersTest : public GateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override {
        limits.workers = 12;
        limits.writeTimeout = std::chrono::seconds(1);
        limits.longestPause = std::chrono::seconds(4);
        limits.lowestRate = 64 * 1024;
        limits.maxHeldBytes = 8 * kLongAnswer;
    }

    // What a client reads of the answer on `fd`: `burst` bytes as fast as it can, then a little (4 KB)
    // every 50 ms for `readFor`, the pace of a slow link; then nothing until `pause` returns; then the
    // rest, as fast as it can, until the server closes the connection. Its socket's receive buffer must
    // be small, so that the server sees it take a little at a time as it reads, and nothing while it
    // pauses.
    static std::string readWithAPause(int fd, std::chrono::milliseconds readFor, const std::function<void()>& pause,
                                      size_t burst = 0) {
        std::string text;
        // From the answer's first bytes: a busy machine may begin it late, and a client that had read
        // nothing meanwhile would have read less than its case says.
        pollfd first{fd, POLLIN, 0};
        if (::poll(&first, 1, 30000) != 1) return text;
        while (text.size() < burst) {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, burst - text.size()), 0);
            if (n == 0 || (n < 0 && errno != EINTR)) return text;
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
        }
        const auto readUntil = SteadyClock::now() + readFor;
        while (SteadyClock::now() < readUntil) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return text;
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
            // The pace of the link, not a wait for something to happen.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        pause();
        return text + answerOn(fd, std::chrono::seconds(60));
    }
};

// Clients that read below the lowest rate (64 KB a second) are counted slow once they are behind it
// past the write time-out (a second); one that has taken a burst of megabytes may pause for long.
class GateReadersBelowTheLowestRateTest : public GatePausingReadersTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override {
        GatePausingReadersTest::adjust(limits);
        limits.longestPause = std::chrono::seconds(60);
    }

    // Six clients read a long answer a little now and then (1 KB every 100 ms, never quiet for the
    // write time-out), and one takes 2 MB at once and pauses, past the write time-out but within
    // what its burst earned (half a minute). Meanwhile the process's open-file limit is lowered to
    // leave it `room` descriptors past the sockets of `newClients`, made first, which then connect and
    // ask for a small answer, and get it. Then all read on: the slow answers closed to make room are
    // cut short, the others come whole, and the client that read in a burst gets its answer whole.
    void expectNewClientsAnsweredBesideSlowReaders(size_t newClients, int room) {
        constexpr size_t kSlow = 6;
        std::vector<int> clients;
        for (size_t i = 0; i <= kSlow; ++i) {
            clients.push_back(connect(/*receiveBuffer*/ 4096));
            sendAll(clients.back(), "GET /long HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        }
        std::mutex resumeMutex;
        std::condition_variable resumeChanged;
        bool resume = false;
        auto resumed = [&] {
            std::lock_guard lock(resumeMutex);
            return resume;
        };
        std::vector<std::string> texts(kSlow + 1);
        std::vector<std::thread> readers;
        for (size_t i = 0; i < kSlow; ++i) {
            readers.emplace_back([&, i] {
                std::string& text = texts[i];
                while (!resumed()) {
                    char buffer[1024];
                    const ssize_t n = ::recv(clients[i], buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
                    if (n > 0) text.append(buffer, static_cast<size_t>(n));
                    // The pace of the link, not a wait for something to happen.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                text += answerOn(clients[i], std::chrono::seconds(60));
            });
        }
        readers.emplace_back([&] {
            texts[kSlow] = readWithAPause(
                clients[kSlow], std::chrono::milliseconds(0),
                [&] {
                    std::unique_lock lock(resumeMutex);
                    resumeChanged.wait_for(lock, std::chrono::seconds(60), [&] { return resume; });
                },
                /*burst*/ 2 << 20);
        });
        // Every answer is with the sender, and the six slow ones are counted slow.
        const bool slow = waitUntil([&] { return gate().slowCount() == kSlow; }, std::chrono::seconds(30));
        EXPECT_TRUE(slow) << gate().slowCount() << " of " << gate().sendingCount();

        std::vector<int> sockets;
        for (size_t i = 0; i < newClients; ++i) sockets.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        rlimit before{};
        // The lowest of several looks: another thread's descriptor open for a moment (the server's
        // count of its descriptors, a sanitizer's pipe) can hold the lowest number, and the limit then
        // left more room than meant, so that no slow client had to make any.
        int lowestFree = -1;
        for (int look = 0; look < 20; ++look) {
            const int probe = ::fcntl(clients.front(), F_DUPFD_CLOEXEC, 0);
            if (probe < 0) break;
            ::close(probe);
            lowestFree = lowestFree < 0 ? probe : std::min(lowestFree, probe);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the looks spread over a moment
        }
        if (::getrlimit(RLIMIT_NOFILE, &before) == 0 && lowestFree >= 0) {
            rlimit lowered = before;
            lowered.rlim_cur = static_cast<rlim_t>(lowestFree + room);
            EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
            std::vector<int> newcomers;
            for (int made : sockets) {
                newcomers.push_back(connect(/*receiveBuffer*/ 0, made));
                sendAll(newcomers.back(), "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            }
            std::vector<std::string> answers;
            for (int fd : newcomers) answers.push_back(answerOn(fd, std::chrono::seconds(30)));
            ::setrlimit(RLIMIT_NOFILE, &before);
            for (const std::string& answer : answers) EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
            for (int fd : newcomers) close(fd);
        } else {
            ADD_FAILURE() << "cannot find the lowest free descriptor, or the open-file limit";
        }

        {
            std::lock_guard lock(resumeMutex);
            resume = true;
        }
        resumeChanged.notify_all();
        for (auto& reader : readers) reader.join();
        EXPECT_TRUE(isWholeLongAnswer(texts[kSlow])) << "the client that read in a burst got " << texts[kSlow].size() << " bytes";
        const auto whole = std::count_if(texts.begin(), texts.begin() + kSlow, [](const std::string& text) { return isWholeLongAnswer(text); });
        EXPECT_GE(whole, 1) << "every slow client was dropped";
        EXPECT_LT(whole, static_cast<std::ptrdiff_t>(kSlow)) << "no slow client was closed";
        EXPECT_TRUE(waitUntil([&] { return gate().sendingCount() == 0; }));
    }
};

}  // namespace

// Requests the library beneath the gate cannot read are answered by it before any route sees them:
// each answer says why, and each is logged as the gate's own refusals are, with the client's address
// and what can be read of the request line, never through the server's request logger (which would
// have no address, no method and a time since some earlier request).
TEST(GateLibraryRefusalTest, UnreadableRequestsAreAnsweredWithTheReasonAndLoggedWithTheClient) {
    LocalHTTPService service(GatedHTTPServer::Limits{});
    GateLogLines log;
    service.server().Get("/k1.bin", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("k1\n", "text/plain");
    });
    service.server().set_logger([&log](const httplib::Request& request, const httplib::Response& response) {
        std::lock_guard lock(log.mutex);
        log.requests.push_back(request.remote_addr + " " + request.method + " " + request.path + " " +
                               std::to_string(response.status));
    });
    service.server().setRefusalLogger([&log](const std::string& address, std::string_view requestLine, int status) {
        std::lock_guard lock(log.mutex);
        log.refusals.push_back(address + " " + std::string(requestLine) + " " + std::to_string(status));
    });
    std::string error;
    ASSERT_TRUE(service.bind(0, &error)) << error;
    service.start();

    const std::string longLink = "/k1.bin?x=" + std::string(9000, 'a');
    const struct {
        const char* name;
        std::string request;
        int status;
        const char* says;
        std::string logged;  // the refusal's log line
    } cases[] = {
        {"a request line over 8 KB", "GET " + longLink + " HTTP/1.1\r\nHost: h\r\n\r\n", 414, "request line too long",
         "127.0.0.1 " + ("GET " + longLink + " HTTP/1.1").substr(0, 1024) + " 414"},
        {"a header line over 8 KB", "GET /k1.bin HTTP/1.1\r\nHost: h\r\nX-Long: " + std::string(9000, 'b') + "\r\n\r\n", 400,
         "a header line cannot be read", "127.0.0.1 GET /k1.bin HTTP/1.1 400"},
        {"no protocol version", "GET /k1.bin\r\n\r\n", 400, "the request line is not", "127.0.0.1 GET /k1.bin 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = log.refusalsSoFar().size();
        RawHTTPConnection connection(service.port());
        ASSERT_TRUE(connection.send(c.request));
        const auto answer = connection.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_NE(answer->body.find(c.says), std::string::npos) << answer->body;
        ASSERT_TRUE(waitUntil([&] { return log.refusalsSoFar().size() > before; }));
        EXPECT_EQ(log.refusalsSoFar().back(), c.logged);
    }
    // A request that was read goes to the server's logger, and only those did.
    RawHTTPConnection connection(service.port());
    ASSERT_TRUE(connection.send("GET /k1.bin HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    const auto served = connection.receive();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(log.mutex);
        return !log.requests.empty();
    }));
    service.stop();
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.requests, std::vector<std::string>{"127.0.0.1 GET /k1.bin 200"});
    EXPECT_EQ(log.refusals.size(), std::size(cases));
}

// A client limiting its rate reads its answer in bursts with long pauses between them, each as long
// as its rate takes to read what it took at once, from its first burst on. Judged by what it has
// taken: a client gets its answer whole after a pause past the write time-out, within as long again
// as its bytes take at the lowest rate; one that takes nothing, or pauses for longer than its bytes
// allow or than the longest pause, is dropped. Whoever writes the answer: the sender, or a worker
// (unknown length). (Before, a pause was credited with the time spent reading: a burst taken in a
// moment earned nothing.)
TEST_F(GatePausingReadersTest, AClientThatHasReadMayPauseInProportionToWhatItTook) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        size_t burst;
        milliseconds readFor;
        std::optional<milliseconds> pause;  // none: it never reads again
        bool whole;
    };
    const Case cases[] = {
        {"takes 512 KB at once, pauses 3 s: within its 4 s", 512 << 10, milliseconds(0), milliseconds(3000), true},
        {"reads up to 240 KB over 3 s, pauses 1.5 s: within its 2 s or more", 0, milliseconds(3000), milliseconds(1500), true},
        {"reads up to 40 KB over half a second, pauses 5 s: far past its 1.8 s or less", 0, milliseconds(500), milliseconds(5000), false},
        {"takes 1 MB at once, pauses 5.5 s: past the longest pause, 4 s", 1 << 20, milliseconds(0), milliseconds(5500), false},
        {"never reads", 0, milliseconds(0), std::nullopt, false},
    };
    struct Run {
        const Case* test;
        const char* path;
        int fd;
        std::string text;
        bool reset = false;
    };
    std::vector<Run> runs;
    for (const Case& test : cases) {
        for (const char* path : {"/long", "/long-chunked"}) runs.push_back({&test, path, connect(/*receiveBuffer*/ 4096), {}});
    }
    std::vector<std::thread> readers;
    for (Run& run : runs) {
        readers.emplace_back([&run] {
            // Asked by the thread that reads, so that however late a busy machine starts it, its
            // reading begins as its answer does (the server counts the reading from there).
            sendAll(run.fd, std::string("GET ") + run.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            if (!run.test->pause) {
                run.reset = resetByServer(run.fd, std::chrono::seconds(30));
                return;
            }
            run.text = readWithAPause(
                run.fd, run.test->readFor, [&run] { std::this_thread::sleep_for(*run.test->pause); }, run.test->burst);
        });
    }
    for (auto& reader : readers) reader.join();
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.test->name) + ", " + run.path);
        if (!run.test->pause) {
            EXPECT_TRUE(run.reset) << "not dropped";
            continue;
        }
        const size_t bodyStart = run.text.find("\r\n\r\n");
        ASSERT_NE(bodyStart, std::string::npos) << run.text.substr(0, 100);
        if (std::string_view(run.path) == "/long-chunked") {
            // Its chunks' size lines are read with it: its length tells whether it came whole.
            EXPECT_EQ(run.text.ends_with("\r\n0\r\n\r\n"), run.test->whole) << run.text.size() << " bytes";
        } else {
            EXPECT_EQ(isWholeLongAnswer(run.text), run.test->whole) << run.text.size() << " bytes";
        }
    }
    EXPECT_TRUE(waitUntil([&] { return gate().sendingCount() == 0; }));
}


// When descriptors run short, answers whose clients read below the lowest rate are the first
// connections closed, those furthest below it first, so that a new client is accepted and answered.
// Before, only clients quiet for the write time-out were closed for it: clients taking a little now
// and then held their descriptors for good, and with every descriptor so held a new client accepted
// into the descriptors kept back was refused (503), and one that could not be accepted at all waited;
// and a client resting after a burst, within what its burst earned, was closed first. Only as many go
// as are needed: the other slow clients read on and get their whole answers.
// (A blocked accept holds the lowest free descriptor for the client it will take: the first new
// client may get it even with none left.)
TEST_F(GateReadersBelowTheLowestRateTest, SlowReadersMakeRoomForANewClientAcceptedIntoTheDescriptorsKeptBack) {
    expectNewClientsAnsweredBesideSlowReaders(/*newClients*/ 1, /*room*/ 3);
}

TEST_F(GateReadersBelowTheLowestRateTest, SlowReadersMakeRoomForNewClientsWhenNoDescriptorIsLeftToAcceptThem) {
    expectNewClientsAnsweredBesideSlowReaders(/*newClients*/ 2, /*room*/ 0);
}

namespace {

// Two workers; otherwise as GateReadersBelowTheLowestRateTest.
class GateWorkersHeldBySlowReadersTest : public GateReadersBelowTheLowestRateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override {
        GateReadersBelowTheLowestRateTest::adjust(limits);
        limits.workers = 2;
    }
};

}  // namespace

// Answers of unknown length are written by their workers. Two clients reading them a little now and
// then (1 KB every 100 ms, below the lowest rate, never quiet for the write time-out) held both
// workers for as long as they kept reading, and no other request was answered. While a request waits
// for a worker, one of them gives its answer up for it; the other reads on and gets its answer whole.
TEST_F(GateWorkersHeldBySlowReadersTest, ASlowReaderGivesItsWorkerUpForARequestWaitingForOne) {
    constexpr size_t kSlow = 2;
    std::vector<int> clients;
    for (size_t i = 0; i < kSlow; ++i) {
        clients.push_back(connect(/*receiveBuffer*/ 4096));
        sendAll(clients.back(), "GET /long-chunked HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    }
    std::atomic<bool> resume{false};
    std::vector<std::string> texts(kSlow);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < kSlow; ++i) {
        readers.emplace_back([&, i] {
            while (!resume) {
                char buffer[1024];
                const ssize_t n = ::recv(clients[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
                if (n > 0) texts[i].append(buffer, static_cast<size_t>(n));
                // The pace of the link, not a wait for something to happen.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            texts[i] += answerOn(clients[i], std::chrono::seconds(60));
        });
    }
    // Both answers have begun: their workers are held.
    EXPECT_TRUE(waitUntil([&] { return texts[0].size() > 0 && texts[1].size() > 0; }, std::chrono::seconds(30)));
    const int newcomer = connect();
    sendAll(newcomer, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answer = answerOn(newcomer, std::chrono::seconds(30));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << "no answer while slow readers held the workers: " << answer;
    resume = true;
    for (auto& reader : readers) reader.join();
    const auto whole = std::count_if(texts.begin(), texts.end(), [](const std::string& text) { return text.ends_with("\r\n0\r\n\r\n"); });
    EXPECT_EQ(whole, 1) << "only as many give way as requests wait";
}

namespace {

// Room in the memory budget for two long answers held in memory; otherwise as
// GateReadersBelowTheLowestRateTest.
class GateMemoryHeldBySlowReadersTest : public GateReadersBelowTheLowestRateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override {
        GateReadersBelowTheLowestRateTest::adjust(limits);
        limits.maxHeldBytes = 3 * kLongAnswer;
    }
};

}  // namespace

// Two clients reading long answers held in memory a little now and then (1 KB every 100 ms, below the
// lowest rate, never quiet for the write time-out) held the memory budget for as long as they kept
// reading, and every other long answer was refused (503) meanwhile: a memory budget refusing a long
// answer closes one such reader, so the refused client, coming back as it is told, is answered. Only
// as many go as refusals ask for: the other slow client reads on.
TEST_F(GateMemoryHeldBySlowReadersTest, ASlowReaderHoldingMemoryMakesRoomForALongAnswerRefusedForIt) {
    constexpr size_t kSlow = 2;
    std::vector<int> clients;
    for (size_t i = 0; i < kSlow; ++i) clients.push_back(connect(/*receiveBuffer*/ 4096));
    std::atomic<bool> resume{false};
    std::vector<std::string> texts(kSlow);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < kSlow; ++i) {
        readers.emplace_back([&, i] {
            // Asked by the thread that reads, so that its reading begins as its answer does.
            sendAll(clients[i], "GET /long-held HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            while (!resume) {
                char buffer[1024];
                const ssize_t n = ::recv(clients[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
                if (n > 0) texts[i].append(buffer, static_cast<size_t>(n));
                // The pace of the link, not a wait for something to happen.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            texts[i] += answerOn(clients[i], std::chrono::seconds(60));
        });
    }
    // Both bodies are held for their slow readers, and fill the budget.
    const bool slow = waitUntil([&] { return gate().slowCount() == kSlow; }, std::chrono::seconds(30));
    EXPECT_TRUE(slow) << gate().slowCount() << " of " << gate().sendingCount();
    EXPECT_GE(gate().heldBytes(), kSlow * kLongAnswer);

    // Told to come back in a second, a client asks again until it is answered (each time at once).
    int refusals = 0;
    bool answered = false;
    const auto giveUp = SteadyClock::now() + std::chrono::seconds(20);
    while (!answered && SteadyClock::now() < giveUp) {
        auto result = get("/long-held", /*timeoutSeconds*/ 30);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        if (result->status == 503) {
            EXPECT_EQ(result->get_header_value("Retry-After"), "1");
            ++refusals;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body.size(), kLongAnswer);
        answered = true;
    }
    EXPECT_TRUE(answered) << "refused " << refusals << " times while slow readers held the budget";
    resume = true;
    for (auto& reader : readers) reader.join();
    const auto whole = std::count_if(texts.begin(), texts.end(), [](const std::string& text) { return isWholeLongAnswer(text); });
    EXPECT_GE(whole, 1) << "every slow client was closed for one refused answer";
    EXPECT_TRUE(waitUntil([&] { return gate().sendingCount() == 0; }));
}

namespace {

// Clients waiting for the rest of their request are never timed out during a test.
class GateDescriptorsTest : public GateTest {
protected:
    void adjust(GatedHTTPServer::Limits& limits) override { limits.requestTimeout = std::chrono::minutes(10); }
};

// Lowers the process's open-file limit for its life, and puts it back.
class GateLoweredFileLimit {
public:
    explicit GateLoweredFileLimit(rlim_t limit) {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &before_) == 0;
        rlimit lowered = before_;
        lowered.rlim_cur = limit;
        ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~GateLoweredFileLimit() {
        if (ok_) ::setrlimit(RLIMIT_NOFILE, &before_);
    }
    GateLoweredFileLimit(const GateLoweredFileLimit&) = delete;
    GateLoweredFileLimit& operator=(const GateLoweredFileLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit before_{};
    bool ok_ = false;
};

}  // namespace

// A client accepted into the descriptors kept back, while the rest of the process held all the others,
// holds the connections to what that leaves: here none, so the one that waited longest is closed (or,
// with none waiting, the new one is answered 503). Once the process has let go of those descriptors,
// the connections are no longer held: clients waiting for the rest of their requests, however many,
// all wait and are answered. The bound used to stay until another client landed among the descriptors
// kept back, which with descriptors free none did: each new client closed the one that had waited
// longest.
// (The library's accept waits with the lowest free descriptor already taken for the client it will
// take, so a client lands where the lowest free descriptor was when the one before it was accepted.
// Where the first lands depends on when that wait began, so clients are connected, one at a time, until
// one has landed among the descriptors kept back, and one more after they are free, to move the wait
// out again.)
TEST_F(GateDescriptorsTest, ConnectionsHeldToFewDescriptorsAreNoLongerHeldOnceTheProcessLetsGoOfThem) {
    // Made while there are descriptors for them.
    std::vector<int> early;
    for (int i = 0; i < 6; ++i) early.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(*std::min_element(early.begin(), early.end()), 0);
    const int lowestFree = ::fcntl(early.front(), F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    // A low limit keeps back the least, 8 descriptors.
    const int limit = lowestFree + 64;
    GateLoweredFileLimit lowered(static_cast<rlim_t>(limit));
    ASSERT_TRUE(lowered.ok());

    // The rest of the process takes every descriptor but the last three.
    std::vector<int> others;
    for (int fd = lowestFree; fd >= 0 && fd < limit - 4;) {
        fd = ::fcntl(early.front(), F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) others.push_back(fd);
    }
    const std::string halfRequest = "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The server has ended a connection, or refused it, when its client can read anything: a request
    // half sent has no other answer.
    auto ended = [](int fd) {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n >= 0 || (errno != EAGAIN && errno != EINTR);
    };
    auto anyEnded = [&](size_t connected) {
        return std::any_of(early.begin(), early.begin() + static_cast<std::ptrdiff_t>(connected), ended);
    };
    size_t connected = 0;
    bool closed = false;
    while (!closed && connected + 1 < early.size()) {
        sendAll(connect(/*receiveBuffer*/ 0, early[connected]), halfRequest);
        ++connected;
        EXPECT_TRUE(waitUntil([&] { return gate().acceptedCount() == connected; }, std::chrono::seconds(30)));
        // Bounded short: a client not closed yet is followed by another, and the last waits longer.
        const auto bound = connected + 1 < early.size() ? std::chrono::seconds(2) : std::chrono::seconds(30);
        closed = waitUntil([&] { return anyEnded(connected); }, bound);
    }
    EXPECT_TRUE(closed) << "no client was accepted among the descriptors kept back";
    for (int fd : others) ::close(fd);
    sendAll(connect(/*receiveBuffer*/ 0, early[connected]), halfRequest);
    ++connected;
    EXPECT_TRUE(waitUntil([&] { return gate().acceptedCount() == connected; }, std::chrono::seconds(30)));

    constexpr size_t kClients = 6;
    std::vector<int> clients;
    for (size_t i = 0; i < kClients; ++i) {
        clients.push_back(connect());
        sendAll(clients.back(), halfRequest);
    }
    EXPECT_TRUE(waitUntil([&] { return gate().acceptedCount() == kClients + connected; }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return gate().waitingCount() >= kClients; }, std::chrono::seconds(30)))
        << gate().waitingCount() << " clients wait";
    for (int fd : clients) sendAll(fd, "Connection: close\r\n\r\n");
    for (int fd : clients) EXPECT_EQ(answerOn(fd, std::chrono::seconds(30)).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    for (size_t i = connected; i < early.size(); ++i) ::close(early[i]);
}

// A crowd of clients reading long answers (here taking nothing) fills what the descriptors the process
// may open leave its connections, until one is refused (503), none of the crowd being below the lowest
// rate yet: refused while the process still has descriptors for the work of the answers under way.
// Once the crowd has gone, a newcomer is answered. The accept waiting for it took its number as it
// began to wait, while the crowd held the others: a high number, with nothing open below it now. The
// connections were once held to what that number said the rest of the process held, all of it, and
// the newcomer was refused 503 "no descriptor left" by a server that held no connection at all.
TEST_F(GateDescriptorsTest, ANewcomerIsAnsweredOnceACrowdThatFilledTheDescriptorsHasGone) {
    // Made while there are descriptors for them: the crowd, at most one per number left, and the newcomer.
    constexpr int kNumbers = 40;
    std::vector<int> made;
    for (int i = 0; i <= kNumbers; ++i) made.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(*std::min_element(made.begin(), made.end()), 0);
    const int lowestFree = ::fcntl(made.front(), F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    // A low limit keeps back the least, 8 descriptors; the connections' sockets alone take the numbers
    // from the lowest free one up.
    const int limit = lowestFree + kNumbers;
    const size_t room = static_cast<size_t>(limit - 8);
    GateLoweredFileLimit lowered(static_cast<rlim_t>(limit));
    ASSERT_TRUE(lowered.ok());
    const size_t before = openDescriptorCount();
    ASSERT_GT(before, 0u);

    // Clients are connected one at a time, each once the answer of the one before has begun (so that
    // none waits for its request to be read, which the gate would close to make room), until one is
    // taken among the descriptors kept back and refused.
    auto head = [](int fd) {
        char bytes[12];
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_PEEK);
        return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
    };
    std::vector<int> crowd;
    bool refused = false;
    while (!refused && crowd.size() < static_cast<size_t>(kNumbers)) {
        crowd.push_back(connect(/*receiveBuffer*/ 4096, made[crowd.size()]));
        sendAll(crowd.back(), "GET /long HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(waitUntil([&] { return head(crowd.back()).size() == 12; }, std::chrono::seconds(30)))
            << "no answer began for client " << crowd.size();
        refused = head(crowd.back()) == "HTTP/1.1 503";
    }
    ASSERT_TRUE(refused) << "the crowd of " << crowd.size() << " did not fill the descriptors";
    EXPECT_LT(openDescriptorCount(), room);
    // The accept waiting for the next client has taken the number after the refused one's (the
    // highest open): the lowest free number is past it. Not asserted: a system whose accept takes its
    // number only once a client comes would put the newcomer low, and has nothing to show here.
    auto numberTakenAfterHighest = [&] {
        const std::vector<int> open = openDescriptorNumbers();
        const int lowestFreeNow = ::fcntl(made.back(), F_DUPFD_CLOEXEC, 0);
        if (lowestFreeNow >= 0) ::close(lowestFreeNow);
        return !open.empty() && lowestFreeNow > open.back() + 1;
    };
    waitUntil(numberTakenAfterHighest, std::chrono::seconds(5));

    // The crowd goes; the server lets go of its connections.
    for (int fd : crowd) close(fd);
    EXPECT_TRUE(waitUntil([&] { return openDescriptorCount() + crowd.size() <= before; }, std::chrono::seconds(30)))
        << openDescriptorCount() << " descriptors open, " << before - crowd.size() << " before the crowd came";

    const int newcomer = connect(/*receiveBuffer*/ 0, made.back());
    sendAll(newcomer, "GET /small HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answer = answerOn(newcomer, std::chrono::seconds(30));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    for (size_t i = crowd.size(); i + 1 < made.size(); ++i) ::close(made[i]);
}
