#include <gtest/gtest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using SlowClientsTest = ContentHostTest;

// Raw client connections, closed when the test ends.
class Connections {
public:
    ~Connections() {
        for (int fd : fds_) ::close(fd);
    }
    int open(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect";
            if (fd >= 0) ::close(fd);
            return -1;
        }
        fds_.push_back(fd);
        return fd;
    }

private:
    std::vector<int> fds_;
};

void sendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Waits (at most `bound`) for the server to close the connection; true when it did.
bool closedByServer(int fd, std::chrono::milliseconds bound, const std::string& trickle = "") {
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        if (!trickle.empty()) sendText(fd, trickle);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        }
    }
    return false;
}

void allowManyDescriptors() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace

TEST_F(SlowClientsTest, SlowAndIdleClientsDoNotHoldUpOthers) {
    allowManyDescriptors();
    Connections clients;
    std::vector<int> slow, idle;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(clients.open(host().port()));
        sendText(slow.back(), "GET /iosdata/v2/popular/most_pop.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    for (int i = 0; i < 300; ++i) idle.push_back(clients.open(host().port()));
    ASSERT_TRUE(runMainLoopUntil([&] { return host().waitingConnections() >= 300; }, 10));

    // A whole request is answered at once: well within a second on a quiet machine; the bound leaves
    // room for a loaded one and still lies far below the 10 s a slow client may take, which a server
    // whose workers waited on those clients would make it wait.
    httplib::Client client("127.0.0.1", host().port());
    client.set_connection_timeout(3);
    client.set_read_timeout(3);
    const auto start = Clock::now();
    const auto answer = client.Get(signedPath("/iosdata/v2/popular/most_pop.json").c_str());
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_LT(elapsed, std::chrono::seconds(3));

    // With that many waiting, connections that sent nothing go early, long before the request time-out;
    // one that is still sending its headers stays.
    EXPECT_TRUE(closedByServer(idle.front(), std::chrono::seconds(4)));
    EXPECT_FALSE(closedByServer(slow.front(), std::chrono::milliseconds(300), "X-Slow: 1\r\n"));
}

TEST_F(SlowClientsTest, AClientHasABoundedTimeForItsWholeRequest) {
    ContentHostOptions options = smallOptions();
    options.requestTimeoutMs = 400;
    startHost(options);
    Connections clients;
    const int fd = clients.open(host().port());
    sendText(fd, "GET /iosdata/v2/popular/most_pop.json HTTP/1.1\r\n");
    // A header line every 100 ms: no single read waits long, but the whole request never ends.
    const auto start = Clock::now();
    EXPECT_TRUE(closedByServer(fd, std::chrono::seconds(5), "X-Trickle: 1\r\n"));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_LT(elapsed, std::chrono::seconds(3));

    // A request that arrives whole within the time is answered.
    EXPECT_EQ(fetch(signedPath("/iosdata/v2/popular/most_pop.json")).status, 200);
}
