#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <optional>
#include <string>

#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"

namespace {

using KeptClock = std::chrono::steady_clock;
using KeptConnectionsTest = ContentHostTest;

// One raw client connection to the host, closed when the test ends.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect";
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

    struct Answer {
        int status = 0;
        std::string headers;  // lower case
        std::string body;
    };

    // The next answer on the connection (framed by its Content-Length); nothing when the connection
    // ends first or no answer comes within 5 s.
    std::optional<Answer> receive() {
        const auto end = KeptClock::now() + std::chrono::seconds(5);
        size_t headersEnd;
        while ((headersEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!readMore(end)) return std::nullopt;
        }
        Answer answer;
        answer.headers = pending_.substr(0, headersEnd);
        for (char& c : answer.headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (answer.headers.size() < 12) return std::nullopt;
        answer.status = std::stoi(answer.headers.substr(9, 3));
        size_t length = 0;
        if (const auto at = answer.headers.find("content-length:"); at != std::string::npos) {
            length = std::stoul(answer.headers.substr(at + 15));
        }
        while (pending_.size() < headersEnd + 4 + length) {
            if (!readMore(end)) return std::nullopt;
        }
        answer.body = pending_.substr(headersEnd + 4, length);
        pending_.erase(0, headersEnd + 4 + length);
        return answer;
    }

    // Whether the host closes the connection within `bound` (with nothing more to read).
    bool closedByHost(std::chrono::milliseconds bound) {
        const auto end = KeptClock::now() + bound;
        while (KeptClock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        }
        return false;
    }

private:
    bool readMore(KeptClock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - KeptClock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[16 * 1024];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int fd_;
    std::string pending_;
};

// A GET request naming the host as URL loading does (the host writes it into absolute links).
std::string getRequest(int port, const std::string& target, const std::string& extra = "",
                       const std::string& version = "1.1") {
    return "GET " + target + " HTTP/" + version + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra +
           "\r\n";
}

// The voluntary context switches of this process's threads named "http gate": each is one wake-up of
// a gate that slept.
long gateWakeUps() {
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
    const long before = gateWakeUps();
    ASSERT_GE(before, 0);
    // A still stretch of time: what is measured is that the gate does not wake in it (it used to
    // look at its connections every 50 ms, about ten times in this half second).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(gateWakeUps() - before, 2);
    // And it still wakes for a new connection.
    EXPECT_EQ(fetch(signedPath("/iosdata/v2/popular/most_pop.json")).status, 200);
}

TEST_F(KeptConnectionsTest, AnAnswerOnAKeptConnectionDoesNotWakeTheGate) {
    const std::string chart = signedPath("/iosdata/v2/popular/most_pop.json");
    RawConnection connection(host().port());
    connection.send(getRequest(host().port(), chart));
    ASSERT_TRUE(connection.receive());
    // A client that asks again a little after each answer, as a program does: the gate wakes for
    // each request. Woken as well when the worker handed the connection back, it woke twice a request.
    constexpr int kRequests = 20;
    const long before = gateWakeUps();
    ASSERT_GE(before, 0);
    for (int i = 0; i < kRequests; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the client's own pace
        connection.send(getRequest(host().port(), chart));
        auto answer = connection.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_LE(gateWakeUps() - before, kRequests + kRequests / 2);
}

TEST_F(KeptConnectionsTest, OneConnectionServesRequestsOneAfterAnotherAndPipelined) {
    const std::string chart = signedPath("/iosdata/v2/popular/most_pop.json");
    const std::string chartBody = fetch(chart).body;
    ASSERT_FALSE(chartBody.empty());
    const size_t acceptedBefore = host().acceptedConnections();

    RawConnection connection(host().port());
    connection.send(getRequest(host().port(), chart));
    auto first = connection.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, chartBody);
    EXPECT_NE(first->headers.find("keep-alive:"), std::string::npos) << first->headers;
    EXPECT_EQ(first->headers.find("connection: close"), std::string::npos) << first->headers;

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
        RawConnection connection(host().port());
        connection.send(c.request);
        auto answer = connection.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_NE(answer->headers.find("connection: close"), std::string::npos) << answer->headers;
        EXPECT_TRUE(connection.closedByHost(std::chrono::seconds(2)));
    }
}

TEST_F(KeptConnectionsTest, AnIdleKeptConnectionEndsAfterTheRequestTimeOut) {
    ContentHostOptions options = smallOptions();
    options.requestTimeoutMs = 400;
    startHost(options);
    RawConnection connection(host().port());
    // The host times the connection from when it has answered, which is after the request was sent:
    // so it ends no sooner than the time-out after the send, however late the client reads the answer.
    const auto sent = KeptClock::now();
    connection.send(getRequest(host().port(), "/trailers"));
    ASSERT_TRUE(connection.receive());
    EXPECT_TRUE(connection.closedByHost(std::chrono::seconds(3)));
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
