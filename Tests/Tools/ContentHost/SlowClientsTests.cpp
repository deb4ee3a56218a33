#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "LocalHTTP/LocalHTTPService.h"
#include "Support/ContentHostFixture.h"
#include "Support/RawHTTPConnection.h"
#include "Support/RunLoopTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using SlowClientsTest = ContentHostTest;

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST_F(SlowClientsTest, SlowAndIdleClientsDoNotHoldUpOthers) {
    LocalHTTPService::raiseOpenFileLimit();
    std::vector<RawHTTPConnection> slow, idle;
    for (int i = 0; i < 300; ++i) {
        slow.emplace_back(host().port());
        slow.back().send("GET /iosdata/v2/popular/most_pop.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    for (int i = 0; i < 300; ++i) idle.emplace_back(host().port());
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
    EXPECT_TRUE(idle.front().closedByServer(std::chrono::seconds(4)));
    EXPECT_FALSE(slow.front().closedByServer(std::chrono::milliseconds(300), "X-Slow: 1\r\n"));
}

TEST_F(SlowClientsTest, AClientHasABoundedTimeForItsWholeRequest) {
    ContentHostOptions options = smallOptions();
    options.requestTimeoutMs = 400;
    startHost(options);
    RawHTTPConnection client(host().port());
    client.send("GET /iosdata/v2/popular/most_pop.json HTTP/1.1\r\n");
    // A header line every 100 ms: no single read waits long, but the whole request never ends.
    const auto start = Clock::now();
    EXPECT_TRUE(client.closedByServer(std::chrono::seconds(5), "X-Trickle: 1\r\n"));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_LT(elapsed, std::chrono::seconds(3));

    // A request that arrives whole within the time is answered.
    EXPECT_EQ(fetch(signedPath("/iosdata/v2/popular/most_pop.json")).status, 200);
}

// The request time-out bounds the body as well as the headers, whichever way the body is framed: a
// client that trickles its body never keeps the connection past it.
TEST_F(SlowClientsTest, ATrickledBodyEndsWithTheRequestTimeOut) {
    ContentHostOptions options = smallOptions();
    options.requestTimeoutMs = 400;
    startHost(options);
    const std::string start = "POST /iosdata/v2/popular/most_pop.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
        {"announced length", {"Content-Length: 100000\r\n\r\n", "0123456789"}},
        {"chunked", {"Transfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n"}},
    };
    for (const auto& [name, framing] : cases) {
        SCOPED_TRACE(name);
        RawHTTPConnection client(host().port());
        const auto begun = Clock::now();
        client.send(start + framing.first);
        // A few bytes every 100 ms, for as long as the connection stays open.
        EXPECT_TRUE(client.closedByServer(std::chrono::seconds(5), framing.second));
        const auto elapsed = Clock::now() - begun;
        EXPECT_GE(elapsed, std::chrono::milliseconds(300));
        EXPECT_LT(elapsed, std::chrono::seconds(3));
    }
}

// A body length that reads two ways (or not at all) would leave the host and the client disagreeing
// on where the next request starts, or keep the connection waiting for a body that never comes: such
// a request is answered 400 at once, its connection closed, and nothing after it is served.
TEST_F(SlowClientsTest, ARequestWithAnUnreadableBodyLengthIsRefusedAtOnce) {
    const std::string target = signedPath("/iosdata/v2/popular/most_pop.json");
    const std::string start = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // After each request, a second one that must never be answered on the same connection.
    const std::string smuggled = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Smuggled: 1\r\n\r\n";
    const std::pair<const char*, std::string> refused[] = {
        {"two lengths", "Content-Length: 5\r\nContent-Length: 50\r\n\r\nhello"},
        {"a list of two", "Content-Length: 5, 6\r\n\r\nhello"},
        {"negative", "Content-Length: -5\r\n\r\n"},
        {"hexadecimal", "Content-Length: 0x5\r\n\r\nhello"},
        {"empty", "Content-Length:\r\n\r\n"},
        {"sign", "Content-Length: +5\r\n\r\nhello"},
        {"too long to be true", "Content-Length: 99999999999999999999999\r\n\r\n"},
        {"another transfer coding", "Transfer-Encoding: gzip\r\n\r\n"},
        {"chunks beside a length", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"a chunk size that is not one", "Transfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n"},
    };
    for (const auto& [name, rest] : refused) {
        SCOPED_TRACE(name);
        RawHTTPConnection client(host().port());
        const auto sent = Clock::now();
        client.send(start + rest + smuggled);
        bool closed = false;
        const std::string answer = client.readUntilClosed(std::chrono::seconds(5), &closed);
        EXPECT_TRUE(closed);
        // At once: far below the 10 s the host waits for a request to arrive.
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3));
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
        EXPECT_EQ(countOf(answer, "HTTP/1.1 "), 1u) << answer;
    }
    // Each is logged like any answered request, with its method and target.
    const auto lines = logLines(std::size(refused));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.ends_with("GET " + target + " 400 0 0ms"); }),
              static_cast<std::ptrdiff_t>(std::size(refused)));

    // One length said twice, or as a list of the same value, is one length: the request is answered
    // and the connection serves the next one.
    // So is a body in chunks (with an extension and a trailer).
    for (const std::string same : {"Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "Content-Length: 5, 5\r\n\r\nhello",
                                   "Transfer-Encoding: chunked\r\n\r\n2;x=y\r\nhe\r\n3\r\nllo\r\n0\r\nX-Sum: 1\r\n\r\n"}) {
        SCOPED_TRACE(same);
        RawHTTPConnection client(host().port());
        client.send(start + same + start + "Connection: close\r\n\r\n");
        bool closed = false;
        const std::string answers = client.readUntilClosed(std::chrono::seconds(5), &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(countOf(answers, "HTTP/1.1 200 OK\r\n"), 2u) << answers.substr(0, 200);
    }
}

// The body limit (1 MB) holds however the body is framed: a length or a chunk size past it is
// answered 413 as soon as it is announced, and chunks adding up past it end the connection there,
// without the host holding what follows.
TEST_F(SlowClientsTest, ABodyPastTheLimitIsRefusedHoweverItIsFramed) {
    const std::string start = "POST /iosdata/v2/popular/most_pop.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::pair<const char*, std::string> announced[] = {
        {"a length", "Content-Length: 2000000\r\n\r\n"},
        {"a chunk size", "Transfer-Encoding: chunked\r\n\r\n1e8480\r\n"},
        {"a chunk size beyond any number", "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n"},
    };
    for (const auto& [name, rest] : announced) {
        SCOPED_TRACE(name);
        RawHTTPConnection client(host().port());
        client.send(start + rest);
        bool closed = false;
        const std::string answer = client.readUntilClosed(std::chrono::seconds(5), &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413 Payload Too Large\r\n", 0), 0u) << answer;
    }
    const auto lines = logLines(std::size(announced));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with("POST /iosdata/v2/popular/most_pop.json 413 0 0ms"); }),
              static_cast<std::ptrdiff_t>(std::size(announced)));

    // 64 KB chunks, sent for as long as the host takes them: once they pass the limit it refuses the
    // request, drops what else comes for a while (a client still sending can then read the refusal)
    // and closes the connection, long before the 32 MB the client would send.
    RawHTTPConnection chunked(host().port());
    chunked.send(start + "Transfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    size_t sent = 0;
    for (int i = 0; i < 512; ++i) {
        if (!chunked.send(chunk)) break;
        sent += chunk.size();
    }
    EXPECT_LT(sent, size_t{512} * chunk.size());
    EXPECT_TRUE(chunked.closedByServer(std::chrono::seconds(5)));
}

// A line the gate reads to find where the request ends must end with CR LF (header lines may also
// end with a bare LF): a CR alone in the headers, or a chunk's size line or a trailer line ended some
// other way, is answered 400 at once, rather than waiting the whole request time-out for a line end
// that never comes.
TEST_F(SlowClientsTest, ALineNotEndedByCRLFIsRefusedAtOnce) {
    const std::string target = signedPath("/iosdata/v2/popular/most_pop.json");
    const std::string line = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string chunked = line + "Transfer-Encoding: chunked\r\n\r\n";
    const std::pair<const char*, std::string> refused[] = {
        {"header lines ended by CR alone", "GET " + target + " HTTP/1.1\rHost: 127.0.0.1\r\r"},
        {"a CR alone inside a header line", line + "X-Odd: a\rb\r\n\r\n"},
        {"a chunk size ended by CR alone", chunked + "5\rhello\r\n0\r\n\r\n"},
        {"a chunk size ended by LF alone", chunked + "5\nhello\r\n0\r\n\r\n"},
        {"a trailer line ended by LF alone", chunked + "5\r\nhello\r\n0\r\nX-Sum: 1\n\n"},
        {"the last line ended by LF alone", chunked + "5\r\nhello\r\n0\r\n\n"},
        {"a trailer line ended by CR alone", chunked + "5\r\nhello\r\n0\r\nX-Sum: 1\r\r"},
    };
    for (const auto& [name, request] : refused) {
        SCOPED_TRACE(name);
        RawHTTPConnection client(host().port());
        const auto sent = Clock::now();
        client.send(request);
        bool closed = false;
        const std::string answer = client.readUntilClosed(std::chrono::seconds(5), &closed);
        EXPECT_TRUE(closed);
        // At once: far below the 10 s the host waits for a request to arrive.
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(3));
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
        EXPECT_NE(answer.find("not ended by CRLF"), std::string::npos) << answer;
    }
    // A request whose lines all end as they should is answered, trailer and all.
    RawHTTPConnection client(host().port());
    client.send(chunked.substr(0, chunked.size() - 2) + "Connection: close\r\n\r\n5\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n");
    bool closed = false;
    EXPECT_EQ(client.readUntilClosed(std::chrono::seconds(5), &closed).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}
