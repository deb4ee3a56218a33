#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSURLConnection.h"
#include "SystemConfiguration/SCNetworkReachability.h"
#include "Support/TestHTTPServer.h"

namespace {

std::string bodyText(const std::optional<Value::Data>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

std::shared_ptr<NSURLRequest> requestFor(const std::string& url, double timeout = 10) {
    return NSURLRequest::requestWithURL_cachePolicy_timeoutInterval(
        NSURL::URLWithString(url), NSURLRequestCachePolicy::UseProtocolCachePolicy, timeout);
}

class NSURLConnectionTest : public ::testing::Test {
protected:
    TestHTTPServer server;
};

TEST_F(NSURLConnectionTest, AnswersTheBodyWhateverTheStatus) {
    const std::tuple<int, const char*, const char*> cases[] = {
        {200, "{\"ok\":true}", "application/json"},
        {404, "<html>missing</html>", "text/html"},
        {500, "server error page", "text/plain"},
        {204, "", "text/plain"},
    };
    for (const auto& [status, body, type] : cases) {
        SCOPED_TRACE(status);
        std::string path = "/status/" + std::to_string(status);
        server.serve(path, status, body, type);
        std::shared_ptr<NSURLResponse> response;
        NSError error;
        auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url(path)),
                                                                                   &response, &error);
        ASSERT_TRUE(data.has_value()) << error.localizedDescription();
        EXPECT_EQ(bodyText(data), body);
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->statusCode(), status);
        if (status != 204) {
            EXPECT_EQ(http->MIMEType(), type);
            // The announced length, which is that of the compressed body when the server compressed it.
            EXPECT_EQ(http->expectedContentLength(), std::stoll(*http->valueForHTTPHeaderField("Content-Length")));
        }
        EXPECT_EQ(http->URL()->absoluteString(), server.url(path));
        EXPECT_TRUE(error.domain.empty());
    }
}

TEST_F(NSURLConnectionTest, SendsMethodHeadersAndBodyAndReadsHeaders) {
    server.post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("X-Echo-Length", std::to_string(request.body.size()));
        response.set_header("Set-Cookie", "a=1");
        response.headers.emplace("Set-Cookie", "b=2");
        response.set_content("posted", "text/plain; charset=UTF-8");
    });
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(server.url("/echo")));
    request->setHTTPMethod("POST");
    request->setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    request->setValue_forHTTPHeaderField("token-1", "X-Token");
    request->setValue_forHTTPHeaderField("token-2", "x-token");  // the same field, other case
    std::string body = "a=1&b=two";
    request->setHTTPBody(Value::Data(body.begin(), body.end()));

    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, &error);
    EXPECT_EQ(bodyText(data), "posted");

    auto records = server.requests();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].method, "POST");
    EXPECT_EQ(records[0].body, body);
    EXPECT_EQ(records[0].headers.find("x-token")->second, "token-2");
    EXPECT_EQ(records[0].headers.count("X-Token"), 1u);

    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->valueForHTTPHeaderField("x-echo-length"), std::to_string(body.size()));
    EXPECT_EQ(http->allHeaderFields().at("X-ECHO-LENGTH"), std::to_string(body.size()));
    EXPECT_EQ(http->valueForHTTPHeaderField("set-cookie"), "a=1, b=2");
    EXPECT_EQ(http->MIMEType(), "text/plain");
    EXPECT_EQ(http->textEncodingName(), "utf-8");
}

TEST_F(NSURLConnectionTest, HeadRequestHasNoBody) {
    server.serve("/resource", 200, "0123456789");
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(server.url("/resource")));
    request->setHTTPMethod("HEAD");
    std::shared_ptr<NSURLResponse> response;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, nullptr);
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->empty());
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 200);
    EXPECT_EQ(server.requests().at(0).method, "HEAD");
}

TEST_F(NSURLConnectionTest, FollowsRedirectsAndReportsTheFinalURL) {
    server.get("/old", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/middle", 301); });
    server.get("/middle", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/new", 302); });
    server.serve("/new", 200, "arrived");
    server.get("/loop", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop", 302); });

    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/old")),
                                                                               &response, &error);
    EXPECT_EQ(bodyText(data), "arrived");
    EXPECT_EQ(response->URL()->absoluteString(), server.url("/new"));
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response)->statusCode(), 200);

    data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/loop")), &response,
                                                                          &error);
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.domain, NSURLErrorDomain);
    EXPECT_EQ(error.code, NSURLErrorHTTPTooManyRedirects);
}

TEST_F(NSURLConnectionTest, TimesOutWhenTheServerSendsNothing) {
    auto& gate = server.gate();
    server.get("/slow", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("late", "text/plain");
    });
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/slow"), 1.0),
                                                                               nullptr, &error);
    gate.open();
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.domain, NSURLErrorDomain);
    EXPECT_EQ(error.code, NSURLErrorTimedOut);
    EXPECT_EQ(error.userInfo[NSURLErrorFailingURLStringErrorKey], Value(server.url("/slow")));
    EXPECT_EQ(error.localizedDescription(), "The request timed out.");
}

TEST(NSURLConnection, RefusedConnectionIsCannotConnect) {
    int port;
    {
        TestHTTPServer closed;
        port = closed.port();
    }
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(
        *requestFor("http://127.0.0.1:" + std::to_string(port) + "/"), nullptr, &error);
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.code, NSURLErrorCannotConnectToHost);
}

TEST(NSURLConnection, UnloadableURLsFailWithTheirCodes) {
    const std::pair<const char*, int64_t> cases[] = {
        {"ftp://example.com/file", NSURLErrorUnsupportedURL},
        {"mailto:someone@example.com", NSURLErrorUnsupportedURL},
        {"/relative/path", NSURLErrorUnsupportedURL},
        {"http:///no-host", NSURLErrorBadURL},
    };
    for (const auto& [url, code] : cases) {
        SCOPED_TRACE(url);
        NSError error;
        std::shared_ptr<NSURLResponse> response;
        auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(url), &response, &error);
        EXPECT_FALSE(data.has_value());
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(error.domain, NSURLErrorDomain);
        EXPECT_EQ(error.code, code);
    }
    NSError error;
    NSURLConnection::sendSynchronousRequest_returningResponse_error(NSURLRequest(nullptr), nullptr, &error);
    EXPECT_EQ(error.code, NSURLErrorUnsupportedURL);
}

TEST_F(NSURLConnectionTest, ReusesTheConnectionOfTheThread) {
    server.serve("/a", 200, "a");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/a")))), "a");
    auto records = server.requests();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].remotePort, records[0].remotePort);
    EXPECT_EQ(records[2].remotePort, records[0].remotePort);
}

TEST_F(NSURLConnectionTest, ConcurrentLoadsDoNotWaitForEachOther) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("held", "text/plain");
    });
    server.serve("/quick", 200, "quick");

    auto held = std::async(std::launch::async, [&] {
        return bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/held"))));
    });
    ASSERT_TRUE(gate.waitForWaiters(1));
    // The first transfer is in flight on another thread; loads here must still complete.
    std::vector<std::future<std::string>> quick;
    for (int i = 0; i < 4; ++i)
        quick.push_back(std::async(std::launch::async, [&] {
            return bodyText(NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/quick"))));
        }));
    for (auto& q : quick) EXPECT_EQ(q.get(), "quick");
    gate.open();
    EXPECT_EQ(held.get(), "held");
}

TEST_F(NSURLConnectionTest, DecodesCompressedBodies) {
    std::string body(20000, 'x');
    for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
    server.serve("/big.txt", 200, body, "text/plain");
    std::shared_ptr<NSURLResponse> response;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(*requestFor(server.url("/big.txt")),
                                                                               &response, nullptr);
    EXPECT_EQ(bodyText(data), body);
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    ASSERT_NE(http, nullptr);
    EXPECT_NE(server.requests().at(0).headers.find("Accept-Encoding")->second.find("gzip"), std::string::npos);
    EXPECT_TRUE(http->valueForHTTPHeaderField("Content-Encoding").has_value());
}

TEST_F(NSURLConnectionTest, CancellationStopsATransfer) {
    auto& gate = server.gate();
    server.get("/held", [&](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("held", "text/plain");
    });
    std::atomic<bool> cancelled{false};
    auto result = std::async(std::launch::async, [&] { return NSURLConnection::load(*requestFor(server.url("/held")), &cancelled); });
    ASSERT_TRUE(gate.waitForWaiters(1));
    cancelled = true;
    NSURLLoadResult loaded = result.get();
    gate.open();
    EXPECT_FALSE(loaded.data.has_value());
    ASSERT_TRUE(loaded.error.has_value());
    EXPECT_EQ(loaded.error->code, NSURLErrorCancelled);
}

TEST(NSURLConnection, ReadsFileURLs) {
    auto directory = std::filesystem::temp_directory_path() /
                     ("nsurlconnection-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(directory);
    auto path = directory / "feed data.json";
    std::ofstream(path, std::ios::binary) << "{\"a\":1}";

    auto url = NSURL::fileURLWithPath(path.string());
    std::shared_ptr<NSURLResponse> response;
    NSError error;
    auto data = NSURLConnection::sendSynchronousRequest_returningResponse_error(NSURLRequest(url), &response, &error);
    EXPECT_EQ(bodyText(data), "{\"a\":1}");
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->MIMEType(), "application/json");
    EXPECT_EQ(response->expectedContentLength(), 7);
    EXPECT_EQ(std::dynamic_pointer_cast<NSHTTPURLResponse>(response), nullptr);
    EXPECT_EQ(bodyText(NSURLConnection::dataWithContentsOfURL(url)), "{\"a\":1}");

    data = NSURLConnection::sendSynchronousRequest_returningResponse_error(
        NSURLRequest(NSURL::fileURLWithPath((directory / "missing").string())), nullptr, &error);
    EXPECT_FALSE(data.has_value());
    EXPECT_EQ(error.code, NSURLErrorFileDoesNotExist);
    EXPECT_EQ(NSURLConnection::dataWithContentsOfURL(NSURL::fileURLWithPath((directory / "missing").string())),
              std::nullopt);
    std::filesystem::remove_all(directory);
}

TEST_F(NSURLConnectionTest, ForcedOfflineFailsRemoteHostsOnly) {
    server.serve("/local", 200, "local");
    SCNetworkReachabilitySetForcedOffline(true);
    NSError error;
    auto remote = NSURLConnection::sendSynchronousRequest_returningResponse_error(
        *requestFor("http://content.example.com/feed.json"), nullptr, &error);
    auto local = NSURLConnection::dataWithContentsOfURL(NSURL::URLWithString(server.url("/local")));
    SCNetworkReachabilitySetForcedOffline(false);
    EXPECT_FALSE(remote.has_value());
    EXPECT_EQ(error.code, NSURLErrorNotConnectedToInternet);
    EXPECT_EQ(bodyText(local), "local");
}

TEST(NSURLRequest, DefaultsAndMutation) {
    auto url = NSURL::URLWithString("http://h/x");
    auto request = NSURLRequest::requestWithURL(url);
    EXPECT_EQ(request->timeoutInterval(), 60.0);
    EXPECT_EQ(request->cachePolicy(), NSURLRequestCachePolicy::UseProtocolCachePolicy);
    EXPECT_EQ(request->HTTPMethod(), "GET");
    EXPECT_FALSE(request->HTTPBody().has_value());

    auto mutableRequest = request->mutableCopy();
    mutableRequest->setTimeoutInterval(30);
    mutableRequest->setCachePolicy(NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    mutableRequest->setValue_forHTTPHeaderField("a", "Accept");
    mutableRequest->addValue_forHTTPHeaderField("b", "accept");
    EXPECT_EQ(mutableRequest->valueForHTTPHeaderField("ACCEPT"), "a,b");
    mutableRequest->setValue_forHTTPHeaderField(std::nullopt, "Accept");
    EXPECT_FALSE(mutableRequest->valueForHTTPHeaderField("Accept").has_value());
    EXPECT_EQ(request->timeoutInterval(), 60.0);  // the copy is independent
    EXPECT_EQ(mutableRequest->URL(), url);
}

}  // namespace
