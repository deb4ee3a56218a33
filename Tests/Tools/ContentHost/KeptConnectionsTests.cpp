#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Support/ContentHostFixture.h"
#include "Support/RawHTTPConnection.h"
#include "Support/RunLoopTestSupport.h"

namespace {

using KeptClock = std::chrono::steady_clock;
using KeptConnectionsTest = ContentHostTest;

// A GET request naming the host as URL loading does (the host writes it into absolute links).
std::string getRequest(int port, const std::string& target, const std::string& extra = "",
                       const std::string& version = "1.1") {
    return "GET " + target + " HTTP/" + version + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
           "\r\n";
}

// The voluntary context switches of this process's threads named "http gate": each is one wake-up of
// a gate that slept.
long gateContextSwitches() {
    long total = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        std::getline(std::ifstream(task + "/comm"), name);
        if (name != "http gate") continue;
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
        }
    }
    ::closedir(tasks);
    return total;
}

}  // namespace

TEST_F(KeptConnectionsTest, WithNoConnectionWaitingTheGateSleeps) {
    ContentHostOptions options = smallOptions();
    options.requestTimeoutMs = 300;
    startHost(options);
    EXPECT_EQ(fetch(signedPath("/iosdata/v2/popular/most_pop.json")).status, 200);
    // The kept connection is timed out, after which nothing is left for the gate to watch.
    ASSERT_TRUE(runMainLoopUntil([&] { return host().waitingConnections() == 1; }, 5));
    ASSERT_TRUE(runMainLoopUntil([&] { return host().waitingConnections() == 0; }, 5));
    const long before = gateContextSwitches();
    ASSERT_GE(before, 0);
    // A still stretch of time: what is measured is that the gate does not wake in it (it used to
    // look at its connections every 50 ms, about ten times in this half second).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(gateContextSwitches() - before, 2);
    // And it still wakes for a new connection.
    EXPECT_EQ(fetch(signedPath("/iosdata/v2/popular/most_pop.json")).status, 200);
}

TEST_F(KeptConnectionsTest, AnAnswerOnAKeptConnectionDoesNotWakeTheGate) {
    const std::string chart = signedPath("/iosdata/v2/popular/most_pop.json");
    RawHTTPConnection connection(host().port());
    connection.send(getRequest(host().port(), chart));
    ASSERT_TRUE(connection.receive());
    // A client that asks again a little after each answer, as a program does: its requests wake the
    // gate, the answers do not. Woken as well when the worker handed the connection back, it woke
    // twice a request. Counted by the gate itself: its switches of threads also count its waits for
    // a lock and its ticks, which a loaded machine multiplies.
    constexpr size_t kRequests = 20;
    const size_t before = host().gate().gateWakeUps();
    for (size_t i = 0; i < kRequests; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the client's own pace
        connection.send(getRequest(host().port(), chart));
        auto answer = connection.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_LE(host().gate().gateWakeUps() - before, kRequests / 4);
}

TEST_F(KeptConnectionsTest, OneConnectionServesRequestsOneAfterAnotherAndPipelined) {
    const std::string chart = signedPath("/iosdata/v2/popular/most_pop.json");
    const std::string chartBody = fetch(chart).body;
    ASSERT_FALSE(chartBody.empty());
    const size_t acceptedBefore = host().acceptedConnections();

    RawHTTPConnection connection(host().port());
    connection.send(getRequest(host().port(), chart));
    auto first = connection.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, chartBody);
    EXPECT_NE(first->header("Keep-Alive"), "") << first->head;
    EXPECT_NE(first->header("Connection"), "close") << first->head;

    // The next request after the answer, then two sent in one piece: each answered, in order.
    connection.send(getRequest(host().port(), "/trailers"));
    auto second = connection.receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_NE(second->body.find("<plist"), std::string::npos);

    connection.send(getRequest(host().port(), "/trailers") + getRequest(host().port(), chart));
    auto third = connection.receive();
    auto fourth = connection.receive();
    ASSERT_TRUE(third && fourth);
    EXPECT_NE(third->body.find("<plist"), std::string::npos);
    EXPECT_EQ(fourth->body, chartBody);

    EXPECT_EQ(host().acceptedConnections(), acceptedBefore + 1);
}

TEST_F(KeptConnectionsTest, TheConnectionEndsAfterTheAnswerWhenTheClientAsks) {
    const struct {
        const char* name;
        std::string request;
    } cases[] = {
        {"Connection: close", getRequest(host().port(), "/trailers", "Connection: close\r\n")},
        {"HTTP/1.0", getRequest(host().port(), "/trailers", "", "1.0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHTTPConnection connection(host().port());
        connection.send(c.request);
        auto answer = connection.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->header("Connection"), "close") << answer->head;
        EXPECT_TRUE(connection.closedByServer(std::chrono::seconds(2)));
    }
}

TEST_F(KeptConnectionsTest, AnIdleKeptConnectionEndsAfterTheRequestTimeOut) {
    ContentHostOptions options = smallOptions();
    options.requestTimeoutMs = 400;
    startHost(options);
    RawHTTPConnection connection(host().port());
    // The host times the connection from when it has answered, which is after the request was sent:
    // so it ends no sooner than the time-out after the send, however late the client reads the answer.
    const auto sent = KeptClock::now();
    connection.send(getRequest(host().port(), "/trailers"));
    ASSERT_TRUE(connection.receive());
    EXPECT_TRUE(connection.closedByServer(std::chrono::seconds(3)));
    EXPECT_GE(KeptClock::now() - sent, std::chrono::milliseconds(400));
}

TEST_F(KeptConnectionsTest, URLLoadingOnOneThreadReusesItsConnectionAndRecoversWhenTheHostDropsIt) {
    ContentHostOptions options = smallOptions();
    options.requestTimeoutMs = 400;
    startHost(options);
    const std::string chart = signedPath("/iosdata/v2/popular/most_pop.json");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(chart).status, 200);
    EXPECT_EQ(host().acceptedConnections(), 1u);

    // The kept connection waits at the host, which ends it once idle; the next load notices and
    // connects again.
    ASSERT_TRUE(runMainLoopUntil([&] { return host().waitingConnections() == 1; }, 5));
    ASSERT_TRUE(runMainLoopUntil([&] { return host().waitingConnections() == 0; }, 5));
    EXPECT_EQ(fetch(chart).status, 200);
    EXPECT_EQ(host().acceptedConnections(), 2u);
}
